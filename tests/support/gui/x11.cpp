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

bool OtherProgramWindow::focus() {
  auto* dpy = static_cast<Display*>(display_);
  auto has_focus = [&] {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, window_, &a) && a.map_state == IsViewable)
      XSetInputFocus(dpy, window_, RevertToParent, CurrentTime);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focused, &revert);
    return focused == window_;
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
  auto end = std::chrono::steady_clock::now() + kLimit;
  while (!wm_running(dpy)) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("openbox did not start");
    pump_for(std::chrono::milliseconds(20));
  }
  pump_for(std::chrono::milliseconds(200));
}

void stop_window_manager() {
  if (g_wm > 0) {
    ::kill(g_wm, SIGTERM);
    waitpid(g_wm, nullptr, 0);
    g_wm = -1;
  }
}

}  // namespace gui_test
