// What the user typed outlives every end of the real program. Each row is
// a child process (this executable, running the child test at the bottom
// with the window, the session, the exit-signal watch and the lost-display
// handler as start-up installs them, against a fake Reddit of its own),
// holding a text one of three ways: typed in a box still open, refused by
// Reddit (on the clipboard, said), or sent with Reddit not answering. The
// child then ends one of the ways a session ends: Alt+F4, "Exit." on the
// account screen, SIGTERM, SIGTERM while its error output is a pipe nobody
// reads, its X server killed, SIGKILL, or a crash in the UI thread; with a
// desktop that keeps the clipboard or not. The real program is then
// started again on the same data folder. In every row the text is in
// unsent.txt whole, once, under its account's line, by the end or by that
// next start, no journal is left, and the user is told where it is once:
// by the end's last words (which cut off the clipboard's promise) or by
// the next start. And the end is final: Reddit's answer that comes while
// it hands the clipboard to a desktop that takes its time is dropped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "platform/common/log.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/wiki.h"
#include "platform/speech/speech.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/choosers/crosspost_dialog.h"
#include "program/choosers/userflair_dialog.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/toolkit/listview.h"
#include "program/frame/navigator.h"
#include "program/frame/app_window.h"
#include "program/keeping/exit_signals.h"
#include "program/core/feedback.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/frame/prompt.h"
#include "program/inbox/message_view.h"
#include "program/moderation/rule_dialog.h"
#include "program/session/account_screen.h"
#include "program/session/unsent.h"
#include "program/session/unsent_entries.h"
#include "program/wiki/new_page.h"
#include "program/wiki/page_editor.h"
#include "program/window/mywin.h"
#include "tests/support/exit_signal.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/clipboard_manager.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/next_start.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/gui/message_screen.h"
#include "tests/support/sanitizer_exit.h"
#include "tests/support/file_text.h"
#include "tests/support/left_journals.h"
#include "tests/wiki/wiki_world.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using namespace std::chrono_literals;

constexpr const char* kText = "Before I go,\nmy last words";
constexpr const char* kSecondText = "And a second reply, still in its box";
constexpr const char* kFirstReply = "A first reply, answered";
constexpr const char* kReply = "/api/comment";
constexpr const char* kWaiting = "Waiting for Reddit to answer.";
constexpr const char* kKeptNote = "I've copied what you wrote to your clipboard ready for the next attempt.";

enum class Source { open, refused, unanswered };
// The journal's own writes: taken; refused, then taken again once space is
// freed (with or without typing after); refused from the start.
enum class JournalDisk { takes_writes, refused_freed, refused_freed_typed_on, full_from_start };

const char* name_of(JournalDisk d) {
  switch (d) {
    case JournalDisk::takes_writes: return "";
    case JournalDisk::refused_freed: return "refused_freed";
    case JournalDisk::refused_freed_typed_on: return "refused_freed_typed_on";
    case JournalDisk::full_from_start: return "full_from_start";
  }
  return "";
}

// The texts of the journal's disk rows: a first part the disk takes, then
// a paste it refuses. Longer than every other file the child writes (its
// speech, its output), so that a file size limit just past the journal's
// refuses the journal's writes and no other.
std::string lines_of(const std::string& line, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += line + " " + std::to_string(out.size()) + "\n";
  return out;
}
const std::string kFirstPart = "The first part,\n" + lines_of("a line of the first part, typed on and on", 70000);
const std::string kPasted = kFirstPart + lines_of("a line pasted when the disk was full", 6000);
constexpr const char* kTypedOn = " omega";
enum class End { alt_f4, exit, sigterm, sigterm_blocked, x_killed, sigkill, crash };

// The close rows' texts: what the user typed after a send began, the
// crosspost's subject, and the lines of conversations.
constexpr const char* kMore = " and a second thought";
constexpr const char* kPostTitle = "A post to share";
constexpr const char* kSubjectTyped = " in my words";
constexpr const char* kLine = "see you there, my last words";
constexpr const char* kSecondLine = "and my second line";
// The several-box sends' other boxes, and the new-chat screen's names.
constexpr const char* kRuleName = "No spoilers";
constexpr const char* kPostSubject = "A title of mine";
constexpr const char* kNames = "carol, dave";

const char* name_of(Source s) {
  switch (s) {
    case Source::open: return "open";
    case Source::refused: return "refused";
    case Source::unanswered: return "unanswered";
  }
  return "";
}

const char* name_of(End e) {
  switch (e) {
    case End::alt_f4: return "alt_f4";
    case End::exit: return "exit";
    case End::sigterm: return "sigterm";
    case End::sigterm_blocked: return "sigterm_blocked";
    case End::x_killed: return "x_killed";
    case End::sigkill: return "sigkill";
    case End::crash: return "crash";
  }
  return "";
}

using test_journals::journals_in;
using test_text::read_bytes;
using test_text::count;
using test_text::env_or;

// ---- the parent's tools

// A process of its own: stdout to a file, stderr to a file or to a pipe
// that is never read.
struct Child {
  pid_t pid = -1;
  int unread_err = -1;  // the read end of the error output's pipe, kept open, never read
  fs::path out, err;

