// The end of the process when its display goes away. Apart from the rest:
// Xlib's names clash with the program's.
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/common/log.h"
#include "program/keeping/process.h"

namespace {

std::atomic<bool> display_gone{false};

// Xlib calls it when a connection to the display breaks, and ends the
// process itself should it return: it never does. What the toolkit
// installed would end the process at once, keeping nothing.
int on_display_lost(Display*) {
  // Another connection broke as well (the key watch's): the first end
  // goes on, this one waits for it.
  if (display_gone.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  logging::write_at_once(logging::Level::warn, "the display has gone: ending");
  end_process(1, EndBy::lost_display);
}

}  // namespace

void end_when_display_lost() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  logging::prepare_at_once();
  XSetIOErrorHandler(on_display_lost);
}
