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
class wxContextMenuEvent;
class wxKeyEvent;
struct LinkElement;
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

  // The char hook of every read-only text view: q, k, h, l and 1 to 7 jump
  // between quotes, links, headings and lists (Shift: backwards) and speak
  // what they find; Enter on a link opens it. Every other key, and every
  // key with Ctrl, goes on to the view and the screen's keys.
  void handle_web_navigation(wxKeyEvent& event);
  // The context menu of a read-only text view: on a link, "Open.",
  // "Copy." and "Open in browser."; elsewhere nothing at all.
  void webcontext(wxContextMenuEvent& event);
  // Opens the address of the link last taken (`link`); failures are silent.
  void openlink();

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
  // The link element last taken for opening or for the menu, as matched.
  std::string link;
  // Ids of the link menu's items, taken once.
  int yib4 = 0, yib5 = 0, yib6 = 0;
  // The open chat channel's address; empty optional: none.
  std::optional<std::string> channelurl;

 private:
  bool restore_from_tray_fallback();
  // Shown, laid out and centred; out of the taskbar where there is no tray.
  void show_window();
  std::shared_ptr<LinkElement> link_element_;
};
