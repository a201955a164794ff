#include "tests/support/gui/gui.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "appglobals/appglobals.h"
#include "platform/speech/speech.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui_internal.h"
#include "tests/support/paths.h"
#include "tests/support/sanitizer_exit.h"

extern char** environ;

namespace fs = std::filesystem;
using appglobals::g;

namespace gui_test {

namespace {

fs::path g_scratch;
using Clock = std::chrono::steady_clock;

void pump_once() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

// Spawns argv with the environment given; stdout and stderr to files.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& envv, const fs::path& out,
            const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& e : envv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

std::vector<std::string> current_env(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    auto eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : overrides) {
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Waits for a child while handling events; nullopt on time-out.
// Blocks in the main loop rather than sleeping between looks: the child may
// be asking this process questions (the accessibility dump asks thousands),
// and each is answered as it comes, not after a sleep that a loaded
// machine stretches many times over.
std::optional<int> wait_child(pid_t pid, Millis timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  std::optional<int> result;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      break;
    }
    if (r < 0 || std::chrono::steady_clock::now() > end) break;
    g_main_context_iteration(nullptr, TRUE);
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
  }
  g_source_remove(tick);
  return result;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string key_name(int key) {
  switch (key) {
    case WXK_F1: return "F1";
    case WXK_F7: return "F7";
    case WXK_RETURN: return "Return";
    case WXK_ESCAPE: return "Escape";
    case WXK_TAB: return "Tab";
    case WXK_SPACE: return "space";
    case WXK_UP: return "Up";
    case WXK_DOWN: return "Down";
    case WXK_LEFT: return "Left";
    case WXK_RIGHT: return "Right";
    case WXK_HOME: return "Home";
    case WXK_END: return "End";
    case WXK_BACK: return "BackSpace";
    case WXK_DELETE: return "Delete";
    case WXK_MENU: return "Menu";
    case WXK_WINDOWS_MENU: return "Menu";
    case WXK_CONTROL: return "Control_L";
    case WXK_SHIFT: return "Shift_L";
    // X names punctuation keys by word.
    case ',': return "comma";
    case '.': return "period";
    case '/': return "slash";
    case ';': return "semicolon";
    default: break;
  }
  if (key >= WXK_F1 && key <= WXK_F12) return "F" + std::to_string(key - WXK_F1 + 1);
  if (key > 32 && key < 127) {
    char c = static_cast<char>(key);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(1, c);
  }
  throw std::invalid_argument("no key name for code " + std::to_string(key));
}

// Runs xdotool and handles what it made the X server send this program.
// xdotool closes its display before it ends, and closing waits until the
// server has done every request, the fake keys among them (the server
// hands a fake key to its window as it does the request). A round trip on
// this program's own connection then brings every event sent before it.
void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, current_env({}), {}, {});
  int status = 0;
  waitpid(pid, &status, 0);
  gdk_display_sync(gdk_display_get_default());
  pump_once();
}

std::string capture(const std::vector<std::string>& argv) {
  fs::path out = g_scratch / "capture.out";
  pid_t pid = spawn(argv, current_env({}), out, {});
  int status = 0;
  waitpid(pid, &status, 0);
  return slurp(out);
}

Node parse_node(const nlohmann::json& j) {
  Node n;
  n.role = j.value("role", "");
  n.name = j.value("name", "");
  n.text = j.value("text", "");
  if (j.contains("value") && j["value"].is_number()) n.value = j["value"].get<double>();
  if (j.contains("states")) n.states = j["states"].get<std::vector<std::string>>();
  if (j.contains("labels")) n.labels = j["labels"].get<std::vector<std::string>>();
  if (j.contains("label_for")) n.label_for = j["label_for"].get<std::vector<std::string>>();
  n.level = j.value("level", -1);
  if (j.contains("children")) {
    for (const auto& c : j["children"]) n.children.push_back(parse_node(c));
  }
  return n;
}

}  // namespace

