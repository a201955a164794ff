#pragma once
// Helpers for GUI tests. The test executable links gui_test_support, whose
// main() starts the program's application object and runs every test from
// inside its event loop, in the build tree's resource folder, with a fresh
// data folder. Tests run on the UI thread.
//
//   TEST(MyScreen, F1SpeaksHelp) {
//     window::Mywin& w = gui_test::main_window();
//     ... build the screen, w.showpanel(panel) ...
//     gui_test::clear_spoken();
//     gui_test::press(WXK_F1);
//     EXPECT_TRUE(gui_test::wait_spoken("This is the ... screen."));
//   }
//
// A modal dialog or popup menu blocks the test until it closes: set up
// what the user does in it first (when_dialog, when_menu), then open it.
//
//   gui_test::when_dialog<mkm>("Please enter your reply.", [](mkm* d) {
//     gui_test::type_text("Gladly");
//     gui_test::press(WXK_RETURN);
//   });
//   gui_test::press('r', wxMOD_CONTROL);
//
// Every wait is for a condition and has one limit, kLimit: generous, for a
// loaded or a small machine; a wait that reaches it has failed. A dialog is
// found by its kind and title, a menu by its items, never as "whatever is
// active".
//
// A test's own helper that asserts is called inside ASSERT_NO_FATAL_FAILURE
// (one that returns a value checks HasFatalFailure() and returns its
// failure value), so a failed precondition ends its test with its message
// instead of the test going on to use what is not there.
//
//   ASSERT_NO_FATAL_FAILURE(open_screen());

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <wx/defs.h>

#include <wx/dialog.h>

#include "platform/speech/speech.h"
#include "tests/support/wait_limit.h"

namespace window {
class Mywin;
}
class wxTextCtrl;
class wxWindow;

namespace gui_test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// The limit of every wait.
inline constexpr Millis kLimit = test_support::kWaitLimit;
// The longest the UI thread may go without handling events while work runs
// elsewhere: longer is a freeze, whatever the machine.
inline constexpr Millis kFreeze = 2000ms;
// How long a fake Reddit takes to answer in a test that shows the UI thread
// does not wait for it: well over kFreeze.
inline constexpr Millis kSlowAnswer = 3000ms;

// Handles events until `done` answers true or `timeout` passes; returns the
// last answer of `done`.
bool pump_until(const std::function<bool()>& done, Millis timeout = kLimit);
// Handles events for `duration`: benches let a screen settle with it. A
// time, never a stand-in for "until it happened" (wait for that) nor for
// "it did not happen" (wait for a later event that would come after it):
// tests do not use it.
void pump_for(Millis duration);
// Handles events until a call posted to the UI thread now has run: what was
// handed to the UI thread before it has run by then, so a test can check
// what it did not do.
bool pump_posted(Millis timeout = kLimit);
// Handles events until `server` (a fake server of tests/support) holds `n`
// requests: what the UI thread still has to do before they go out (a key
// to handle, an answer to hand on) it does meanwhile. A test on the UI
// thread waits for a server this way: the server's own waits block the UI
// thread, and with it the request.
template <class Server>
bool wait_held(const Server& server, int n = 1, Millis timeout = kLimit) {
  return pump_until([&] { return server.wait_held(n, Millis(0)); }, timeout);
}
// The same for the first request of `method` to `path` (an empty optional
// when none came).
template <class Server>
auto wait_request(const Server& server, const std::string& method, const std::string& path,
                  Millis timeout = kLimit) {
  decltype(server.wait_for(method, path, Millis(0))) found;
  pump_until([&] { return (found = server.wait_for(method, path, Millis(0))).has_value(); }, timeout);
  return found;
}
// Runs `action` from the event loop once `delay` has passed, also while a
// modal dialog or a popup menu runs its own loop.
void run_later(std::function<void()> action, Millis delay = 150ms);

// Measures how long the UI thread goes without handling events: a timer
// ticks every few milliseconds, and the longest gap between two ticks is the
// longest stall (modal loops handle the ticks too).
class StallMeter {
 public:
  StallMeter();
  ~StallMeter();
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  Millis longest() const;

 private:
  struct Impl;
  Impl* impl_;
};

// Keys go through the X server (XTest), so they take the road a user's keys
// take: char hooks, key-down handlers, then the accelerator tables.
// `key` is a lower-case character or a WXK_ code; `modifiers` wxMOD_*.
// Each returns once the X server has handed the key to the window with the
// X input focus and, when that is one of this program's, once the program
// has handled it (what the key opened runs its own loop meanwhile). A key
// for a control waits until it holds the focus first (focus, wait_focus).
void press(int key, int modifiers = wxMOD_NONE);
void type_text(const std::string& ascii);
// Presses `key` while `held` is down: the next key typed before the first
// is let go, as a quick typist does.
void press_during(int held, int key);
// Holds `key` down as a user does, until key_up: meanwhile the X server
// repeats it at the keyboard's auto-repeat rate, to whatever window has
// the focus then.
void key_down(int key);
void key_up(int key);
// The repeated key presses the program's windows have been sent so far,
// counted before the program's own handling sees them.
long key_repeats();

