// A screen reader reading the program between keys never freezes it. Each
// row is the real program in a process of its own, logged in to a fake
// Reddit, while an AT-SPI client (tests/support/atspi_reader.py) reads it
// as a screen reader does: it hears every key before the program does and
// the program's focus, text, caret and selection events, reads for each
// what a screen reader reads (the focused control and the containers above
// it, a box's text and caret), and walks the whole tree after each key.
// A step's limit is the reader's own: a minute, or twenty times its last
// walk of the whole tree where that is slower (a loaded machine, a
// sanitizer's build), so a key the program loses fails the row. From the inbox
// the New Message dialog is opened by pressing "New message." through its
// AT-SPI action, as an assistive program presses a control (a row may open
// it by Space instead); then over 200 keys are typed into the Subject and the body, with
// BackSpace, Home, End, Shift+Home, Shift+End, Ctrl+C and Ctrl+V among
// them. After every key the box's text, caret and selection are as the key
// left them; the boxes are emptied, Escape closes the dialog, Alt+F4 the
// window, and the program ends by itself. The same again with Orca
// running, where it is installed. And, in this process, what the bridge
// asks a control to do runs once, after the request.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "program/session/account.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using namespace std::chrono_literals;

const fs::path kOrca = "/usr/bin/orca";

using test_text::read_bytes;

// What the reader allows the program for each step, at least.
constexpr std::chrono::seconds kReaderLimit{60};