void init_harness() {
  g_scratch = testing_support::make_temp_dir("quorva-gui");
  // What the program speaks is recorded, one line per text.
  setenv("QUORVA_SPEECH", ("record:" + (g_scratch / "speech.log").string()).c_str(), 1);
  fs::create_directories(g_scratch / "xdg");
  setenv("XDG_DATA_HOME", (g_scratch / "xdg").c_str(), 1);
  // Cues and data files are found relative to the resource folder.
  fs::current_path(build_resources());
}

std::unique_ptr<wxTimer> start_dialog_watchdog(std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  auto timer = std::make_unique<wxTimer>();
  // Every modal GTK window is seen, wxWidgets' dialogs and the native boxes
  // (message boxes, file choosers) alike.
  auto seen = std::make_shared<std::map<GtkWidget*, Clock::time_point>>();
  timer->Bind(wxEVT_TIMER, [seen, limit](wxTimerEvent&) {
    std::map<GtkWidget*, Clock::time_point> still;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      auto* w = static_cast<GtkWidget*>(l->data);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
      bool menu = child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child);
      if (!menu && (!gtk_widget_get_visible(w) || !gtk_window_get_modal(GTK_WINDOW(w)))) continue;
      auto it = seen->find(w);
      still[w] = it == seen->end() ? Clock::now() : it->second;
    }
    g_list_free(tops);
    *seen = still;
    for (auto& [w, since] : *seen) {
      if (Clock::now() - since < limit) continue;
      wxDialog* dialog = nullptr;
      for (wxWindow* t : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<wxDialog*>(t); d && d->GetHandle() == w) dialog = d;
      }
      const char* title = gtk_window_get_title(GTK_WINDOW(w));
      std::string kind = dialog ? wxString(dialog->GetClassInfo()->GetClassName()).utf8_string() : G_OBJECT_TYPE_NAME(w);
      ADD_FAILURE() << "a modal window or menu (\"" << (title ? title : "") << "\", " << kind << ") was still open after "
                    << limit.count() << " s; closed";
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
      if (child && GTK_IS_MENU(child)) {
        gtk_menu_popdown(GTK_MENU(child));
      } else if (dialog && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
      } else if (GTK_IS_DIALOG(w)) {
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
      } else {
        gtk_window_close(GTK_WINDOW(w));
      }
      since = Clock::now();
    }
  });
  timer->Start(1000);
  return timer;
}

void end_harness() {
  stop_window_manager();
  std::error_code ec;
  if (!g_scratch.empty()) fs::remove_all(g_scratch, ec);
}

fs::path scratch_folder() { return g_scratch; }
fs::path data_folder() { return g_scratch / "xdg" / "Quorva for Reddit"; }

fs::path program_path() { return testing_support::build_dir() / "quorva-for-reddit"; }
fs::path build_resources() { return testing_support::build_dir() / "data"; }

fs::path copy_resources(const fs::path& where, const std::vector<std::string>& leave_out) {
  fs::create_directories(where);
  fs::copy(build_resources(), where, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& name : leave_out) fs::remove_all(where / name);
  return where;
}

std::vector<speech::Spoken> spoken_in_full() { return speech::read_recording((g_scratch / "speech.log").string()); }
std::vector<speech::Spoken> spoken_with_cuts() {
  return speech::read_recording_with_cuts((g_scratch / "speech.log").string());
}

std::vector<std::string> spoken() {
  std::vector<std::string> out;
  for (const auto& s : spoken_in_full()) out.push_back(s.text);
  return out;
}

void clear_spoken() {
  std::ofstream(g_scratch / "speech.log", std::ios::trunc);
}

bool wait_spoken(const std::string& text, Millis timeout) {
  return pump_until(
      [&] {
        auto all = spoken();
        return std::find(all.begin(), all.end(), text) != all.end();
      },
      timeout);
}

void record_opened() {
  fs::path apps = g_scratch / "xdg" / "applications";
  fs::create_directories(apps);
  fs::path log = g_scratch / "opened.log";
  std::ofstream(log, std::ios::trunc);
  fs::path script = g_scratch / "record-open.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  {
    std::ofstream out(apps / "quorva-test-recorder.desktop");
    out << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n";
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path config_dir = config && *config ? fs::path(config) : fs::path(std::getenv("HOME")) / ".config";
  fs::create_directories(config_dir);
  std::ofstream out(config_dir / "mimeapps.list");
  out << "[Default Applications]\nx-scheme-handler/http=quorva-test-recorder.desktop\n"
         "x-scheme-handler/https=quorva-test-recorder.desktop\ninode/directory=quorva-test-recorder.desktop\n";
}

