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
// the display cannot be opened. From its first step on, a failed check of
// the toolkit (an assertion) goes to the log and the program goes on: no
// box comes up, nothing waits for a key, in any build.
App& create_app();

// What create_app installs for the toolkit's failed checks
// (wxSetAssertHandler): one line in the log. Any thread.
void log_toolkit_check(const wxString& file, int line, const wxString& func, const wxString& cond,
                       const wxString& msg);

