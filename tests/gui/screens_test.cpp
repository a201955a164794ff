#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "program/toolkit/listview.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "tests/support/gui/gui.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoHelp = "There is no help available for this screen.";

// A screen with one list, shown the way screen builders show theirs.
Screen* make_screen(std::optional<std::string> help, const std::string& list_name = "Things.") {
  window::Mywin& w = gui_test::main_window();
  auto* panel = new Screen(&w);
  panel->help = std::move(help);
  auto* list = new ListView(panel, list_name);
  list->AppendItem("a row");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  panel->SetSizer(sizer);
  return panel;
}

void show(Screen* panel) {
  window::Mywin& w = gui_test::main_window();
  for (wxWindow* other : w.GetChildren()) {
    if (other != panel && dynamic_cast<Screen*>(other)) other->Hide();
  }
  w.showpanel(panel);
  gui_test::focus(panel->GetChildren().front());
}

TEST(Screens, F1SpeaksTheShownScreensHelpOrSaysThereIsNone) {
  struct Case {
    std::optional<std::string> help;
    std::string heard;
  };
  for (const Case& c : {Case{"This is the account screen.", "This is the account screen."}, Case{std::nullopt, kNoHelp}}) {
    Screen* panel = make_screen(c.help);
    show(panel);
    gui_test::clear_spoken();
    gui_test::press(WXK_F1);
    EXPECT_TRUE(gui_test::wait_spoken(c.heard)) << c.heard;
    EXPECT_EQ(gui_test::spoken(), std::vector<std::string>{c.heard});
    panel->Destroy();
  }
}

TEST(Screens, DefaultTablesReuseTheirIdsAndTheLastShownScreenAnswers) {
  window::Mywin& w = gui_test::main_window();
  Screen* first = make_screen("First help.");
  Screen* second = make_screen("Second help.");
  show(first);
  std::size_t ids = w.command_count();
  show(second);
  show(first);
  show(second);
  EXPECT_EQ(w.command_count(), ids) << "showing screens took new command ids";
  EXPECT_TRUE(first->keys().empty());
  EXPECT_TRUE(w.GetAcceleratorTable()->IsOk());
  EXPECT_EQ(w.shown_panel(), second);
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken("Second help."));
  // F1 after the shown screen is gone: no help to speak.
  second->Destroy();
  gui_test::focus(first);
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(kNoHelp));
  first->Destroy();
}

// Every screen has F1 and Ctrl+H without listing them; its own keys come
// and go with it.
TEST(Screens, AScreensOwnKeysComeBackWithItAndEveryScreenHasTheCommonOnes) {
  Screen* own = make_screen("Own help.");
  int ctrl_k = 0;
  own->set_keys({{wxACCEL_CTRL, 'k', "test.screens.ctrl_k", [&](wxCommandEvent&) { ++ctrl_k; }}});
  Screen* plain = make_screen("Plain help.");
  show(own);
  gui_test::clear_spoken();
  gui_test::press('k', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return ctrl_k == 1; }));
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken("Own help."));

  show(plain);  // the other screen's keys replace these
  gui_test::clear_spoken();
  gui_test::press('k', wxMOD_CONTROL);
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken("Plain help."));
  EXPECT_EQ(ctrl_k, 1);

  show(own);  // back: its keys work again
  gui_test::clear_spoken();
  gui_test::press('k', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::pump_until([&] { return ctrl_k == 2; }));
  own->Destroy();
  plain->Destroy();
}

TEST(Screens, ScreenReaderFindsNoUnnamedControlOnAScreen) {
  Screen* panel = make_screen("Help.", "Home.");
  show(panel);
  gui_test::Node tree = gui_test::atspi_tree();
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  const gui_test::Node* frame = tree.find([](const gui_test::Node& n) { return n.role == "frame"; });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->name, "Quorva For Reddit test");
  panel->Destroy();
}