bool openings_recorded(Millis timeout) {
  const std::string script = (g_scratch / "record-open.sh").string();
  // No recorder runs: a process's arguments name the script it runs.
  auto recording = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (slurp(entry.path() / "cmdline").find(script) != std::string::npos) return true;
    }
    return false;
  };
  return pump_until([&] { return !recording(); }, timeout);
}

std::vector<std::string> opened() {
  std::vector<std::string> out;
  std::ifstream in(g_scratch / "opened.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool pump_until(const std::function<bool()>& done, Millis timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pump_once();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(5ms);
  }
}

void pump_for(Millis duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    pump_once();
    std::this_thread::sleep_for(5ms);
  }
}

bool pump_posted(Millis timeout) {
  auto ran = std::make_shared<bool>(false);
  wxTheApp->CallAfter([ran] { *ran = true; });
  return pump_until([&] { return *ran; }, timeout);
}

void run_later(std::function<void()> action, Millis delay) {
  // A timer whose action opened a loop is still on the stack until that
  // loop ends: timers are deleted only once their handler has returned.
  struct Later {
    wxTimer timer;
    std::function<void()> action;
    bool done = false;
  };
  static std::vector<std::unique_ptr<Later>> timers;
  std::erase_if(timers, [](const std::unique_ptr<Later>& t) { return t->done; });
  timers.push_back(std::make_unique<Later>());
  Later* later = timers.back().get();
  later->action = std::move(action);
  later->timer.Bind(wxEVT_TIMER, [later](wxTimerEvent&) {
    later->action();
    later->done = true;
  });
  later->timer.StartOnce(static_cast<int>(delay.count()));
}

void press(int key, int modifiers) {
  std::string combo;
  if (modifiers & wxMOD_CONTROL) combo += "ctrl+";
  if (modifiers & wxMOD_ALT) combo += "alt+";
  if (modifiers & wxMOD_SHIFT) combo += "shift+";
  combo += key_name(key);
  xdotool({"key", "--clearmodifiers", combo});
}

namespace {

// Swallows the marker key and notes that it came.
class MarkerFilter : public wxEventFilter {
 public:
  MarkerFilter() { wxEvtHandler::AddFilter(this); }
  ~MarkerFilter() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP && type != wxEVT_CHAR)
      return Event_Skip;
    if (static_cast<wxKeyEvent&>(event).GetKeyCode() != WXK_PAUSE) return Event_Skip;
    seen = true;
    return Event_Processed;
  }
  bool seen = false;
};

}  // namespace

struct ListFocusLog::Impl : wxEventFilter {
  Impl() { wxEvtHandler::AddFilter(this); }
  ~Impl() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_SET_FOCUS) return Event_Skip;
    if (auto* list = dynamic_cast<ListView*>(event.GetEventObject())) {
      long row = list->GetFocusedItem();
      seen.push_back({accessible_name(list), list->GetItemCount(), row >= 0 ? list->GetItemText(row) : ""});
    }
    return Event_Skip;
  }
  std::vector<ListFocus> seen;
};

ListFocusLog::ListFocusLog() : impl_(std::make_unique<Impl>()) {}
ListFocusLog::~ListFocusLog() = default;
const std::vector<ListFocus>& ListFocusLog::seen() const { return impl_->seen; }
std::optional<ListFocus> ListFocusLog::first(const std::string& name) const {
  for (const ListFocus& f : impl_->seen)
    if (f.name == name) return f;
  return std::nullopt;
}

void PrintTo(const ListFocus& focus, std::ostream* os) {
  *os << "\"" << focus.name << "\", " << focus.rows << " rows, on \"" << focus.row << "\"";
}

