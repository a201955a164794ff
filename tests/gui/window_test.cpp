// Hiding with Ctrl+H and coming back on a second launch, with the real
// program started as the second launch. One test: the restore timer lives
// from the first Ctrl+H to the end of the process, so the order matters.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>

#include "program/toolkit/listview.h"
#include "program/toolkit/tray.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "tests/support/gui/gui.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path signal_path() { return gui_test::data_folder() / "quorvaforreddit.pid"; }

int second_launch() {
  gui_test::Process p = gui_test::launch({});
  auto rc = p.wait(gui_test::kLimit);
  if (!rc) {
    p.kill_now();
    ADD_FAILURE() << "the second launch did not end";
    return -1;
  }
  return *rc;
}

// How many times `timer` has gone off from now on, each counted once what
// it set off has run.
std::shared_ptr<int> count_ticks(const wxTimer* timer) {
  auto ticks = std::make_shared<int>(0);
  const_cast<wxTimer*>(timer)->Bind(wxEVT_TIMER, [ticks](wxTimerEvent& e) {
    e.Skip();
    wxTheApp->CallAfter([ticks] { ++*ticks; });
  });
  return ticks;
}

TEST(MainWindow, CtrlHHidesAndASecondLaunchBringsItBack) {
  gui_test::start_window_manager();
  gui_test::FakeTray tray;
  window::Mywin& w = gui_test::main_window();
  EXPECT_EQ(w.GetName(), "Quorva For Reddit.");
  auto* panel = new Screen(&w);
  auto* list = new ListView(panel, "Things.");
  list->AppendItem("thing");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  auto* other = new ListView(panel, "Other things.");
  other->AppendItem("other");
  sizer->Add(other, 1, wxEXPAND);
  panel->SetSizer(sizer);
  w.navigator().reset(panel);
  gui_test::focus(list);
  ASSERT_TRUE(w.IsShown());

  // Before any Ctrl+H nobody watches (the restore timer is the only
  // watcher, and there is none): the signal stays, nothing changes.
  EXPECT_EQ(second_launch(), 1);
  EXPECT_TRUE(fs::exists(signal_path()));
  EXPECT_EQ(fs::file_size(signal_path()), 0u);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(w.IsShown());
  EXPECT_FALSE(w.IsMaximized());
  EXPECT_FALSE(w.restore_timer());

  // Ctrl+H takes the old signal away, so it does not bring the window back.
  gui_test::clear_spoken();
  gui_test::press('h', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w.IsShown(); }));
  EXPECT_TRUE(gui_test::wait_spoken("Window hidden."));
  EXPECT_FALSE(fs::exists(signal_path()));
  ASSERT_TRUE(w.restore_timer());
  EXPECT_TRUE(w.restore_timer()->IsRunning());
  EXPECT_EQ(w.restore_timer()->GetInterval(), 500);
  std::shared_ptr<int> ticks = count_ticks(w.restore_timer());
  ASSERT_TRUE(gui_test::pump_until([&] { return *ticks >= 2; })) << "the restore timer does not tick";
  EXPECT_FALSE(w.IsShown());

  EXPECT_EQ(second_launch(), 1);
  EXPECT_TRUE(gui_test::pump_until([&] { return w.IsShown() && w.IsMaximized(); }));
  EXPECT_FALSE(fs::exists(signal_path()));

  // Back: the restore timer has stopped, so nothing polls while the window
  // is in use; a further launch leaves its signal for the next Ctrl+H.
  ASSERT_TRUE(w.restore_timer());
  EXPECT_FALSE(w.restore_timer()->IsRunning());
  w.Maximize(false);
  EXPECT_EQ(second_launch(), 1);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(w.IsMaximized());
  EXPECT_TRUE(fs::exists(signal_path()));

  // Each Ctrl+H puts a new timer in place of the old one.
  w.Maximize(false);
  gui_test::focus(list);
  const wxTimer* before = w.restore_timer();
  gui_test::press('h', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w.IsShown(); }));
  EXPECT_NE(w.restore_timer(), before);

  // A screen switch while hidden shows the window again.
  w.showpanel(panel);
  EXPECT_TRUE(w.IsShown());

  // Back from hiding, the control that had the focus has it again, and the
  // user hears where that is.
  gui_test::focus(other);
  gui_test::press('h', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w.IsShown(); }));
  gui_test::clear_spoken();
  EXPECT_EQ(second_launch(), 1);
  EXPECT_TRUE(gui_test::pump_until([&] { return w.IsShown(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == other; }));
  EXPECT_TRUE(gui_test::wait_spoken("Other things. other"));
  w.navigator().clear();
}

// A click on the tray icon brings the window back the way a second launch
// does, but at its fitted size: nothing goes on watching for a launch, and
// the user hears where the focus is.
TEST(MainWindow, ATrayClickBringsItBackAndSaysWhereTheFocusIs) {
  gui_test::start_window_manager();
  gui_test::FakeTray tray;
  window::Mywin& w = gui_test::main_window();
  auto* panel = new Screen(&w);
  auto* list = new ListView(panel, "Things.");
  list->AppendItem("thing");
  auto* other = new ListView(panel, "Other things.");
  other->AppendItem("other");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  sizer->Add(other, 1, wxEXPAND);
  panel->SetSizer(sizer);
  w.navigator().reset(panel);
  w.Maximize(false);
  gui_test::focus(other);
  ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == other; }));

  gui_test::press('h', wxMOD_CONTROL);
  ASSERT_TRUE(gui_test::pump_until([&] { return !w.IsShown(); }));
  ASSERT_TRUE(w.restore_timer() && w.restore_timer()->IsRunning());
  gui_test::clear_spoken();
  auto* icon = new taskbar(&w);
  wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, icon);
  icon->ProcessEvent(click);

  EXPECT_TRUE(gui_test::pump_until([&] { return w.IsShown(); }));
  EXPECT_FALSE(w.IsMaximized());
  ASSERT_TRUE(w.restore_timer());
  EXPECT_FALSE(w.restore_timer()->IsRunning()) << "the window is back: nothing watches for a second launch";
  EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == other; }));
  EXPECT_TRUE(gui_test::wait_spoken("Other things. other"));
  icon->RemoveIcon();
  icon->Destroy();
  w.navigator().clear();
}

TEST(MainWindow, WithoutATrayCtrlHMinimisesInsteadOfHiding) {
  gui_test::start_window_manager();
  window::Mywin& w = gui_test::main_window();
  auto* panel = new Screen(&w);
  auto* text = new wxStaticText(panel, wxID_ANY, "Nothing here.");
  auto* list = new ListView(panel, "Things.");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text);
  sizer->Add(list, 1, wxEXPAND);
  panel->SetSizer(sizer);
  w.showpanel(panel);
  gui_test::focus(list);
  const wxTimer* before = w.restore_timer();
  gui_test::press('h', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return w.restore_timer() != before; }));
  // Minimised, not hidden: the desktop can always bring it back.
  EXPECT_TRUE(gui_test::pump_until([&] { return w.IsIconized(); }));
  EXPECT_TRUE(w.IsShown());
  EXPECT_EQ(second_launch(), 1);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w.IsIconized() && w.IsMaximized(); }));
  EXPECT_FALSE(fs::exists(signal_path()));
  panel->Destroy();
}

}  // namespace
