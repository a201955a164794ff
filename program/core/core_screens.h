#pragma once
// The main window's section for the application core: screen switching and
// help, hiding and restoring the window, leaving from the account screen,
// and the reading keys and link menu of read-only text views.

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/weakref.h>

#include <memory>
#include <optional>
#include <string>

class Screen;
class wxSingleInstanceChecker;
class wxTimer;
class wxTimerEvent;
namespace sound {
class Cue;
}

class CoreScreens {
 public:
  CoreScreens();
  virtual ~CoreScreens();

  // Makes `panel` the current screen: installs its key table on the main
  // window (or the default one: Ctrl+H hides, F1 speaks the help), shows
  // and fits it and the window. The caller hides or destroys the previous
  // screen first and moves the focus afterwards.
  void showpanel(Screen* panel);
  // F1: speaks the shown screen's help.
  void speakhelp(wxCommandEvent& event);

  // Ctrl+H: hides the window (minimises it when the desktop has no tray)
  // and starts watching for a second launch's signal file.
  void makemin(wxCommandEvent& event);
  // The restore timer's tick: on a signal file, brings the window back.
  void check_min(wxTimerEvent& event);
  // Leaves the program from the account screen: nothing is saved.
  void closewindow(wxEvent& event);

  // The signal file a second launch leaves in the data folder.
  static std::string signal_file();

  // The panel last passed to showpanel (null once it is destroyed).
  wxWeakRef<Screen> shown_panel;
  // The default key table last installed.
  std::optional<wxAcceleratorTable> accel_tbl;
  // The preloaded "hasmore" cue.
  std::shared_ptr<sound::Cue> playmore;
  std::unique_ptr<wxSingleInstanceChecker> instance;
  // The restore timer, from the first Ctrl+H on.
  std::unique_ptr<wxTimer> mtimer;
  // The open chat channel's address; empty optional: none.
  std::optional<std::string> channelurl;

 private:
  bool restore_from_tray_fallback();
};
