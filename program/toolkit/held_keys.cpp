#include "program/toolkit/held_keys.h"

#include "platform/common/log.h"

// Xlib's macros (None, Bool, Status, Screen...) come last.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

bool HeldKeys::press(unsigned key, std::uint64_t window, bool repeat) {
  if (!repeat) {
    first_[key] = window;
    return false;
  }
  auto first = first_.find(key);
  return first == first_.end() || first->second != window;
}

void HeldKeys::release(unsigned key) { first_.erase(key); }

namespace {

#ifdef GDK_WINDOWING_X11

struct Guard {
  HeldKeys keys;
  int opcode = -1;  // XInput's
};

// The top-level window of the program that the X window `xid` belongs to,
// or `xid` itself when GDK does not know it.
std::uint64_t top_level_of(unsigned long xid) {
  if (GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid)) {
    return GDK_WINDOW_XID(gdk_window_get_toplevel(window));
  }
  return xid;
}

GdkFilterReturn on_key(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto& guard = *static_cast<Guard*>(data);
  auto* xe = static_cast<XEvent*>(native);
  bool drop = false;
  if (xe->type == GenericEvent && xe->xcookie.extension == guard.opcode && xe->xcookie.data) {
    // GDK has fetched the event's data before its filters run.
    const auto* e = static_cast<const XIDeviceEvent*>(xe->xcookie.data);
    if (xe->xcookie.evtype == XI_KeyPress) {
      drop = guard.keys.press(static_cast<unsigned>(e->detail), top_level_of(e->event), (e->flags & XIKeyRepeat) != 0);
    } else if (xe->xcookie.evtype == XI_KeyRelease) {
      guard.keys.release(static_cast<unsigned>(e->detail));
    }
  } else if (xe->type == KeyPress) {
    // GDK asks for repeats without a release between them.
    const unsigned key = xe->xkey.keycode;
    drop = guard.keys.press(key, top_level_of(xe->xkey.window), guard.keys.down(key));
  } else if (xe->type == KeyRelease) {
    guard.keys.release(xe->xkey.keycode);
  }
  if (!drop) return GDK_FILTER_CONTINUE;
  return GDK_FILTER_REMOVE;
}

#endif

}  // namespace

void install_held_key_guard() {
#ifdef GDK_WINDOWING_X11
  static Guard* guard = nullptr;
  if (guard) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    logging::debug("keys: not an X11 display; a held key's repeats are not checked");
    return;
  }
  // Lives as long as the process, as the filter does.
  guard = new Guard;
  int event = 0, error = 0;
  if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &guard->opcode, &event, &error)) {
    guard->opcode = -1;
  }
  gdk_window_add_filter(nullptr, on_key, guard);
#endif
}