// Runs `action` on the shown dialog that `accept` takes and whose title is
// `title` (any title when empty), once it has the keyboard, from inside the
// dialog's own modal loop. Set it up before the step that opens the dialog.
// It looks from timers and never runs a loop of its own: a dialog opened
// inside such a loop would hold it, and the look with it, until the dialog
// closed. No such dialog within `timeout` fails the test.
void when_dialog_if(const std::function<bool(wxDialog&)>& accept, const std::string& title,
                    std::function<void(wxDialog&)> action, Millis timeout = kLimit);
// The same for a dialog of kind D.
template <class D>
D* dialog_as(wxDialog& d) {
  if constexpr (std::is_same_v<D, wxDialog>) {
    return &d;  // any dialog; no cast to test
  } else {
    return dynamic_cast<D*>(&d);
  }
}
template <class D>
void when_dialog(const std::string& title, std::function<void(D*)> action, Millis timeout = kLimit) {
  when_dialog_if([](wxDialog& d) { return dialog_as<D>(d) != nullptr; }, title,
                 [action = std::move(action)](wxDialog& d) { action(dialog_as<D>(d)); }, timeout);
}

// Runs `action` once a window titled `title` is shown, mapped and holds the
// X input focus (read back; one that does not take it by itself is given
// it), any window of this process: also GTK's own message boxes, which
// wxWidgets does not list. Like when_dialog it looks from timers.
void when_window(const std::string& title, std::function<void()> action, Millis timeout = kLimit);

// Runs `action` with the items of the popup menu now shown, as the screen
// reader reads them, once a shown menu has an item labelled `item` (any
// item when empty), from inside the menu's loop. Set it up before the key
// that opens the menu; like when_dialog it never runs a loop of its own
// while it looks. No such menu within `timeout` fails the test.
void when_menu(const std::string& item, std::function<void(const std::vector<std::string>&)> action,
               Millis timeout = kLimit);
// Whether a popup menu is shown now.
bool menu_shown();

// Lays out every line of a text control and draws it, as GTK does for a
// control on the screen (its text reaches Pango and FriBidi then): the
// place of each line is asked for, then the control is drawn on the
// display. Returns whether the draw came.
bool lay_out_and_draw(wxTextCtrl* control, Millis timeout = kLimit);
// Draws `control` on the display and waits for the draw: GTK lays out what
// changed (sizes, scroll ranges) before it draws, so that is done then.
bool drawn(wxWindow* control, Millis timeout = kLimit);

// Runs `keys` (presses) and waits until the program has had every one of
// them: a key no screen uses is pressed after them, and the X server hands
// keys over in order. `stop` is asked from timers from before the first
// key, also inside a popup menu's or a dialog's loop that a key opened
// (such a loop may take the marker key itself); the wait ends when it
// answers true. Returns whether the marker arrived.
bool keys_reached(const std::function<void()>& keys, const std::function<bool()>& stop = {},
                  Millis timeout = kLimit);

// Gives the top-level window of `window` the X input focus (through the
// window manager, as a click would) and the widget the keyboard focus, and
// waits until both hold, read back from the X server, with nothing the
// window manager or the toolkit still has to do for it that could move the
// focus later. Not reached within the limit fails the test.
bool focus(wxWindow* window);
// Handles events until the keyboard focus is on `window` (or a part of
// it), and its top-level window holds the X input focus (read back): the
// next key pressed reaches it. For a top-level window, until it holds the
// X input focus and knows it is active.
bool wait_focus(wxWindow* window, Millis timeout = kLimit);
// Handles events until a top-level window titled `title` exactly, of any
// process, holds the X input focus, read back from the X server: a key
// pressed then reaches that window (another program's box, say).
bool wait_window_focus(const std::string& title, Millis timeout = kLimit);

// A window of another X client (a connection of its own, as another
// program's window is). While it has the keyboard focus, the keys pressed
// never reach the program's windows.
class OtherProgramWindow {
 public:
  OtherProgramWindow();
  ~OtherProgramWindow();
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;
  // Gives it the X input focus; true once the X server says it has it and
  // the program's windows know they have lost it.
  bool focus();

 private:
  void* display_ = nullptr;  // Xlib's Display
  unsigned long window_ = 0;
};

// While alive, this process owns the X selection that marks a running tray,
// so the program sees a desktop with a tray (none exists under Xvfb).
class FakeTray {
 public:
  FakeTray();
  ~FakeTray();
  FakeTray(const FakeTray&) = delete;
  FakeTray& operator=(const FakeTray&) = delete;

 private:
  unsigned long window_ = 0;
};

// What the program's start-up installed for the toolkit's failed checks
// (wxSetAssertHandler), before the harness put its own in, which fails the
// running test: for the tests of it.
wxAssertHandler_t program_check_handler();