  static Child start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const fs::path& folder, bool err_to_pipe) {
    Child c;
    c.out = folder / "child.out";
    c.err = folder / "child.err";
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string s(*e);
      if (auto eq = s.find('='); eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envv;
    for (const auto& [k, v] : vars) envv.push_back(k + "=" + v);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pipe_fds[2] = {-1, -1};
    if (err_to_pipe && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envv) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    c.unread_err = pipe_fds[0];
    return c;
  }

  bool running() const {
    if (pid <= 0) return false;
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid != pid;
  }
  // The exit code (128 + the signal for one that ended it), or nullopt.
  std::optional<int> wait() {
    if (!gui_test::pump_until([&] { return !running(); })) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    if (unread_err >= 0) ::close(unread_err);
    unread_err = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Child() {
    kill_now();
    if (unread_err >= 0) ::close(unread_err);
  }
};

// An X server of the child's own, to be killed under it.
struct PrivateDisplay {
  pid_t pid = -1;
  std::string name;

  PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char prog[] = "/usr/bin/Xvfb";
    char fd_opt[] = "-displayfd", fd_no[] = "3", screen[] = "-screen", zero[] = "0", size[] = "1024x768x24",
         listen[] = "-nolisten", tcp[] = "tcp";
    char* argv[] = {prog, fd_opt, fd_no, screen, zero, size, listen, tcp, nullptr};
    if (posix_spawn(&pid, prog, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    for (auto end = std::chrono::steady_clock::now() + gui_test::kLimit;
         pid > 0 && std::chrono::steady_clock::now() < end;) {
      pollfd p{fds[0], POLLIN, 100};
      if (::poll(&p, 1, 100) != 1) continue;
      char ch = 0;
      if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
      number += ch;
    }
    ::close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~PrivateDisplay() { kill_now(); }
};

// Whether the main thread of `pid` waits inside a write to its error
// output.
bool writing_to_error_output(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  std::string number, first;
  return syscall >> number >> first && number == "1" && first == "0x2";
}

std::vector<speech::Spoken> recording(const fs::path& p) { return speech::read_recording_with_cuts(p.string()); }

std::size_t said(const std::vector<speech::Spoken>& heard, const std::string& part) {
  std::size_t n = 0;
  for (const auto& s : heard)
    if (!s.cut) n += count(s.text, part);
  return n;
}

// What one run left: the child's end, then the next start.
struct Outcome {
  std::optional<int> code;
  // A second start while the child ran, with a lock folder of its own.
  std::vector<speech::Spoken> heard_meanwhile;
  bool unsent_meanwhile = false;
  std::size_t journals_meanwhile = 0;
  std::string unsent_at_the_end, unsent_after_start, boxes, err;
  std::vector<speech::Spoken> heard_at_the_end, heard_at_the_start;
  std::size_t journals_at_the_end = 0, journals_after_start = 0;
  fs::path data;  // the child's data folder
};

struct Row {
  Source source;
  End end;
  bool clipboard = false;
  std::size_t full_disk = 0;  // unsent.txt holds this many bytes before, and the file size limit allows no more
  bool second_start_meanwhile = false;
  JournalDisk journal_disk = JournalDisk::takes_writes;
  // A close that an answer makes or refuses, run by the child instead of
  // the rows above (close_row below); "" for none.
  const char* close = "";
};

// What goes on while the row's end runs: Reddit answers the reply it held
// (`late_answer`, its status) once the desktop's clipboard manager has
// been asked to take the clipboard, and a second reply may be open in its
// box. With `desktop_manager` the program asks the desktop whether it
// keeps clipboards (the test runs a manager) instead of being told.
struct During {
  int late_answer = 0;
  bool second_box = false;
  bool desktop_manager = false;
  // Runs once the child has ended, before the next start.
  std::function<void()> ended;
};

fs::path row_folder(int number) { return gui_test::scratch_folder() / ("end-" + std::to_string(number)); }
// The file whose making lets Reddit answer; the child leaves one named
// kAnswered beside it once it has.
fs::path answer_file(int number) { return row_folder(number) / "answer"; }
constexpr const char* kAnswered = ".answered";

// The row in a child process, then the real program started again.
Outcome run_row(const Row& r, int number, const During& during = {}) {
  Outcome o;
  const fs::path folder = row_folder(number);
  const fs::path home = folder / "home";
  const fs::path data = home / ".local" / "share" / "Quorva for Reddit";
  o.data = data;
  // Each row has a folder of its own: one left by another row would pass
  // for this child's words and files.
  if (fs::exists(folder)) ADD_FAILURE() << "row " << number << " is used twice";
  const fs::path run = folder / "run";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(folder / "tmp");
  const fs::path ready = folder / "ready", spoken = folder / "spoken-end", spoken_start = folder / "spoken-start",
                 boxes = folder / "boxes";
  const fs::path unsent = data / session::kUnsentFile;
  if (r.full_disk) {
    std::ofstream(unsent, std::ios::binary) << std::string(r.full_disk - 1, 'o') << "\n";
    fs::permissions(unsent, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::optional<PrivateDisplay> display;
  std::map<std::string, std::string> env = {{"TMPDIR", (folder / "tmp").string()},
                                            {"XDG_RUNTIME_DIR", run.string()},
                                            {"HOME", home.string()},
                                            {"QUORVA_TEST_END_SOURCE", name_of(r.source)},
                                            {"QUORVA_TEST_END_BY", name_of(r.end)},
                                            {"QUORVA_TEST_END_CLIPBOARD",
                                             during.desktop_manager ? "desktop" : r.clipboard ? "1" : "0"},
                                            {"QUORVA_TEST_END_FULL_DISK", r.full_disk ? "1" : "0"},
                                            {"QUORVA_TEST_END_DATA", data.string()},
                                            {"QUORVA_TEST_END_READY", ready.string()},
                                            {"QUORVA_TEST_END_SPOKEN", spoken.string()},
                                            {"QUORVA_TEST_END_BOXES", boxes.string()},
                                            {"QUORVA_TEST_END_JOURNAL_DISK", name_of(r.journal_disk)},
                                            {"QUORVA_TEST_END_CLOSE", r.close}};
  if (during.late_answer) {
    env["QUORVA_TEST_END_LATE_ANSWER"] = std::to_string(during.late_answer);
    env["QUORVA_TEST_END_ANSWER_FILE"] = answer_file(number).string();
  }
  if (during.second_box) env["QUORVA_TEST_END_SECOND_BOX"] = "1";
  if (r.end == End::x_killed) {
    display.emplace();
    if (display->name.empty()) {
      ADD_FAILURE() << "no X server of its own";
      return o;
    }
    env["DISPLAY"] = display->name;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  Child child = Child::start(
      {self.string(), "--gtest_also_run_disabled_tests", "--gtest_filter=JournalChild.DISABLED_EndsAsTold"}, env,
      folder, r.end == End::sigterm_blocked);
  if (child.pid <= 0) {
    ADD_FAILURE() << "the child did not start";
    return o;
  }
  // A child that ends itself (a key, a crash) may be gone by the time this
  // looks: ready is the file it left, whatever it did next.
  if (!gui_test::pump_until([&] { return fs::exists(ready) || !child.running(); }) || !fs::exists(ready)) {
    ADD_FAILURE() << "the child did not get ready:\n" << read_bytes(child.out) << read_bytes(child.err);
    return o;
  }
  if (r.second_start_meanwhile) {
    const fs::path other_run = folder / "run-2";
    fs::create_directories(other_run);
    fs::permissions(other_run, fs::perms::owner_all);
    gui_test::start_and_end_the_program(home, other_run, folder / "spoken-meanwhile", folder);
    o.heard_meanwhile = recording(folder / "spoken-meanwhile");
    o.unsent_meanwhile = fs::exists(unsent);
    o.journals_meanwhile = journals_in(data);
  }
  switch (r.end) {
    case End::sigterm:
      ::kill(child.pid, SIGTERM);
      break;
    case End::sigterm_blocked:
      // Its UI thread is stuck in a line of the log by now, or soon.
      if (!gui_test::pump_until([&] { return writing_to_error_output(child.pid) || !child.running(); })) {
        ADD_FAILURE() << "the child's UI thread never waited on its error output";
      }
      testing_support::send_exit_signal(child.pid, SIGTERM);
      break;
    case End::x_killed:
      display->kill_now();
      break;
    case End::sigkill:
      ::kill(child.pid, SIGKILL);
      break;
    default:
      // The child ends itself: a key, a button, a crash.
      break;
  }
  o.code = child.wait();
  if (!o.code) ADD_FAILURE() << "the child did not end:\n" << read_bytes(child.out) << read_bytes(child.err);
  child.kill_now();
  o.err = read_bytes(child.err);
  EXPECT_EQ(count(read_bytes(child.out), "[  FAILED  ]"), 0u) << read_bytes(child.out) << o.err;
  // A child the end ends never gets to its summary: a failure says so at once (a check of the toolkit too).
  EXPECT_EQ(count(read_bytes(child.out), ": Failure\n"), 0u) << read_bytes(child.out) << o.err;
  if (o.code) {
    const std::string by = testing_support::sanitizer_exit(*o.code);
    EXPECT_EQ(by, "") << "the child was ended by a sanitizer:\n" << o.err;
  }
  if (during.ended) during.ended();
  o.unsent_at_the_end = read_bytes(unsent);
  o.journals_at_the_end = journals_in(data);
  o.heard_at_the_end = recording(spoken);
  o.boxes = read_bytes(boxes);

  // The next start.
  gui_test::start_and_end_the_program(home, run, spoken_start, folder);
  o.unsent_after_start = read_bytes(unsent);
  o.heard_at_the_start = recording(spoken_start);
  o.journals_after_start = journals_in(data);
  return o;
}

// Whether this end lets the program run its end step.
bool step_runs(End e) { return e != End::sigkill && e != End::crash; }
// Whether this end has the window and its display.
bool window_ends(End e) { return e == End::alt_f4 || e == End::exit || e == End::sigterm; }

// ---- the table

TEST(JournalEnd, TypedTextIsInUnsentTxtOnceHoweverTheProgramEnds) {
  using enum Source;
  using enum End;
  std::vector<Row> rows;
  for (Source s : {open, refused, unanswered}) {
    for (End e : {alt_f4, exit, sigterm, sigterm_blocked, x_killed, sigkill, crash}) {
      // Logging out closes every box, asking first: a box cannot be open on
      // the account screen.
      if (s == open && e == exit) continue;
      for (bool clipboard : {false, true}) {
        // Without its window the program touches no clipboard at the end:
        // where a refused text was put there, it still claims none.
        if (clipboard && !window_ends(e) && s != refused) continue;
        rows.push_back({s, e, clipboard});
      }
    }
  }
  int number = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(name_of(r.source)) + " text, ended by " + name_of(r.end) +
                 (r.clipboard ? ", the desktop keeps clipboards" : ""));
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    // How the process ended.
    if (r.end == End::sigkill) {
      EXPECT_EQ(o.code, std::optional<int>(128 + SIGKILL));
    } else if (r.end == End::crash) {
      EXPECT_EQ(o.code, std::optional<int>(128 + SIGABRT));
    } else {
      EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
    }
    // Whole, once, under its account; by the end where it ran its step.
    const std::string entry = " -----\n" + std::string(kText) + "\n\n";
    EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), 1u) << o.unsent_after_start;
    EXPECT_EQ(count(o.unsent_after_start, entry), 1u) << o.unsent_after_start;
    EXPECT_EQ(count(o.unsent_after_start, kFirstReply), 0u) << "a delivered text was kept";
    if (step_runs(r.end)) {
      EXPECT_EQ(o.unsent_at_the_end, o.unsent_after_start) << "the end left it to the next start";
    }
    EXPECT_EQ(o.journals_after_start, 0u);
    // Told once where it is: by the end's last words, or by the next start.
    std::string where = r.source == unanswered ? session::kKeptInFile : session::kNotSentInFile;
    if (r.clipboard && window_ends(r.end)) where += session::kAlsoOnClipboard;
    const std::size_t at_the_end = said(o.heard_at_the_end, "unsent.txt");
    const std::size_t at_the_start = said(o.heard_at_the_start, session::recovered_words(1));
    EXPECT_EQ(at_the_end + at_the_start, 1u) << testing::PrintToString(o.heard_at_the_end) << "\n"
                                              << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(said(o.heard_at_the_start, "unsent.txt"), at_the_start);
    if (step_runs(r.end)) {
      ASSERT_FALSE(o.heard_at_the_end.empty());
      // The last words, at once: whatever came before them is cut off.
      const speech::Spoken& last = o.heard_at_the_end.back();
      EXPECT_EQ(last.text, where);
      EXPECT_EQ(last.priority, speech::Priority::important);
      ASSERT_GE(o.heard_at_the_end.size(), 2u);
      EXPECT_TRUE(o.heard_at_the_end[o.heard_at_the_end.size() - 2].cut);
    }
    if (r.source == refused) {
      EXPECT_EQ(said(o.heard_at_the_end, kKeptNote), 1u) << testing::PrintToString(o.heard_at_the_end);
    }
    // The text itself never reaches the log.
    EXPECT_EQ(count(o.err, "my last words"), 0u) << o.err;
  }
  std::printf("[ table    ] %zu rows\n", rows.size());
}

// A full disk at the end (the file size limit in the child): unsent.txt is
// byte for byte as it was, the user is told that it could not be saved,
// why, and that the next start will put it there (in a box that holds the
// clipboard, where the user closed the window; in words, where an exit
// signal ended it); the next start does, and says so.
TEST(JournalEnd, AFullDiskLeavesUnsentTxtAsItWasAndTheNextStartKeepsIt) {
  using enum Source;
  using enum End;
  const Row rows[] = {
      {refused, alt_f4, false, 64 << 10},
      {unanswered, alt_f4, false, 64 << 10},
      {open, sigterm, false, 64 << 10},
      {refused, sigterm_blocked, false, 64 << 10},
  };
  int number = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(name_of(r.source)) + " text, ended by " + name_of(r.end));
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
    const std::string before = std::string(r.full_disk - 1, 'o') + "\n";
    EXPECT_EQ(o.unsent_at_the_end, before) << "unsent.txt changed";
    const std::string why = std::string(": ") + std::strerror(EFBIG) + ".";
    const char* head = r.source == unanswered ? session::kKeptNotSaved : session::kNotSentNotSaved;
    if (window_ends(r.end) && r.end != End::sigterm) {
      // The box holds the clipboard until it closes.
      EXPECT_NE(o.boxes.find(std::string(head) + why + session::kOnClipboardUntilClosed + session::kKeptForNextStart),
                std::string::npos)
          << o.boxes;
    } else {
      EXPECT_EQ(said(o.heard_at_the_end, std::string(head) + why + session::kKeptForNextStart), 1u)
          << testing::PrintToString(o.heard_at_the_end) << o.boxes;
    }
    EXPECT_EQ(said(o.heard_at_the_end, "is in unsent.txt"), 0u) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(o.unsent_after_start.substr(0, before.size()), before);
    EXPECT_EQ(count(o.unsent_after_start, " -----\n" + std::string(kText) + "\n\n"), 1u) << o.unsent_after_start;
    EXPECT_EQ(said(o.heard_at_the_start, session::recovered_words(1)), 1u)
        << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(o.journals_after_start, 0u);
  }
}

