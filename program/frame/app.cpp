#include "program/frame/app.h"
#include "platform/common/log.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <wx/thread.h>
#include <wx/uilocale.h>

#include "platform/common/netguard.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/action_answer.h"
#include "program/toolkit/action_requests.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/core/standing_warning.h"
#include "program/toolkit/held_keys.h"
#include "program/keeping/journal.h"
#include "program/core/text_door.h"
#include "program/core/ui_call.h"
#include "program/core/errors.h"

void log_toolkit_check(const wxString& file, int line, const wxString& func, const wxString& cond,
                       const wxString& msg) {
  // Its own box would wait for a key, and run a loop of its own meanwhile.
  std::string text = "a check of the toolkit failed at " + std::string(file.utf8_str()) + ":" +
                     std::to_string(line);
  if (!func.empty()) text += " in " + std::string(func.utf8_str()) + "()";
  if (!cond.empty()) text += ": " + std::string(cond.utf8_str());
  if (!msg.empty()) text += ": " + std::string(msg.utf8_str());
  logging::error(text);
}

bool App::OnInit() {
  // No command-line parsing: the program takes no options.
  // The UI thread never waits for Reddit: a request from it is refused
  // (and written to the log) instead of freezing the window and the
  // screen reader with it.
  netguard::set_refusal([](const char* what) {
    if (!wxThread::IsMain()) return false;
    logging::error(std::string("a ") + what + " was refused on the UI thread");
    return true;
  });
  // Test builds ask for the check that no request is made on the UI thread.
  if (const char* check = std::getenv("QUORVA_CHECK_UI_NETWORK"); check && *check == '1') {
    netguard::set_check([](const char* what) {
      if (!wxThread::IsMain()) return;
      logging::error(std::string("a ") + what + " request was made on the UI thread");
      std::abort();
    });
  }
  return true;
}

int App::OnExit() {
  // Workers waiting on the UI give up instead of waiting for a dead loop.
  close_ui_calls();
  return wxApp::OnExit();
}

void App::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const {
  try {
    wxApp::CallEventHandler(handler, functor, event);
  } catch (...) {
    report_handler_failure("an event handler failed");
  }
}

void App::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const {
  try {
    wxApp::HandleEvent(handler, func, event);
  } catch (...) {
    report_handler_failure("an event handler failed");
  }
}

bool App::OnExceptionInMainLoop() {
  report_handler_failure("an event handler failed");
  return true;  // go on with the loop
}

void App::OnUnhandledException() { report_handler_failure("unhandled failure"); }

void App::OnFatalException() { logging::error("fatal signal"); }

wxLayoutDirection App::GetLayoutDirection() const {
  // wxWidgets looks the locale up in its table of some 800 languages, which
  // it builds for the first window; the C locale reads left to right.
  if (wxUILocale::GetCurrent().GetLocaleId().GetTag() == "C") return wxLayout_LeftToRight;
  return wxApp::GetLayoutDirection();
}

App& create_app() {
  // Before anything of the toolkit runs.
  wxSetAssertHandler(log_toolkit_check);
  // An assistive program's request is answered once it is over: the answer
  // goes into the accessibility bridge's table before GTK starts the bridge
  // (in gtk_init), which copies it then.
  install_action_answer();
  auto* app = new App;
  wxApp::SetInstance(app);
  int argc = 1;
  static char name[] = "quorva-for-reddit";
  static char* argv[] = {name, nullptr};
  // Nothing here draws with OpenGL: GTK need not load the GL libraries and
  // probe the display for GL visuals before the first window. Kept when
  // the user set it.
  setenv("GDK_GL", "disable", 0);
  if (!wxEntryStart(argc, argv)) {
    throw std::runtime_error("cannot initialise the window system (is DISPLAY set?)");
  }
  // Before the first window: every control the program makes takes its
  // text through the door.
  install_text_door();
  install_held_key_guard();
  if (!app->CallOnInit()) throw std::runtime_error("the application did not initialise");
  install_accessibility_fixes();
  // An assistive program's request that does nothing says why, as what the
  // user asked for does.
  tell_refusals_through([](const std::string& words) { speak_outcome(words); });
  install_dialog_fit();
  // What the journal has to tell the user is said on the UI thread, which
  // may have closed by the time it comes. That what is typed is not kept
  // stands, read on the boxes it concerns, until it is kept again: said
  // again should a key cut it off, and the news that it is kept again said
  // once its saying has ended, never over it.
  show_warning_through([](const std::string& words) { DiscardGuard::describe_boxes(words); });
  // What one pass of the writer found comes in one call, so a warning over
  // as it came is never shown.
  journal::tell_through([](const std::vector<journal::News>& news) {
    run_on_ui([news] {
      for (const journal::News& n : news) {
        if (n.kept)
          warning_over(n.words);
        else
          standing_warning(n.words);
      }
    });
  });
  return *app;
}
