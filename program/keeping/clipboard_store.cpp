// Handing the clipboard to the desktop's clipboard manager. Apart from the
// rest: Xlib's names clash with the program's.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <wx/clipbrd.h>

#include "program/toolkit/desktop.h"

namespace {

// What the manager answered while the toolkit waited for it.
struct Answer {
  Atom manager = None;
  Atom save = None;
  bool came = false;
};

// Sees every event of the display before the toolkit does, and lets it on.
GdkFilterReturn watch_answer(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  // The toolkit asks without naming a property, so a manager that took
  // the clipboard may answer without one too: that it answered at all is
  // what tells a store from the toolkit giving up on it.
  if (event->type == SelectionNotify && event->xselection.selection == answer->manager &&
      event->xselection.target == answer->save)
    answer->came = true;
  return GDK_FILTER_CONTINUE;
}

bool handed_over = false;  // UI thread

}  // namespace

bool hand_clipboard_over() {
  if (handed_over || wxTheClipboard->IsOpened()) return false;
  handed_over = true;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gdk_display_supports_clipboard_persistence(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Answer answer;
  answer.manager = XInternAtom(x, "CLIPBOARD_MANAGER", False);
  answer.save = XInternAtom(x, "SAVE_TARGETS", False);
  gdk_window_add_filter(nullptr, watch_answer, &answer);
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
  }
  gdk_window_remove_filter(nullptr, watch_answer, &answer);
  return answer.came;
}
