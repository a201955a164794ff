// The new wiki page form.

#include "program/wiki/new_page.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/navigator.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/wiki/wiki_model.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

namespace {

// Builds the form that creates a wiki page and carries its text to Reddit. The constructor lays
// out the three boxes and puts a discard guard over them, so leaving with something typed asks
// first. savenewpage() checks the text and hands copies of it to send(), whose callbacks get the
// form or null, as it may be gone when the answer comes. On success the opener learns of the page
// before the form closes.
constexpr const char* kNewPageHelp =
    "This is the new page form. Type the page's title, its body and, if you like, a reason for creating it, then "
    "tab to the save button and press enter on it to create the page, or to the cancel button to leave without "
    "saving.";
constexpr const char* kCreateFailed = "Error creating page.";

}  // namespace

WikiNewPage::WikiNewPage(WikiOpener& opener, reddit::SubredditWiki wiki)
    : WikiScreen(opener, kNewPageHelp), wiki_(std::move(wiki)) {
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Page Title."), 0);
  nt2_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, 300));
  set_accessible_name(nt2_, "Page Title.");
  add_to_row(row, nt2_, 1);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Page Body."), 0);
  nt1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_MULTILINE);
  set_accessible_name(nt1_, "Page Editor.");
  add_to_row(row, nt1_, 1);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Creation reason, optional."), 0);
  nt3_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, 300));
  set_accessible_name(nt3_, "Page creation reason, optional.");
  add_to_row(row, nt3_, 1);
  for (wxTextCtrl* box : {nt2_, nt1_, nt3_}) box->SetInsertionPoint(0);
  auto* save = new wxButton(this, wxID_ANY, "Save.");
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { savenewpage(); });
  add_to_row(row, save, 1);
  auto* cancel = new wxButton(this, wxID_ANY, "Cancel.");
  auto guard = DiscardGuard::install(*this, [this] { cancelnewpage(); }, [this] { return refused_while_busy(); });
  guard->watch({nt2_, nt1_, nt3_});
  // This button has no handler bound here. The guard gets it, so that its question comes before
  // cancelnewpage() when something is typed.
  guard->cancels(cancel);
  add_to_row(row, cancel, 1);
  set_first_focus(nt2_);
  Layout();
}

void WikiNewPage::savenewpage() {
  // A second press while a send is waiting would ask Reddit for the same page again.
  if (refused_while_busy()) return;
  std::string title = u8(nt2_->GetValue());
  std::string body = u8(nt1_->GetValue());
  std::string reason = wiki::creation_reason(u8(nt3_->GetValue()));
  // A refusal is a ready sentence for the user. Nothing has been sent at this point, so the boxes
  // stay as they are and can be corrected.
  if (auto refusal = wiki::new_page_refusal(title, body)) {
    show_dialog(*refusal, "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  reddit::SubredditWiki wiki = wiki_;
  // Gone by its failure, the form's boxes are kept as the send's one text.
  DiscardGuard* guard = DiscardGuard::of(this);
  // Without a guard only the body is kept, not the title or the reason.
  const std::string typed = guard ? guard->typed_joined() : body;
  // The work runs off the UI thread, so it captures copies of the strings and of the wiki and
  // touches neither the form nor its boxes.
  send(
      *this, [wiki, title, body, reason] { return wiki.create(title, body, reason); },
      [title](WikiNewPage* f, reddit::WikiPagePtr page) {
        if (f) {
          f->opener().page_created(page, title);
          // The guard is told before the form closes, since closing with typed text would
          // otherwise ask first.
          if (DiscardGuard* guard = DiscardGuard::of(f)) guard->delivered();
          f->close_answered();
        }
        return Outcome::none();
      },
      // The form keeps what was typed, unless it has gone.
      [typed](WikiNewPage* f, std::exception_ptr error) {
        return f ? Outcome::failed(error, kCreateFailed) : Outcome::failed_keeping(error, kCreateFailed, typed);
      },
      Carries::the_boxes);
}

void WikiNewPage::cancelnewpage() {
  if (refused_while_busy()) return;
  if (Navigator* nav = navigator()) nav->close(this);
}

}  // namespace wiki
