#include "program/core/core_screens.h"

#include <wx/snglinst.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appglobals/appglobals.h"
#include "program/core/feedback.h"
#include "program/core/mywin.h"
#include "program/core/process.h"
#include "program/core/screen.h"
#include "program/core/tray.h"

using appglobals::g;

namespace {

constexpr const char* kNoHelp = "There is no help available for this screen.";

// Deletes the signal file; false when it exists and cannot be deleted.
bool take_signal(const std::string& file, bool& found) {
  std::error_code ec;
  found = std::filesystem::exists(file, ec);
  if (!found) return true;
  return std::filesystem::remove(file, ec) && !ec;
}

}  // namespace

CoreScreens::CoreScreens() = default;
CoreScreens::~CoreScreens() = default;

std::string CoreScreens::signal_file() {
  auto path = g.path.get();
  return (path ? *path : std::string(".")) + "/quorvaforreddit.pid";
}

void CoreScreens::showpanel(Screen* panel) {
  Mywin& w = mywin_of(this);
  if (panel->accel_tbl) {
    w.SetAcceleratorTable(*panel->accel_tbl);
  } else {
    accel_tbl = w.commands.table({
        {wxACCEL_CTRL, 'h', "makemin", [&w](wxCommandEvent& e) { w.makemin(e); }},
        {wxACCEL_NORMAL, WXK_F1, "speakhelp", [&w](wxCommandEvent& e) { w.speakhelp(e); }},
    });
    w.SetAcceleratorTable(*accel_tbl);
  }
  // The window's sizer holds the screens; hidden ones take no room.
  if (!w.GetSizer()) w.SetSizer(new wxBoxSizer(wxVERTICAL));
  if (!panel->GetContainingSizer()) w.GetSizer()->Add(panel, 1, wxEXPAND);
  panel->Show();
  panel->Fit();
  panel->Layout();
  shown_panel = panel;
  panel->Update();
  show_window();
}

void CoreScreens::speakhelp(wxCommandEvent&) {
  Screen* panel = shown_panel.get();
  if (panel && panel->help) {
    try {
      speak(*panel->help);
      return;
    } catch (...) {
    }
  }
  speak(kNoHelp);
}

void CoreScreens::show_window() {
  Mywin& w = mywin_of(this);
  restore_from_tray_fallback();
  w.Show();
  w.Fit();
  w.Update();
  w.Refresh();
  w.Centre();
}

bool CoreScreens::restore_from_tray_fallback() {
  if (tray_available()) return false;
  mywin_of(this).Iconize(false);
  return true;
}

void CoreScreens::makemin(wxCommandEvent&) {
  Mywin& w = mywin_of(this);
  bool found = false;
  if (!take_signal(signal_file(), found)) return;  // try again on the next Ctrl+H
  // A new timer in place of the old one, which stops as it goes.
  mtimer = std::make_unique<wxTimer>();
  mtimer->Bind(wxEVT_TIMER, [&w](wxTimerEvent& e) { w.check_min(e); });
  mtimer->Start(500, wxTIMER_CONTINUOUS);
  if (tray_available()) {
    w.Hide();
  } else {
    // Without a tray a hidden window could not be brought back by hand.
    w.Iconize(true);
  }
}

void CoreScreens::check_min(wxTimerEvent&) {
  Mywin& w = mywin_of(this);
  bool found = false;
  if (!take_signal(signal_file(), found) || !found) return;
  show_window();
  w.Maximize(true);
  w.Raise();
}

void CoreScreens::closewindow(wxEvent&) {
  Mywin& w = mywin_of(this);
  if (taskbar* icon = g.taskbaricon.exchange(nullptr)) {
    icon->RemoveIcon();
    icon->Destroy();
  }
  w.Destroy();
  end_process(1);
}
