// X11 helpers, kept apart: Xlib names a type Screen, as the program does.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <stdexcept>
#include <string>

#include <wx/toplevel.h>

#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"

namespace gui_test {

FakeTray::FakeTray() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  Atom atom = XInternAtom(dpy, name.c_str(), False);
  window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, atom, window_, CurrentTime);
  XSync(dpy, False);
  if (XGetSelectionOwner(dpy, atom) != window_) throw std::runtime_error("cannot own the tray selection");
}

FakeTray::~FakeTray() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XDestroyWindow(dpy, window_);
  XSync(dpy, False);
}

OtherProgramWindow::OtherProgramWindow() {
  Display* dpy = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk_display_get_default())));
  if (!dpy) throw std::runtime_error("cannot open a second connection to the display");
  display_ = dpy;
  // Override-redirect: the window manager neither frames it nor moves the
  // focus for it; the focus is given by hand.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(dpy, window_);
  XSync(dpy, False);
}

OtherProgramWindow::~OtherProgramWindow() {
  auto* dpy = static_cast<Display*>(display_);
  XDestroyWindow(dpy, window_);
  XCloseDisplay(dpy);
}

namespace {

Display* own_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

Window x_focus(Display* dpy) {
  Window focused = None;
  int revert = 0;
  XGetInputFocus(dpy, &focused, &revert);
  return focused;
}

// Another client's window may be gone by the time it is asked about: the
// error that brings is no error of the test's.
struct TrapErrors {
  TrapErrors() { gdk_x11_display_error_trap_push(gdk_display_get_default()); }
  ~TrapErrors() { gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default()); }
};

// The parent of `w`; None for the root or a window gone.
Window x_parent(Display* dpy, Window w) {
  TrapErrors trap;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
  if (children) XFree(children);
  return parent == root ? None : parent;
}

// Whether `w` is `top` or a window inside it.
bool x_inside(Display* dpy, Window w, Window top) {
  // PointerRoot and None are no windows.
  for (; w != None && w != PointerRoot; w = x_parent(dpy, w))
    if (w == top) return true;
  return false;
}

// The X window of a GTK top-level window; None before it is made.
Window x_window_of(GtkWidget* widget) {
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : None;
}

// The same for the top-level window of `window`.
Window x_window_of(wxWindow* window) {
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  return x_window_of(top ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr);
}

// Whether the X focus is inside `top` but no longer on `top` itself.
bool x_focus_settled_in(Window top) {
  Display* dpy = own_display();
  Window focused = x_focus(dpy);
  return top != None && focused != top && x_inside(dpy, focused, top);
}

std::string x_title(Display* dpy, Window w) {
  TrapErrors trap;
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &left, &data) == Success &&
      data && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), n);
  } else {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  return title;
}

}  // namespace

// The toolkit answers the window manager's offer of the focus by moving it
// to a window of its own inside the top-level one: until then the focus
// may still move, so the top-level window itself holding it is not enough.
bool holds_x_focus_settled(wxWindow* window) { return x_focus_settled_in(x_window_of(window)); }

bool holds_x_focus_settled(GtkWidget* window) { return x_focus_settled_in(x_window_of(window)); }

bool wait_window_focus(const std::string& title, Millis timeout) {
  Display* dpy = own_display();
  return pump_until(
      [&] {
        for (Window w = x_focus(dpy); w != None && w != PointerRoot; w = x_parent(dpy, w))
          if (x_title(dpy, w) == title) return true;
        return false;
      },
      timeout);
}

bool OtherProgramWindow::focus() {
  auto* dpy = static_cast<Display*>(display_);
  auto has_focus = [&] {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, window_, &a) && a.map_state == IsViewable)
      XSetInputFocus(dpy, window_, RevertToParent, CurrentTime);
    if (x_focus(dpy) != window_) return false;
    // The program has seen it go: no window of its own is active.
    for (wxWindow* t : wxTopLevelWindows)
      if (auto* top = dynamic_cast<wxTopLevelWindow*>(t); top && top->IsShown() && top->IsActive()) return false;
    return true;
  };
  return pump_until(has_focus);
}

namespace {
bool wm_running(Display* dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format, &n,
                              &left, &data);
  if (data) XFree(data);
  return rc == Success && n > 0;
}
}  // namespace

namespace {

std::atomic<long> g_repeats{0};

GdkFilterReturn count_repeat(GdkXEvent* native, GdkEvent*, gpointer) {
  static int opcode = -2;
  auto* xe = static_cast<XEvent*>(native);
  if (xe->type != GenericEvent || !xe->xcookie.data) return GDK_FILTER_CONTINUE;
  if (opcode == -2) {
    int event = 0, error = 0;
    if (!XQueryExtension(gdk_x11_display_get_xdisplay(gdk_display_get_default()), "XInputExtension", &opcode, &event,
                         &error))
      opcode = -1;
  }
  // GDK has fetched the event's data before its filters run.
  if (xe->xcookie.extension == opcode && xe->xcookie.evtype == XI_KeyPress &&
      (static_cast<XIDeviceEvent*>(xe->xcookie.data)->flags & XIKeyRepeat))
    ++g_repeats;
  return GDK_FILTER_CONTINUE;
}

}  // namespace

// GDK runs its filters in the order they came: this one is first.
void watch_key_repeats() { gdk_window_add_filter(nullptr, count_repeat, nullptr); }

long key_repeats() { return g_repeats.load(); }

extern "C" char** environ;

namespace {
pid_t g_wm = -1;
}

void start_window_manager() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  if (wm_running(dpy)) return;
  char prog[] = "/usr/bin/openbox";
  char opt[] = "--sm-disable";
  char* argv[] = {prog, opt, nullptr};
  if (posix_spawn(&g_wm, prog, nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start openbox (scripts/install-deps.sh test installs it)");
  }
  if (!pump_until([dpy] { return wm_running(dpy); })) throw std::runtime_error("openbox did not start");
  // It names itself before its loop runs, and what it is asked meanwhile
  // may go unanswered: it is ready once it frames a window it is asked to
  // show, asked again until it does.
  Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  const bool framed = pump_until([&] {
    XMapWindow(dpy, probe);
    XSync(dpy, False);
    return x_parent(dpy, probe) != None;
  });
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  if (!framed) throw std::runtime_error("openbox did not manage a window");
}

void stop_window_manager() {
  if (g_wm > 0) {
    ::kill(g_wm, SIGTERM);
    waitpid(g_wm, nullptr, 0);
    g_wm = -1;
  }
}

}  // namespace gui_test