// Starts a window manager (openbox) on the test display, once, for the
// rest of the process, so focus, maximising, minimising and raising work as
// on a desktop. The harness starts it before the tests run.
void start_window_manager();

// The one main window of the test process, created on first use with the
// data folder below; hidden until a screen is shown.
window::Mywin& main_window();
std::filesystem::path data_folder();
// A private folder the tests may write to, removed at exit.
std::filesystem::path scratch_folder();

// What the speech recorder heard (one entry per speak call, oldest first),
// and what it heard since the last clear_spoken.
std::vector<std::string> spoken();
// The same with how each text was said: its interrupt flag and priority.
std::vector<speech::Spoken> spoken_in_full();
// The same with the silences among them (speech::Spoken::cut).
std::vector<speech::Spoken> spoken_with_cuts();
void clear_spoken();
// Waits until `text` has been spoken since the last clear_spoken.
bool wait_spoken(const std::string& text, Millis timeout = kLimit);

// What a screen reader says first when a list takes the keyboard focus:
// its name, its row count and the row the cursor is on, as they were at
// that moment. A log records every list of the program that takes the
// focus while it lives, in order.
struct ListFocus {
  std::string name;
  long rows = 0;
  std::string row;  // the cursor's row; "" for none
  bool operator==(const ListFocus&) const = default;
};
void PrintTo(const ListFocus& focus, std::ostream* os);
class ListFocusLog {
 public:
  ListFocusLog();
  ~ListFocusLog();
  ListFocusLog(const ListFocusLog&) = delete;
  ListFocusLog& operator=(const ListFocusLog&) = delete;
  const std::vector<ListFocus>& seen() const;
  // The first time the list named `name` took the focus, if it did.
  std::optional<ListFocus> first(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes a recorder the desktop's handler of web addresses and folders (as
// seen by GIO in this process and its children): every address or folder
// handed to the desktop is appended to a log instead of opened.
void record_opened();
// What the desktop was asked to open since record_opened, oldest first.
std::vector<std::string> opened();
// Handles events until whatever the desktop was asked to open so far is in
// opened(): the recorder is started before the program's call to open
// returns, so once the program has had a key, what that key opened is
// recorded by then. For a test that shows a key opens nothing.
bool openings_recorded(Millis timeout = kLimit);

// The accessibility tree of this process as AT-SPI shows it.
struct Node {
  std::string role;
  std::string name;
  std::string text;  // the content of text roles
  std::optional<double> value;  // the current value of value roles (a slider's position)
  std::vector<std::string> states;
  // The names of what labels it (its labelled-by relation): a screen
  // reader says these first, often instead of its own name.
  std::vector<std::string> labels;
  // The names of what it is a label for (its label-for relation).
  std::vector<std::string> label_for;
  // A tree row's depth (0 for a top-level row) as its node relations tell
  // a screen reader; -1 for anything else.
  int level = -1;
  std::vector<Node> children;
  bool has_state(const std::string& state) const;
  // Depth-first search of the subtree, this node included.
  std::vector<const Node*> find_all(const std::function<bool(const Node&)>& pred) const;
  const Node* find(const std::function<bool(const Node&)>& pred) const;
  // The names of the row cells below (table cells, list items, tree items).
  std::vector<std::string> row_names() const;
};
// Runs the dump tool while this process keeps answering AT-SPI requests.
Node atspi_tree(Millis timeout = kLimit);
// Every focusable, showing control that a screen reader cannot use or
// misreads: a control without a role or a name, an opaque panel, a control
// labelled by other words than its own name; and every shown dialog
// without a name. Empty when fine.
std::vector<std::string> accessibility_problems(const Node& root);

// Running the real program in a process of its own.
struct Launch {
  std::filesystem::path resources;  // its working folder (QUORVA_RESOURCES)
  std::filesystem::path home;       // HOME; XDG_DATA_HOME is home/.local/share unless set in env
  std::map<std::string, std::string> env;  // further variables ("" removes one)
  std::filesystem::path program;           // another executable than the program
  std::vector<std::string> args;           // its arguments
};
struct Process {
  pid_t pid = -1;
  std::filesystem::path err_file;
  std::filesystem::path out_file;
  // Waits (handling events meanwhile) for the end; nullopt on time-out.
  // An end by a sanitizer (its own exit code) fails the test, with what
  // the program wrote to its error output.
  std::optional<int> wait(Millis timeout = kLimit);
  std::string err() const;
  std::string out() const;
  bool running() const;
  void kill_now();
};
Process launch(const Launch& options);
// Whether a window whose title is exactly `title` appears on the display
// (any process) within `timeout`.
bool window_appears(const std::string& title, Millis timeout = kLimit);

// The program's executable in the build tree, and its resource folder.
std::filesystem::path program_path();
std::filesystem::path build_resources();
// A copy of the build resource folder under `where`, less the named files.
std::filesystem::path copy_resources(const std::filesystem::path& where,
                                     const std::vector<std::string>& leave_out = {});

}  // namespace gui_test