bool keys_reached(const std::function<void()>& keys, const std::function<bool()>& stop, Millis timeout) {
  MarkerFilter marker;
  auto stopped = std::make_shared<bool>(false);
  auto alive = std::make_shared<bool>(true);
  // A chain of timers, so the question is asked inside any loop a key opened.
  auto ask = std::make_shared<std::function<void()>>();
  *ask = [stop, stopped, alive, weak = std::weak_ptr<std::function<void()>>(ask)] {
    if (!*alive || *stopped) return;
    if (stop && stop()) {
      *stopped = true;
      return;
    }
    if (auto again = weak.lock()) run_later(*again, 20ms);
  };
  run_later(*ask, 20ms);
  keys();
  // A key of the server's own map: one xdotool maps for the occasion may be
  // unmapped again before the program reads it.
  xdotool({"key", "--clearmodifiers", "Pause"});
  pump_until([&] { return marker.seen || *stopped; }, timeout);
  *alive = false;
  return marker.seen;
}

void press_during(int held, int key) {
  xdotool({"keydown", "--clearmodifiers", key_name(held), "key", "--clearmodifiers", key_name(key), "keyup",
           key_name(held)});
}

void key_down(int key) { xdotool({"keydown", key_name(key)}); }

void key_up(int key) { xdotool({"keyup", key_name(key)}); }

void type_text(const std::string& ascii) { xdotool({"type", "--delay", "5", ascii}); }

namespace {

bool active(wxWindow* top) {
  auto* t = dynamic_cast<wxTopLevelWindow*>(top);
  return t && t->IsActive();
}

bool focus_within(wxWindow* window) {
  for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
    if (f == window) return true;
  return false;
}

std::string named(wxWindow* window) {
  std::string name = accessible_name(window);
  return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + (name.empty() ? "" : " \"" + name + "\"");
}

}  // namespace

bool wait_focus(wxWindow* window, Millis timeout) {
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  if (!top) return false;
  return pump_until(
      [&] { return active(top) && holds_x_focus_settled(top) && (window->IsTopLevel() || focus_within(window)); },
      timeout);
}

bool focus(wxWindow* window) {
  wxWindow* top = wxGetTopLevelParent(window);
  // Only a shown window can be mapped and take the focus.
  if (top && top->IsShown()) {
    if (GtkWidget* w = static_cast<GtkWidget*>(top->GetHandle())) {
      pump_until([w] { return gtk_widget_get_mapped(w); });
      // Asked only of a window without it: the window manager answers in
      // its own time, and an answer still to come would take the focus
      // back from whatever has it by then.
      if (!active(top) || !holds_x_focus_settled(top)) {
        top->Raise();
        if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_focus(gw, GDK_CURRENT_TIME);
      }
    }
  }
  if (!window->IsTopLevel()) window->SetFocus();
  if (wait_focus(window)) return true;
  ADD_FAILURE() << named(window) << " did not take the keyboard focus";
  return false;
}

bool lay_out_and_draw(wxTextCtrl* control, Millis timeout) {
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  // A text of several lines is a text view in a scrolled window.
  if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  if (GTK_IS_TEXT_VIEW(widget)) {
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    for (int line = 0; line < gtk_text_buffer_get_line_count(buffer); ++line) {
      GtkTextIter at;
      GdkRectangle place;
      gtk_text_buffer_get_iter_at_line(buffer, &at, line);
      gtk_text_view_get_iter_location(view, &at, &place);
    }
  } else if (GTK_IS_ENTRY(widget)) {
    int width = 0, height = 0;
    pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(widget)), &width, &height);
  }
  return drawn(control, timeout);
}

bool drawn(wxWindow* control, Millis timeout) {
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  // A list, a tree or a text of several lines is drawn inside a scrolled window.
  if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  int draws = 0;
  auto count = +[](GtkWidget*, cairo_t*, gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return FALSE;
  };
  const gulong handler = g_signal_connect_after(widget, "draw", G_CALLBACK(count), &draws);
  gtk_widget_queue_draw(widget);
  const bool drawn = pump_until([&] { return draws > 0; }, timeout);
  g_signal_handler_disconnect(widget, handler);
  return drawn;
}

