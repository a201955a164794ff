/*
 * Searches for redditors from a modal dialog and hands back the name picked. Enter in the field
 * starts a search on a worker; its names return to the dialog, fill the list, and Enter on a row
 * ends the dialog with that name in `value`. A failure travels beside the names already found
 * rather than replacing them. A running number ties each answer to its search, so a late answer
 * cannot overwrite a newer one.
 */
#include "program/compose/find_redditor.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace compose {

using appglobals::g;

namespace {

// What a search gathered, and the failure that ended it early, if any.
struct RedditorSearch {
  // In the listing's order; keeps what was read before the failure when `error` is set.
  std::vector<std::string> names;
  std::exception_ptr error;
};

// The try spans the whole walk, because a listing can fail partway: if next() throws after 40
// names, those 40 come back together with the error. A missing session ends up in `error` the same
// way.
RedditorSearch search_redditors(const reddit::RedditPtr& session, const std::string& text) {
  RedditorSearch out;
  try {
    if (!session) throw std::runtime_error("not logged in");
    reddit::ListingPtr results = session->redditors().search(text, {.limit = 100});
    while (reddit::ThingPtr item = results->next()) {
      if (auto redditor = std::dynamic_pointer_cast<reddit::Redditor>(item)) out.names.push_back(redditor->name());
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace

find_redditor::find_redditor(wxWindow* parent) : ComposeDialog(parent, "Search for Redditor.", "Search for Redditor.") {
  recip = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  recip->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { search(); });
  set_accessible_name(recip, "Search.");
  bmenu = new ListView(this, "Search results.");
  bmenu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { endit2(e.GetIndex()); });
  set_accessible_name(bmenu, "Search results.");
  cancel = new wxButton(this, wxID_ANY, "Cancel.");
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endit(); });

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : std::initializer_list<wxWindow*>{recip, bmenu, cancel}) sizer->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  recip->SetFocus();
}

void find_redditor::search() {
  std::string text = u8(recip->GetValue());
  if (text.empty()) return;
  reddit::RedditPtr session = g.reddit.get();
  // The newest search is the one whose results show.
  int mine = ++latest_search_;
  run_load<find_redditor, RedditorSearch>(
      *this, [session, text] { return search_redditors(session, text); },
      [mine](find_redditor& d, RedditorSearch found) {
        // With searches 1 and 2 started, the answer to 1 finds 2 here and is dropped, names and
        // error alike.
        if (mine != d.latest_search_) return;
        d.show_results(found.names);
        if (found.error) send_error2(found.error, "The search for redditors did not finish.");
      },
      [](find_redditor&, std::exception_ptr) {}, "Searching.");
}

void find_redditor::show_results(const std::vector<std::string>& names) {
  bmenu->DeleteAllItems();
  for (const std::string& name : names) bmenu->AppendItem(name);
  if (!names.empty()) bmenu->Focus(0);
  bmenu->SetFocus();
  Refresh();
  if (names.empty()) speak_outcome("No redditors were found.");
}

void find_redditor::endit2(long row) {
  // The row comes from a list event, so it is checked before it is used as an index.
  if (row < 0 || row >= bmenu->GetItemCount()) return;
  value = bmenu->GetItemText(row);
  EndModal(1);
}

void find_redditor::endit() {
  // An empty value is how the caller tells that nothing was taken.
  value.clear();
  if (IsModal()) EndModal(1);
}

}  // namespace compose
