// The journal holds exactly what a box holds, whatever changed it: keys,
// a paste, a cut, a selection deleted, Backspace over a character of four
// bytes, a line joined by Delete, the program setting, writing, replacing
// and removing text (also while the box is frozen), the direction marks
// the text door leaves out, an undo. A box of several lines is read from
// the copy its edits keep (box_text.h), a one-line box from its own text.

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/common/bidi.h"
#include "platform/common/utf8.h"
#include "program/toolkit/box_text.h"
#include "program/core/discard_guard.h"
#include "program/keeping/journal.h"
#include "program/frame/screen.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui.h"

namespace {

using Texts = std::vector<std::string>;

void put_on_clipboard(const std::string& text) {
  wxClipboardLocker lock;
  ASSERT_TRUE(!!lock);
  ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text))));
}

// Presses and waits until the program has had them.
void keys(const std::function<void()>& press) { ASSERT_TRUE(gui_test::keys_reached(press)); }

// The place (in characters) of `what` in the box, or `otherwise`.
long place_of(wxTextCtrl* box, const char* what, long otherwise) {
  const size_t at = box->GetValue().find(wxString::FromUTF8(what));
  return at == wxString::npos ? otherwise : static_cast<long>(at);
}

Texts in_journal() {
  Texts out;
  for (const journal::Text& t : journal::open_texts()) out.push_back(t.typed);
  return out;
}

class JournalCopy : public testing::Test {
 protected:
  void SetUp() override {
    journal::reset_for_tests();
    journal::set_enabled(true);
  }
  void TearDown() override { journal::reset_for_tests(); }
};