// A second start while the first runs (another lock folder, so the
// single-instance check lets it through) leaves the first one's journal
// alone: it moves nothing and says nothing. The first one's end keeps the
// text as ever.
TEST(JournalEnd, ASecondStartNeverTakesTheJournalOfOneThatRuns) {
  Outcome o = run_row({Source::open, End::sigterm, false, 0, true}, 200);
  if (HasFatalFailure()) return;
  EXPECT_EQ(said(o.heard_meanwhile, "unsent.txt"), 0u) << testing::PrintToString(o.heard_meanwhile);
  EXPECT_FALSE(o.unsent_meanwhile);
  EXPECT_EQ(o.journals_meanwhile, 1u);
  EXPECT_EQ(o.code, std::optional<int>(1));
  EXPECT_EQ(count(o.unsent_at_the_end, " -----\n" + std::string(kText) + "\n\n"), 1u) << o.unsent_at_the_end;
  EXPECT_EQ(o.unsent_after_start, o.unsent_at_the_end);
  EXPECT_EQ(said(o.heard_at_the_end, session::kNotSentInFile), 1u);
}

// Reddit answers a reply it held (a failure, or the reply taken) while
// the end hands the clipboard to a desktop's clipboard manager that takes
// its time, or never answers: the end is final. The answer is dropped
// unhandled: the text is in unsent.txt once (the end put it there), no
// journal is made after the end, nothing is said or shown after the last
// words (no "I've copied what you wrote to your clipboard", no box), the
// clipboard is handed over once and never opened again meanwhile (the
// child's toolkit checks fail its test), and the process ends: by itself,
// or by the exit watcher whatever its UI thread waits on. The last words
// say the clipboard keeps the text only where the manager took it.
TEST(JournalEnd, AnAnswerDuringTheEndIsDroppedAndTheEndIsFinal) {
  using enum End;
  struct Case {
    const char* name;
    End end;
    int answer;
    bool second_box;
    std::optional<std::chrono::milliseconds> manager_answers;
  };
  const Case cases[] = {
      {"a failure, SIGTERM", sigterm, 500, false, 1500ms},
      {"the reply taken, SIGTERM", sigterm, 200, false, 1500ms},
      {"a failure, SIGTERM, a second reply open in its box", sigterm, 500, true, 1500ms},
      {"a failure, Alt+F4", alt_f4, 500, false, 1500ms},
      {"a failure, SIGTERM, a manager that never answers", sigterm, 500, false, std::nullopt},
  };
  int number = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    std::optional<gui_test::FakeClipboardManager> manager;
    try {
      manager.emplace(c.manager_answers);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    const fs::path answer = answer_file(number);
    manager->on_request([answer] { std::ofstream(answer).close(); });
    // What the manager got from the child, not from the next start.
    int requests = 0;
    std::vector<std::string> taken;
    Outcome o = run_row({Source::unanswered, c.end, false}, number,
                        {c.answer, c.second_box, true, [&] {
                           requests = manager->requests();
                           taken = manager->taken();
                         }});
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
    // Reddit answered while the end waited for the manager.
    EXPECT_EQ(requests, 1) << "the clipboard was not handed over once";
    EXPECT_TRUE(fs::exists(answer.string() + kAnswered)) << "Reddit never answered during the end";
    // Once, whole, by the end; nothing left for the next start.
    const std::string first = " -----\n" + std::string(kText) + "\n\n";
    const std::string second = " -----\n" + std::string(kSecondText) + "\n\n";
    EXPECT_EQ(count(o.unsent_at_the_end, first), 1u) << o.unsent_at_the_end;
    EXPECT_EQ(count(o.unsent_at_the_end, second), c.second_box ? 1u : 0u) << o.unsent_at_the_end;
    EXPECT_EQ(count(o.unsent_at_the_end, "----- alice, "), c.second_box ? 2u : 1u) << o.unsent_at_the_end;
    EXPECT_EQ(o.unsent_after_start, o.unsent_at_the_end) << "the next start wrote a text again";
    EXPECT_EQ(o.journals_at_the_end, 0u) << "a journal was made after the end";
    EXPECT_EQ(o.journals_after_start, 0u);
    // On the clipboard after the program only where the manager took it.
    const std::string joined =
        c.second_box ? std::string(kText) + session::kBetweenTexts + kSecondText : std::string(kText);
    std::string where = c.second_box ? session::kNotSentInFile : session::kKeptInFile;
    if (c.manager_answers) {
      EXPECT_EQ(taken, std::vector<std::string>{joined});
      where += session::kAlsoOnClipboard;
    } else {
      EXPECT_EQ(taken, std::vector<std::string>{});
    }
    // Told once, truthfully, and the last words last.
    ASSERT_FALSE(o.heard_at_the_end.empty());
    EXPECT_EQ(o.heard_at_the_end.back().text, where) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(o.heard_at_the_end.back().priority, speech::Priority::important);
    EXPECT_EQ(said(o.heard_at_the_end, "unsent.txt"), 1u) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(said(o.heard_at_the_end, kKeptNote), 0u) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(said(o.heard_at_the_start, "unsent.txt"), 0u) << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(o.boxes, "") << "a box after the end began";
    EXPECT_EQ(count(o.err, "my last words"), 0u) << o.err;
  }
}

// The journal's own writes refused (the file size limit in the child
// stands for a full disk; raising it again, for space freed). Refused,
// then taken again, then SIGKILL, with and without typing after: the user
// is told once that what they type cannot be kept and why, once that it
// is kept again, and the next start puts the whole latest text in
// unsent.txt once. A data folder full from the start: told once that it
// cannot be kept, never that it is, and nothing promised that was not
// kept, whether the end runs its step or not.
TEST(JournalEnd, AJournalWriteRefusedIsToldOnceAndCaughtUpOrNothingIsPromised) {
  using enum End;
  using enum JournalDisk;
  struct DiskRow {
    JournalDisk disk;
    End end;
  };
  const DiskRow rows[] = {
      {refused_freed, sigkill},
      {refused_freed_typed_on, sigkill},
      {full_from_start, sigkill},
      {full_from_start, sigterm},
  };
  int number = 400;
  for (const DiskRow& d : rows) {
    SCOPED_TRACE(std::string(name_of(d.disk)) + ", ended by " + name_of(d.end));
    Row r{Source::open, d.end};
    r.journal_disk = d.disk;
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(d.end == sigkill ? 128 + SIGKILL : 1)) << o.err;
    const std::string not_kept = journal::not_kept_words(EFBIG, o.data);
    EXPECT_EQ(said(o.heard_at_the_end, journal::kNotKept), 1u) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(said(o.heard_at_the_end, not_kept), 1u) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_EQ(o.journals_after_start, 0u);
    std::size_t set_aside = 0;
    for (const auto& e : fs::directory_iterator(o.data))
      if (e.path().filename().string().rfind(journal::kSetAsidePrefix, 0) == 0) ++set_aside;
    EXPECT_EQ(set_aside, 0u) << "a journal was not read whole";
    if (d.disk == full_from_start) {
      EXPECT_EQ(said(o.heard_at_the_end, journal::kKeptAgain), 0u);
      EXPECT_EQ(said(o.heard_at_the_end, "is in unsent.txt"), 0u) << testing::PrintToString(o.heard_at_the_end);
      EXPECT_EQ(o.unsent_after_start, "");
      EXPECT_EQ(said(o.heard_at_the_start, "unsent.txt"), 0u) << testing::PrintToString(o.heard_at_the_start);
      EXPECT_EQ(count(o.boxes, session::kKeptForNextStart), 0u) << "a next start promised:\n" << o.boxes;
      if (d.end == sigterm) {
        // An exit signal's end shows no box: its last words say why the
        // text could not be saved, and promise no next start.
        const std::string why = std::string(session::kNotSentNotSaved) + ": " + std::strerror(EFBIG) + ".";
        EXPECT_EQ(said(o.heard_at_the_end, why), 1u) << testing::PrintToString(o.heard_at_the_end);
        EXPECT_EQ(said(o.heard_at_the_end, session::kKeptForNextStart), 0u);
        EXPECT_EQ(count(o.boxes, session::kNotSentNotSaved), 0u) << o.boxes;
      }
      continue;
    }
    // Told in order: cannot be kept, then kept again.
    std::optional<std::size_t> refused_at, again_at;
    for (std::size_t i = 0; i < o.heard_at_the_end.size(); ++i) {
      if (o.heard_at_the_end[i].cut) continue;
      if (o.heard_at_the_end[i].text == not_kept && !refused_at) refused_at = i;
      if (o.heard_at_the_end[i].text == journal::kKeptAgain && !again_at) again_at = i;
    }
    EXPECT_EQ(said(o.heard_at_the_end, journal::kKeptAgain), 1u) << testing::PrintToString(o.heard_at_the_end);
    ASSERT_TRUE(refused_at && again_at) << testing::PrintToString(o.heard_at_the_end);
    EXPECT_LT(*refused_at, *again_at);
    const std::string latest = kPasted + (d.disk == refused_freed_typed_on ? kTypedOn : "");
    EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), 1u);
    EXPECT_EQ(count(o.unsent_after_start, " -----\n" + latest + "\n\n"), 1u)
        << "not the whole latest text: " << o.unsent_after_start.size() << " bytes";
    EXPECT_EQ(said(o.heard_at_the_start, session::recovered_words(1)), 1u)
        << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(said(o.heard_at_the_start, "could not be read"), 0u);
  }
}

