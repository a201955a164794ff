// A wiki page's revisions list and the view of one revision.

#include "program/wiki/revisions.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/reddit/errors.h"
#include "platform/reddit/wiki_page.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/markdown.h"
#include "program/toolkit/view_text.h"
#include "program/wiki/wiki_model.h"
#include "program/wiki/wiki_opener.h"

namespace wiki {

namespace {

// Lists a page's revisions and shows one of them, with the option to revert to it. WikiRevisions
// reads the listing in batches and adds rows as they come, keeping ids_ in step with the rows so
// that reditors() can turn a row into a revision. WikiRevisionView loads that revision's text,
// builds its controls and has the opener show it. A revert there leaves the view open and records
// the revision in the opener's cur_page.
constexpr const char* kRevisionsHelp =
    "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr const char* kRevisionViewHelp =
    "This is a revision of a wiki page. You can use your web navigation keystrokes: h for heading, k for link, l "
    "for list and q for block quote to quickly jump through the text. Tab to the revert button to put the page back "
    "to this revision, or to the close button to go back to the revisions.";
constexpr const char* kRevisionsFetchFailed = "An error occurred while fetching the revisions.";
constexpr const char* kRevisionUnreadable = "Unable to retrieve description.";
constexpr const char* kRevertFailed = "an error occurred while reverting the selected wiki page.";
// Rows handed to the screen at a time: one page of the listing.
constexpr std::size_t kBatch = 100;

using RevisionRows = std::vector<std::pair<std::string, std::string>>;  // id, row text

}  // namespace

// ---- the list ----

WikiRevisions::WikiRevisions(WikiOpener& opener, reddit::WikiPagePtr page)
    : WikiScreen(opener, kRevisionsHelp), page_(std::move(page)) {
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Revisions."), 0);
  list_ = new ListView(this, "Screen Selection.");
  add_to_row(row, list_, 1);
  // The back row is there from the start, and add_rows() relies on it when it inserts above the
  // last row.
  list_->AppendItem(wiki::kBack);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { reditors(e.GetIndex()); });
  set_accessible_name(list_, "Revisions.");
  set_first_focus(list_);
  Layout();
}

void WikiRevisions::load() {
  reddit::WikiPagePtr page = page_;
  // The work gets a ticket and delivers as often as it needs to. 250 revisions arrive as 100, 100
  // and 50.
  load_async(*this, [page](const LoadTicket& t) {
    RevisionRows batch;
    // The first delivery shows the screen; later ones add to it.
    auto hand_over = [&t, &batch](std::exception_ptr failure) {
      // The rows are moved into the delivery, which runs on the screen later, so it cannot refer
      // to the worker's batch.
      t.deliver<WikiRevisions>([rows = std::move(batch), failure](WikiRevisions& s) {
        s.add_rows(rows);
        // Said before the list shows when the first page fails.
        if (failure) send_error2(failure, kRevisionsFetchFailed);
        if (!s.shown_) s.shown_ = s.opener().present(&s);
      });
      // A vector that has been moved from has no promised content, so it is emptied before it is
      // filled again.
      batch.clear();
    };
    try {
      reddit::ListingPtr listing = page->revisions();
      // Reading stops between items once the ticket is no longer current, which spares further
      // requests for a screen nobody waits for.
      while (t.current()) {
        reddit::ThingPtr item = listing->next();
        if (!item) break;
        auto revision = std::dynamic_pointer_cast<reddit::WikiRevision>(item);
        // The throw lands in the catch below, so the rows read before the odd item are still
        // delivered, along with the failure.
        if (!revision) throw reddit::BadJSON("a revisions listing held something else");
        batch.emplace_back(revision->revision_id(), wiki::revision_row(*revision));
        if (batch.size() >= kBatch) hand_over(nullptr);
      }
      // This delivery is made even with an empty batch: a page without revisions would otherwise
      // never have its screen shown.
      hand_over(nullptr);
    } catch (...) {
      hand_over(std::current_exception());
    }
  });
}