// A control destroyed while the accessibility bridge still holds its
// accessible (the bridge's cache hands it to a screen reader's next walk)
// says it is defunct; GTK's own answer for some kinds is no state set at
// all, on which the bridge logs criticals.
TEST(Screens, AControlGoneWhileTheScreenReaderHoldsItIsDefunct) {
  struct Case {
    const char* kind;
    std::function<wxWindow*(wxWindow*)> make;
  };
  const Case cases[] = {
      {"button", [](wxWindow* p) { return new wxButton(p, wxID_ANY, "Close."); }},
      {"check box", [](wxWindow* p) { return new wxCheckBox(p, wxID_ANY, "Play a sound."); }},
      {"label", [](wxWindow* p) { return new wxStaticText(p, wxID_ANY, "Nothing here."); }},
      {"one-line box", [](wxWindow* p) { return new wxTextCtrl(p, wxID_ANY, "typed"); }},
      {"text of several lines",
       [](wxWindow* p) { return new wxTextCtrl(p, wxID_ANY, "typed", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Screen* panel = make_screen(std::nullopt);
    wxWindow* control = c.make(panel);
    panel->GetSizer()->Add(control);
    show(panel);
    auto* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
    AtkObject* held = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(widget)));
    control->Destroy();
    AtkStateSet* states = atk_object_ref_state_set(held);
    ASSERT_NE(states, nullptr) << "no state set";
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
    g_object_unref(states);
    g_object_unref(held);
    panel->Destroy();
  }
}

}  // namespace

// A screen reader still working through the focus change needs the old
// focus alive; a modal box opened on top of a handler must not see the
// handler's window go.
TEST(Screens, AReplacedScreenIsHiddenAtOnceAndDestroyedOnlyWhenNothingCanStillUseIt) {
  window::Mywin& w = gui_test::main_window();
  Screen* old = make_screen("Old.");
  show(old);
  wxWeakRef<Screen> ref(old);
  // A second of ours, started first: it ends before the screen may go.
  bool alive_after_a_second = false, looked = false;
  gui_test::run_later(
      [&] {
        alive_after_a_second = static_cast<bool>(ref);
        looked = true;
      },
      1000ms);
  destroy_later(old);
  EXPECT_FALSE(old->IsShown());
  ASSERT_TRUE(gui_test::pump_until([&] { return looked; }));
  EXPECT_TRUE(alive_after_a_second) << "destroyed before a screen reader could move on";
  EXPECT_TRUE(gui_test::pump_until([&] { return !ref; }));

  Screen* held = make_screen("Held.");
  wxWeakRef<Screen> held_ref(held);
  destroy_later(held);
  bool alive_while_modal = false;
  wxDialog box(&w, wxID_ANY, "Wait.");
  gui_test::run_later(
      [&] {
        alive_while_modal = static_cast<bool>(held_ref);
        box.EndModal(wxID_OK);
      },
      3000ms);
  box.ShowModal();
  EXPECT_TRUE(alive_while_modal);
  EXPECT_TRUE(gui_test::pump_until([&] { return !held_ref; }));
}

namespace {

// The colour the display shows at `at` of `window` (client coordinates).
wxColour shown_colour(wxWindow* window, wxPoint at) {
  const wxPoint on_screen = window->ClientToScreen(at);
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), on_screen.x, on_screen.y, 1, 1);
  if (!pixel) return wxNullColour;
  const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
  wxColour colour(rgb[0], rgb[1], rgb[2]);
  g_object_unref(pixel);
  return colour;
}

// Counts the erase events of every window while it lives.
class EraseCount : public wxEventFilter {
 public:
  EraseCount() { wxEvtHandler::AddFilter(this); }
  ~EraseCount() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_ERASE_BACKGROUND) ++erased;
    return Event_Skip;
  }
  int erased = 0;
};

}  // namespace

// Every key that moves a list's cursor repaints the screen around the list
// and the window: neither is erased by an event of its own, which would
// build a drawing context each time, and the screen's background is still
// the colour it was given.
TEST(Screens, ARepaintErasesNothingAndKeepsTheBackground) {
  window::Mywin& w = gui_test::main_window();
  auto* panel = new Screen(&w);
  panel->SetBackgroundColour(wxColour("white"));
  auto* list = new ListView(panel, "Things.");
  list->AppendItem("a row");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 0);
  sizer->AddStretchSpacer();
  panel->SetSizer(sizer);
  show(panel);
  auto painted = std::make_shared<int>(0);
  panel->Bind(wxEVT_PAINT, [painted](wxPaintEvent& e) {
    ++*painted;
    e.Skip();
  });
  {
    EraseCount erases;
    ASSERT_TRUE(gui_test::drawn(list));
    EXPECT_TRUE(gui_test::pump_until([&] { return *painted > 0; })) << "the screen around the list was not repainted";
    EXPECT_EQ(erases.erased, 0);
  }
  const wxPoint empty(panel->GetClientSize().x - 3, panel->GetClientSize().y - 3);
  EXPECT_TRUE(gui_test::pump_until([&] { return shown_colour(panel, empty) == *wxWHITE; }))
      << "the background shows " << shown_colour(panel, empty).GetAsString().utf8_string();
  panel->Destroy();
}
