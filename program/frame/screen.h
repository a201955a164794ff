#pragma once
// A screen of the main window: a panel that owns its controls, its spoken
// help, its keys, its loads and its state. The navigator (navigator.h)
// shows one screen at a time and adds the keys every screen has (Ctrl+H,
// F1), so a screen lists only its own. A screen is as large as the window;
// what does not fit in it (a small display, a window the user made
// smaller) scrolls, with a scroll bar beside it, and the control that
// takes the focus is scrolled into view (its start, where it is larger than
// the view).
//
//   class DraftsScreen : public Screen {
//    public:
//     explicit DraftsScreen(wxWindow* parent) : Screen(parent, kHelp) {
//       list_ = new ListView(this, "Screen Selection.");
//       ... sizers ...
//       set_first_focus(list_);
//       set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "drafts.back", [this](wxCommandEvent&) { close(); }}});
//     }
//   };
//   app_window().navigator().push(new DraftsScreen(&app_window()));
//
// Loading from Reddit: load_async (loader.h); what the user asks Reddit to
// do: act (action.h); never a network call here. Leaving: navigator().back() / home() / replace(), never Destroy() in a
// handler of the screen's own controls.
//
// A screen the user writes in installs a discard guard on its boxes
// (discard_guard.h): its back keys, closing the window and logging out ask
// before what was typed goes.

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/core/guarded_window.h"
#include "program/toolkit/focus_text.h"
#include "program/toolkit/keys.h"
#include "program/toolkit/window_token.h"
#include "program/toolkit/wx_text.h"

class DiscardGuard;
class FlowSizer;
typedef struct _GtkContainer GtkContainer;
typedef struct _GtkWidget GtkWidget;

class Navigator;

// The window screens are shown in, which holds their navigator.
class ScreenHost {
 public:
  virtual Navigator& navigator() = 0;

 protected:
  ~ScreenHost() = default;
};

// Sent up from a screen whose content grew in the width it was laid out
// in; the window that shows it fits itself to it.
wxDECLARE_EVENT(EVT_SCREEN_GREW, wxCommandEvent);

class Screen : public wxScrolled<wxPanel>, public HasToken, public GuardedWindow {
 public:
  explicit Screen(wxWindow* parent, std::optional<std::string> help = std::nullopt);
  ~Screen() override;

  std::optional<std::string> help;  // spoken by F1

  // The screen's own keys. The navigator installs them with the keys every
  // screen has whenever the screen is shown.
  void set_keys(std::vector<KeyBinding> keys) { keys_ = std::move(keys); }
  const std::vector<KeyBinding>& keys() const { return keys_; }

  // The control that takes the focus when the screen is first shown; by
  // default the first control that accepts it.
  void set_first_focus(wxWindow* control) { first_focus_ = control; }
  wxWindow* first_focus() const;
  // The control that had the focus when the screen was last covered or the
  // window hidden; where the focus goes back to.
  wxWeakRef<wxWindow> last_focus;

  // Called by the navigator when the screen becomes current again after the
  // one above it was closed. Focus is restored before it runs.
  virtual void on_return() {}
  // Called once when the navigator takes the screen away for good (back,
  // replace, clear). Loads stop being current before it runs.
  virtual void on_close() {}

  // Whether a box of the screen holds text the user typed, which closing
  // the screen would throw away: by default what its discard guard says.
  virtual bool typed() const;
  // True when what the user typed may go: nothing typed, or Yes to
  // "Discard what you wrote?", asked by its discard guard.
  bool may_discard();
  // What the user typed in its boxes, one text a box; none when nothing.
  std::vector<std::string> typed_texts() const;
  // The guard of the screen's boxes; DiscardGuard::install sets it.
  void set_discard_guard(std::shared_ptr<DiscardGuard> guard) override { discard_guard_ = std::move(guard); }
  bool closed_for_good() const override { return token()->closed.load(); }

  // Ends every load of this screen (closing does this too); actions still
  // tell their outcome, but no longer change the screen.
  void stop_loads();
  // Whether a load's work is still under way (nothing to wait for else).
  bool loading() const { return token()->loads_at_work.load() > 0; }
  // The navigator of the window the screen is in (null outside one): how a
  // screen goes back, closes itself or another, or stays.
  Navigator* navigator() const;

  // A control added after the window last settled its Tab order must still
  // be reached by Tab.
  void AddChild(wxWindowBase* child) override;
  // Controls made after the screen was shown may need more room than it was
  // given: the window fits the screen again before it is laid out, and what
  // still does not fit scrolls.
  bool Layout() override;
  // Takes `room` (the window's client area) and is laid out in it. A
  // scroll bar that the smaller size has no room for goes first: GTK would
  // give it less than its own least length, and log a critical.
  void size_within(const wxSize& room);
  // What it scrolls over: the window's room, or what the screen cannot be
  // laid out in less than where that is more.
  wxSize GetBestVirtualSize() const override;
  // Scrolls by moving its controls, shown and hidden, as a layout places
  // them.
  void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
  // What the screen cannot be laid out in less than, given `width`.
  wxSize least_at(int width);
  // The size it asks for when it may be up to `width` wide.
  wxSize natural_at(int width);

 private:
  std::vector<KeyBinding> keys_;
  std::shared_ptr<DiscardGuard> discard_guard_;
  double wheel_left_ = 0;  // pixels the wheel turned that are not scrolled yet
  bool growing_ = false;
  bool laying_out_ = false;
  // The width it was last laid out in, and what it needed there.
  int laid_width_ = -1;
  wxSize laid_need_;
  wxWeakRef<wxWindow> first_focus_;
  // The screen's sizer, laid out in lines that fit the window
  // (screen_fit.h): whatever sizer the screen set goes inside one.
  FlowSizer* flow();
  // Whether the scroll bar of `orientation` has room to be drawn in a view
  // `length` long.
  bool bar_fits(int orientation, int length) const;
  // Scrolls as little as shows `control` (a control of the screen) whole,
  // or, where it is larger than the view, its start. Done for every control
  // the focus goes into.
  void bring_into_view(wxWindow* control);
  void scroll_by_wheel(wxMouseEvent& event);
  static void focus_went_into(GtkContainer* content, GtkWidget* widget, Screen* screen);
};

// Puts the caret after a one-line box's text, also whenever the box takes
// the focus until the user presses a key in it: GTK selects it all then,
// and the first key typed would replace it.
void keep_caret_at_end(wxTextCtrl* box);
// The same with the caret before the first character.
void keep_caret_at_start(wxTextCtrl* box);

// One control in a screen's row of controls, with the screens' spacing.
void add_to_row(wxSizer* row, wxWindow* control, int proportion);


// Hides `window` now and destroys it a little later: never inside one of
// its own handlers, and not before a screen reader has moved on from it.
void destroy_later(wxWindow* window);
// How many windows destroy_later still holds; UI thread.
int destroys_pending();
