#include "program/core/ui_call.h"

#include "program/core/errors.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/module.h>
#include <wx/thread.h>

namespace {

std::atomic<bool> closed{false};

// Shared between a waiting caller and the posted call, so either may go
// first and neither touches freed memory. Once the call has started the
// caller waits for it to end (it reads the caller's locals); before that
// the caller may abandon it, and then it never starts.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool abandoned = false;
  bool done = false;
  std::exception_ptr error;
};

// Owns the call it carries. wxWidgets' CallAfter copies its functor and
// leaves the caller's copy to die on the calling thread, so what a call holds
// (a worker's error, a result) could be freed there after the UI thread had
// read it. Moved in here, all of it is freed on the UI thread with the event.
class OwnedCall final : public wxAsyncMethodCallEvent {
 public:
  OwnedCall(wxObject* target, std::function<void()> fn) : wxAsyncMethodCallEvent(target), fn_(std::move(fn)) {}
  wxEvent* Clone() const override { return new OwnedCall(*this); }
  void Execute() override { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

bool on_ui_thread() { return wxThread::IsMain(); }

void run_on_ui(std::function<void()> fn) {
  if (closed.load() || !wxTheApp) return;
  wxTheApp->QueueEvent(new OwnedCall(wxTheApp, [fn = std::move(fn)] {
    if (closed.load()) return;
    // An exception here would leave the event loop and end the program.
    try {
      fn();
    } catch (...) {
      report_handler_failure("a handed-over call failed");
    }
  }));
}

bool run_on_ui_and_wait(std::function<void()> fn) {
  if (on_ui_thread()) {
    fn();
    return true;
  }
  if (closed.load() || !wxTheApp) return false;
  auto r = std::make_shared<Rendezvous>();
  wxTheApp->CallAfter([r, fn = std::move(fn)] {
    {
      std::lock_guard lock(r->mutex);
      if (r->abandoned || closed.load()) return;
      r->started = true;
    }
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(r->mutex);
      r->done = true;
      r->error = error;
    }
    r->cv.notify_all();
  });
  std::unique_lock lock(r->mutex);
  // Short slices: the UI may close without ever running the posted call.
  while (!r->done) {
    if (closed.load() && !r->started) {
      r->abandoned = true;
      return false;
    }
    r->cv.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (r->error) std::rethrow_exception(r->error);
  return true;
}

void close_ui_calls() { closed.store(true); }

namespace {
// A safety net for an application that never calls close_ui_calls: wx
// cleans its modules up once the event loop has ended for good.
class UiCallModule : public wxModule {
 public:
  bool OnInit() override { return true; }
  void OnExit() override { close_ui_calls(); }

 private:
  wxDECLARE_DYNAMIC_CLASS(UiCallModule);
};
wxIMPLEMENT_DYNAMIC_CLASS(UiCallModule, wxModule);
}  // namespace

bool ui_calls_closed() { return closed.load(); }
