#include "program/core/key_watch.h"

#include <wx/event.h>
#include <wx/eventfilter.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/common/log.h"
#include "program/core/errors.h"

// Xlib's macros (None, Bool, Status, Screen...) come last.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

namespace {

// After `b`, on a clock of milliseconds that wraps every 49 days.
bool after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

std::atomic<long> raw_presses{0};
std::atomic<long> window_presses{0};
std::atomic<long> char_hooks{0};

}  // namespace

bool KeySightings::raw(std::uint32_t when) { return when == 0 || !seen_ || after(when, last_); }

bool KeySightings::window(std::uint32_t when) {
  if (when != 0) {
    seen_ = true;
    last_ = when;
  }
  return true;
}

bool KeySightings::char_hook(std::uint32_t when) { return when == 0 || !seen_ || when != last_; }

// How the keys are watched, chosen by measurement (Orca 43 running):
// - A keystroke listener of the accessibility bus in this process never
//   hears the screen reader's own commands: the bus hands a key to the
//   screen reader first, and one it keeps goes to no other listener
//   (KP_Enter: 0 of 10 heard; a plain letter: 10 of 10).
// - A char hook or key handler of the window never sees those keys either:
//   GTK passes a key to the accessibility bridge before any handler, and
//   drops the ones the screen reader keeps.
// - The X events of the program's windows, read through a GDK filter, come
//   before both, so they hear every key of the program's windows, the
//   screen reader's included, in order with everything the UI thread does.
// - The display's raw key events (XInput 2.1 and later hand them to every
//   client that asks, whatever has the focus or a grab) hear the keys of
//   other programs' windows too. The screen reader cuts its own speech on
//   any key wherever it is pressed, and so does the program: an outcome
//   still being said when the user has moved to another window would hold
//   back the screen reader's words there as well. They come on a
//   connection of their own, so as never to touch the event masks GDK
//   keeps on the root window, read on the UI thread; only that the key
//   was pressed is read, never which key.
struct KeyWatch::Impl {
  class CharHooks : public wxEventFilter {
   public:
    explicit CharHooks(Impl& impl) : impl_(impl) {}
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() != wxEVT_CHAR_HOOK) return Event_Skip;
      ++char_hooks;
      if (impl_.sightings.char_hook(static_cast<std::uint32_t>(event.GetTimestamp()))) impl_.heard();
      return Event_Skip;
    }

   private:
    Impl& impl_;
  };

  explicit Impl(std::function<void()> f) : on_key(std::move(f)), hooks(*this) {}

  void heard() {
    try {
      on_key();
    } catch (...) {
      // Called from GLib and GDK, which no exception may cross.
      errors::log_swallowed("key_watch: a key");
    }
  }

  std::function<void()> on_key;
  KeySightings sightings;
  CharHooks hooks;
#ifdef GDK_WINDOWING_X11
  int window_opcode = -1;  // XInput's on GDK's connection
  bool window_filter = false;
  Display* raw_display = nullptr;
  int raw_opcode = -1;
  guint raw_source = 0;
#endif
};

#ifdef GDK_WINDOWING_X11

namespace {

GdkFilterReturn window_key(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto& impl = *static_cast<KeyWatch::Impl*>(data);
  auto* xe = static_cast<XEvent*>(native);
  std::uint32_t when = 0;
  if (xe->type == KeyPress) {
    when = static_cast<std::uint32_t>(xe->xkey.time);
  } else if (xe->type == GenericEvent && xe->xcookie.extension == impl.window_opcode &&
             xe->xcookie.evtype == XI_KeyPress) {
    // GDK has fetched the event's data before its filters run.
    if (xe->xcookie.data) when = static_cast<std::uint32_t>(static_cast<XIDeviceEvent*>(xe->xcookie.data)->time);
  } else {
    return GDK_FILTER_CONTINUE;
  }
  ++window_presses;
  if (impl.sightings.window(when)) impl.heard();
  return GDK_FILTER_CONTINUE;
}

gboolean raw_keys(gint, GIOCondition condition, gpointer data) {
  auto& impl = *static_cast<KeyWatch::Impl*>(data);
  Display* dpy = impl.raw_display;
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    logging::warn("keys: the display closed the connection of its raw key events");
    impl.raw_source = 0;
    return G_SOURCE_REMOVE;
  }
  while (XPending(dpy) > 0) {
    XEvent xe;
    XNextEvent(dpy, &xe);
    XGenericEventCookie* cookie = &xe.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != impl.raw_opcode || !XGetEventData(dpy, cookie)) continue;
    if (cookie->evtype == XI_RawKeyPress) {
      ++raw_presses;
      if (impl.sightings.raw(static_cast<std::uint32_t>(static_cast<XIRawEvent*>(cookie->data)->time))) impl.heard();
    }
    XFreeEventData(dpy, cookie);
  }
  return G_SOURCE_CONTINUE;
}

void watch_x11(KeyWatch::Impl& impl) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    logging::debug("keys: not an X11 display; only keys in the program's windows cut its speech");
    return;
  }
  Display* own = GDK_DISPLAY_XDISPLAY(display);
  int event = 0, error = 0;
  if (!XQueryExtension(own, "XInputExtension", &impl.window_opcode, &event, &error)) impl.window_opcode = -1;
  gdk_window_add_filter(nullptr, window_key, &impl);
  impl.window_filter = true;

  Display* raw = XOpenDisplay(DisplayString(own));
  if (!raw) {
    logging::info("keys: no second connection to the display; keys in other windows do not cut the program's speech");
    return;
  }
  int major = 2, minor = 2;
  if (!XQueryExtension(raw, "XInputExtension", &impl.raw_opcode, &event, &error) ||
      XIQueryVersion(raw, &major, &minor) != Success || major * 100 + minor < 201) {
    logging::info("keys: the display has no XInput 2.1; keys in other windows do not cut the program's speech");
    XCloseDisplay(raw);
    return;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(raw, DefaultRootWindow(raw), &mask, 1);
  XSync(raw, False);
  impl.raw_display = raw;
  // Above GDK's own events: a raw event waiting with the window's X event
  // for the same press is read first, so its cut comes before anything
  // said for the key. One that comes later anyway is dropped as old news
  // (KeySightings::raw).
  impl.raw_source = g_unix_fd_add_full(G_PRIORITY_HIGH, ConnectionNumber(raw),
                                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), raw_keys, &impl,
                                       nullptr);
  // What the first request's reply brought along is already in Xlib's queue.
  raw_keys(0, G_IO_IN, &impl);
}

void unwatch_x11(KeyWatch::Impl& impl) {
  if (impl.raw_source) g_source_remove(impl.raw_source);
  if (impl.raw_display) XCloseDisplay(impl.raw_display);
  if (impl.window_filter) gdk_window_remove_filter(nullptr, window_key, &impl);
}

}  // namespace

#endif

KeyWatch::KeyWatch(std::function<void()> on_key) : impl_(new Impl(std::move(on_key))) {
  wxEvtHandler::AddFilter(&impl_->hooks);
#ifdef GDK_WINDOWING_X11
  watch_x11(*impl_);
#else
  logging::debug("keys: not built for X11; only keys in the program's windows cut its speech");
#endif
}

KeyWatch::~KeyWatch() {
#ifdef GDK_WINDOWING_X11
  unwatch_x11(*impl_);
#endif
  wxEvtHandler::RemoveFilter(&impl_->hooks);
  delete impl_;
}

KeyWatch::Seen KeyWatch::seen() { return {raw_presses.load(), window_presses.load(), char_hooks.load()}; }
