#pragma once
// The application core's part of the main window: the navigator with the
// keys every screen has (F1 help, Ctrl+H), hiding and restoring the window,
// leaving from the account screen, and the reading keys and link menu of
// read-only text views. The window that joins the subsystems (the
// composition root, program/window/) derives from it; the subsystems know
// the main window only as this class, through app_window().
//
// The rule of threads: only the UI thread touches widgets, and no network
// request is made on it (the user would hear nothing while it blocks, and
// the screen reader stalls with it). Screens load with load_async
// (loader.h); what the user asks Reddit to do is an action (action.h).
// Test builds abort on a request made on the UI thread (netguard).

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "program/toolkit/keys.h"
#include "program/frame/navigator.h"
#include "program/toolkit/window_token.h"

class Screen;
class wxContextMenuEvent;
class wxTextCtrl;
class wxKeyEvent;
struct LinkElement;
class CallSignal;
class InstanceLock;
class wxTimer;
class wxTimerEvent;
namespace sound {
class Cue;
}

class AppWindow : public wxFrame, public HasToken, public ScreenHost {
 public:
  // Does not show the window. When another copy runs on the same accounts
  // folder, leaves the signal file for it and ends the process with exit
  // code 1; throws NotCalled where the signal cannot be left.
  explicit AppWindow(const wxString& title);
  ~AppWindow() override;

  // Shows the first screen (the account screen); start-up's last step.
  virtual void start() = 0;

  // The screens: current, and the way back.
  Navigator& navigator() override { return navigator_; }

  // Makes `panel` the shown screen: installs its keys with the keys every
  // screen has (Ctrl+H hides, F1 speaks the help), shows and fits it and
  // the window. The navigator calls it; it neither hides the previous
  // screen nor moves the focus.
  void showpanel(Screen* panel);
  // F1: speaks the shown screen's help.
  void speakhelp(wxCommandEvent& event);

  // Ctrl+H: hides the window (minimises it when the desktop has no tray)
  // and starts watching for a second launch's signal file, until the
  // window is back.
  void makemin(wxCommandEvent& event);
  // The restore timer's tick: on a signal file (whatever stands at its
  // name and can be taken away), brings the window back.
  void check_min(wxTimerEvent& event);
  // Brings the window back, from the tray or on a second launch: it stops
  // watching for a second launch, shows the window with the focus where it
  // was and says where that is. `to_front` (a second launch, which cannot
  // point at the window) also maximises and raises it.
  void restore(bool to_front);

  // The char hook of every read-only text view: q, k, h, l and 1 to 7 jump
  // between quotes, links, headings and lists (Shift: backwards) and speak
  // what they find; Enter on a link opens it. Every other key, and every
  // key with Ctrl, goes on to the view and the screen's keys.
  void handle_web_navigation(wxKeyEvent& event);
  // The context menu of a read-only text view: on a link, "Open.",
  // "Copy." and "Open in browser."; elsewhere nothing at all.
  void webcontext(wxContextMenuEvent& event);
  // Opens the address of the link last taken; failures are silent.
  void openlink();

  // The signal file a second launch leaves in the data folder.
  static std::string signal_file();

  // The shown screen needs more room than it has (it made its controls
  // late): the window fits it again.
  void screen_grew();

  // The screen last passed to showpanel (null once it is destroyed).
  Screen* shown_panel() const { return shown_panel_.get(); }
  // The id of the command `name` in every key table and menu (keys.h); the
  // first call takes it, and `handler` becomes its handler.
  int command_id(const std::string& name, CommandHandler handler = {}) {
    return commands_.id(name, std::move(handler));
  }
  // How many command ids have been taken: screens shown again take none.
  std::size_t command_count() const { return commands_.size(); }
  // Plays the "hasmore" cue, when it loaded.
  void play_more();
  // The "hasmore" cue of a newly chosen sound pack (null: none loaded).
  void set_more_cue(std::shared_ptr<sound::Cue> cue) { playmore_ = std::move(cue); }
  const sound::Cue* more_cue() const { return playmore_.get(); }
  // The restore timer of the last Ctrl+H, for tests: null before the first.
  const wxTimer* restore_timer() const { return mtimer_.get(); }
  // The inside size the window last gave itself for the shown screen (the
  // window manager makes it so a moment later); wxDefaultSize before.
  wxSize fitted_size() const { return fitted_; }

 private:
  bool restore_from_tray_fallback();
  wxWeakRef<Screen> shown_panel_;
  // Command ids of every key table and menu, each taken once.
  Commands commands_{this};
  std::shared_ptr<sound::Cue> playmore_;
  std::unique_ptr<InstanceLock> instance_;
  // The call of a second start, watched for while the window is hidden.
  std::unique_ptr<CallSignal> signal_;
  // Stops once the window is back; the next Ctrl+H starts a new one.
  std::unique_ptr<wxTimer> mtimer_;
  // Ids of the link menu's items, taken once.
  int yib4_ = 0, yib5_ = 0, yib6_ = 0;
  // Shown, laid out and centred; out of the taskbar where there is no tray.
  void show_window();
  // The window as large as the shown screen asks, within the work area of
  // its display (`grow_only`: never smaller than it is).
  void fit_window(bool grow_only);
  wxSize fitted_ = wxDefaultSize;
  std::shared_ptr<LinkElement> link_element_;
  Navigator navigator_;
};

// Gives a read-only text view the main window's reading keys (its char
// hook) and link menu (its context menu), while there is a main window.
void bind_reading_keys(wxTextCtrl* view);

// The one main window; null before start-up made it and after it closed.
AppWindow* app_window_ptr();
// The main window; only while it exists.
AppWindow& app_window();

// Makes the program's main window, the one that joins every subsystem. The
// composition root (program/window/) defines it; start-up calls it.
AppWindow* make_main_window(const wxString& title);
