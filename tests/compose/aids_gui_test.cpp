// The compose-text aids as the user meets them in the text prompt and the
// composers: F7, the misspelling cue while typing, the context menu, and
// the spelling-correction dialog.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "program/compose/aids.h"
#include "program/compose/correction_dialog.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/frame/screen.h"
#include "tests/compose/compose_fixture.h"

using namespace compose;

namespace compose_test {
namespace {

// Enter on the suggestion `word` of the correction dialog `c`.
void take_suggestion(correction_dlg* c, const std::string& word) {
  // Matches the row's whole text, then focuses the row and the list before Enter, so that the key
  // acts on this suggestion and not on the one focused at the start.
  for (long i = 0; i < c->bmenu->GetItemCount(); ++i) {
    if (c->bmenu->GetItemText(i) == word) {
      c->bmenu->Focus(i);
      gui_test::focus(c->bmenu);
      gui_test::press(WXK_RETURN);
      return;
    }
  }
  // Closing the dialog here ends its modal loop; otherwise a missing suggestion would leave the
  // test waiting instead of failing.
  ADD_FAILURE() << "no suggestion " << word;
  c->EndModal(1);
}

// Takes the suggestion `word` in the next correction dialog.
void take_suggestion(const std::string& word) {
  // The word is captured by copy because the dialog opens after this function has returned.
  gui_test::when_dialog<correction_dlg>("Spelling correction.", [word](correction_dlg* c) { take_suggestion(c, word); });
}

// Looks at direct children only and gives null when no label matches. Callers focus the result
// unchecked, so the label has to be exact, full stop included.
wxButton* button_labelled(wxWindow* parent, const std::string& label) {
  for (wxWindow* w : parent->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(w); b && b->GetLabel().utf8_string() == label) return b;
  return nullptr;
}

TEST_F(ComposeGui, F7CorrectsEveryPlaceOfAWordOnceKeepsTheCaretAndSaysTheCount) {
  std::vector<std::string> offered;
  long caret_after = -1;
  // Handlers are registered first and run inside the modal dialog that the ask() call further down
  // opens. What they capture by reference lives until ask() returns.
  gui_test::when_dialog<mkm>("Reply.", [&](mkm* d) {
    // Position 4 is the start of "cat", after "teh ". Since "the" is as long as "teh", the caret
    // should still read 4 after the correction.
    d->input->SetInsertionPoint(4);
    gui_test::when_dialog<correction_dlg>("Spelling correction.", [&](correction_dlg* c) {
      offered.push_back(c->word);
      take_suggestion(c, "the");
    });
    gui_test::press(WXK_F7, wxMOD_SHIFT);  // with a modifier too
    caret_after = d->input->GetInsertionPoint();
    d->EndModal(wxID_OK);
  });
  // "teh" stands at two places but is offered once, and one choice replaces both. The total
  // therefore says 1: it counts corrected words, not places.
  EXPECT_EQ(ask("Reply.", "", "teh cat sat on teh mat, hello", true), "the cat sat on the mat, hello");
  EXPECT_EQ(offered, std::vector<std::string>{"teh"});
  EXPECT_EQ(caret_after, 4);
  EXPECT_EQ(shown, (std::vector<Shown>{{"Spell check complete. A total of 1 corrections were mmade.", "Great!"}}));
}

TEST_F(ComposeGui, F7WordsLeftAloneAreNotCountedAndTheSpokenFormIsUsed) {
  // With this set, the closing message is spoken as title, colon and text, and no message box is
  // shown.
  g.msp.set(true);
  std::vector<std::string> offered;
  gui_test::when_dialog<mkm>("Text?", [&](mkm* d) {
    // "zorp": Do nothing; "blick": Escape; "qux": the close box. Each next
    // step is set up before the key that opens its dialog.
    gui_test::when_dialog<correction_dlg>("Spelling correction.", [&](correction_dlg* c) {
      offered.push_back(c->word);
      gui_test::when_dialog<correction_dlg>("Spelling correction.", [&](correction_dlg* c2) {
        offered.push_back(c2->word);
        gui_test::when_dialog<correction_dlg>("Spelling correction.", [&](correction_dlg* c3) {
          offered.push_back(c3->word);
          c3->Close();
        });
        gui_test::press(WXK_ESCAPE);
      });
      gui_test::focus(button_labelled(c, "Do nothing."));
      gui_test::press(WXK_SPACE);
    });
    gui_test::press(WXK_F7);
    d->EndModal(wxID_OK);
  });
  // Four words give three dialogs: "zorp" was left alone once and is not offered again at its
  // second place. All three ways of leaving the dialog keep the text unchanged and add nothing to
  // the total.
  EXPECT_EQ(ask("Text?", "", "zorp blick zorp qux"), "zorp blick zorp qux");
  EXPECT_EQ(offered, (std::vector<std::string>{"zorp", "blick", "qux"}));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(gui_test::wait_spoken("Great!: Spell check complete. A total of 0 corrections were mmade."));
}

TEST_F(ComposeGui, TheCueSoundsAfterAnUnknownWordJustTyped) {
  struct Case {
    const char* what;
    bool spc;
    std::string pack;
    bool multi;
    std::string text;
    long caret;  // -1: the end
    int key;
    std::size_t cues;
  };
  // The word judged is the one that ends at the caret. In "chese and more" position 5 is right
  // after "chese", so the cue sounds; in "cheese and mroe" position 6 is right after "cheese", so
  // the misspelt last word does not matter.
  const Case cases[] = {
      {"unknown word, Space", true, "default", false, "I like chese", -1, WXK_SPACE, 1},
      {"known word", true, "default", false, "I like cheese", -1, WXK_SPACE, 0},
      {"typed in the middle: the word at the caret", true, "default", false, "chese and more", 5, WXK_SPACE, 1},
      {"known word at the caret, unknown last word", true, "default", false, "cheese and mroe", 6, WXK_SPACE, 0},
      {"after a space: nothing", true, "default", false, "chese ", -1, WXK_SPACE, 0},
      {"Enter in a multi-line text", true, "default", true, "first line\nsecnd", -1, WXK_RETURN, 1},
      {"punctuation alone", true, "default", false, "...", -1, WXK_SPACE, 0},
      {"spell check as you type off", false, "default", false, "I like chese", -1, WXK_SPACE, 0},
      {"no sounds", true, "No sounds.", false, "I like chese", -1, WXK_SPACE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.spc.set(c.spc);
    g.pack.set(c.pack);
    // The list of played sounds grows over the cases, so each case counts from here.
    std::size_t before = played().size();
    std::string typed_into;
    gui_test::when_dialog<mkm>("Text?", [&](mkm* d) {
      d->input->SetInsertionPoint(c.caret < 0 ? d->input->GetLastPosition() : c.caret);
      // Compares UTF-8 bytes, which equal characters here because the texts in the table are plain
      // ASCII.
      std::size_t expected = c.text.size() + 1;  // the key's character
      gui_test::press(c.key);
      gui_test::pump_until([&] { return d->input->GetValue().utf8_string().size() >= expected; });
      // The cue is played as the key is handled.
      gui_test::pump_until([&] { return played().size() - before >= c.cues; });
      // The text has to be read while the dialog is still open.
      typed_into = u8(d->input->GetValue());
      d->EndModal(wxID_CANCEL);
    });
    ask("Text?", "", c.text, c.multi);
    std::size_t cues = played().size() - before;
    EXPECT_EQ(cues, c.cues);
    // Guards back(), which must not be called on an empty list.
    if (cues) {
      EXPECT_NE(played().back().find("packs/default/badword.ogg"), std::string::npos);
    }
    // The key still types.
    char typed = c.key == WXK_SPACE ? ' ' : '\n';
    EXPECT_EQ(std::count(typed_into.begin(), typed_into.end(), typed), std::count(c.text.begin(), c.text.end(), typed) + 1);
  }
}

// Opens the context menu of the prompt's entry with the caret at `caret`
// and presses `keys` in it; returns the prompt's text afterwards.
std::string menu_in_prompt(const std::string& text, long caret, std::vector<int> keys,
                           std::function<void()> inside = {}, std::vector<std::string>* items = nullptr) {
  std::string out;
  gui_test::when_dialog<mkm>("Text?", [&](mkm* d) {
    d->input->SetInsertionPoint(caret);
    // The handler has to be in place before the menu key is pressed, because the menu runs its own
    // loop until it is closed.
    gui_test::when_menu("Link.", [&](const std::vector<std::string>& shown) {
      if (items) *items = shown;
      // Runs before the keys, since the last of them may open a dialog whose handler must already
      // be waiting.
      if (inside) inside();
      for (int k : keys) gui_test::press(k);
    });
    gui_test::press(WXK_MENU);
    // An item chosen writes into the text (a link after two questions):
    // that is in before the prompt is closed.
    if (keys.empty() || keys.back() != WXK_ESCAPE) {
      // Both conditions are needed: the text has changed, and the prompt is active again after any
      // dialog the item opened. So the item chosen must be one that alters the text.
      gui_test::pump_until([&] { return u8(d->input->GetValue()) != text && d->IsActive(); });
    } else {
      // Escape leaves the text as it was, so waiting for a change would be in vain; the prompt
      // becoming active is the sign that the menu is gone.
      gui_test::pump_until([&] { return d->IsActive(); });
    }
    out = u8(d->input->GetValue());
    d->EndModal(wxID_CANCEL);
  });
  ask("Text?", "", text, true);
  return out;
}

TEST_F(ComposeGui, TheContextMenuOffersSuggestionsOnlyForAnUnknownWord) {
  std::vector<std::string> known_items, unknown_items;
  // Position 11 lies inside "hello", which starts at 10, and position 2 lies inside "helo". The
  // text is the same both times, so the caret alone decides which menu appears.
  menu_in_prompt("helo wrld hello", 11, {WXK_ESCAPE}, {}, &known_items);
  menu_in_prompt("helo wrld hello", 2, {WXK_ESCAPE}, {}, &unknown_items);
  std::vector<std::string> markdown{"Heading Level 1.", "Heading Level 2.", "Heading Level 3.", "Heading Level 4.",
                                    "Heading Level 5.", "Heading Level 6.", "Link.", "Block Quote."};
  EXPECT_EQ(known_items, markdown);
  // Suggestions go first, which moves the other items down by one; keys that count from the top
  // depend on this.
  markdown.insert(markdown.begin(), "Suggestions...");
  EXPECT_EQ(unknown_items, markdown);
}

TEST_F(ComposeGui, MenuItemsWriteAtTheCaret) {
  // The first item of a known word's menu, the last, and "Link.".
  EXPECT_EQ(menu_in_prompt("one two", 4, {WXK_DOWN, WXK_RETURN}), "one # two");
  // Up from a freshly opened menu wraps to the last item, "Block Quote.", which writes its mark at
  // the end of the text, position 7.
  EXPECT_EQ(menu_in_prompt("one two", 7, {WXK_UP, WXK_RETURN}), "one two> ");
  std::vector<std::string> questions;
  // The destination is asked for first, though it comes second in the written link. The handler
  // for the second question is registered before Enter closes the first prompt.
  auto answer_link = [&] {
    gui_test::when_dialog<mkm>("Please enter the destination of the link.", [&](mkm* destination) {
      questions.push_back(u8(destination->GetTitle()));
      gui_test::when_dialog<mkm>("Now enter the text of the link.", [&](mkm* text) {
        questions.push_back(u8(text->GetTitle()));
        gui_test::type_text("site");
        gui_test::press(WXK_RETURN);
      });
      gui_test::type_text("https://example.com");
      gui_test::press(WXK_RETURN);
    });
  };
  // Two steps up reach "Link.", the last item but one. The link is put in at position 3 with no
  // spaces added, so it touches "one".
  EXPECT_EQ(menu_in_prompt("one two", 3, {WXK_UP, WXK_UP, WXK_RETURN}, answer_link),
            "one[site](https://example.com) two");
  EXPECT_EQ(questions, (std::vector<std::string>{"Please enter the destination of the link.",
                                                 "Now enter the text of the link."}));
}

TEST_F(ComposeGui, SuggestionsCorrectTheWordAtTheCaret) {
  // "teh" is unknown, so the first item down is the suggestions entry. The caret is in the first
  // "teh", yet the last one is corrected too.
  std::string text = menu_in_prompt("teh cat teh", 1, {WXK_DOWN, WXK_RETURN}, [] {
    take_suggestion("the");
  });
  EXPECT_EQ(text, "the cat the");
}

TEST_F(ComposeGui, TheCorrectionDialogNamesEverythingAndListsSortedSuggestions) {
  std::string focused_name;
  std::vector<std::string> rows;
  std::vector<std::string> problems;
  std::string title;
  gui_test::when_dialog<correction_dlg>("", [&](correction_dlg* c) {
    title = u8(c->GetTitle());
    // Focus, rows and names are collected while the dialog is up, because its controls are gone
    // once correction() returns.
    focused_name = accessible_name(wxWindow::FindFocus());
    for (long i = 0; i < c->bmenu->GetItemCount(); ++i) rows.push_back(c->bmenu->GetItemText(i));
    // The first row has the focus on opening, so Enter alone takes it; the result is compared with
    // rows[0] below.
    EXPECT_EQ(c->bmenu->GetFocusedItem(), 0);
    EXPECT_EQ(accessible_name(c->recip), "Word to be corrected.");
    EXPECT_EQ(u8(c->recip->GetValue()), "hous");
    EXPECT_FALSE(c->recip->IsEditable());
    // The tree shows what assistive technology is given, which the control objects alone would not
    // prove.
    gui_test::Node tree = gui_test::atspi_tree();
    problems = gui_test::accessibility_problems(tree);
    EXPECT_NE(tree.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Add word to dictionary."; }),
              nullptr);
    EXPECT_NE(tree.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Do nothing."; }),
              nullptr);
    gui_test::press(WXK_RETURN);
  });
  std::optional<std::string> taken = correction("hous");
  EXPECT_EQ(focused_name, "Suggestions.");
  EXPECT_EQ(title, "Spelling correction.");
  ASSERT_FALSE(rows.empty());
  // The order ignores case, so the check lowers both sides just as a reader of the list would
  // expect.
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
    return wxString::FromUTF8(a).Lower() < wxString::FromUTF8(b).Lower();
  }));
  EXPECT_EQ(taken, rows[0]);
  EXPECT_EQ(problems, std::vector<std::string>{});
  // A blank word opens nothing.
  EXPECT_EQ(correction("   "), std::nullopt);
}

