#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <algorithm>

#include "appglobals/appglobals.h"
#include "program/toolkit/a11y.h"
#include "program/frame/dialogs.h"
#include "tests/support/gui/gui.h"

using appglobals::g;

namespace {

wxButton* button_labelled(wxWindow* parent, const std::string& label) {
  for (wxWindow* c : parent->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(c); b && b->GetLabel().utf8_string() == label) return b;
  }
  return nullptr;
}

const char* kAllow = "Allow Quorva For Reddit to report errors to our server for program improvement.";
const char* kDeny = "Do not allow Quorva For Reddit to report errors to our server for program improvement.";

TEST(Consent, EachButtonSetsReportsAndClosingLeavesThemAlone) {
  struct Case {
    const char* press;  // a button label, "Escape", or nullptr for the close box
    bool before;
    bool after;
  };
  for (const Case& c : {Case{kDeny, true, false}, Case{kAllow, false, true}, Case{nullptr, false, false},
                        Case{nullptr, true, true}, Case{"Escape", true, true}}) {
    g.log_ok.set(c.before);
    datapro d(nullptr, "Quick piece of admin.", "May we report errors?");
    EXPECT_EQ(d.GetTitle(), "");
    EXPECT_EQ(d.t1->GetValue(), "May we report errors?");
    EXPECT_EQ(accessible_name(d.t1), "Quick piece of admin.");
    EXPECT_FALSE(d.t1->IsEditable());
    EXPECT_TRUE(d.t1->AcceptsFocusFromKeyboard());
    gui_test::when_dialog<datapro>("", [&](datapro* shown) {
      ASSERT_EQ(shown, &d);
      EXPECT_EQ(wxWindow::FindFocus(), d.t1);
      if (c.press && std::string(c.press) == "Escape") {
        gui_test::press(WXK_ESCAPE);
      } else if (c.press) {
        wxButton* b = button_labelled(&d, c.press);
        ASSERT_NE(b, nullptr);
        gui_test::focus(b);
        gui_test::press(WXK_SPACE);
      } else {
        d.Close();  // the close box
      }
    });
    d.ShowModal();
    EXPECT_EQ(g.log_ok.get(), c.after) << (c.press ? c.press : "close box");
    // Closing is no answer: the question comes again at the next login.
    bool answered = c.press != nullptr && std::string(c.press) != "Escape";
    EXPECT_EQ(d.answered, answered) << (c.press ? c.press : "close box");
  }
  g.log_ok.set(true);
}

}  // namespace

#include "program/core/feedback.h"
#include "program/core/key_watch.h"
#include "tests/support/gui/gui.h"

namespace {

using namespace std::chrono_literals;

TEST(MessageBoxes, InformationIsSpokenWhenSpokenMessagesAreOnQuestionsStillAsk) {
  gui_test::main_window();
  g.msp.set(true);
  gui_test::clear_spoken();
  EXPECT_EQ(show_dialog("Message sent.", "Great!", wxOK | wxICON_INFORMATION), std::nullopt);
  EXPECT_EQ(gui_test::spoken(), std::vector<std::string>{"Great!: Message sent."});

  bool seen = false;
  gui_test::when_window("Confirmation.", [&] {
    seen = gui_test::window_appears("Confirmation.");
    gui_test::press(WXK_RETURN);
  });
  EXPECT_EQ(show_dialog("Are you sure you wish to delete this comment?", "Confirmation.", wxYES_NO), 2);
  EXPECT_TRUE(seen);
  EXPECT_EQ(gui_test::spoken(), std::vector<std::string>{"Great!: Message sent."});
  g.msp.set(false);
}

// A box's caption is what the screen reader calls it, not its kind.
TEST(MessageBoxes, TheScreenReaderNamesABoxByItsCaption) {
  gui_test::main_window();
  g.msp.set(false);
  std::vector<std::string> alerts;
  gui_test::when_window("Okay!", [&] {
    // The screen reader's view follows the window.
    gui_test::pump_until([&] {
      alerts.clear();
      gui_test::Node tree = gui_test::atspi_tree();
      for (const gui_test::Node* n : tree.find_all([](const gui_test::Node& n) { return n.role == "alert"; }))
        alerts.push_back(n->name);
      return !alerts.empty();
    });
    gui_test::press(WXK_RETURN);
  });
  show_dialog("The selected item has been locked.", "Okay!", wxOK | wxICON_INFORMATION);
  EXPECT_EQ(alerts, std::vector<std::string>{"Okay!"});
}

}  // namespace

