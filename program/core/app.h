#pragma once
// The application object.
//
// No exception leaves an event handler: a failure a handler does not catch
// ends that handler (written to the error output) and the loop goes on.
// Work leaves the UI thread as a load (loader.h) or an action (action.h);
// a thread hands a call to the UI thread with run_on_ui (ui_call.h).

#include <wx/app.h>

class App : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
  void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  void OnFatalException() override;
  // The same answer as wxApp's, without building the table of every
  // language for the C locale, which is the one the program runs in.
  wxLayoutDirection GetLayoutDirection() const override;
};

// Creates the application object and initialises the toolkit. Throws when
// the display cannot be opened.
App& create_app();

// Writes the failure being handled to the error output; call in a catch.
void report_handler_failure(const char* where);
