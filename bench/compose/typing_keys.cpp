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

// A keyboard of its own: a connection to the X server apart from the
// program's, so a thread of the benchmark presses keys while the program's
// UI thread is busy, as a person does.
void* bench_open_keyboard() { return XOpenDisplay(nullptr); }

void bench_close_keyboard(void* keyboard) {
  if (keyboard) XCloseDisplay(static_cast<Display*>(keyboard));
}

// `c` is a lower-case letter or a space.
void bench_press_key(void* keyboard, char c) {
  auto* d = static_cast<Display*>(keyboard);
  KeyCode code = XKeysymToKeycode(d, c == ' ' ? XK_space : XK_a + (c - 'a'));
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}