namespace {

// Our own dialogs are plain GTK windows; unless the role is mended the screen reader calls them frames.
TEST(Dialogs, AScreenReaderHearsADialogNotAFrame) {
  gui_test::main_window();
  install_accessibility_fixes();
  std::vector<std::string> roles;
  gui_test::when_dialog<wxDialog>("Plain dialog.", [&](wxDialog*) {
    gui_test::pump_until([&] {
      roles.clear();
      gui_test::Node tree = gui_test::atspi_tree();
      for (const gui_test::Node* n : tree.find_all([](const gui_test::Node& n) { return n.name == "Plain dialog."; }))
        roles.push_back(n->role);
      return !roles.empty();
    });
    gui_test::press(WXK_ESCAPE);
  });
  wxDialog dialog(wxTheApp->GetTopWindow(), wxID_ANY, "Plain dialog.");
  // Sized to its button, as the program's dialogs are: left to the window
  // manager, the button would first be allocated below its own borders.
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  dialog.SetSizerAndFit(sizer);
  dialog.ShowModal();
  EXPECT_EQ(roles, std::vector<std::string>{"dialog"});
}

}  // namespace

#include <gtest/gtest-spi.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>

#include "tests/support/gui/gui_internal.h"

namespace {

using namespace std::chrono_literals;

// A step that fails before closing its dialog must not hold the run until
// its time runs out: the harness fails the test and closes the dialog.
TEST(Harness, ADialogLeftOpenFailsTheTestAndIsClosed) {
  wxDialog dialog(nullptr, wxID_ANY, "Left open");
  std::unique_ptr<wxTimer> watchdog = gui_test::start_dialog_watchdog(std::chrono::seconds(2));
  int code = 0;
  EXPECT_NONFATAL_FAILURE(code = dialog.ShowModal(), "\"Left open\", wxDialog) was still open after 2 s");
  EXPECT_EQ(code, wxID_CANCEL);
}

// A dialog is looked for without handling events, so one that opens after
// the look began is found inside its own loop, not under the look.
TEST(Harness, ADialogOpenedAfterTheLookBeganIsFoundInItsOwnLoop) {
  wxDialog dialog(nullptr, wxID_ANY, "Opened late.");
  // A dialog of another title, up all along, is weighed at every look.
  wxDialog bystander(nullptr, wxID_ANY, "Up all along.");
  bystander.Show();
  int looks = 0;
  wxDialog* found = nullptr;
  gui_test::when_dialog_if(
      [&](wxDialog& d) {
        if (&d == &bystander) ++looks;
        return true;
      },
      "Opened late.",
      [&](wxDialog& d) {
        found = &d;
        d.EndModal(wxID_OK);
      });
  looks = 0;
  ASSERT_TRUE(gui_test::pump_until([&] { return looks >= 3; })) << "the look did not come back";
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_EQ(found, &dialog);
}

// A dialog of another title or kind is not taken for the one expected.
TEST(Harness, ADialogIsFoundByItsKindAndTitleOnly) {
  struct Case {
    const char* what;
    std::function<void(bool&)> expect;
  };
  const Case cases[] = {
      {"another title",
       [](bool& ran) { gui_test::when_dialog<wxDialog>("Wanted.", [&ran](wxDialog*) { ran = true; }, 1000ms); }},
      {"another kind",
       [](bool& ran) { gui_test::when_dialog<wxMessageDialog>("Other.", [&ran](wxMessageDialog*) { ran = true; }, 1000ms); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wxDialog other(nullptr, wxID_ANY, "Other.");
    bool ran = false;
    gui_test::run_later([&] { other.EndModal(wxID_CANCEL); }, 2000ms);
    EXPECT_NONFATAL_FAILURE(
        {
          c.expect(ran);
          other.ShowModal();
        },
        "of the kind expected came");
    EXPECT_FALSE(ran);
  }
}

// GTK's own message boxes run their own loop, out of wxWidgets' sight.
TEST(Harness, ANativeMessageBoxLeftOpenFailsTheTestAndIsClosed) {
  wxMessageDialog box(nullptr, "Nobody answers this.", "Left open box", wxYES_NO);
  std::unique_ptr<wxTimer> watchdog = gui_test::start_dialog_watchdog(std::chrono::seconds(2));
  int code = 0;
  EXPECT_NONFATAL_FAILURE(code = box.ShowModal(), "\"Left open box\", GtkMessageDialog) was still open after 2 s");
  EXPECT_NE(code, wxID_YES);
}

}  // namespace

#include <wx/sizer.h>

#include "program/toolkit/listview.h"
#include "program/frame/screen.h"
#include "program/window/mywin.h"

namespace {

class RowsScreen : public Screen {
 public:
  RowsScreen() : Screen(&gui_test::main_window(), "Rows help.") {
    list = new ListView(this, "Rows.");
    for (const char* row : {"one", "two", "three"}) list->AppendItem(row);
    list->Focus(1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  ListView* list;
};

// An error box closed the moment it is up: its first sentence is said
// once as it goes and its details never.
TEST(MessageBoxes, ABoxClosedAtOnceSaysItsFirstSentenceOnce) {
  window::Mywin& w = gui_test::main_window();
  g.msp.set(false);
  auto* screen = new RowsScreen;
  w.navigator().push(screen);
  gui_test::focus(screen->list);
  gui_test::clear_spoken();
  gui_test::when_window("Oops!", [] { gui_test::press(WXK_ESCAPE); });
  show_dialog("I could not find that person. Extra information: Not found. Has this been deleted? Not Found(404)",
              "Oops!", wxOK | wxICON_INFORMATION);
  EXPECT_EQ(gui_test::spoken(), std::vector<std::string>{"Oops!: I could not find that person."});
  w.navigator().clear();
}

// Any key the user presses, a modifier alone too, cuts off what the
// program is saying, an outcome included, as it cuts off the screen
// reader's own speech, so the screen reader's words for the key are not
// held back: a key of the program's window, and a key that never reaches
// it (another program's window has the focus; a key the screen reader
// keeps for itself never reaches the window either). An outcome told once
// the program has had that key is left whole.
TEST(MessageBoxes, AnyKeyCutsOffAnOutcomeAndOneToldAfterItIsLeftWhole) {
  window::Mywin& w = gui_test::main_window();
  g.msp.set(true);
  auto* screen = new RowsScreen;
  w.navigator().push(screen);
  gui_test::OtherProgramWindow other;
  // Whether a silence after the last outcome said reaches it.
  auto last_outcome_cut = [] {
    auto all = gui_test::spoken_with_cuts();
    auto said = std::find_if(all.rbegin(), all.rend(), [](auto& s) { return !s.cut; });
    if (said == all.rend()) return false;
    return std::any_of(all.rbegin(), said, [&](auto& s) { return s.cut && s.priority >= said->priority; });
  };
  const struct {
    const char* name;
    int key;
  } keys[] = {{"Up", WXK_UP}, {"Down", WXK_DOWN}, {"Tab", WXK_TAB}, {"a letter", 'a'},
              {"Shift", WXK_SHIFT}, {"Ctrl", WXK_CONTROL}};
  for (bool elsewhere : {false, true}) {
    for (const auto& k : keys) {
      SCOPED_TRACE(std::string(k.name) + (elsewhere ? " in another program's window" : " in the program's list"));
      gui_test::focus(screen->list);
      if (elsewhere) {
        ASSERT_TRUE(other.focus());
      }
      gui_test::clear_spoken();
      show_dialog("I could not find that person. Extra information: Not found.", "Oops!", wxOK | wxICON_INFORMATION);
      ASSERT_FALSE(last_outcome_cut());
      const KeyWatch::Seen before = KeyWatch::seen();
      gui_test::press(k.key);
      ASSERT_TRUE(gui_test::pump_until(last_outcome_cut)) << "the key left the outcome holding the screen reader back";
      if (elsewhere) {
        EXPECT_EQ(KeyWatch::seen().windows, before.windows) << "the key reached the program's window";
      } else {
        // The window has had the key, its X event and its char hook; the
        // display's raw event of it may come after the next outcome, and
        // must leave it alone.
        ASSERT_TRUE(gui_test::pump_until([&] {
          KeyWatch::Seen now = KeyWatch::seen();
          return now.windows > before.windows && now.char_hooks > before.char_hooks;
        }));
      }
      show_dialog("Approved successfully.", "Great!", wxOK | wxICON_INFORMATION);
      EXPECT_FALSE(last_outcome_cut()) << "an outcome told after the last key was cut off";
      EXPECT_EQ(gui_test::spoken(), (std::vector<std::string>{"Oops!: I could not find that person. Extra information: Not found.",
                                                              "Great!: Approved successfully."}));
    }
  }
  w.navigator().clear();
}

}  // namespace