TEST_F(ComposeGui, AWordAddedToTheDictionaryIsKnownAtOnceAndInTheRebuiltChecker) {
  // Kept to recognise the moment when another checker has taken this one's place.
  auto before = g.spellchecker.get();
  gui_test::when_dialog<correction_dlg>("Spelling correction.", [&](correction_dlg* c) {
    gui_test::focus(button_labelled(c, "Add word to dictionary."));
    gui_test::press(WXK_SPACE);
  });
  // Adding a word closes the dialog without a replacement, so the caller gets no value and leaves
  // its text alone.
  EXPECT_EQ(correction("Quorva"), std::nullopt);
  EXPECT_EQ(g.added.get(), std::vector<std::string>{"Quorva"});
  // Checked before any events are pumped, so the word cannot depend on the rebuilt checker having
  // arrived.
  EXPECT_TRUE(g.spellchecker.get()->known("Quorva")) << "known at once";
  // The fresh checker for the dictionary language replaces it off the UI thread.
  ASSERT_TRUE(gui_test::pump_until([&] { return g.spellchecker.get() != before; }));
  EXPECT_TRUE(g.spellchecker.get()->known("Quorva"));
  EXPECT_TRUE(g.spellchecker.get()->known("house")) << "the real dictionary of " << g.dict.get();
}

}  // namespace
}  // namespace compose_test