// Closes that an answer makes, and closes an answer refuses after the
// user said Yes to "Discard what you wrote?". Every dialog and screen that
// sends from inside itself and closes on the answer, delivered while the
// user tries to add to what it sends (a reply, a new message, a post, a
// draft saved, the wiki editor, a new wiki page, the rule editor's
// "Create." and "Update.", a crosspost): the boxes take no edits meanwhile
// and say so, Reddit gets what they show and the answer closes them with
// that (the child checks both); nothing is left to keep. The user flair
// dialog, with nothing to type, stays for its answer. The rule editor's
// "Delete." with its boxes edited asks first: No deletes nothing, Yes
// deletes and lets the edit go. The crosspost dialog closed by a failed
// load of the subscriptions after its subject was edited: the subject is
// kept. A conversation whose "Leave." fails after Yes to both questions:
// its line stays typed and kept, so Alt+F4 asks again (No here) and
// SIGTERM or SIGKILL keep it. A line sent, then "Leave." with its field
// empty: the send fails and puts the line back, the leave goes through,
// in front or covered by another screen: nothing is asked, and the line
// is kept (SIGTERM, SIGKILL). home() answered Yes for one screen and No
// for the next: nothing closes and both lines are kept by SIGTERM. In
// every row the text the user saw at the close is in unsent.txt once,
// after the end or the next start, or went to Reddit whole; told once at
// most.
TEST(JournalEnd, ACloseAnAnswerMakesOrRefusesKeepsWhatTheUserSaw) {
  using enum End;
  const std::string subject = std::string(kPostTitle) + kSubjectTyped;
  struct CloseRow {
    const char* close;
    End end;
    std::vector<std::string> kept;  // in unsent.txt once each
    std::size_t questions;          // "Discard what you wrote?" asked
    bool held;                      // the user typed into a held box
  };
  const CloseRow rows[] = {
      {"message_delivered", sigterm, {}, 0, true},
      {"reply_delivered", sigterm, {}, 0, true},
      {"wiki_delivered", sigterm, {}, 0, true},
      {"crosspost_failed_load", sigterm, {subject}, 0, false},
      {"leave_refused", sigterm, {kLine}, 1, false},
      {"leave_refused_then_alt_f4", sigterm, {kLine}, 2, false},
      {"leave_refused", sigkill, {kLine}, 1, false},
      {"home_yes_then_no", sigterm, {kLine, kSecondLine}, 2, false},
      {"rule_created", sigterm, {}, 0, true},
      {"rule_updated", sigterm, {}, 0, true},
      {"rule_deleted_after_asking", sigterm, {}, 2, true},
      {"crosspost_delivered", sigterm, {}, 0, true},
      {"user_flair_assigned", sigterm, {}, 0, false},
      {"wiki_page_created", sigterm, {}, 0, true},
      {"post_submitted", sigterm, {}, 0, true},
      {"draft_saved", sigterm, {}, 0, true},
      {"chat_line_put_back_left", sigterm, {kLine}, 0, false},
      {"chat_line_put_back_left", sigkill, {kLine}, 0, false},
      {"chat_line_put_back_left_covered", sigterm, {kLine}, 0, false},
  };
  int number = 500;
  for (const CloseRow& c : rows) {
    SCOPED_TRACE(std::string(c.close) + ", ended by " + name_of(c.end));
    Row r{Source::open, c.end};
    r.close = c.close;
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(c.end == sigkill ? 128 + SIGKILL : 1)) << o.err;
    EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), c.kept.size()) << o.unsent_after_start;
    for (const std::string& text : c.kept) {
      EXPECT_EQ(count(o.unsent_after_start, " -----\n" + text + "\n\n"), 1u) << o.unsent_after_start;
      EXPECT_EQ(count(o.err, text), 0u) << "a text reached the log:\n" << o.err;
    }
    EXPECT_EQ(count(o.unsent_after_start, kMore), 0u) << "a held key reached the text";
    if (step_runs(c.end)) {
      EXPECT_EQ(o.unsent_at_the_end, o.unsent_after_start) << "the end left it to the next start";
    }
    EXPECT_EQ(o.journals_after_start, 0u);
    const std::size_t at_the_end = said(o.heard_at_the_end, "unsent.txt");
    const std::size_t at_the_start = said(o.heard_at_the_start, session::recovered_words(c.kept.size()));
    EXPECT_EQ(at_the_end + at_the_start, c.kept.empty() ? 0u : 1u)
        << testing::PrintToString(o.heard_at_the_end) << "\n" << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(said(o.heard_at_the_start, "unsent.txt"), at_the_start);
    EXPECT_EQ(count(o.boxes, DiscardGuard::kQuestion), c.questions) << o.boxes;
    if (c.held) {
      EXPECT_GE(said(o.heard_at_the_end, DiscardGuard::kHeld), 1u) << testing::PrintToString(o.heard_at_the_end);
    }
  }
}

// A send of several boxes, held by Reddit when the program ends (SIGTERM,
// SIGKILL): the rule editor's "Create." and "Update.", the post dialog's
// "Post." and a new message. While it waits the boxes take no edits, and
// the journal holds what they hold as one text, the send's: unsent.txt
// has each box's text once, in that one entry, never a box's text alone
// beside it. Told once.
TEST(JournalEnd, ASendOfSeveralBoxesHeldAtTheEndIsOneTextOnce) {
  using enum End;
  struct HeldRow {
    const char* close;
    End end;
    std::vector<std::string> boxes;  // in the order the send joins them
  };
  const std::vector<std::string> rule = {kRuleName, kText}, post = {kPostSubject, kText};
  const HeldRow rows[] = {
      {"rule_create_held", sigterm, rule}, {"rule_create_held", sigkill, rule},
      {"rule_update_held", sigterm, rule}, {"rule_update_held", sigkill, rule},
      {"post_held", sigterm, post},        {"post_held", sigkill, post},
      {"message_held", sigterm, post},
  };
  int number = 600;
  for (const HeldRow& c : rows) {
    SCOPED_TRACE(std::string(c.close) + ", ended by " + name_of(c.end));
    Row r{Source::open, c.end};
    r.close = c.close;
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(c.end == sigkill ? 128 + SIGKILL : 1)) << o.err;
    EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), 1u) << o.unsent_after_start;
    std::string joined;
    for (const std::string& box : c.boxes) {
      EXPECT_EQ(count(o.unsent_after_start, box), 1u) << o.unsent_after_start;
      EXPECT_EQ(count(o.err, box), 0u) << "a text reached the log:\n" << o.err;
      joined += (joined.empty() ? "" : "\n\n") + box;
    }
    EXPECT_EQ(count(o.unsent_after_start, joined + "\n\n"), 1u) << o.unsent_after_start;
    EXPECT_EQ(count(o.unsent_after_start, kMore), 0u) << "a held key reached the text";
    if (step_runs(c.end)) {
      EXPECT_EQ(o.unsent_at_the_end, o.unsent_after_start) << "the end left it to the next start";
    }
    EXPECT_EQ(o.journals_after_start, 0u);
    const std::size_t at_the_end = said(o.heard_at_the_end, "unsent.txt");
    const std::size_t at_the_start = said(o.heard_at_the_start, session::recovered_words(1));
    EXPECT_EQ(at_the_end + at_the_start, 1u)
        << testing::PrintToString(o.heard_at_the_end) << "\n" << testing::PrintToString(o.heard_at_the_start);
    EXPECT_GE(said(o.heard_at_the_end, DiscardGuard::kHeld), 1u) << testing::PrintToString(o.heard_at_the_end);
  }
}

// The new-chat screen holds its names as every screen the user writes in
// does. Typed, then "Close": asked, No keeps the screen and the names,
// which an end (SIGTERM, SIGKILL) keeps once. "Create." while the chat
// server holds its answer: the names take no edits, a second "Create."
// is refused aloud, and once the first is answered (the screen closed by
// it, nothing running) the server got one create; nothing is left to keep.
TEST(JournalEnd, TheNewChatScreenKeepsItsNamesAndCreatesOnce) {
  using enum End;
  struct ChatRow {
    const char* close;
    End end;
    std::vector<std::string> kept;
    std::size_t questions;
  };
  const ChatRow rows[] = {
      {"new_chat_close_asked", sigterm, {kNames}, 1},
      {"new_chat_close_asked", sigkill, {kNames}, 1},
      {"new_chat_created_once", sigterm, {}, 0},
  };
  int number = 650;
  for (const ChatRow& c : rows) {
    SCOPED_TRACE(std::string(c.close) + ", ended by " + name_of(c.end));
    Row r{Source::open, c.end};
    r.close = c.close;
    Outcome o = run_row(r, ++number);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(c.end == sigkill ? 128 + SIGKILL : 1)) << o.err;
    EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), c.kept.size()) << o.unsent_after_start;
    for (const std::string& text : c.kept) EXPECT_EQ(count(o.unsent_after_start, text), 1u) << o.unsent_after_start;
    EXPECT_EQ(count(o.unsent_after_start, kMore), 0u) << "a held key reached the names";
    if (step_runs(c.end)) {
      EXPECT_EQ(o.unsent_at_the_end, o.unsent_after_start);
    }
    EXPECT_EQ(o.journals_after_start, 0u);
    const std::size_t told = said(o.heard_at_the_end, "unsent.txt") +
                             said(o.heard_at_the_start, session::recovered_words(c.kept.size()));
    EXPECT_EQ(told, c.kept.empty() ? 0u : 1u)
        << testing::PrintToString(o.heard_at_the_end) << "\n" << testing::PrintToString(o.heard_at_the_start);
    EXPECT_EQ(count(o.boxes, DiscardGuard::kQuestion), c.questions) << o.boxes;
  }
}