TEST_F(JournalCopy, AfterEveryEditTheJournalHoldsExactlyWhatTheBoxHolds) {
  const std::string start = "Premi\u00e8re ligne \u2014 caf\u00e9\nSecond \u65e5\u672c line\nThird \U0001F642 line";
  struct Row {
    const char* what;
    std::function<void(wxTextCtrl*)> edit;
  };
  const Row rows[] = {
      {"keys typed in the middle of letters of several bytes",
       [](wxTextCtrl* box) {
         box->SetInsertionPoint(place_of(box, "caf", 3) + 2);
         keys([] { gui_test::type_text("hello "); });
       }},
      {"a paste of letters of several bytes and a line break",
       [](wxTextCtrl* box) {
         ASSERT_NO_FATAL_FAILURE(put_on_clipboard("pasted \u00e9\u65e5\U0001F642\nnext \u00ef"));
         box->SetInsertionPoint(place_of(box, "Second", 4));
         keys([] { gui_test::press('v', wxMOD_CONTROL); });
       }},
      {"a selection across a line break deleted with Delete",
       [](wxTextCtrl* box) {
         const long at = place_of(box, "\u2014", 2);
         box->SetSelection(at, at + 12);
         keys([] { gui_test::press(WXK_DELETE); });
       }},
      {"Backspace after a character of four bytes",
       [](wxTextCtrl* box) {
         box->SetInsertionPoint(place_of(box, "\U0001F642", 0) + 1);
         keys([] { gui_test::press(WXK_BACK); });
       }},
      {"Delete at the end of a line joins the next to it",
       [](wxTextCtrl* box) {
         box->SetInsertionPoint(place_of(box, "\n", 6));
         keys([] { gui_test::press(WXK_DELETE); });
       }},
      {"a selection cut",
       [](wxTextCtrl* box) {
         box->SetSelection(1, 5);
         keys([] { gui_test::press('x', wxMOD_CONTROL); });
       }},
      {"direction marks nested past the bound, pasted: the door leaves some out",
       [](wxTextCtrl* box) {
         ASSERT_NO_FATAL_FAILURE(
             put_on_clipboard(utf8::to_utf8(std::u32string(bidi::kDeepest + 5, U'\u2066')) + "deep"));
         box->SetInsertionPoint(box->GetLastPosition());
         keys([] { gui_test::press('v', wxMOD_CONTROL); });
       }},
      {"changed by the program",
       [](wxTextCtrl* box) { box->ChangeValue(wxString::FromUTF8("Set \u00e9 by the program\nline \U0001F642 two")); }},
      {"set by the program",
       [](wxTextCtrl* box) { box->SetValue(wxString::FromUTF8("\u0420\u0443\u0441\u0441\u043a\u0438\u0439 text\n\n")); }},
      {"written, replaced, removed and appended by the program",
       [](wxTextCtrl* box) {
         box->SetInsertionPoint(3);
         box->WriteText(wxString::FromUTF8("\u65e5\U0001F642"));
         box->Replace(1, 4, wxString::FromUTF8("\u00ef\u00ef\u00ef"));
         box->Remove(0, 1);
         box->AppendText(wxString::FromUTF8("\u2014end"));
       }},
      {"written while the box is frozen",
       [](wxTextCtrl* box) {
         box->Freeze();
         box->SetInsertionPoint(2);
         box->WriteText(wxString::FromUTF8("fro\u00dfen "));
         box->Thaw();
       }},
      {"undone (GTK 3 keeps no undo: nothing changes)", [](wxTextCtrl* box) { box->Undo(); }},
      {"everything deleted",
       [](wxTextCtrl* box) {
         box->SelectAll();
         keys([] { gui_test::press(WXK_DELETE); });
       }},
      {"typed again into the empty box", [](wxTextCtrl*) { keys([] { gui_test::type_text("again"); }); }},
  };
  for (bool several_lines : {true, false}) {
    SCOPED_TRACE(several_lines ? "a box of several lines" : "a one-line box");
    journal::reset_for_tests();
    auto* dialog = new wxDialog(&gui_test::main_window(), wxID_ANY, "Write.");
    auto* box = new wxTextCtrl(dialog, wxID_ANY, wxString::FromUTF8(start), wxDefaultPosition, wxSize(400, 300),
                               several_lines ? wxTE_MULTILINE : 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(box, 1, wxEXPAND);
    dialog->SetSizerAndFit(column);
    auto guard = DiscardGuard::install(*dialog, [dialog] { dialog->Hide(); });
    guard->watch({box});
    // The box of several lines is read from its copy, not through wx.
    EXPECT_EQ(BoxText(box).follows(), several_lines);
    dialog->Show();
    gui_test::focus(box);
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == box; }));
    const std::string before = u8(box->GetValue());

    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      ASSERT_NO_FATAL_FAILURE(row.edit(box));
      ASSERT_TRUE(gui_test::pump_posted());
      // The journal asks the boxes now, as a send does.
      DiscardGuard::record_all();
      const std::string now = u8(box->GetValue());
      const bool blank = now.find_first_not_of(" \t\n") == std::string::npos;
      EXPECT_EQ(in_journal(), blank ? Texts{} : Texts{now});
    }
    // Keys change the text: the edits were made.
    EXPECT_NE(u8(box->GetValue()), before);
    // Once typing pauses the journal hears of it by itself.
    keys([] { gui_test::type_text(" more"); });
    const std::string last = u8(box->GetValue());
    EXPECT_TRUE(gui_test::pump_until([&] { return in_journal() == Texts{last}; }))
        << testing::PrintToString(in_journal());
    guard.reset();
    dialog->Destroy();
    ASSERT_TRUE(gui_test::pump_posted());
  }
}

// The copy lives on after its box: what the box held last, which the
// guard hands on when its dialog goes.
TEST_F(JournalCopy, TheCopyOfABoxOfSeveralLinesHoldsItsLastTextOnceTheBoxHasGone) {
  auto* dialog = new wxDialog(&gui_test::main_window(), wxID_ANY, "Write.");
  auto* box = new wxTextCtrl(dialog, wxID_ANY, "", wxDefaultPosition, wxSize(300, 200), wxTE_MULTILINE);
  BoxText copy(box);
  ASSERT_TRUE(copy.follows());
  const std::uint64_t before = copy.version();
  box->ChangeValue(wxString::FromUTF8("last \u00e9 words\nof the box"));
  EXPECT_GT(copy.version(), before);
  dialog->Destroy();
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(copy.text(), "last \u00e9 words\nof the box");
}

}  // namespace