namespace compose_test {
namespace {

// The prompt the aids live in is read as a dialog named by its question
// when it has no caption of its own.
TEST_F(ComposeGui, ThePromptIsADialogNamedByItsQuestion) {
  bool found = false;
  gui_test::when_dialog<mkm>("Please enter the code.", [&](mkm* d) {
    // Has to be read while the prompt is open; the result is kept in a flag and checked after
    // ask() returns.
    gui_test::Node tree = gui_test::atspi_tree();
    found = tree.find([](const gui_test::Node& n) {
      return n.role == "dialog" && n.name == "Please enter the code.";
    }) != nullptr;
    d->EndModal(wxID_CANCEL);
  });
  ask("Please enter the code.");
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace compose_test

namespace compose_test {
namespace {

// Places found in the text are the control's own positions, also after
// letters beyond ASCII and line breaks.
TEST_F(ComposeGui, CorrectionsReplaceWholeWordsInTheControl) {
  for (long style : {0L, static_cast<long>(wxTE_MULTILINE)}) {
    // The entry belongs to this dialog and is destroyed with it at the end of each round, so the
    // raw pointer needs no delete.
    wxDialog holder(&gui_test::main_window(), wxID_ANY, "holder");
    auto* entry = new wxTextCtrl(&holder, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, style);
    // The first "im" is at control position 5 but at UTF-8 byte 6, since "é" takes two bytes; byte
    // offsets would replace the wrong characters. "him" and "time" contain the same letters and
    // must stay.
    std::string text = style ? "café im him\nnaïve im time" : "café im him naïve im time";
    entry->SetValue(wxs(text));
    // The count is of places replaced, here two. Each replacement makes the text one character
    // longer, so the second place has moved by one when it is written.
    EXPECT_EQ(compose::replace_in_entry(entry, "im", "I'm"), 2u);
    EXPECT_EQ(u8(entry->GetValue()), style ? "café I'm him\nnaïve I'm time" : "café I'm him naïve I'm time");
    EXPECT_EQ(compose::replace_in_entry(entry, "absent", "x"), 0u);
  }
}

}  // namespace
}  // namespace compose_test
