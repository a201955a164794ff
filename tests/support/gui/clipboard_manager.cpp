// The fake clipboard manager, kept apart: Xlib names a type Screen, as the
// program does.
#include "tests/support/gui/clipboard_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace gui_test {

namespace {

using Clock = std::chrono::steady_clock;

// Its connection's errors (a program gone before the answer) are its own;
// the others go where they went before. One manager at a time.
Display* own_display = nullptr;
XErrorHandler earlier_handler = nullptr;
// Xlib has one error handler for the whole process and passes it no context, so the connection is
// told by comparing displays. Xlib's default handler would end the process.
int on_error(Display* display, XErrorEvent* error) {
  if (display == own_display) return 0;
  return earlier_handler ? earlier_handler(display, error) : 0;
}

}  // namespace

// Takes a SAVE_TARGETS request through three steps: handle queues it, run waits out its delay and
// asks for the clipboard, and handle then receives the text and answers. The constructor sets the
// connection up before the thread starts and the destructor uses it again only after the join, so
// one thread at a time touches `dpy`.
struct FakeClipboardManager::Impl {
  Display* dpy = nullptr;
  Window window = 0;
  Atom manager = None, save = None, clipboard = None, utf8 = None, landing = None;
  // Without a value, save requests are counted but get no answer.
  std::optional<std::chrono::milliseconds> answer_after;
  std::thread thread;
  std::atomic<bool> stop{false};
  // A pipe whose one byte wakes the thread from a poll that may have no timeout.
  int wake[2] = {-1, -1};

  mutable std::mutex mutex;  // guards the three below
  std::function<void()> on_request;
  int requests = 0;
  std::vector<std::string> taken;

  // A request to answer (the manager's thread alone).
  struct Request {
    Window requestor;
    Atom property;
    Time time;
    Clock::time_point due;
    bool reading = false;  // the clipboard's text is asked for
  };
  // In order of arrival. The delay is the same for all, so the front is due first, and only the
  // front is ever read because all share the one landing property.
  std::deque<Request> waiting;

  // A property of None tells the requestor that the save failed; success names the property it
  // gave.
  void answer(const Request& r, bool took) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = manager;
    reply.xselection.target = save;
    reply.xselection.property = took ? r.property : None;
    reply.xselection.time = r.time;
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
  }

  // Answers anything but SAVE_TARGETS on the manager's selection, echoing what was asked so the
  // requestor can match the reply.
  void refuse(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = None;
    reply.xselection.time = r.time;
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
  }

  void handle(XEvent& e) {
    if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      if (r.selection != manager || r.target != save) {
        refuse(r);
        return;
      }
      std::function<void()> told;
      {
        std::lock_guard lock(mutex);
        ++requests;
        told = on_request;
      }
      // Called on the manager's thread without the mutex, so it may call requests() itself. The
      // delay starts only once it has returned.
      if (told) told();
      if (answer_after) waiting.push_back({r.requestor, r.property, r.time, Clock::now() + *answer_after});
      return;
    }
    if (e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == clipboard &&
        !waiting.empty() && waiting.front().reading) {
      Request r = waiting.front();
      waiting.pop_front();
      // The clipboard has no owner, or its owner would not give UTF-8 text.
      if (e.xselection.property == None) {
        answer(r, false);
        return;
      }
      Atom type = None;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      std::string text;
      // The length is in units of four bytes, so LONG_MAX / 4 asks for the whole property in one
      // read. True deletes it afterwards, leaving the landing place free for the next request.
      if (XGetWindowProperty(dpy, window, landing, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                             &left, &data) == Success &&
          data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), count);
      }
      if (data) XFree(data);
      {
        // Stored before the answer goes out, so once the program has its answer the test finds the
        // text in taken().
        std::lock_guard lock(mutex);
        taken.push_back(std::move(text));
      }
      answer(r, true);
    }
  }

  void run() {
    while (!stop.load()) {
      // Xlib may already have read events into its own queue, where poll on the socket would not
      // see them, so the queue is emptied first.
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        handle(e);
      }
      // Waits without limit when nothing is queued or the clipboard's text is on its way; both end
      // with an event or the wake byte. With 50 ms left the timeout is 50, and an overdue request
      // gives 0, which skips the poll.
      int timeout = -1;
      if (!waiting.empty() && !waiting.front().reading) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting.front().due - Clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      if (timeout != 0) {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
        ::poll(fds, 2, timeout);
      }
      if (!waiting.empty() && !waiting.front().reading && Clock::now() >= waiting.front().due) {
        // Its time taken: what does the clipboard hold?
        waiting.front().reading = true;
        // The text comes back later as a SelectionNotify, which handle picks up.
        XConvertSelection(dpy, clipboard, utf8, landing, window, CurrentTime);
        XFlush(dpy);
      }
    }
  }
};

FakeClipboardManager::FakeClipboardManager(std::optional<std::chrono::milliseconds> answer_after,
                                           const std::string& display)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.answer_after = answer_after;
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  m.dpy = XOpenDisplay(name);
  if (!m.dpy) throw std::runtime_error("the clipboard manager cannot open the display");
  own_display = m.dpy;
  earlier_handler = XSetErrorHandler(on_error);
  m.manager = XInternAtom(m.dpy, "CLIPBOARD_MANAGER", False);
  m.save = XInternAtom(m.dpy, "SAVE_TARGETS", False);
  m.clipboard = XInternAtom(m.dpy, "CLIPBOARD", False);
  m.utf8 = XInternAtom(m.dpy, "UTF8_STRING", False);
  m.landing = XInternAtom(m.dpy, "QUORVA_TEST_TAKEN", False);
  m.window = XCreateSimpleWindow(m.dpy, DefaultRootWindow(m.dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(m.dpy, m.manager, m.window, CurrentTime);
  XSync(m.dpy, False);
  // XSetSelectionOwner reports no failure, so ownership is checked by reading it back.
  if (XGetSelectionOwner(m.dpy, m.manager) != m.window || ::pipe2(m.wake, O_CLOEXEC) != 0) {
    // The destructor does not run when a constructor throws, so the connection and the error
    // handler are put back here.
    XCloseDisplay(m.dpy);
    XSetErrorHandler(earlier_handler);
    own_display = nullptr;
    throw std::runtime_error("the clipboard manager cannot own its selection");
  }
  m.thread = std::thread([&m] { m.run(); });
}

// `stop` is set before the byte is written, so the woken thread sees it. The error handler goes
// back only after the connection is closed, so errors raised while closing are still swallowed.
FakeClipboardManager::~FakeClipboardManager() {
  Impl& m = *impl_;
  m.stop = true;
  char byte = 0;
  ssize_t ignored = ::write(m.wake[1], &byte, 1);
  (void)ignored;
  m.thread.join();
  XDestroyWindow(m.dpy, m.window);
  XSync(m.dpy, False);
  XCloseDisplay(m.dpy);
  XSetErrorHandler(earlier_handler);
  own_display = nullptr;
  ::close(m.wake[0]);
  ::close(m.wake[1]);
}

// Replaces the earlier callback; one already copied by the manager's thread may still run once.
void FakeClipboardManager::on_request(std::function<void()> fn) {
  std::lock_guard lock(impl_->mutex);
  impl_->on_request = std::move(fn);
}

int FakeClipboardManager::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> FakeClipboardManager::taken() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->taken;
}

}  // namespace gui_test