std::size_t line_count(const fs::path& p) {
  const std::string text = read_bytes(p);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The limit the reader gave the step it is on: the last it wrote, or the
// least before it wrote any.
std::chrono::milliseconds step_limit(const fs::path& result) {
  std::chrono::milliseconds limit = kReaderLimit;
  std::ifstream in(result);
  for (std::string line; std::getline(in, line);) {
    const json l = json::parse(line, nullptr, false);
    if (l.is_object() && l.contains("limit") && l["limit"].is_number())
      limit = std::max<std::chrono::milliseconds>(
          kReaderLimit, std::chrono::milliseconds(static_cast<long long>(l["limit"].get<double>() * 1000)));
  }
  return limit;
}

// A process the test started, ended with the test whatever happens.
struct Owned {
  gui_test::Process process;
  ~Owned() {
    if (process.running()) {
      ::kill(process.pid, SIGTERM);
      if (!process.wait(gui_test::kLimit)) process.kill_now();
    }
  }
};

// ---- what is typed, and what each key must leave in its box

// Words of the given length in characters, letters and spaces.
std::string words(std::size_t length, const std::string& seed) {
  std::string out;
  for (std::size_t i = 0; out.size() < length; ++i) out += (out.empty() ? "" : " ") + seed + std::to_string(i);
  out.resize(length);
  if (out.back() == ' ') out.back() = 'x';
  return out;
}

std::string key_name(char c) {
  if (c == ' ') return "space";
  return std::string(1, c);
}

struct Plan {
  json steps = json::array();
  void key(const std::string& key, const std::string& box, const std::string& text, long caret,
           std::vector<long> selection = {}) {
    steps.push_back({{"key", key}, {"focus", box}, {"text", text}, {"caret", caret}, {"selection", selection}});
  }
  // Each character a key, the text checked after each.
  void type(const std::string& box, std::string& text, const std::string& more) {
    for (char c : more) {
      text += c;
      key(key_name(c), box, text, static_cast<long>(text.size()));
    }
  }
};

// From the account screen to the New Message dialog, through it, and out
// of it again.
json message_plan(bool by_action) {
  Plan p;
  const std::string subject_box = "Subject.", body_box = "body.";
  const auto n = [](const std::string& s) { return static_cast<long>(s.size()); };
  p.steps.push_back({{"key", ""}, {"focus", "Accounts."}});
  p.steps.push_back({{"key", "Return"}, {"focus", "Home."}});
  p.steps.push_back({{"key", "alt+2"}, {"focus", "Message options."}});
  if (by_action) {
    p.steps.push_back({{"press", "New message."}, {"focus", "Recipient."}});
  } else {
    // Past the message tree, named for its category.
    p.steps.push_back({{"key", "Tab"}, {"focus", "unread"}});
    p.steps.push_back({{"key", "Tab"}, {"focus", "New message."}});
    p.steps.push_back({{"key", "space"}, {"focus", "Recipient."}});
  }
  p.steps.push_back({{"key", "Tab"}});
  p.key("Tab", subject_box, "", 0);
  std::string subject;
  p.type(subject_box, subject, words(100, "subject"));
  subject.pop_back();
  p.key("BackSpace", subject_box, subject, n(subject));
  p.key("Home", subject_box, subject, 0);
  p.key("End", subject_box, subject, n(subject));
  p.key("shift+Home", subject_box, subject, 0, {0, n(subject)});
  p.key("ctrl+c", subject_box, subject, 0, {0, n(subject)});
  const std::string copied = subject;
  p.key("End", subject_box, subject, n(subject));
  subject.pop_back();
  p.key("BackSpace", subject_box, subject, n(subject));
  // The body in lines short enough not to wrap, so that Home is the line's start.
  std::string body;
  p.key("Tab", body_box, body, 0);
  for (int line = 0; line < 4; ++line) {
    if (line > 0) {
      body += "\n";
      p.key("Return", body_box, body, n(body));
    }
    p.type(body_box, body, words(25, "line" + std::to_string(line) + "w"));
  }
  body.pop_back();
  p.key("BackSpace", body_box, body, n(body));
  const long line_start = n(body.substr(0, body.rfind('\n') + 1));
  p.key("Home", body_box, body, line_start);
  p.key("shift+End", body_box, body, n(body), {line_start, n(body)});
  p.key("End", body_box, body, n(body));
  p.key("shift+Home", body_box, body, line_start, {line_start, n(body)});
  p.key("End", body_box, body, n(body));
  body += "\n";
  p.key("Return", body_box, body, n(body));
  body += copied;
  p.key("ctrl+v", body_box, body, n(body));
  body.pop_back();
  p.key("BackSpace", body_box, body, n(body));
  // Emptied, the boxes let Escape close the dialog without a question.
  // Select all: where the caret goes is GTK's to say.
  p.steps.push_back({{"key", "ctrl+a"}, {"focus", body_box}, {"text", body}, {"selection", {0, n(body)}}});
  p.key("BackSpace", body_box, "", 0);
  // GTK selects a one-line box's text when the keyboard brings the focus to it.
  p.key("shift+Tab", subject_box, subject, n(subject), {0, n(subject)});
  p.steps.push_back({{"key", "ctrl+a"}, {"focus", subject_box}, {"text", subject}, {"selection", {0, n(subject)}}});
  p.key("BackSpace", subject_box, "", 0);
  p.steps.push_back({{"key", "Escape"}, {"gone", "New Message."}});
  return p.steps;
}

void serve_session(FakeServer& server) {
  testing_support::serve_tokens(server);
  auto empty = FakeResponse::json(testing_support::listing({}));
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  server.set_default(
      "GET", "/api/multi/mine",
      FakeResponse::json(json::array({{{"kind", "LabeledMulti"},
                                       {"data",
                                        {{"name", "QuorvaForRedditFeed"},
                                         {"owner", "alice"},
                                         {"path", "/user/alice/m/QuorvaForRedditFeed"},
                                         {"subreddits", json::array({{{"name", "cpp"}}})}}}}})));
  for (const char* listing :
       {"/user/alice/m/QuorvaForRedditFeed/new", "/message/unread", "/message/inbox", "/r/friends/new"})
    server.set_default("GET", listing, empty);
}

// Orca under the row's own home, with speech going nowhere, started so that
// no other test's Orca ends it (tests/support/orca_alone.py); ready once it
// has said that it is on, which its log has line by line. A Python program
// that loads all of Orca starts slowly on a loaded machine: its limit is
// its own.
struct Orca {
  Owned owned;
  fs::path log;
  bool start(const fs::path& folder) {
    log = folder / "orca.log";
    const fs::path home = folder / "orca-home";
    fs::create_directories(home / ".config");
    owned.process = gui_test::launch({.home = home,
                                      .env = {{"XDG_CONFIG_HOME", (home / ".config").string()}},
                                      .program = "/usr/bin/python3",
                                      .args = {QUORVA_ORCA_ALONE, log.string()}});
    return gui_test::pump_until(
        [&] { return !owned.process.running() || read_bytes(log).find("Screen reader on.") != std::string::npos; },
        gui_test::kLimit * 4) &&
           owned.process.running();
  }
};

struct Row {
  const char* name;
  bool by_action;  // the dialog opened through the button's AT-SPI action, else by Space
  bool orca;
};

void run_row(const Row& r) {
  SCOPED_TRACE(r.name);
  const fs::path folder = gui_test::scratch_folder() / (std::string("reader-") + r.name);
  const fs::path home = folder / "home", data = home / ".local" / "share" / "Quorva for Reddit";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  session::AccountRecord account = session::new_account_record(session::compress_token("refresh-alice"));
  account.known_help = true;
  account.log_asked = true;
  account.greeting = false;
  session::save_account(data, "alice", account, nullptr);
  FakeServer server;
  serve_session(server);
  std::optional<Orca> orca;
  if (r.orca) {
    orca.emplace();
    ASSERT_TRUE(orca->start(folder)) << "Orca did not start:\n"
                                     << read_bytes(orca->log).substr(0, 4000) << orca->owned.process.err();
  }
  Owned program{gui_test::launch({.home = home,
                                  .env = {{"QUORVA_CLIENT_ID", "test-client-id"},
                                          {"QUORVA_CLIENT_SECRET", "test-client-secret"},
                                          {"QUORVA_REDIRECT_URI", "https://example.invalid/redirect"},
                                          {"QUORVA_REDDIT_WWW", server.base_url()},
                                          {"QUORVA_REDDIT_OAUTH", server.base_url()},
                                          {"QUORVA_SPEECH", "off"}}})};

  const json plan = {{"steps", message_plan(r.by_action)}, {"last", {"alt+F4"}}};
  const fs::path plan_file = folder / "plan.json", result_file = folder / "result.jsonl";
  std::ofstream(plan_file) << plan.dump();
  Owned reader{gui_test::launch({.env = {{"QUORVA_READER_LIMIT", std::to_string(kReaderLimit.count())}},
                                 .program = "/usr/bin/python3",
                                 .args = {QUORVA_ATSPI_READER, std::to_string(program.process.pid),
                                          plan_file.string(), result_file.string()}})};
  // The reader ends by itself, at the first step the program does not
  // answer within its limit. It is waited for as long as it reports steps:
  // on a loaded machine the steps take long, but each within the limit the
  // reader gave it as it started (the first, after finding the program,
  // within the least limit).
  const auto steps = plan["steps"].size();
  std::optional<int> read;
  for (std::size_t reported = 0;;) {
    if ((read = reader.process.wait(step_limit(result_file) * 2 + gui_test::kLimit))) break;
    const std::size_t now = line_count(result_file);
    if (now == reported) break;
    reported = now;
  }
  EXPECT_EQ(read, std::optional<int>(0)) << reader.process.err();

  std::vector<json> lines;
  {
    std::ifstream in(result_file);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  }
  std::size_t answered = 0;
  double limit = 0, slowest = -1, slowest_limit = 0;
  std::string slowest_key;
  for (const json& l : lines) {
    if (l.contains("limit")) limit = l["limit"].get<double>();
    if (!l.contains("ok")) continue;
    EXPECT_TRUE(l["ok"].get<bool>()) << "the program did not answer " << l["key"] << " within " << l["took"]
                                     << " s (the step's limit " << limit << " s): it shows " << l["seen"];
    if (l["ok"].get<bool>()) ++answered;
    if (l["took"].get<double>() > slowest) {
      slowest = l["took"].get<double>();
      slowest_key = l["key"].get<std::string>();
      slowest_limit = limit;
    }
  }
  std::printf("%s: the slowest step, %s, took %.2f s of its %.0f s\n", r.name, slowest_key.c_str(), slowest,
              slowest_limit);
  EXPECT_EQ(answered, steps) << "the program answered " << answered << " of " << steps << " keys";
  ASSERT_FALSE(lines.empty());
  // The reader heard every key and read the whole tree after each, asking
  // the program itself about every node's place and relations.
  EXPECT_GE(lines.back().value("keys", 0), static_cast<int>(steps));
  EXPECT_GE(lines.back().value("walks", 0), static_cast<int>(steps));
  EXPECT_GE(lines.back().value("calls", 0), static_cast<int>(steps) * 50);

  // Alt+F4 ends the program through its window, by itself.
  std::optional<int> code = program.process.wait();
  EXPECT_EQ(code, std::optional<int>(1)) << program.process.err();
  EXPECT_EQ(program.process.err().find("ending without"), std::string::npos) << program.process.err();
}

TEST(Reader, TheNewMessageDialogAnswersEveryKeyWhileAScreenReaderReadsIt) {
  run_row({"opened-by-its-action", true, false});
}

TEST(Reader, TheNewMessageDialogOpenedBySpaceAnswersEveryKeyWhileAScreenReaderReadsIt) {
  run_row({"opened-by-space", false, false});
}

TEST(Reader, TheNewMessageDialogAnswersEveryKeyWithOrcaRunning) {
  if (!fs::exists(kOrca)) GTEST_SKIP() << "Orca is not installed (scripts/install-deps.sh listen)";
  run_row({"opened-by-its-action-with-orca", true, true});
}

// What the bridge asks a control to do runs after the request, from the
// program's own loop, and once: a button's click and a check box's toggle
// (whose action is its button's, reached through its class above).
TEST(AssistiveAction, RunsOnceFromTheProgramsOwnLoopAfterTheRequest) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Actions.");
  auto* button = new wxButton(frame, wxID_ANY, "Press.", wxPoint(0, 0));
  auto* check = new wxCheckBox(frame, wxID_ANY, "Tick.", wxPoint(0, 40));
  frame->Show();
  int pressed = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; });
  struct Case {
    const char* name;
    wxWindow* control;
    std::function<bool()> done;
    std::function<bool()> once;
  };
  const Case cases[] = {
      {"a button", button, [&] { return pressed > 0; }, [&] { return pressed == 1; }},
      {"a check box", check, [&] { return check->GetValue(); }, [&] { return check->GetValue(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtkObject* acc = gtk_widget_get_accessible(static_cast<GtkWidget*>(c.control->GetHandle()));
    ASSERT_TRUE(acc && ATK_IS_ACTION(acc));
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(acc), 0));
    EXPECT_FALSE(c.done()) << "it ran inside the request";
    EXPECT_TRUE(gui_test::pump_until(c.done));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_TRUE(c.once());
  }
  frame->Destroy();
  gui_test::pump_posted();
}

}  // namespace
