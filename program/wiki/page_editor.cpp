// The wiki page editor.

#include "program/wiki/page_editor.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

namespace {

// Loads a page's markdown into an edit box and sends the changed text back with a reason. load()
// must succeed before any control exists: its success callback builds the box and then has the
// opener show the screen, while a failed read gives the editor up. savewiki() then sends a copy of
// the text and passes what was sent to the opener, so that the screens behind can be brought up to
// date. A discard guard watches the box in between.
constexpr const char* kEditorHelp =
    "This is the page editor. Type the page's text in markdown, then tab to the save button and press enter on it "
    "to save the page with a reason, or to the cancel button to leave without saving.";
constexpr const char* kEditFailed = "An error cropped up while editing this page.";

}  // namespace

// The editor holds what latest() returns, not the page it was handed, so load() reads and
// savewiki() edits the same object.
WikiPageEditor::WikiPageEditor(WikiOpener& opener, reddit::WikiPagePtr page, int num)
    : WikiScreen(opener, kEditorHelp), page_(page ? page->latest() : nullptr), num_(num) {}

void WikiPageEditor::load() {
  reddit::WikiPagePtr page = page_;
  load_async(
      *this, [page] { return page->content_md(); },
      [](WikiPageEditor& e, std::string markdown) {
        e.build(markdown);
        e.opener().present(&e);
      },
      [](WikiPageEditor& e, std::exception_ptr) {
        // Saving whatever would stand in for the text would wipe the page.
        speak_outcome("I couldn't read this page from Reddit, so it can't be edited now.");
        e.opener().abandon(&e);
      });
}

void WikiPageEditor::build(const std::string& markdown) {
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Page Editor."), 0);
  nt1_ = new FocusText(this, wxID_ANY, wxs(markdown), wxDefaultPosition, wxSize(700, 700),
                       wxTE_MULTILINE);
  nt1_->SetInsertionPoint(0);
  set_accessible_name(nt1_, "Page Editor.");
  add_to_row(row, nt1_, 1);
  auto* save = new wxButton(this, wxID_ANY, "Save.");
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { savewiki(); });
  add_to_row(row, save, 1);
  auto* cancel = new wxButton(this, wxID_ANY, "Cancel.");
  // The page as Reddit has it is where the text starts.
  auto guard = DiscardGuard::install(*this, [this] { goawaywiki(); }, [this] { return refused_while_busy(); });
  // Watching starts once the box holds the loaded markdown, so that text, not an empty box, is
  // what later changes are measured against.
  guard->watch({nt1_});
  guard->cancels(cancel);
  add_to_row(row, cancel, 1);
  set_first_focus(nt1_);
  Layout();
}

void WikiPageEditor::savewiki() {
  if (refused_while_busy()) return;
  // A prompt that ends without a value counts as an empty reason, so both cases return below with
  // nothing sent and the text still in the box.
  std::string reason = ask_written("Please enter a reason for your edit. This may not be left blank.").value_or("");
  if (reason.empty()) return;
  // The box is read after the prompt has closed, on the UI thread. The work below uses this copy
  // and never the control.
  std::string text = u8(nt1_->GetValue());
  reddit::WikiPagePtr page = page_;
  send(
      *this,
      [page, text, reason] {
        page->edit(text, reason);
        // Handing the text back gives the success callback exactly what was sent, even if the
        // editor has gone by then.
        return text;
      },
      [](WikiPageEditor* e, std::string saved) {
        if (e) {
          e->opener().page_saved(e->page_, saved, e->num_);
          if (DiscardGuard* guard = DiscardGuard::of(e)) guard->delivered();
        }
        // The closing is chained after the message, so the user hears that the page was saved
        // before the screen changes.
        return Outcome::shown("Page saved!", "Awesome!").then(on_window(e, [](WikiPageEditor& ed) {
          ed.close_answered();
        }));
      },
      // The editor keeps the text, unless it has gone.
      [text](WikiPageEditor* e, std::exception_ptr error) {
        return e ? Outcome::failed(error, kEditFailed) : Outcome::failed_keeping(error, kEditFailed, text);
      },
      Carries::the_boxes);
}

void WikiPageEditor::goawaywiki() {
  // Leaving now would drop Reddit's answer to a save on its way.
  if (refused_while_busy()) return;
  if (Navigator* nav = navigator()) nav->close(this);
}

}  // namespace wiki