namespace {

// A dialog's title is what the screen reader calls it: the window's title,
// or its accessible name when it has none.
bool titled(wxDialog& d, const std::string& title) {
  return title.empty() || d.GetTitle().utf8_string() == title || accessible_name(&d) == title;
}

// The newest shown dialog that `accept` takes, titled `title`, other than
// those in `before` (shown before the look began and not closed since).
wxDialog* shown_dialog(const std::function<bool(wxDialog&)>& accept, const std::string& title,
                       const std::vector<wxWeakRef<wxDialog>>& before = {}) {
  wxDialog* found = nullptr;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (!d || !d->IsShown() || d->IsBeingDeleted() || !accept(*d) || !titled(*d, title)) continue;
    if (std::find_if(before.begin(), before.end(), [d](const wxWeakRef<wxDialog>& b) { return b.get() == d; }) !=
        before.end())
      continue;
    found = d;
  }
  return found;
}

std::string described(const std::string& what, const std::string& title) {
  return title.empty() ? what : what + " \"" + title + "\"";
}

// Looks from timers until `look` answers, then runs `found`; `missing` at
// the deadline.
void poll_until(std::function<bool()> look, std::function<void()> missing, Clock::time_point deadline) {
  auto step = std::make_shared<std::function<void()>>();
  *step = [=] {
    if (look()) {
      *step = nullptr;  // the step held itself
      return;
    }
    if (Clock::now() > deadline) {
      missing();
      *step = nullptr;
      return;
    }
    run_later(*step, 30ms);
  };
  run_later(*step, 30ms);
}

}  // namespace

void when_dialog_if(const std::function<bool(wxDialog&)>& accept, const std::string& title,
                    std::function<void(wxDialog&)> action, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  // A dialog of the same kind and title that is up now is the step before
  // this one, still closing: it is not the one this step waits for.
  auto before = std::make_shared<std::vector<wxWeakRef<wxDialog>>>();
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsShown() && !d->IsBeingDeleted() && accept(*d) && titled(*d, title)) before->emplace_back(d);
  }
  poll_until(
      [=] {
        std::erase_if(*before, [](const wxWeakRef<wxDialog>& b) { return !b || !b->IsShown(); });
        wxDialog* d = shown_dialog(accept, title, *before);
        if (!d) return false;
        // It takes the keyboard by itself; one that has not is given it.
        focus(d);
        // What the dialog does on taking the focus (placing a caret, say)
        // is done before the first key the test presses, as it is before a
        // person's.
        pump_until([] { return !wxTheApp->HasPendingEvents(); });
        action(*d);
        return true;
      },
      [=] { ADD_FAILURE() << described("no dialog", title) << " of the kind expected came"; }, deadline);
}

void when_window(const std::string& title, std::function<void()> action, Millis timeout) {
  // Asked for once: the window manager answers in its own time.
  auto asked = std::make_shared<std::set<GtkWidget*>>();
  poll_until(
      [=] {
        GtkWidget* up = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
          auto* w = static_cast<GtkWidget*>(l->data);
          const char* t = gtk_window_get_title(GTK_WINDOW(w));
          if (t && t == title && gtk_widget_get_visible(w) && gtk_widget_get_mapped(w)) up = w;
        }
        g_list_free(tops);
        if (!up) return false;
        // The keys the action presses go to it.
        if (!holds_x_focus_settled(up)) {
          if (asked->insert(up).second) gdk_window_focus(gtk_widget_get_window(up), GDK_CURRENT_TIME);
          return false;
        }
        action();
        return true;
      },
      [=] { ADD_FAILURE() << described("no window", title) << " came"; }, Clock::now() + timeout);
}

namespace {

// The labels of the GTK popup menus now mapped.
std::vector<std::string> mapped_menu_labels() {
  std::vector<std::string> labels;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      if (!GTK_IS_MENU_ITEM(i->data)) continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      std::string text = label ? label : "";
      // Mnemonic marks are not part of what is read.
      std::string plain;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '_' && k + 1 < text.size()) ++k;
        plain += text[k];
      }
      labels.push_back(plain);
    }
    g_list_free(items);
  }
  g_list_free(tops);
  return labels;
}

