#pragma once
// A screen of the main window: a panel that owns its controls, its spoken
// help, its keys, its loads and its state. The navigator (navigator.h)
// shows one screen at a time and adds the keys every screen has (Ctrl+H,
// F1), so a screen lists only its own.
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
// Loading from Reddit: load_async (loader.h), never a network call here.
// Leaving: navigator().back() / home() / replace(), never Destroy() in a
// handler of the screen's own controls.

#include <wx/accel.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/core/keys.h"

// What a screen's loads share with their workers: the current generation.
// Workers hold it by shared pointer, so they may outlive the screen.
struct LoadState {
  std::atomic<long> generation{0};
  // Set when the screen is closed or destroyed: nothing current any more.
  std::atomic<bool> closed{false};
  // Loads whose worker has not ended yet.
  std::atomic<int> workers{0};
};

class Screen : public wxPanel {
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

  // Loads (loader.h): a new one makes every earlier one stale.
  long begin_load();
  bool load_current(long generation) const;
  const std::shared_ptr<LoadState>& load_state() const { return load_state_; }
  // Ends every load of this screen (closing does this too).
  void stop_loads();
  // Whether a load's worker is still at work (nothing to wait for else).
  bool loading() const { return load_state_->workers.load() > 0; }

  // A control added after the window last settled its Tab order must still
  // be reached by Tab.
  void AddChild(wxWindowBase* child) override;

 private:
  std::vector<KeyBinding> keys_;
  wxWeakRef<wxWindow> first_focus_;
  std::shared_ptr<LoadState> load_state_ = std::make_shared<LoadState>();
};

// A text box that Tab reaches also when it is read-only.
class FocusText : public wxTextCtrl {
 public:
  using wxTextCtrl::wxTextCtrl;
  bool AcceptsFocusFromKeyboard() const override { return true; }
};

// Puts the caret after a one-line box's text, also once the box first
// takes the focus: GTK selects it all then, and the first key typed would
// replace it.
void keep_caret_at_end(wxTextCtrl* box);
// The same with the caret before the first character.
void keep_caret_at_start(wxTextCtrl* box);

// One control in a screen's row of controls, with the screens' spacing.
void add_to_row(wxSizer* row, wxWindow* control, int proportion);

// Program text is UTF-8 in std::string; wx text is converted explicitly so
// that the C locale never mangles it.
inline wxString wxs(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline wxString wxs(const char* utf8) { return wxString::FromUTF8(utf8); }
inline std::string u8(const wxString& s) { return s.utf8_string(); }

// Hides `window` now and destroys it a little later: never inside one of
// its own handlers, and not before a screen reader has moved on from it.
void destroy_later(wxWindow* window);
// How many windows destroy_later still holds; UI thread.
int destroys_pending();