// The start's recovery of a big journal runs off the UI thread: held on its
// worker (as a slow disk would hold it), the account screen still answers
// F1; let go, it says where the texts went, and they are there.
TEST(JournalStart, TheAccountScreenAnswersF1WhileABigJournalIsRecovered) {
  window::Mywin& w = gui_test::main_window();
  const fs::path data = gui_test::data_folder();
  constexpr int kEntries = 100000;
  const fs::path left = data / (std::string(journal::kPrefix) + "0000beef" + journal::kSuffix);
  {
    std::string bytes(journal::kHeader);
    for (int i = 1; i <= kEntries; ++i)
      bytes += journal::text_record(i, 1700000000 + i, i % 2 ? "alice" : "bob", "Reply " + std::to_string(i) + ", typed and left");
    std::ofstream(left, std::ios::binary) << bytes;
    fs::permissions(left, fs::perms::owner_read | fs::perms::owner_write);
  }
  auto entered = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  session::set_recovery_gate_for_tests([entered, released] {
    entered->store(true);
    released.wait();
  });
  struct Ungate {
    ~Ungate() { session::set_recovery_gate_for_tests(nullptr); }
  } ungate;
  w.session.setup_login();
  ASSERT_TRUE(gui_test::pump_until([&] { return entered->load(); })) << "no recovery began";
  auto* accounts = w.navigator().find<session::AccountScreen>();
  ASSERT_NE(accounts, nullptr);
  ASSERT_TRUE(accounts->help);
  gui_test::focus(accounts->list());
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(*accounts->help)) << testing::PrintToString(gui_test::spoken());
  EXPECT_FALSE(session::wait_for_recovery(0ms)) << "the recovery ended before F1 was answered";
  release.set_value();
  EXPECT_TRUE(gui_test::wait_spoken(session::recovered_words(kEntries))) << testing::PrintToString(gui_test::spoken());
  const fs::path unsent = data / session::kUnsentFile;
  const std::string kept = read_bytes(unsent);
  EXPECT_EQ(count(kept, "----- alice, "), static_cast<std::size_t>(kEntries / 2));
  EXPECT_EQ(count(kept, "----- bob, "), static_cast<std::size_t>(kEntries / 2));
  EXPECT_EQ(count(kept, "\nReply 100000, typed and left\n"), 1u);
  EXPECT_FALSE(fs::exists(left));
  fs::remove(unsent);
}

// A start that writes a text again beside an entry under its id that does
// not hold it whole says so in the same saying as how many texts went to
// unsent.txt, at the screen reader's own priority, so that the screen
// reader's reading of the screen meanwhile drops none of it; what else it
// says (an earlier version, maybe) follows as details. Without a second
// copy, how many is said alone.
TEST(JournalStart, ASecondCopyIsToldInTheSameSayingAsHowMany) {
  window::Mywin& w = gui_test::main_window();
  const fs::path data = gui_test::data_folder();
  const fs::path unsent = data / session::kUnsentFile;
  const std::vector<journal::Text> texts = test_journals::held_in(
      "0000cafe", {{"alice", "First reply", 1700000000}, {"bob", "Second reply", 1700000060}});
  struct Row {
    const char* name;
    std::string there;  // unsent.txt before the start
    bool behind;        // the journal was marked as behind
    std::string lead, details;
  };
  const Row rows[] = {
      {"the first's entry touched", session::heading_of(texts[0]) + "First reply, touched\n\n", false,
       session::recovered_words(2) + " " + session::again_words(1, 2), ""},
      {"the first's entry touched, the journal behind", session::heading_of(texts[0]) + "First, touched\n\n", true,
       session::recovered_words(2) + " " + session::again_words(1, 2), session::behind_words(2, 2)},
      {"nothing there", "", true, session::recovered_words(2), session::behind_words(2, 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(unsent);
    if (!row.there.empty()) std::ofstream(unsent, std::ios::binary) << row.there;
    test_journals::leave_journal(data, texts);
    if (row.behind) std::ofstream(data / (texts[0].from[0].journal + journal::kBehindSuffix)).close();
    gui_test::clear_spoken();
    // The account screen, and its start's recovery (the first account
    // screen of the process begins one itself).
    w.session.setup_login();
    session::recover_at_start();
    // Recorded whole, its details again apart.
    const std::string whole = row.details.empty() ? row.lead : row.lead + " " + row.details;
    ASSERT_TRUE(gui_test::wait_spoken(whole)) << testing::PrintToString(gui_test::spoken());
    std::vector<speech::Spoken> told;
    for (const speech::Spoken& s : gui_test::spoken_in_full())
      if (s.text.find("unsent.txt") != std::string::npos || s.details.find("unsent.txt") != std::string::npos)
        told.push_back(s);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(gui_test::spoken());
    EXPECT_EQ(told[0].priority, speech::Priority::message);
    EXPECT_EQ(told[0].details, row.details);
    EXPECT_EQ(count(read_bytes(unsent), "\nFirst reply\n"), 1u);
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_TRUE(session::wait_for_recovery(gui_test::kLimit));
    fs::remove(data / (texts[0].from[0].journal + journal::kBehindSuffix));
  }
  fs::remove(unsent);
}

// ---- the child

json failure_body() { return {{"message", "Internal Server Error"}, {"error", 500}}; }

class JournalChild : public testing::Test {
 protected:
  void SetUp() override {
    if (env_or("QUORVA_TEST_END_SOURCE").empty()) GTEST_SKIP() << "the child of JournalEnd's tests";
    gui_test::main_window();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, "alice", {"Inbox.", "Logout."});
    account_logged_in("alice");
    w().session.setup_main();
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  FakeServer server_;
  reddit::RedditPtr session_;
};

std::size_t heard_here(const std::string& part) { return said(recording(env_or("QUORVA_TEST_END_SPOKEN")), part); }

// The text is in the journal's file.
void text_on_disk(const std::string& text = kText) {
  ASSERT_TRUE(gui_test::pump_until([&text] {
    for (const journal::Text& t : journal::open_texts())
      if (t.typed == text) return true;
    return false;
  }));
  ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
}

json reply_taken_body() {
  return {{"json", {{"errors", json::array()}, {"data", {{"things", {testing_support::t4("r1")}}}}}}};
}

// Reddit answers the held reply once `file` is made (the parent makes it
// when the end asks the desktop to take the clipboard), and leaves a file
// named kAnswered beside it. Its thread goes with the process.
void answer_once_told(FakeServer& server, const fs::path& file) {
  std::thread([&server, file] {
    while (!fs::exists(file)) std::this_thread::sleep_for(10ms);
    server.release("POST", kReply);
    std::ofstream(file.string() + kAnswered).close();
  }).detach();
}

// Lines of the log until the error output, a pipe nobody reads, is full:
// the last one never ends.
[[noreturn]] void stuck_in_the_log() {
  const std::string line(500, 'l');
  for (;;) logging::info(line);
}

void press_exit_on_the_account_screen(window::Mywin& w) {
  auto* accounts = w.navigator().find<session::AccountScreen>();
  ASSERT_NE(accounts, nullptr);
  wxButton* exit = nullptr;
  for (wxWindow* child : accounts->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == "Exit.") exit = b;
  ASSERT_NE(exit, nullptr);
  gui_test::focus(exit);
  gui_test::press(WXK_SPACE);
}

// Whether the journal holds `typed` in memory (the box told it).
bool journal_holds(const std::string& typed) {
  return gui_test::pump_until([&] {
    for (const journal::Text& t : journal::open_texts())
      if (t.typed == typed) return true;
    return false;
  });
}

// The journal's disk rows: the journal's writes refused while the user
// types into `m`, then taken again or not, as `how` says; then ready.
void journal_refused(mkm* m, const std::string& how) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto limit_to = [&](std::uintmax_t bytes) {
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  if (how == "full_from_start") {
    ASSERT_TRUE(limit_to(64 << 10));
    m->input->SetValue(kPasted);
    ASSERT_TRUE(journal_holds(kPasted));
    ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kNotKept) == 1; }));
    EXPECT_FALSE(journal::sync_now(gui_test::kLimit));
  } else {
    m->input->SetValue(kFirstPart);
    ASSERT_TRUE(journal_holds(kFirstPart));
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    // Room for a part of the paste's record: a part of it lands first.
    ASSERT_TRUE(limit_to(fs::file_size(journal::file_path()) + 100));
    m->input->SetValue(kPasted);
    ASSERT_TRUE(journal_holds(kPasted));
    ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kNotKept) == 1; }));
    // Space freed: the journal catches up by itself.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kKeptAgain) == 1; }));
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    if (how == "refused_freed_typed_on") {
      m->input->SetValue(kPasted + kTypedOn);
      ASSERT_TRUE(journal_holds(kPasted + kTypedOn));
      ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    }
  }
  std::ofstream(env_or("QUORVA_TEST_END_READY")).close();
}

// The answers the child's message box gives in turn; OK once they run out.
std::deque<int>& answers() {
  static std::deque<int> queued;
  return queued;
}

// Whether `part` was said or shown in the child.
bool told_here(const std::string& part) {
  return heard_here(part) > 0 || count(read_bytes(env_or("QUORVA_TEST_END_BOXES")), part) > 0;
}

void ready() { std::ofstream(env_or("QUORVA_TEST_END_READY")).close(); }

// The end comes from outside.
void wait_for_the_end() { gui_test::pump_until([] { return false; }, 1h); }

// A screen over others, to cover them.
class Cover : public Screen {
 public:
  explicit Cover(wxWindow* parent) : Screen(parent) {
    list_ = new ListView(this, "Screen Selection.");
    list_->AppendItem("a row");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list_);
  }

 private:
  ListView* list_;
};

// A conversation with `line` typed into its entry, as the user types it.
chat_ui::ConversationScreen* conversation_with(window::Mywin& w, const std::string& room, const std::string& line) {
  auto* conversation = new chat_ui::ConversationScreen(&w, w.chat, room, {});
  w.navigator().push(conversation);
  gui_test::focus(conversation->entry());
  EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == conversation->entry(); }));
  gui_test::type_text(line);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(conversation->entry()->GetValue()) == line; }));
  return conversation;
}