void WikiRevisions::add_rows(const RevisionRows& rows) {
  if (rows.empty()) return;
  // Before "Back.", which stays the last row; the cursor stays on its row.
  long focused = list_->GetFocusedItem();
  // Inserting at the back row's index pushes it down by one each time, so the new rows keep their
  // order and it stays last.
  long at = list_->GetItemCount() - 1;
  for (const auto& [id, text] : rows) {
    list_->InsertItem(at++, text);
    ids_.push_back(id);
  }
  if (!shown_ || focused < 0) {
    // Until the screen is shown, or when no row has the focus, the cursor starts at the newest
    // batch's list top, row 0.
    list_->Focus(0);
  } else if (focused >= static_cast<long>(ids_.size() - rows.size())) {
    list_->Focus(focused + static_cast<long>(rows.size()));
  }
}

void WikiRevisions::reditors(long row) {
  if (row < 0) return;
  // The back row's index equals the number of ids: with 100 revisions, rows 0 to 99 open one and
  // row 100 closes the screen.
  if (static_cast<std::size_t>(row) >= ids_.size()) {
    if (Navigator* nav = navigator()) nav->close(this);
    return;
  }
  try {
    opener().view_revision(page_->revision(ids_[static_cast<std::size_t>(row)]));
  } catch (...) {
    send_error2(std::current_exception(), kRevisionsFetchFailed);
  }
}

// ---- one revision ----

WikiRevisionView::WikiRevisionView(WikiOpener& opener, reddit::WikiPagePtr revision)
    : WikiScreen(opener, kRevisionViewHelp), revision_(std::move(revision)) {}

void WikiRevisionView::load() {
  reddit::WikiPagePtr revision = revision_;
  load_async(
      *this,
      [revision] {
        try {
          return revision->content_md();
        } catch (...) {
          errors::log_swallowed("revisions: WikiRevisionView::load");
          // An unreadable revision still opens, with this sentence as its text. The explicit
          // string keeps both returns of the lambda the same type.
          return std::string(kRevisionUnreadable);
        }
      },
      [](WikiRevisionView& v, std::string markdown) {
        v.build(markdown);
        v.opener().present(&v);
      });
}

void WikiRevisionView::build(const std::string& markdown) {
  // The markdown is kept because on_return() parses it again.
  markdown_ = markdown;
  wxBoxSizer* row = wiki_row(this);
  add_to_row(row, new wxStaticText(this, wxID_ANY, "Revision."), 0);
  t1_ = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_READONLY | wxTE_MULTILINE);
  show_text(t1_, parse_markdown(markdown));
  t1_->SetInsertionPoint(0);
  set_accessible_name(t1_, "Revision text.");
  bind_reading_keys(t1_);
  add_to_row(row, t1_, 1);
  auto* revert_button = new wxButton(this, wxID_ANY, "Revert.");
  revert_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { revert(); });
  add_to_row(row, revert_button, 1);
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closerevert(); });
  add_to_row(row, close, 1);
  set_first_focus(t1_);
  Layout();
}

void WikiRevisionView::revert() {
  // The busy test comes before the question, so nobody confirms a revert that would then be
  // refused.
  if (refused_while_busy()) return;
  if (show_dialog("Are you sure you wish to revert the page to this version?", "Confirmation", wxYES_NO) != wxYES)
    return;
  reddit::WikiPagePtr revision = revision_;
  send(
      *this,
      [revision] {
        revision->mod().revert();
        return true;
      },
      [](WikiRevisionView* v, bool) {
        // The revision is recorded only while the view exists; the success message is shown either
        // way.
        if (v) v->opener().cur_page = v->revision_;
        return Outcome::shown("I have successfully reverted the page.", "Awesome");
      },
      [](WikiRevisionView*, std::exception_ptr error) { return Outcome::failed(error, kRevertFailed); });
}

void WikiRevisionView::closerevert() {
  // The view stays while a request is under way, so that its answer still finds the screen.
  if (refused_while_busy()) return;
  if (Navigator* nav = navigator()) nav->close(this);
}

void WikiRevisionView::on_return() {
  // The result is dropped on purpose: parsing again makes links be looked up in this text after
  // another screen has parsed its own. Before build() there is no text to parse.
  if (t1_) parse_markdown(markdown_);
}

}  // namespace wiki
