#include "program/frame/app_window.h"

#include <sys/stat.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/sound/sound.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/keeping/process.h"
#include "program/frame/instance_lock.h"
#include "program/frame/screen.h"
#include "program/toolkit/tray.h"
#include "program/toolkit/treeview.h"

using appglobals::g;

namespace {

constexpr const char* kNoHelp = "There is no help available for this screen.";

// The lock of the accounts folder. The folder is made here when missing,
// owner-only with its parents as start-up would a moment later, so that
// the first start on a fresh home holds the lock too. None for a folder
// start-up refuses or cannot make, which it then says.
InstanceLock take_instance_lock() {
  const auto folder = g.path.get();
  if (!folder || !files::foreign_folder(*folder).empty()) return InstanceLock::not_taken();
  const std::filesystem::path path(*folder);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return InstanceLock::not_taken();
  if (!std::filesystem::is_directory(path, ec)) return InstanceLock::not_taken();
  return InstanceLock::take(*folder);
}

AppWindow* the_window = nullptr;  // UI thread

constexpr const char* kHidden = "Window hidden.";

// Where the user is, in the words a screen reader gives a focus move: the
// control's name and, in a list or a tree, the row under the cursor.
std::string focus_words(wxWindow* focus) {
  if (!focus) return "";
  std::string words = accessible_name(focus);
  std::string row;
  if (auto* list = dynamic_cast<ListView*>(focus)) {
    row = list->GetItemText(list->GetFocusedItem());
  } else if (auto* tree = dynamic_cast<TreeView*>(focus)) {
    if (tree->GetSelection().IsOk()) row = tree->GetItemText(tree->GetSelection());
  } else if (words.empty()) {
    words = u8(focus->GetLabel());
  }
  if (!row.empty()) words += words.empty() ? row : " " + row;
  return words;
}

}  // namespace

AppWindow* app_window_ptr() { return the_window; }
AppWindow& app_window() { return *the_window; }

// Gives the shown screen the window's room. Where that is less than the
// screen needs (the window manager has not caught up with a new screen's
// size yet, the display is small, the user made the window smaller), the
// screen scrolls over the rest.
static void lay_out_screen(AppWindow& w) {
  Screen* screen = w.shown_panel();
  if (!screen || !screen->IsShown()) return;
  screen->size_within(w.GetClientSize());
}

void AppWindow::fit_window(bool grow_only) {
  AppWindow& w = *this;
  Screen* screen = w.shown_panel();
  if (!screen || !screen->IsShown()) return;
  const wxRect room = screen_room(&w);
  if (room.width <= 0 || room.height <= 0) return;
  if (!w.IsMaximized() && !w.IsFullScreen()) {
    const wxSize inside = fitting::room_inside(w, room);
    const wxSize want = screen->natural_at(inside.x);
    wxSize size(std::min(want.x, inside.x), std::min(want.y, inside.y));
    if (grow_only) {
      const wxSize now = w.GetClientSize();
      size = wxSize(std::min(std::max(size.x, now.x), inside.x), std::min(std::max(size.y, now.y), inside.y));
    }
    w.SetClientSize(size);
    fitted_ = size;
  }
  lay_out_screen(w);
}

// Nothing of the window beyond the work area where it fits in it.
static void keep_on_room(AppWindow& w) {
  if (w.IsMaximized() || w.IsFullScreen()) return;
  const wxRect room = screen_room(&w);
  const wxRect at = w.GetRect();
  const int x = std::max(room.x, std::min(at.x, room.GetRight() + 1 - at.width));
  const int y = std::max(room.y, std::min(at.y, room.GetBottom() + 1 - at.height));
  if (x != at.x || y != at.y) w.Move(x, y);
}

AppWindow::AppWindow(const wxString& title)
    : HasToken(this), navigator_([this](Screen* panel) { showpanel(panel); }) {
  // First: a second start opens no window and loads nothing.
  instance_ = std::make_unique<InstanceLock>(take_instance_lock());
  if (instance_->state() == InstanceLock::State::held_elsewhere) {
    // The running copy takes whatever comes to this name as its call.
    CallSignal::Why why;
    if (!CallSignal::leave(signal_file(), &why)) throw NotCalled(why);
    end_process(1);
  }
  signal_ = std::make_unique<CallSignal>(signal_file());
  // A lock file that stands in for the folder's may be taken away: it is
  // taken again, hidden or shown, so that a later start still finds this
  // copy.
  instance_->keep_in_loop();
  try {
    playmore_ = sound::Cue::load("sounds/packs/" + g.pack.get() + "/hasmore.ogg", cue_volume());
  } catch (const sound::Error&) {
    // A cue that cannot be read costs only itself: posts with comments are
    // still there, without their sound. The sound layer has logged why.
  }
  Create(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(350, 250), wxDEFAULT_FRAME_STYLE);
  SetName("Quorva For Reddit.");
  // As a screen's (Screen): no erase event, and no drawing context built
  // for it, at each repaint.
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
#ifdef __WXGTK__
  // wxWidgets holds a window's first showing back until the window manager
  // has told it the size of its frame, a round trip that only keeps the outer
  // size exact to the pixel; the first words wait for it. Shown at once, the
  // frame is added around the same inside.
  m_deferShow = false;
#endif
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { lay_out_screen(*this); });
  // At its fitted size, where the user left it; the same way back as a
  // second launch's.
  Bind(EVT_TRAY_ACTIVATED, [this](wxCommandEvent&) { restore(false); });
  Bind(EVT_SCREEN_GREW, [this](wxCommandEvent& e) {
    if (e.GetEventObject() == shown_panel()) screen_grew();
  });
  the_window = this;
}