// The chat server, signed in to as alice, and the conversation of a room
// of its own with kLine typed into its entry.
struct Talk {
  testing_support::FakeHomeserver& hs;
  std::string room;
  chat_ui::ConversationScreen* conversation;
};
// The chat server, signed in to as alice; bob is there to talk to.
testing_support::FakeHomeserver& chat_signed_in() {
  static testing_support::FakeHomeserver hs;
  hs.add_user("alice", "alice-pw");
  hs.add_user("bob", "bob-pw");
  g.chatbot.set(hs.sign_in("alice", "alice-pw"));
  return hs;
}

Talk talk_with_a_line(window::Mywin& w) {
  testing_support::FakeHomeserver& hs = chat_signed_in();
  std::string room = hs.create_room("alice", {}, "Talk");
  chat_ui::ConversationScreen* conversation = conversation_with(w, room, kLine);
  return {hs, std::move(room), conversation};
}

// The chat screen, then the new-chat screen over it with `names` typed
// into its field, as the user types them.
chat_ui::NewChatScreen* new_chat_with(window::Mywin& w, const std::string& names) {
  w.chat.chat_screen();
  w.chat.newchat();
  chat_ui::NewChatScreen* screen = nullptr;
  EXPECT_TRUE(gui_test::pump_until([&] {
    screen = dynamic_cast<chat_ui::NewChatScreen*>(w.navigator().current());
    return screen && screen->IsShown();
  }));
  if (!screen) return nullptr;
  gui_test::focus(screen->names_field());
  EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == screen->names_field(); }));
  gui_test::type_text(names);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(screen->names_field()->GetValue()) == names; }));
  return screen;
}

// Back in `box` while its send waits for Reddit: the user types on, and
// the box takes none of it.
void type_into_held(wxTextCtrl* box, const std::string& shown) {
  gui_test::focus(box);
  ASSERT_TRUE(gui_test::pump_until([box] { return wxWindow::FindFocus() == box; }));
  box->SetInsertionPointEnd();
  gui_test::type_text(kMore);
  ASSERT_TRUE(gui_test::pump_until([] { return heard_here(DiscardGuard::kHeld) > 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(u8(box->GetValue()), shown) << "a key changed a box whose send runs";
}

// `button` pressed as the user presses it.
void press_button(wxWindow* button) {
  ASSERT_NE(button, nullptr);
  gui_test::focus(button);
  ASSERT_TRUE(gui_test::pump_until([button] { return wxWindow::FindFocus() == button; }));
  gui_test::press(WXK_SPACE);
}

// `window`'s button labelled `label`, pressed.
void press_button(wxWindow& window, const std::string& label) {
  wxButton* button = nullptr;
  for (wxWindow* child : window.GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(child); b && u8(b->GetLabel()) == label) button = b;
  ASSERT_NE(button, nullptr) << label;
  press_button(button);
}

// A box and the form field Reddit gets its text in.
using ShownIn = std::vector<std::pair<wxTextCtrl*, std::string>>;

// The send to `path` waits for Reddit: the user types into each box,
// which takes none of it. Then Reddit takes the send, which closes what
// sent it (`closed`), and got what each box showed.
void delivered_as_shown(FakeServer& server, const std::string& path, const ShownIn& boxes,
                        const std::function<bool()>& closed) {
  ASSERT_TRUE(gui_test::wait_held(server));
  std::vector<std::string> shown;
  for (const auto& [box, field] : boxes) {
    shown.push_back(u8(box->GetValue()));
    ASSERT_NO_FATAL_FAILURE(type_into_held(box, shown.back()));
  }
  server.release("POST", path);
  ASSERT_TRUE(gui_test::pump_until(closed)) << "the delivery did not close it";
  const auto sent = server.requests("POST", path);
  ASSERT_EQ(sent.size(), 1u);
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(sent[0].form_value(boxes[i].second), shown[i]);
}

// A send of `boxes` (the last of which `box` shows) waits for Reddit's
// answer: the box takes no key, and the send's text, which joins what the
// boxes hold, is on disk; then ready for the end, which unsent.txt judges.
void held_at_the_end(FakeServer& server, wxTextCtrl* box, const std::vector<std::string>& boxes) {
  ASSERT_TRUE(gui_test::wait_held(server));
  ASSERT_NO_FATAL_FAILURE(type_into_held(box, boxes.back()));
  std::string joined;
  for (const std::string& b : boxes) joined += (joined.empty() ? "" : "\n\n") + b;
  ASSERT_NO_FATAL_FAILURE(text_on_disk(joined));
  ready();
  wait_for_the_end();
}

// Reddit's answers to a new post, its steps and its draft.
void serve_posting(FakeServer& server) {
  server.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  server.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
  server.set_default("GET", "/r/test/about", FakeResponse::json(testing_support::t5("test")));
  server.set_default("POST", "/api/submit",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "p1"}, {"name", "t3_p1"}}}}}}));
  server.set_default("POST", "/api/v1/draft",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "d-9"}}}}}}));
}

// The rule editor sends its boxes with `button` while Reddit holds its
// answer to `path`, and closes once Reddit took them.
void rule_delivered(FakeServer& server, const reddit::SubredditPtr& sub, const reddit::RulePtr& rule,
                    const std::string& button, const std::string& path) {
  server.hold("POST", path);
  gui_test::when_dialog<moderation::rule_dlg>("", [&](moderation::rule_dlg* r) {
    r->subject->SetValue("No spoilers");
    r->body->SetValue(kText);
    ASSERT_NO_FATAL_FAILURE(text_on_disk());
    ASSERT_NO_FATAL_FAILURE(press_button(*r, button));
    ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, path, {{r->body, "description"}, {r->subject, "short_name"}},
                                               [r] { return !r->IsModal(); }));
  });
  EXPECT_TRUE(moderation::make_rule(sub, rule)) << "the editor gave nothing back";
}

// A rule of r/books as the moderation screen lists it.
reddit::RulePtr books_rule(const reddit::RedditPtr& session) {
  reddit::RulePtr rule;
  // A request: never on the UI thread.
  std::thread([&] { rule = session->subreddit("books")->mod().rules().list().at(0); }).join();
  return rule;
}

