#pragma once
// The application object, and handing work from other threads to the UI
// thread safely.
//
// No exception leaves an event handler: a failure a handler does not catch
// ends that handler (written to the error output) and the loop goes on.
//
// A screen loads with load_async (loader.h). Other work that must touch a
// window takes a UiTarget on the UI thread before it starts, and posts
// through it:
//
//   UiTarget target(list);                            // UI thread
//   long gen = ++loads;                               // the owner's std::atomic<long>
//   std::thread([target, gen, &loads] {
//     auto rows = fetch();
//     target.post_if_current(loads, gen, [rows](wxWindow& w) {
//       static_cast<ListView&>(w).AppendItem(...);    // runs only if the list
//     });                                             // lives and gen is current
//   }).detach();

#include <wx/app.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <memory>

class App : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
  void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  void OnFatalException() override;
};

// Creates the application object and initialises the toolkit. Throws when
// the display cannot be opened.
App& create_app();

// Writes the failure being handled to the error output; call in a catch.
void report_handler_failure(const char* where);

class UiTarget {
 public:
  UiTarget() = default;
  // UI thread only.
  explicit UiTarget(wxWindow* target);

  // Any thread. Runs `fn` on the UI thread later, only if the target still
  // exists then; a failure inside `fn` is caught and written out.
  void post(std::function<void(wxWindow&)> fn) const;
  // The same, and only if `counter` still equals `generation` by then.
  void post_if_current(const std::atomic<long>& counter, long generation,
                       std::function<void(wxWindow&)> fn) const;

 private:
  std::shared_ptr<wxWeakRef<wxWindow>> ref_;
};