AppWindow::~AppWindow() {
  if (the_window == this) the_window = nullptr;
}

std::string AppWindow::signal_file() {
  auto path = g.path.get();
  return (path ? *path : std::string(".")) + "/quorvaforreddit.pid";
}

void AppWindow::showpanel(Screen* panel) {
  std::vector<KeyBinding> keys = panel->keys();
  keys.push_back({wxACCEL_CTRL, 'h', "makemin", [this](wxCommandEvent& e) { makemin(e); }});
  keys.push_back({wxACCEL_NORMAL, WXK_F1, "speakhelp", [this](wxCommandEvent& e) { speakhelp(e); }});
  SetAcceleratorTable(commands_.table(keys));
  // The window's sizer holds the screens; hidden ones take no room.
  if (!GetSizer()) SetSizer(new wxBoxSizer(wxVERTICAL));
  if (!panel->GetContainingSizer()) GetSizer()->Add(panel, 1, wxEXPAND);
  panel->Show();
  shown_panel_ = panel;
  lay_out_screen(*this);
  panel->Layout();
  panel->Update();
  show_window();
}

void AppWindow::screen_grew() {
  Screen* screen = shown_panel_.get();
  if (!screen || !screen->IsShown()) return;
  // The screen gets what it needs even where the window cannot grow to it.
  fit_window(true);
  keep_on_room(*this);
}

void AppWindow::play_more() {
  if (playmore_) playmore_->play();
}

void AppWindow::speakhelp(wxCommandEvent&) {
  Screen* panel = shown_panel_.get();
  if (panel && panel->help) {
    try {
      speak(*panel->help);
      return;
    } catch (...) {
      errors::log_swallowed("app_window: AppWindow::speakhelp");
    }
  }
  speak(kNoHelp);
}

void AppWindow::show_window() {
  AppWindow& w = *this;
  restore_from_tray_fallback();
  w.Show();
  fit_window(false);
  w.Update();
  w.Refresh();
  w.Centre();
  keep_on_room(w);
}

bool AppWindow::restore_from_tray_fallback() {
  if (tray_available()) return false;
  Iconize(false);
  return true;
}

void AppWindow::makemin(wxCommandEvent&) {
  AppWindow& w = *this;
  // A call left before it is old: taken away, so it does not bring the
  // window back. What cannot be taken away is in the way of the next
  // start, which says so; the window hides all the same.
  signal_->take();
  // A new timer in place of the old one, which stops as it goes.
  mtimer_ = std::make_unique<wxTimer>();
  mtimer_->Bind(wxEVT_TIMER, [&w](wxTimerEvent& e) { w.check_min(e); });
  mtimer_->Start(500, wxTIMER_CONTINUOUS);
  // Where the user was, to put them back there when the window returns.
  navigator_.remember_focus();
  // A hidden window says nothing by itself: the user hears that it went.
  speak(kHidden);
  if (tray_available()) {
    w.Hide();
  } else {
    // Without a tray a hidden window could not be brought back by hand.
    w.Iconize(true);
  }
}

void AppWindow::check_min(wxTimerEvent&) {
  if (signal_->take() != CallSignal::Found::call) return;
  restore(true);
}

void AppWindow::restore(bool to_front) {
  AppWindow& w = *this;
  // Back: nothing to watch for until the next Ctrl+H, which starts a new one.
  if (mtimer_) mtimer_->Stop();
  w.Iconize(false);
  show_window();
  w.Layout();
  if (to_front) {
    w.Maximize(true);
    w.Raise();
  }
  // The focus comes back to the control it left, so a screen reader that
  // saw no other window meanwhile has no move to tell: the user hears
  // where they are.
  std::string words = focus_words(navigator_.restore_focus());
  if (!words.empty()) speak(words, false);
}