// The close rows (JournalEnd.ACloseAnAnswerMakesOrRefusesKeepsWhatTheUserSaw).
void close_row(const std::string& close, window::Mywin& w, FakeServer& server, const reddit::RedditPtr& session) {
  const json taken_body = {{"json", {{"errors", json::array()}}}};
  auto modal = [](auto* type_tag) {
    using D = std::remove_pointer_t<decltype(type_tag)>;
    return [](wxDialog& d) { return dynamic_cast<D*>(&d) && d.IsModal(); };
  };
  if (close == "reply_delivered") {
    server.set_default("POST", kReply,
                       FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {testing_support::t1("r1")}}}}}}}));
    server.hold("POST", kReply);
    auto target = std::dynamic_pointer_cast<reddit::Submission>(
        session->objectify(reddit::Value(testing_support::t3("abc", {{"title", kPostTitle}, {"subreddit", "test"}}))));
    gui_test::when_dialog_if(modal(static_cast<compose::comment_dlg*>(nullptr)), "", [&](wxDialog& d) {
      auto& c = static_cast<compose::comment_dlg&>(d);
      c.body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(c.post_button));
      ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, kReply, {{c.body, "text"}}, [&c] { return !c.IsModal(); }));
    });
    compose::make_comment("What is your reply?", "the original",
                          [target](const std::string& text) { return target->reply(text); });
  } else if (close == "message_delivered") {
    server.set_default("POST", "/api/compose", FakeResponse::json(taken_body));
    server.hold("POST", "/api/compose");
    gui_test::when_dialog_if(modal(static_cast<compose::message_dlg*>(nullptr)), "", [&](wxDialog& d) {
      auto& m = static_cast<compose::message_dlg&>(d);
      m.subject->SetValue("Hello");
      m.body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(m.send_button));
      ASSERT_NO_FATAL_FAILURE(
          delivered_as_shown(server, "/api/compose", {{m.body, "text"}}, [&m] { return !m.IsModal(); }));
    });
    compose::new_message(nullptr, "amy");
  } else if (close == "wiki_delivered") {
    testing_support::serve_wiki_world(server);
    const char* edit = "/r/cats/api/wiki/edit";
    server.hold("POST", edit);
    w.wiki.editwikipage(session->subreddit("cats")->wiki().page("index"), 1);
    wiki::WikiPageEditor* editor = nullptr;
    ASSERT_TRUE(gui_test::pump_until([&] {
      editor = dynamic_cast<wiki::WikiPageEditor*>(w.navigator().current());
      return editor && editor->IsShown();
    }));
    wxWeakRef<Screen> alive(editor);
    editor->box()->SetValue(kText);
    ASSERT_NO_FATAL_FAILURE(text_on_disk());
    gui_test::when_dialog<mkm>("Please enter a reason for your edit. This may not be left blank.", [](mkm* m) {
      m->input->ChangeValue("typo");
      m->EndModal(wxID_OK);
    });
    editor->savewiki();
    ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, edit, {{editor->box(), "content"}}, [&] {
      return !alive || !w.navigator().contains(alive.get());
    }));
  } else if (close == "crosspost_failed_load") {
    server.hold("GET", "/subreddits/mine/subscriber");
    auto titled = std::dynamic_pointer_cast<reddit::Submission>(
        session->objectify(reddit::Value(testing_support::t3("abc", {{"title", kPostTitle}, {"subreddit", "test"}}))));
    choosers::crosspost_dlg dialog(titled, session);
    gui_test::when_dialog_if([&dialog](wxDialog& d) { return &d == &dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::wait_held(server));
      gui_test::focus(dialog.subject);
      ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == dialog.subject; }));
      dialog.subject->SetInsertionPointEnd();
      gui_test::type_text(kSubjectTyped);
      ASSERT_NO_FATAL_FAILURE(text_on_disk(std::string(kPostTitle) + kSubjectTyped));
      server.enqueue("GET", "/subreddits/mine/subscriber", FakeResponse::json(failure_body(), 500));
      server.release("GET", "/subreddits/mine/subscriber");
      ASSERT_TRUE(gui_test::pump_until([&] { return !dialog.IsModal(); })) << "the failed load did not close it";
    });
    dialog.ShowModal();
    EXPECT_TRUE(gui_test::pump_until([] { return told_here(kKeptNote); })) << "the subject's keeping was not told";
  } else if (close == "rule_created") {
    testing_support::serve_moderation(server, "books");
    ASSERT_NO_FATAL_FAILURE(
        rule_delivered(server, session->subreddit("books"), nullptr, "Create.", "/api/add_subreddit_rule"));
  } else if (close == "rule_updated") {
    testing_support::serve_moderation(server, "books");
    reddit::RulePtr rule = books_rule(session);
    ASSERT_TRUE(rule);
    ASSERT_NO_FATAL_FAILURE(
        rule_delivered(server, session->subreddit("books"), rule, "Update.", "/api/update_subreddit_rule"));
  } else if (close == "rule_deleted_after_asking") {
    // "Delete." closes the editor and what the user changed in it: it
    // asks first; No deletes nothing, Yes deletes while the boxes wait.
    testing_support::serve_moderation(server, "books");
    const char* path = "/api/remove_subreddit_rule";
    reddit::RulePtr rule = books_rule(session);
    ASSERT_TRUE(rule);
    server.hold("POST", path);
    gui_test::when_dialog<moderation::rule_dlg>("", [&](moderation::rule_dlg* r) {
      r->body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      answers() = {wxNO};
      ASSERT_NO_FATAL_FAILURE(press_button(*r, "Delete."));
      ASSERT_TRUE(gui_test::pump_until([] { return told_here(DiscardGuard::kQuestion); })) << "Delete. did not ask";
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(server.request_count("POST", path), 0u) << "No deleted the rule";
      EXPECT_TRUE(r->IsModal());
      EXPECT_EQ(u8(r->body->GetValue()), kText);
      answers() = {wxYES};
      ASSERT_NO_FATAL_FAILURE(press_button(*r, "Delete."));
      ASSERT_TRUE(gui_test::wait_held(server));
      ASSERT_NO_FATAL_FAILURE(type_into_held(r->body, kText));
      server.release("POST", path);
      ASSERT_TRUE(gui_test::pump_until([&] { return !r->IsModal(); })) << "the delete did not close it";
    });
    EXPECT_FALSE(moderation::make_rule(session->subreddit("books"), rule));
    EXPECT_EQ(server.request_count("POST", path), 1u);
  } else if (close == "crosspost_delivered") {
    server.set_default("GET", "/subreddits/mine/subscriber",
                       FakeResponse::json(testing_support::listing({testing_support::t5("apple")})));
    server.set_default("POST", "/r/apple/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server.set_default("POST", "/api/submit",
                       FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "p1"}, {"name", "t3_p1"}}}}}}));
    server.hold("POST", "/api/submit");
    auto titled = std::dynamic_pointer_cast<reddit::Submission>(
        session->objectify(reddit::Value(testing_support::t3("abc", {{"title", kPostTitle}, {"subreddit", "test"}}))));
    choosers::crosspost_dlg dialog(titled, session);
    gui_test::when_dialog_if([&dialog](wxDialog& d) { return &d == &dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::pump_until([&] { return dialog.post_button->IsEnabled(); }));
      gui_test::focus(dialog.subject);
      ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == dialog.subject; }));
      dialog.subject->SetInsertionPointEnd();
      gui_test::type_text(kSubjectTyped);
      ASSERT_NO_FATAL_FAILURE(text_on_disk(std::string(kPostTitle) + kSubjectTyped));
      ASSERT_NO_FATAL_FAILURE(press_button(dialog.post_button));
      ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, "/api/submit", {{dialog.subject, "title"}},
                                                 [&dialog] { return !dialog.IsModal(); }));
    });
    dialog.ShowModal();
  } else if (close == "user_flair_assigned") {
    // Nothing to type: the dialog stays for its answer, whatever the user
    // presses, and the answer closes it.
    server.set_default("GET", "/r/books/api/user_flair_v2",
                       FakeResponse::json(json::array({testing_support::flair_template("f1", "Reader", false)})));
    server.set_default("POST", "/r/books/api/selectflair", FakeResponse::json(taken_body));
    server.hold("POST", "/r/books/api/selectflair");
    choosers::userflair_dlg dialog({{session->subreddit("books"), "books"}}, 0, "bob");
    gui_test::when_dialog_if([&dialog](wxDialog& d) { return &d == &dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::pump_until([&] { return dialog.assign_button->IsEnabled(); }));
      dialog.flairs->Focus(0);
      ASSERT_NO_FATAL_FAILURE(press_button(dialog, "Assign."));
      ASSERT_TRUE(gui_test::wait_held(server));
      gui_test::press(WXK_ESCAPE);
      ASSERT_TRUE(gui_test::pump_until([] { return heard_here("Please wait: the flair is being assigned.") > 0; }));
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_TRUE(dialog.IsModal()) << "Escape closed it before its answer";
      server.release("POST", "/r/books/api/selectflair");
      ASSERT_TRUE(gui_test::pump_until([&] { return !dialog.IsModal(); })) << "the delivery did not close it";
    });
    dialog.ShowModal();
    const auto sent = server.requests("POST", "/r/books/api/selectflair");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form_value("name"), "bob");
  } else if (close == "wiki_page_created") {
    testing_support::serve_wiki_world(server);
    const char* edit = "/r/cats/api/wiki/edit";
    server.hold("POST", edit);
    auto* form = new wiki::WikiNewPage(w.wiki, session->subreddit("cats")->wiki());
    w.navigator().push(form);
    wxWeakRef<Screen> alive(form);
    form->title()->ChangeValue("litter");
    form->body()->SetValue(kText);
    ASSERT_NO_FATAL_FAILURE(text_on_disk());
    ASSERT_NO_FATAL_FAILURE(press_button(*form, "Save."));
    ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, edit, {{form->body(), "content"}}, [&] {
      return !alive || !w.navigator().contains(alive.get());
    }));
  } else if (close == "post_submitted" || close == "draft_saved") {
    const bool draft = close == "draft_saved";
    const char* path = draft ? "/api/v1/draft" : "/api/submit";
    serve_posting(server);
    server.hold("POST", path);
    compose::PostDialog dialog(nullptr, {{session->subreddit("test"), "test"}}, 0, "", "", nullptr, {});
    gui_test::when_dialog_if([&dialog](wxDialog& d) { return &d == &dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
      dialog.subject->SetValue("A title");
      dialog.body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(draft ? dialog.draft_button : dialog.post_button));
      ASSERT_NO_FATAL_FAILURE(delivered_as_shown(server, path, {{dialog.body, draft ? "body" : "text"}},
                                                 [&dialog] { return !dialog.IsModal(); }));
    });
    dialog.ShowModal();
  } else if (close == "rule_create_held" || close == "rule_update_held") {
    testing_support::serve_moderation(server, "books");
    const bool create = close == "rule_create_held";
    const char* path = create ? "/api/add_subreddit_rule" : "/api/update_subreddit_rule";
    reddit::RulePtr rule = create ? nullptr : books_rule(session);
    ASSERT_TRUE(create || rule);
    server.hold("POST", path);
    gui_test::when_dialog<moderation::rule_dlg>("", [&](moderation::rule_dlg* r) {
      r->subject->SetValue(kRuleName);
      r->body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(*r, create ? "Create." : "Update."));
      ASSERT_NO_FATAL_FAILURE(held_at_the_end(server, r->body, {kRuleName, kText}));
    });
    moderation::make_rule(session->subreddit("books"), rule);
  } else if (close == "post_held") {
    serve_posting(server);
    server.hold("POST", "/api/submit");
    compose::PostDialog dialog(nullptr, {{session->subreddit("test"), "test"}}, 0, "", "", nullptr, {});
    gui_test::when_dialog_if([&dialog](wxDialog& d) { return &d == &dialog && d.IsModal(); }, "", [&](wxDialog&) {
      ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
      dialog.subject->SetValue(kPostSubject);
      dialog.body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(dialog.post_button));
      ASSERT_NO_FATAL_FAILURE(held_at_the_end(server, dialog.body, {kPostSubject, kText}));
    });
    dialog.ShowModal();
  } else if (close == "message_held") {
    server.set_default("POST", "/api/compose", FakeResponse::json(taken_body));
    server.hold("POST", "/api/compose");
    gui_test::when_dialog_if(modal(static_cast<compose::message_dlg*>(nullptr)), "", [&](wxDialog& d) {
      auto& m = static_cast<compose::message_dlg&>(d);
      m.subject->SetValue(kPostSubject);
      m.body->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      ASSERT_NO_FATAL_FAILURE(press_button(m.send_button));
      ASSERT_NO_FATAL_FAILURE(held_at_the_end(server, m.body, {kPostSubject, kText}));
    });
    compose::new_message(nullptr, "amy");
  } else if (close == "new_chat_close_asked") {
    chat_signed_in();
    chat_ui::NewChatScreen* screen = new_chat_with(w, kNames);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(text_on_disk(kNames));
    answers() = {wxNO};
    ASSERT_NO_FATAL_FAILURE(press_button(*screen, "Close"));
    ASSERT_TRUE(gui_test::pump_until([] { return told_here(DiscardGuard::kQuestion); })) << "Close did not ask";
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(w.navigator().current(), screen) << "No closed it";
    EXPECT_EQ(u8(screen->names_field()->GetValue()), kNames);
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  } else if (close == "new_chat_created_once") {
    testing_support::FakeHomeserver& hs = chat_signed_in();
    hs.hold("POST", "/createRoom");
    chat_ui::NewChatScreen* screen = new_chat_with(w, "bob");
    ASSERT_NE(screen, nullptr);
    wxWeakRef<Screen> alive(screen);
    ASSERT_NO_FATAL_FAILURE(press_button(*screen, "Create."));
    ASSERT_TRUE(hs.wait_held(1)) << "nothing was sent";
    ASSERT_NO_FATAL_FAILURE(type_into_held(screen->names_field(), "bob"));
    ASSERT_NO_FATAL_FAILURE(press_button(*screen, "Create."));
    ASSERT_TRUE(gui_test::pump_until([] { return heard_here(chat_ui::NewChatScreen::kCreating) > 0; }))
        << "a second Create. was not refused";
    hs.release("POST", "/createRoom");
    // Answered: the answer closed the screen, and nothing runs.
    ASSERT_TRUE(gui_test::pump_until([&] {
      return (!alive || !w.navigator().contains(alive.get())) && actions_running() == 0;
    })) << "the create's answer did not close the screen";
    EXPECT_EQ(hs.requests("POST", "/createRoom").size(), 1u) << "a second create was sent";
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  } else if (close == "chat_line_put_back_left" || close == "chat_line_put_back_left_covered") {
    // A line sent (its field empties), "Leave." and Yes at once: nothing
    // typed to ask about. The send fails and its line is put back in the
    // field; then the leave goes through, the conversation covered or
    // not: nothing is asked, and the line is kept.
    auto [hs, room, conversation] = talk_with_a_line(w);
    wxWeakRef<Screen> alive(conversation);
    const std::string send = "/rooms/" + room + "/send/", leave = "/rooms/" + room + "/leave";
    hs.hold("PUT", send);
    hs.hold("POST", leave);
    gui_test::press(WXK_RETURN);
    ASSERT_TRUE(gui_test::pump_until([&] { return conversation->entry()->IsEmpty(); })) << "the line was not sent";
    ASSERT_TRUE(hs.wait_held(1));
    answers() = {wxYES};
    conversation->leavechat();
    ASSERT_TRUE(hs.wait_held(2));
    if (close == "chat_line_put_back_left_covered") w.navigator().push(new Cover(&w));
    hs.fail_next("PUT", send, 500, "M_UNKNOWN", "down");
    hs.release("PUT", send);
    ASSERT_TRUE(gui_test::pump_until([] { return told_here("It is back in the message field."); }));
    ASSERT_TRUE(alive);
    EXPECT_EQ(u8(conversation->entry()->GetValue()), kLine);
    hs.release("POST", leave);
    ASSERT_TRUE(gui_test::pump_until([&] { return !alive || !w.navigator().contains(alive.get()); }))
        << "the leave did not close the conversation";
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_TRUE(gui_test::pump_until([] { return told_here(kKeptNote); })) << "the line's keeping was not told";
    EXPECT_EQ(hs.membership(room, "alice"), "leave");
    ASSERT_NO_FATAL_FAILURE(text_on_disk(kLine));
  } else if (close == "leave_refused" || close == "leave_refused_then_alt_f4") {
    auto [hs, room, conversation] = talk_with_a_line(w);
    ASSERT_NO_FATAL_FAILURE(text_on_disk(kLine));
    hs.fail_next("POST", "/rooms/", 403, "M_FORBIDDEN", "not now");
    answers() = {wxYES, wxYES};
    conversation->leavechat();
    ASSERT_TRUE(gui_test::pump_until([] { return told_here("I couldn't leave the chat."); }));
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_EQ(w.navigator().current(), conversation);
    EXPECT_EQ(u8(conversation->entry()->GetValue()), kLine);
    if (close == "leave_refused_then_alt_f4") {
      answers() = {wxNO};
      gui_test::focus(conversation->entry());
      gui_test::press(WXK_F4, wxMOD_ALT);
      ASSERT_TRUE(gui_test::pump_until([] {
        return count(read_bytes(env_or("QUORVA_TEST_END_BOXES")), DiscardGuard::kQuestion) == 2;
      })) << "Alt+F4 did not ask";
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(w.navigator().current(), conversation);
    }
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  } else if (close == "home_yes_then_no") {
    Screen* first = conversation_with(w, "!one:example.org", kLine);
    Screen* second = conversation_with(w, "!two:example.org", kSecondLine);
    ASSERT_NO_FATAL_FAILURE(text_on_disk(kLine));
    ASSERT_NO_FATAL_FAILURE(text_on_disk(kSecondLine));
    w.navigator().push(new Cover(&w));
    answers() = {wxYES, wxNO};
    w.navigator().home();
    EXPECT_TRUE(w.navigator().contains(first) && w.navigator().contains(second)) << "a screen closed after No";
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  } else {
    FAIL() << "no close row named " << close;
  }
  ready();
  wait_for_the_end();
}