bool has_item(const std::vector<std::string>& items, const std::string& item) {
  return !items.empty() && (item.empty() || std::find(items.begin(), items.end(), item) != items.end());
}

}  // namespace

bool menu_shown() { return !mapped_menu_labels().empty(); }

void when_menu(const std::string& item, std::function<void(const std::vector<std::string>&)> action,
               Millis timeout) {
  auto deadline = Clock::now() + timeout;
  poll_until(
      [=] {
        if (!has_item(mapped_menu_labels(), item)) return false;
        // GTK knows first; the screen reader's view follows. The menu is up,
        // so handling events while the dump runs opens nothing new.
        std::vector<std::string> items;
        const bool seen = pump_until(
            [&] {
              items.clear();
              Node tree = atspi_tree();
              for (const Node* n :
                   tree.find_all([](const Node& x) { return x.role == "menu item" && x.has_state("showing"); }))
                items.push_back(n->name);
              return has_item(items, item);
            },
            std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline - Clock::now())));
        if (seen) {
          action(items);
        } else {
          ADD_FAILURE() << "the screen reader did not see the popup menu that GTK shows";
          press(WXK_ESCAPE);
        }
        return true;
      },
      [=] { ADD_FAILURE() << (item.empty() ? "no popup menu" : described("no popup menu with", item)) << " came"; },
      deadline);
}

struct StallMeter::Impl {
  wxTimer timer;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  Millis longest{0};
};

StallMeter::StallMeter() : impl_(new Impl) {
  impl_->timer.Bind(wxEVT_TIMER, [i = impl_](wxTimerEvent&) {
    auto now = std::chrono::steady_clock::now();
    i->longest = std::max(i->longest, std::chrono::duration_cast<Millis>(now - i->last));
    i->last = now;
  });
  impl_->timer.Start(5, wxTIMER_CONTINUOUS);
}

StallMeter::~StallMeter() {
  impl_->timer.Stop();
  delete impl_;
}

Millis StallMeter::longest() const { return impl_->longest; }

window::Mywin& main_window() {
  static window::Mywin* win = nullptr;
  if (!win) {
    fs::create_directories(data_folder());
    g.path.set(data_folder().string());
    win = new window::Mywin("Quorva For Reddit test");
    g.cl.set(win);
  }
  return *win;
}

bool Node::has_state(const std::string& state) const {
  for (const auto& s : states) {
    if (s == state) return true;
  }
  return false;
}

std::vector<const Node*> Node::find_all(const std::function<bool(const Node&)>& pred) const {
  std::vector<const Node*> out;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (pred(n)) out.push_back(&n);
    for (const auto& c : n.children) walk(c);
  };
  walk(*this);
  return out;
}

const Node* Node::find(const std::function<bool(const Node&)>& pred) const {
  auto all = find_all(pred);
  return all.empty() ? nullptr : all.front();
}

std::vector<std::string> Node::row_names() const {
  std::vector<std::string> out;
  for (const Node* n : find_all([](const Node& x) {
         return (x.role == "table cell" || x.role == "list item" || x.role == "tree item") && !x.name.empty();
       })) {
    out.push_back(n->name);
  }
  return out;
}

Node atspi_tree(Millis timeout) {
  // A screen destroyed while the dump walks the tree would cut it short.
  pump_until([] { return destroys_pending() == 0; });
  fs::path out = g_scratch / "atspi.json";
  fs::path err = g_scratch / "atspi.err";
  pid_t pid = spawn({"/usr/bin/python3", QUORVA_ATSPI_DUMP, std::to_string(getpid())}, current_env({}), out, err);
  auto rc = wait_child(pid, timeout);
  if (!rc) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("the accessibility dump timed out");
  }
  if (*rc != 0) throw std::runtime_error("the accessibility dump failed: " + slurp(err));
  return parse_node(nlohmann::json::parse(slurp(out)));
}

