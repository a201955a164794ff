#pragma once
// An action's Reddit call off the UI thread: `work` runs on a thread of its
// own, then `done()` or `failed(error)` runs on the UI thread. Neither
// waits for a screen: what they do to one they check themselves (a weak
// reference), so a confirmation still reaches a user who has moved on.
// Not a screen's load: it makes no load of the screen stale.
//
//   in_background([comment] { comment->delete_(); },
//                 [ref] { if (ref) ...; show_dialog("Comment deleted.", "Okay!", wxOK | wxICON_INFORMATION); },
//                 [](std::exception_ptr e) { send_error2(e, "Comment could not be deleted."); });

#include <exception>
#include <functional>

void in_background(std::function<void()> work, std::function<void()> done,
                   std::function<void(std::exception_ptr)> failed);

// How many of these threads have not ended; any thread.
int background_running();
