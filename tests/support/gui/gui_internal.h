#pragma once
// Set-up and clean-up of the harness, called by its main().

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <wx/debug.h>

class wxTimer;
class wxWindow;
typedef struct _GtkWidget GtkWidget;

namespace gui_test {
void init_harness();
void end_harness();
void stop_window_manager();
// A modal dialog that a failed step left open would hold the test forever;
// after `limit` it fails the running test and is closed.
// The watchdog stops when the returned timer is destroyed.
std::unique_ptr<wxTimer> start_dialog_watchdog(std::chrono::seconds limit);
// Records every critical and warning that GTK, GLib or a library on them
// logs, and fails the running test on each (at its end). Once, before the
// toolkit starts.
void watch_toolkit_messages();
// A failure of the running test for each message recorded and not yet
// reported; none when there is none.
void fail_on_toolkit_messages();
// The messages recorded and not yet reported, which are then forgotten.
std::vector<std::string> take_toolkit_messages();
// Counts the key repeats the program's windows are sent (key_repeats):
// once, before the toolkit starts, so it sees them before the program's
// own filters do.
void watch_key_repeats();
// Whether the X input focus is inside the top-level window of `window`
// and no longer on that window itself: the toolkit has taken what the
// window manager gave it, and nothing of either is left to move it.
bool holds_x_focus_settled(wxWindow* window);
// The same for a GTK top-level window (a box wxWidgets does not list).
bool holds_x_focus_settled(GtkWidget* window);
// Keeps what start-up installed for the toolkit's failed checks.
void keep_program_check_handler(wxAssertHandler_t handler);
}  // namespace gui_test