// Run by the tests above in a child process; skipped when run alone.
TEST_F(JournalChild, DISABLED_EndsAsTold) {
  const std::string source = env_or("QUORVA_TEST_END_SOURCE"), by = env_or("QUORVA_TEST_END_BY");
  const bool full_disk = env_or("QUORVA_TEST_END_FULL_DISK") == "1";
  const fs::path data = env_or("QUORVA_TEST_END_DATA");
  g.path.set(data.string());
  speech::select("record:" + env_or("QUORVA_TEST_END_SPOKEN"));
  const std::string clipboard = env_or("QUORVA_TEST_END_CLIPBOARD");
  session::set_clipboard_outlives_program_for_tests(clipboard == "desktop" ? std::nullopt
                                                                          : std::optional<bool>(clipboard == "1"));
  set_message_box_for_tests([](const std::string& text, const std::string&, long) {
    std::ofstream(env_or("QUORVA_TEST_END_BOXES"), std::ios::app) << text << "\n";
    if (answers().empty()) return static_cast<int>(wxOK);
    const int answer = answers().front();
    answers().pop_front();
    return answer;
  });
  w().session.set_wait_limit_for_tests(300ms);
  // As start-up installs them.
  end_when_display_lost();
  refuse_writes_past_the_size_limit();
  watch_exit_signals(
      [] {
        if (AppWindow* win = app_window_ptr()) win->Close(true);
        end_process(1);
      },
      1s);
  server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));

  // The text is held; then the child says so and ends as told.
  auto then_end = [&] {
    ASSERT_NO_FATAL_FAILURE(text_on_disk());
    if (full_disk) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = fs::file_size(data / session::kUnsentFile);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    std::ofstream(env_or("QUORVA_TEST_END_READY")).close();
    if (by == "crash") std::abort();
    if (by == "sigterm_blocked") stuck_in_the_log();
    if (by == "alt_f4") {
      gui_test::focus(w().inbox.messagepanel());
      gui_test::press(WXK_F4, wxMOD_ALT);
    }
    if (by == "exit") {
      w().home.run_reddit("Logout.");
      ASSERT_TRUE(
          gui_test::pump_until([&] { return w().session.accountlist() && w().session.accountlist()->IsShown(); }));
      ASSERT_NO_FATAL_FAILURE(press_exit_on_the_account_screen(w()));
    }
    // The end comes from here or from outside.
    gui_test::pump_until([] { return false; }, 1h);
  };

  if (const std::string close = env_or("QUORVA_TEST_END_CLOSE"); !close.empty()) {
    close_row(close, w(), server_, session_);
    return;
  }
  inbox::MessageView* view = gui_test::open_message(session_, "alice");
  ASSERT_NE(view, nullptr);
  if (const std::string how = env_or("QUORVA_TEST_END_JOURNAL_DISK"); !how.empty()) {
    // Ended from outside once ready.
    gui_test::when_dialog<mkm>("Please enter your reply.", [how](mkm* m) {
      ASSERT_NO_FATAL_FAILURE(journal_refused(m, how));
      gui_test::pump_until([] { return false; }, 1h);
    });
    view->reply();
    gui_test::pump_until([] { return false; }, 1h);
    return;
  }
  if (source == "open" && by == "alt_f4") {
    // Alt+F4 while a reply is on its way; during the wait the user writes
    // a second one; the first is answered, and the program ends.
    server_.set_default("POST", kReply, FakeResponse::json(reply_taken_body()));
    server_.hold("POST", kReply);
    gui_test::when_dialog<mkm>("Please enter your reply.", [](mkm* m) {
      m->input->SetValue(kFirstReply);
      m->EndModal(wxID_OK);
    });
    view->reply();
    ASSERT_TRUE(gui_test::wait_held(server_));
    w().session.set_wait_limit_for_tests(10min);
    gui_test::focus(view);
    gui_test::press(WXK_F4, wxMOD_ALT);
    ASSERT_TRUE(gui_test::pump_until([] { return heard_here(kWaiting) == 1; }));
    gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* m) {
      m->input->SetValue(kText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk());
      std::ofstream(env_or("QUORVA_TEST_END_READY")).close();
      server_.release("POST", kReply);
      gui_test::pump_until([] { return false; }, 1h);
    });
    view->reply();
    gui_test::pump_until([] { return false; }, 1h);
    return;
  }
  if (source == "open") {
    gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* m) {
      m->input->SetValue(kText);
      then_end();
    });
    view->reply();
    gui_test::pump_until([] { return false; }, 1h);
    return;
  }
  const std::string late_answer = env_or("QUORVA_TEST_END_LATE_ANSWER");
  if (late_answer == "200") server_.set_default("POST", kReply, FakeResponse::json(reply_taken_body()));
  if (source == "unanswered") server_.hold("POST", kReply);
  gui_test::when_dialog<mkm>("Please enter your reply.", [](mkm* m) {
    m->input->SetValue(kText);
    m->EndModal(wxID_OK);
  });
  view->reply();
  if (source == "unanswered") {
    ASSERT_TRUE(gui_test::wait_held(server_));
  } else {
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && heard_here(kKeptNote) == 1; }));
  }
  if (!late_answer.empty()) answer_once_told(server_, env_or("QUORVA_TEST_END_ANSWER_FILE"));
  if (env_or("QUORVA_TEST_END_SECOND_BOX") == "1") {
    // The end comes while a second reply is open in its box.
    gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* m) {
      m->input->SetValue(kSecondText);
      ASSERT_NO_FATAL_FAILURE(text_on_disk(kSecondText));
      then_end();
    });
    view->reply();
    gui_test::pump_until([] { return false; }, 1h);
    return;
  }
  then_end();
}

}  // namespace
