// One letter pressed and released through the X server's test extension,
// nothing else around it, so the time until the program answers is the
// program's. Apart from the rest: Xlib's names clash with the program's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

void bench_press_letter() {
  Display* d = gdk_x11_get_default_xdisplay();
  KeyCode code = XKeysymToKeycode(d, XK_a);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}
