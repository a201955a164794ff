/*
 * Drives the modal text prompt as a user would and checks what ask() returns, how the dialog is
 * named and how the compose aids are called. Since ask() does not return until the dialog ends,
 * each test first registers a callback with when_dialog, which types, inspects and closes the
 * dialog while ask() is still waiting. What the callback learns is kept in locals of the test and
 * compared after ask() returns.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "program/toolkit/a11y.h"
#include "program/window/mywin.h"
#include "program/frame/prompt.h"
#include "tests/support/gui/gui.h"

namespace {

using namespace std::chrono_literals;


// One run of the prompt: the text it starts with, what is typed and how it is closed. The expected
// text is empty both for Escape and for OK on an empty entry, as the return value does not tell
// them apart.
struct Case {
  const char* what;
  bool new_lines;
  std::string default_value;
  std::vector<std::string> typed;  // each piece typed; "\n" presses Return
  bool accept;                     // OK (true) or Escape (false)
  std::string expected;
};

class AskTest : public testing::TestWithParam<Case> {};

TEST_P(AskTest, ReturnsTheTextAsTypedOrNothing) {
  gui_test::main_window();
  const Case& c = GetParam();
  bool was_open_after_return = false;
  gui_test::when_dialog<mkm>("", [&](mkm* d) {
    for (const std::string& piece : c.typed) {
      if (piece == "\n") {
        gui_test::press(WXK_RETURN);
        // Read right after Return, while the dialog should still be running: in the multi-line
        // form the key has to add a line and not accept.
        was_open_after_return = d->IsShown() && d->IsModal();
      } else {
        gui_test::type_text(piece);
      }
    }
    if (!c.accept) {
      // Text typed in several lines is thrown away only after a Yes.
      if (c.new_lines && !c.typed.empty())
        gui_test::when_window("Confirmation.", [] { gui_test::press('y', wxMOD_ALT); });
      gui_test::press(WXK_ESCAPE);
    } else if (c.new_lines) {
      // Return cannot accept here, so OK is focused and pressed with Space.
      gui_test::focus(d->FindWindow(wxID_OK));
      gui_test::press(WXK_SPACE);
    } else {
      gui_test::press(WXK_RETURN);
    }
  });
  EXPECT_EQ(ask("What?", "", c.default_value, c.new_lines), c.expected) << c.what;
  // The flag is set only by a typed "\n", so a new accepted multi-line case must include one or
  // this check fails.
  if (c.new_lines && c.accept) {
    EXPECT_TRUE(was_open_after_return) << "Return ended a multi-line prompt";
  }
}

// Typing goes on at the end of the default text, so "abc" and "d" give "abcd". The multi-line
// cancel types " more" and therefore passes through the confirmation, while the one-line cancel
// closes without it.
INSTANTIATE_TEST_SUITE_P(
    Prompt, AskTest,
    testing::Values(Case{"spaces kept", false, "", {"  hello there  "}, true, "  hello there  "},
                    Case{"default edited", false, "abc", {"d"}, true, "abcd"},
                    Case{"default kept", false, "keep me", {}, true, "keep me"},
                    Case{"empty OK", false, "", {}, true, ""},
                    Case{"cancel after editing", false, "abc", {"def"}, false, ""},
                    Case{"multi-line keeps breaks", true, "", {"one", "\n", "two  "}, true, "one\ntwo  "},
                    Case{"multi-line cancel", true, "draft", {" more"}, false, ""}));

TEST(Prompt, NamesEverythingByTheQuestion) {
  gui_test::main_window();
  std::string title, label, entry_name, dialog_name;
  gui_test::when_dialog<mkm>("", [&](mkm* d) {
    title = d->GetTitle().utf8_string();
    for (wxWindow* c : d->GetChildren()) {
      if (auto* l = dynamic_cast<wxStaticText*>(c)) label = l->GetLabel().utf8_string();
    }
    entry_name = accessible_name(d->input);
    dialog_name = d->GetName().utf8_string();
    // No original content was passed, so there is no box for it, and the entry is also the body
    // the aids work on.
    EXPECT_EQ(d->original_box, nullptr);
    EXPECT_EQ(wxWindow::FindFocus(), d->input);
    EXPECT_EQ(d->body, d->input);
    EXPECT_TRUE(d->input->IsSingleLine());
    d->EndModal(wxID_CANCEL);
  });
  ask("Please enter the code.");
  EXPECT_EQ(title, "Please enter the code.");
  EXPECT_EQ(label, "Please enter the code.");
  EXPECT_EQ(entry_name, "Please enter the code.");
  // Without a caption the prompt is named by its question, never nameless.
  EXPECT_EQ(dialog_name, "Please enter the code.");
}

TEST(Prompt, OriginalContentIsShownReadOnlyAndReachedByTab) {
  gui_test::main_window();
  // An empty original still gets its box; only an absent one, as in the test above, leaves it out.
  for (std::optional<std::string> original : {std::optional<std::string>("the message being answered"),
                                              std::optional<std::string>("")}) {
    std::string shown, name;
    bool editable = true;
    wxWindow* after_tab = nullptr;
    wxTextCtrl* box = nullptr;
    gui_test::when_dialog<mkm>("", [&](mkm* d) {
      box = d->original_box;
      ASSERT_NE(box, nullptr);
      // The box is read while the dialog is open. After ask() returns, its pointer is only
      // compared as an address and must not be dereferenced.
      shown = box->GetValue().utf8_string();
      name = accessible_name(box);
      editable = box->IsEditable();
      EXPECT_TRUE(d->input->IsMultiLine());
      // Shift+Tab from the entry goes back to the box: it comes before it.
      EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->input; })) << "the prompt starts in its entry";
      gui_test::press(WXK_TAB, wxMOD_SHIFT);
      gui_test::pump_until([&] { return wxWindow::FindFocus() == box; });
      after_tab = wxWindow::FindFocus();
      d->EndModal(wxID_CANCEL);
    });
    ask("Reply.", "Reply dialog.", "", true, original);
    EXPECT_EQ(shown, *original);
    EXPECT_EQ(name, "Original content.");
    EXPECT_FALSE(editable);
    EXPECT_EQ(after_tab, box);
  }
}

TEST(Prompt, ComposeAidsGetTheKeysAndTheMultiLineMenu) {
  gui_test::main_window();
  std::vector<int> keys;
  int menus = 0;
  std::string body_seen;
  // The first handler sees the keys and the second the menu request. A key reaches the entry only
  // if the handler skips the event, so "ab" is typed while F7 stops here.
  set_compose_aids({[&](ComposeHost& host, wxKeyEvent& e) {
                      keys.push_back(e.GetKeyCode());
                      if (e.GetKeyCode() == WXK_F7) {
                        body_seen = host.body->GetValue().utf8_string();
                        return;  // F7 is the aids' own key
                      }
                      e.Skip();
                    },
                    [&](ComposeHost& host, wxContextMenuEvent&) {
                      ++menus;
                      host.word = "taken";
                    }});
  for (bool multi : {false, true}) {
    gui_test::when_dialog<mkm>("", [&](mkm* d) {
      gui_test::type_text("ab");
      gui_test::press(WXK_F7);
      // The dialog has had the menu key, and done what it does with it: a
      // one-line box shows the toolkit's own menu, which is closed.
      bool toolkit_menu = false;
      // Either outcome will do: the key is seen to arrive, or a menu opens and is closed with
      // Escape so that the dialog can go on.
      const bool reached = gui_test::keys_reached([] { gui_test::press(WXK_MENU); },
                                                  [&] {
                                                    if (!gui_test::menu_shown()) return false;
                                                    toolkit_menu = true;
                                                    gui_test::press(WXK_ESCAPE);
                                                    return true;
                                                  });
      EXPECT_TRUE(reached || toolkit_menu) << "the menu key went nowhere";
      d->EndModal(wxID_OK);
    });
    EXPECT_EQ(ask("Text?", "", "", multi), "ab") << "keys the aids pass on reach the entry";
    EXPECT_EQ(body_seen, "ab");
  }
  // Both forms get the menu key once, so a count of 1 means the one-line form did not call the
  // handler.
  EXPECT_EQ(menus, 1) << "the markdown menu belongs to the multi-line form only";
  EXPECT_GE(std::count(keys.begin(), keys.end(), WXK_F7), 2);
  // The handlers capture this test's locals by reference, so they are taken out before those go
  // away.
  set_compose_aids({});
}

}  // namespace
