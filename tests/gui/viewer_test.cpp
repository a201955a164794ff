/*
 * Checks the datapro2 dialog, a read-only text view with one Close button, by opening it modally
 * and sending it key presses. Most tests go through with_viewer, which runs the test body while
 * ShowModal is still waiting and then ends the dialog. Tests that depend on g.mode set it before
 * opening: the reading keys and Enter on a Markdown link are tried with it off, and with it on
 * such a link is expected to open nothing. Speech and opened addresses are recorded during the run
 * and compared after the dialog has closed.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "appglobals/appglobals.h"
#include "program/toolkit/a11y.h"
#include "program/frame/dialogs.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui.h"

using appglobals::g;
using namespace std::chrono_literals;

namespace {

// The reading-key table below takes its phrases and its order from this text, so a change here
// needs a change there.
const std::string kText =
    "# Title\n"
    "Intro text.\n"
    "## Rules\n"
    "> first\n"
    "> second\n"
    "* one\n"
    "* two\n"
    "see [the wiki](https://example.com/wiki)";

struct Press {
  int key;
  int modifiers;
  const char* heard;  // nullptr: nothing is spoken
};

// Opens the viewer with `text`, runs `inside` while it is up, closes it.
void with_viewer(const std::string& text, const std::function<void(datapro2&)>& inside) {
  gui_test::main_window();
  datapro2 viewer(nullptr, "Widget information.", text);
  // Set up before ShowModal, because that call does not return until the dialog is ended.
  gui_test::when_dialog<datapro2>("", [&](datapro2* shown) {
    ASSERT_EQ(shown, &viewer);
    inside(viewer);
    // A fatal assertion within `inside` returns from that callback alone, so this line still runs
    // and ShowModal can return.
    viewer.EndModal(wxID_CANCEL);
  });
  viewer.ShowModal();
}

// Gives "" both when the clipboard cannot be opened and when it holds no text, so callers poll it
// until the wanted text appears.
std::string clipboard_text() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "";
  return data.GetText().utf8_string();
}

TEST(Viewer, ShowsTheTextAsWrittenWithTheCaretAtTheStart) {
  g.mode.set(true);
  with_viewer(kText, [](datapro2& v) {
    EXPECT_EQ(v.GetTitle(), "");
    EXPECT_EQ(v.t1->GetValue().utf8_string(), kText);  // no reading form
    EXPECT_EQ(v.t1->GetInsertionPoint(), 0);
    EXPECT_FALSE(v.t1->IsEditable());
    EXPECT_EQ(wxWindow::FindFocus(), v.t1);
    EXPECT_EQ(accessible_name(v.t1), "Widget information.");
    int buttons = 0;
    for (wxWindow* c : v.GetChildren()) {
      if (auto* b = dynamic_cast<wxButton*>(c)) {
        ++buttons;
        EXPECT_EQ(b->GetLabel(), "Close.");
      }
    }
    EXPECT_EQ(buttons, 1);
  });
  // The viewer's text is where links are looked up from now on.
  EXPECT_EQ(g.original_text.get(), std::optional<std::string>(kText));
}

TEST(Viewer, CloseEndsTheModalRun) {
  gui_test::main_window();
  // with_viewer would end the dialog itself with the same wxID_CANCEL, so this run is set up by
  // hand and the result has to come from the button.
  datapro2 viewer(nullptr, "Widget information.", "");
  gui_test::when_dialog<datapro2>("", [&](datapro2* shown) {
    ASSERT_EQ(shown, &viewer);
    for (wxWindow* c : viewer.GetChildren()) {
      if (auto* b = dynamic_cast<wxButton*>(c)) gui_test::focus(b);
    }
    gui_test::press(WXK_SPACE);
  });
  EXPECT_EQ(viewer.ShowModal(), wxID_CANCEL);
  EXPECT_EQ(g.original_text.get(), std::optional<std::string>(""));
}

TEST(Viewer, ReadingKeysJumpAndSpeak) {
  g.mode.set(false);
  // Each press starts where the last one left the caret, so the order matters. A miss leaves the
  // caret in place: after "No previous heading at level 2" it is still on the title, which is why
  // the next l finds "* one" again, and Shift+q from there goes back to the quote. Two adjacent
  // quote lines are read as one block.
  const std::vector<Press> presses = {
      {'2', 0, "## Rules"},
      {'q', 0, "> first\n> second"},
      {'l', 0, "* one"},
      {'l', 0, "* two"},
      {'k', 0, "[the wiki](https://example.com/wiki)"},
      {'k', 0, "No next link"},
      {'h', wxMOD_SHIFT, "# Title"},
      {'h', 0, "No next heading"},
      {'7', 0, "No next heading at level 7"},
      {'2', wxMOD_SHIFT, "No previous heading at level 2"},
      {'8', 0, nullptr},
      {'x', 0, nullptr},
      {'k', wxMOD_CONTROL, nullptr},
      {'l', 0, "* one"},
      {'q', wxMOD_SHIFT, "> first\n> second"},
  };
  std::vector<std::string> expected;
  for (const Press& p : presses) {
    if (p.heard) expected.push_back(p.heard);
  }
  long caret_on_first_bullet = -1;
  with_viewer(kText, [&](datapro2& v) {
    // Drops what was said while the dialog opened, since the whole list of spoken phrases is
    // compared at the end.
    gui_test::clear_spoken();
    for (const Press& p : presses) {
      gui_test::press(p.key, p.modifiers);
      if (p.heard) gui_test::wait_spoken(p.heard);
      // Only the first plain l is recorded; once the position is set it is no longer negative, so
      // later presses leave it alone.
      if (p.key == 'l' && p.modifiers == 0 && caret_on_first_bullet < 0) caret_on_first_bullet = v.t1->GetInsertionPoint();
    }
    // Every key had, and what each handed on done, before what was said is read.
    EXPECT_TRUE(gui_test::keys_reached([] {}));
    EXPECT_TRUE(gui_test::pump_posted());
  });
  // The text is plain ASCII, so a byte offset equals a caret position: 8 + 12 + 9 + 8 + 9 = 46 for
  // the five lines before the bullet.
  EXPECT_EQ(caret_on_first_bullet, static_cast<long>(kText.find("* one")));
  EXPECT_EQ(gui_test::spoken(), expected);
}

TEST(Viewer, EnterAndTheMenuOpenCopyAndBrowseTheLinkUnderTheCaret) {
  g.mode.set(false);
  gui_test::record_opened();
  const std::string text = "intro\nsee [the wiki](https://example.com/wiki)\nnot a link";
  const long on_link = static_cast<long>(text.find("[the"));
  std::vector<std::string> menu_items;
  with_viewer(text, [&](datapro2& v) {
    // Outside a link Enter goes on to the view and nothing opens.
    v.t1->SetInsertionPoint(2);
    gui_test::press(WXK_RETURN);
    // "[the" starts at 10 (6 for the first line, 4 for "see "), so the caret stands at 13, inside
    // the link's label.
    v.t1->SetInsertionPoint(on_link + 3);
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::pump_until([] { return !gui_test::opened().empty(); }));

    // The context-menu key: read the menu, then choose "Copy.".
    gui_test::when_menu("Copy.", [&](const std::vector<std::string>& items) {
      menu_items = items;
      // The menu opens with nothing chosen: the first Down lands on "Open.", the second on
      // "Copy.".
      gui_test::press(WXK_DOWN);
      gui_test::press(WXK_DOWN);
      gui_test::press(WXK_RETURN);
    });
    gui_test::press(WXK_MENU);
    EXPECT_TRUE(gui_test::pump_until([] { return clipboard_text() == "https://example.com/wiki"; }));

    // "Open in browser." hands the address to the browser.
    gui_test::when_menu("Open in browser.", [](const std::vector<std::string>&) {
      // Up from a menu with nothing chosen wraps round to the last item.
      gui_test::press(WXK_UP);
      gui_test::press(WXK_RETURN);
    });
    gui_test::press(WXK_MENU);
    EXPECT_TRUE(gui_test::pump_until([] { return gui_test::opened().size() >= 2; }));

    // Outside a link the menu key shows nothing at all.
    v.t1->SetInsertionPoint(1);
    int popups = 0;
    v.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
      ++popups;
      e.Skip();
    });
    EXPECT_TRUE(gui_test::keys_reached([] { gui_test::press(WXK_MENU); },
                                       [] {
                                         // A menu that does come up is closed with Escape, so that
                                         // it does not keep the keyboard.
                                         if (!gui_test::menu_shown()) return false;
                                         gui_test::press(WXK_ESCAPE);
                                         return true;
                                       }))
        << "a menu came";
    EXPECT_EQ(popups, 0);
  });
  EXPECT_EQ(menu_items, (std::vector<std::string>{"Open.", "Copy.", "Open in browser."}));
  // One address from Enter and one from the menu; a third would mean that Enter outside the link
  // had opened something.
  EXPECT_EQ(gui_test::opened(), (std::vector<std::string>{"https://example.com/wiki", "https://example.com/wiki"}));
}

TEST(Viewer, WithTheReadingFormOnAMarkdownLinkIsNoLink) {
  g.mode.set(true);
  gui_test::record_opened();
  const std::string text = "see [the wiki](https://example.com/wiki)";
  with_viewer(text, [&](datapro2& v) {
    v.t1->SetInsertionPoint(6);
    // Nothing is expected to happen, so there is no event to wait for. The key must be handled and
    // pending openings recorded before an empty list proves anything.
    EXPECT_TRUE(gui_test::keys_reached([] { gui_test::press(WXK_RETURN); }));
    EXPECT_TRUE(gui_test::openings_recorded());
  });
  EXPECT_EQ(gui_test::opened(), std::vector<std::string>{});
}

TEST(Viewer, ScreenReaderReadsTheViewByItsNameWithItsText) {
  with_viewer(kText, [](datapro2&) {
    gui_test::Node tree = gui_test::atspi_tree();
    const gui_test::Node* view = tree.find([](const gui_test::Node& n) {
      return n.role == "text" && n.name == "Widget information.";
    });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text, kText);
    EXPECT_TRUE(view->has_state("focused"));
    EXPECT_FALSE(view->has_state("editable"));
    EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  });
}

}  // namespace
