/*
 * Checks that a command name keeps one menu id however often it is registered, and that the newest
 * handler given for it is the one that runs. Most tests do this without a window, sending menu
 * events straight to a plain event handler that owns the commands. The last one goes the whole
 * way, from key presses through a screen's table to its handlers.
 */
#include <gtest/gtest.h>
#include <wx/sizer.h>

#include "program/toolkit/keys.h"
#include "program/toolkit/listview.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "tests/support/gui/gui.h"

namespace {

// ProcessEvent runs the handler before it returns, so callers can check their counters on the next
// line.
void fire(wxEvtHandler& target, int id) {
  wxCommandEvent e(wxEVT_MENU, id);
  target.ProcessEvent(e);
}

TEST(Commands, SameNameKeepsItsIdAndOnlyTheLastHandlerRuns) {
  wxEvtHandler owner;
  Commands commands(&owner);
  int first = 0, second = 0;
  int a = commands.id("screen.a", [&](wxCommandEvent&) { ++first; });
  int b = commands.id("screen.b", [](wxCommandEvent&) {});
  // Registering the name again swaps the handler but not the id, so firing a leaves first at 0 and
  // brings second to 1.
  int again = commands.id("screen.a", [&](wxCommandEvent&) { ++second; });
  EXPECT_EQ(a, again);
  EXPECT_NE(a, b);
  EXPECT_EQ(commands.size(), 2u);
  fire(owner, a);
  // One binding per id however often the screen is rebuilt.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST(Commands, RebuildingATableTakesNoNewIds) {
  wxEvtHandler owner;
  Commands commands(&owner);
  int runs = 0;
  // Fifty rounds of two names make 100 registrations but must leave just 2 commands.
  for (int i = 0; i < 50; ++i) {
    wxAcceleratorTable t = commands.table({
        {wxACCEL_CTRL, 'h', "makemin", [&](wxCommandEvent&) { ++runs; }},
        {wxACCEL_NORMAL, WXK_F1, "speakhelp", [](wxCommandEvent&) {}},
    });
    EXPECT_TRUE(t.IsOk());
  }
  EXPECT_EQ(commands.size(), 2u);
  // Looked up without a handler, the name gives its id and keeps the last round's handler, so runs
  // becomes 1 and not 50.
  fire(owner, commands.id("makemin"));
  EXPECT_EQ(runs, 1);
}

TEST(Commands, AnEmptyHandlerKeepsTheOneBefore) {
  wxEvtHandler owner;
  Commands commands(&owner);
  int runs = 0;
  int id = commands.id("x", [&](wxCommandEvent&) { ++runs; });
  EXPECT_EQ(commands.id("x"), id);
  fire(owner, id);
  EXPECT_EQ(runs, 1);
}

// Keys pressed on the X server reach a screen's table on the main window,
// letters given in lower case, while the focus is in a list of the screen.
TEST(Commands, RealKeysReachTheScreensTable) {
  window::Mywin& w = gui_test::main_window();
  auto* panel = new Screen(&w);
  auto* list = new ListView(panel, "Keys list.");
  list->AppendItem("one");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  panel->SetSizer(sizer);
  std::vector<std::string> ran;
  panel->set_keys({
      {wxACCEL_CTRL, 'k', "test.ctrl_k", [&](wxCommandEvent&) { ran.push_back("ctrl+k"); }},
      {wxACCEL_ALT, '1', "test.alt_1", [&](wxCommandEvent&) { ran.push_back("alt+1"); }},
      {wxACCEL_NORMAL, WXK_F5, "test.f5", [&](wxCommandEvent&) { ran.push_back("f5"); }},
  });
  w.showpanel(panel);
  gui_test::focus(list);
  gui_test::press('k', wxMOD_CONTROL);
  gui_test::press('1', wxMOD_ALT);
  gui_test::press(WXK_F5);
  // Keys arrive through the event loop, so it must be pumped before ran is compared, order
  // included.
  gui_test::pump_until([&] { return ran.size() >= 3; });
  EXPECT_EQ(ran, (std::vector<std::string>{"ctrl+k", "alt+1", "f5"}));
  panel->Destroy();
}

}  // namespace