std::vector<std::string> accessibility_problems(const Node& root) {
  static const std::vector<std::string> need_name = {
      "push button", "check box", "text", "table", "tree table", "list", "tree", "slider",
      "combo box", "radio button", "list box", "spin button", "password text", "entry"};
  std::vector<std::string> problems;
  const std::vector<const Node*> controls =
      root.find_all([](const Node& x) { return x.has_state("focusable") && x.has_state("showing"); });
  // The same words, whatever their case and the marks that end them
  // ("recipient:" and "Recipient.").
  auto same_words = [](std::string a, std::string b) {
    for (std::string* s : {&a, &b}) {
      while (!s->empty() && (s->back() == '.' || s->back() == ':' || s->back() == ' ')) s->pop_back();
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return a == b;
  };
  for (const Node* n : controls) {
    bool opaque = (n->role == "panel" || n->role == "filler" || n->role == "unknown") && n->children.empty() && n->name.empty();
    bool needs = std::find(need_name.begin(), need_name.end(), n->role) != need_name.end();
    if (n->role.empty() || n->role == "invalid") {
      problems.push_back("focusable control without a role: '" + n->name + "'");
    } else if (opaque) {
      problems.push_back("opaque control: " + n->role);
    } else if (needs && n->name.find_first_not_of(" \t\n") == std::string::npos) {
      problems.push_back(n->role + " without a name");
    } else if (!n->labels.empty() && !same_words(n->labels.front(), n->name)) {
      // A screen reader says the label before (or for) the name: this one
      // would be read by other words than its own (another control's).
      problems.push_back(n->role + " '" + n->name + "' read as '" + n->labels.front() + "'");
    }
  }
  // A dialog is announced by its name: without one it is "dialog" alone.
  for (const Node* n : root.find_all([](const Node& x) { return x.has_state("showing"); })) {
    if ((n->role == "dialog" || n->role == "alert") && n->name.find_first_not_of(" \t\n") == std::string::npos)
      problems.push_back(n->role + " without a name");
  }
  return problems;
}

bool window_appears(const std::string& title, Millis timeout) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::string(".!?()[]{}*+|^$\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  return pump_until([&] { return !capture({"/usr/bin/xdotool", "search", "--name", pattern}).empty(); }, timeout);
}

Process launch(const Launch& options) {
  std::map<std::string, std::string> env;
  env["QUORVA_RESOURCES"] = (options.resources.empty() ? build_resources() : options.resources).string();
  if (!options.home.empty()) {
    env["HOME"] = options.home.string();
    env["XDG_DATA_HOME"] = (options.home / ".local" / "share").string();
  }
  for (const auto& [k, v] : options.env) env[k] = v;
  Process p;
  static int counter = 0;
  ++counter;
  p.err_file = g_scratch / ("program-" + std::to_string(counter) + ".err");
  p.out_file = g_scratch / ("program-" + std::to_string(counter) + ".out");
  std::vector<std::string> argv{(options.program.empty() ? program_path() : options.program).string()};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  p.pid = spawn(argv, current_env(env), p.out_file, p.err_file);
  return p;
}

std::optional<int> Process::wait(Millis timeout) {
  if (pid < 0) return std::nullopt;
  auto rc = wait_child(pid, timeout);
  if (rc) pid = -1;
  // A sanitizer's end is no end of the program's, whatever the test expects.
  if (std::string by = rc ? testing_support::sanitizer_exit(*rc) : ""; !by.empty()) {
    std::string error = err();
    constexpr std::size_t kTail = 8000;
    if (error.size() > kTail) error = "..." + error.substr(error.size() - kTail);
    ADD_FAILURE() << "the program was ended by " << by << ", not by itself; its error output:\n" << error;
  }
  return rc;
}

std::string Process::err() const { return slurp(err_file); }
std::string Process::out() const { return slurp(out_file); }

// An ended child that is not reaped yet is not running; it is left for
// wait() to reap.
bool Process::running() const {
  if (pid <= 0) return false;
  siginfo_t info{};
  if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid != pid;
}

void Process::kill_now() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

namespace {
wxAssertHandler_t program_handler = nullptr;  // set once before the tests run
}  // namespace

void keep_program_check_handler(wxAssertHandler_t handler) { program_handler = handler; }
wxAssertHandler_t program_check_handler() { return program_handler; }

}  // namespace gui_test
