/*
 * Builds the modal search form and turns its state into a ListingRequest. The lists themselves
 * hold the choices: good() reads the focused rows and the filter texts, has plan_search() make the
 * query, and stores the request in `t`. A refused search leaves the dialog open, while good() and
 * bad() both end it with the same code, so only `t` tells a search from a cancel. do_search() runs
 * the whole cycle and hands back that value.
 */
#include "program/listing/search_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/reddit/errors.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/toolkit/enter_key.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"
#include "program/listing/search_query.h"

namespace listing {

namespace {

// Focusing row 0 gives each list a default, so a search made without touching the lists uses
// "Search Text", "relevance" and "all".
ListView* make_list(wxWindow* parent, const std::string& name, const std::vector<std::string>& rows) {
  auto* list = new ListView(parent, name);
  for (const std::string& r : rows) list->AppendItem(r);
  list->Focus(0);
  return list;
}

std::string focused_text(const ListView* list) { return list->GetItemText(list->GetFocusedItem()); }

}  // namespace

searchdialog::searchdialog(appglobals::PostSource subreddit, std::vector<reddit::FlairTemplate> flairs,
                           const std::string& text)
    : wxDialog(nullptr, wxID_ANY, wxString()), subreddit_(std::move(subreddit)) {
  // No title bar text, but the screen reader names the dialog.
  set_accessible_name(this, "Search.");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto add = [sizer](wxWindow* control) { sizer->Add(control, share_of(control), wxEXPAND | wxALL, 5); };

  // wxTE_PROCESS_ENTER is what makes the field send wxEVT_TEXT_ENTER, which the binding below
  // relies on.
  t1 = new wxTextCtrl(this, wxID_ANY, wxs(text), wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER);
  set_accessible_name(t1, "What would you like to search for?");
  t1->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { good(); });
  add(t1);

  std::vector<std::string> options = listing::search_options();
  // Flairs follow the fixed options as plain rows. plan_search() knows them only by their text not
  // being one of those options.
  for (const auto& f : flairs) options.push_back(f.text);
  idlist = make_list(this, "Options.", options);
  idlist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { good(); });
  add(idlist);

  // The order matters: togglefilter() and good() take row 0 as the NSFW filter and row 1 as the
  // text posts filter.
  filterlist = make_list(this, "Additional Filters.", {listing::kNsfwAny, listing::kTextPostsAny});
  filterlist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { togglefilter(e.GetIndex()); });
  add(filterlist);

  sortlist = make_list(this, "Sort.", listing::search_sorts());
  sortlist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { good(); });
  add(sortlist);

  timelist = make_list(this, "Time filter.", listing::search_time_filters());
  timelist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { good(); });
  add(timelist);

  auto* search = new wxButton(this, wxID_ANY, "Search.");
  search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { good(); });
  add(search);
  // Escape presses it, as in every dialog.
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel.");
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { bad(); });
  add(cancel);

  SetSizerAndFit(sizer);
  enter_presses_at_once(*this);
  t1->SetFocus();
  t1->SetInsertionPoint(0);
  // Once shown, GTK gives the focus to the window it last had; the search
  // field is where the user starts.
  CallAfter([this] {
    t1->SetFocus();
    t1->SetInsertionPoint(0);
  });
}

// A filter's state lives only in its row text. Repeated presses on row 0 go from "NSFW: Any" to
// "NSFW: Only NSFW", then "NSFW: Only SFW", then back to "NSFW: Any".
void searchdialog::togglefilter(long row) {
  if (row < 0 || row > 1) return;
  filterlist->SetItemText(row, listing::next_filter_text(static_cast<int>(row), filterlist->GetItemText(row)));
  Refresh();
}

void searchdialog::good() {
  std::string time_filter = focused_text(timelist);
  listing::SearchChoice choice{focused_text(idlist), u8(t1->GetValue()), filterlist->GetItemText(0),
                               filterlist->GetItemText(1)};
  std::string sort = focused_text(sortlist);
  listing::SearchPlan plan = listing::plan_search(choice);
  if (plan.outcome == listing::SearchPlan::Outcome::refuse_empty) {
    show_dialog("Search is a required field.", "Oops", wxOK | wxICON_INFORMATION);
    // Returns without EndModal, so the dialog stays open with its choices and the user can type a
    // text.
    return;
  }
  // Only a notice: the flair search goes on once it is closed.
  if (plan.warn_text_ignored)
    show_dialog("As you are searching a flair, your search text is being ignored.", "Warning",
                wxOK | wxICON_INFORMATION);
  try {
    // Thrown and caught on the spot, because send_error2 takes an exception pointer. The dialog
    // stays open here too.
    if (!listing::subreddit_of(subreddit_)) throw reddit::ClientException("this listing cannot be searched");
  } catch (...) {
    send_error2(std::current_exception(), "An error cropped up while doing a search.");
    return;
  }
  listing::ListingRequest request;
  request.kind = listing::ListingRequest::Kind::search;
  request.query = plan.query;
  request.search = reddit::SearchOptions{sort, plan.syntax};
  request.time_filter = time_filter;
  // The text as typed, without the prefix and filter terms that plan.query carries.
  request.typed = u8(t1->GetValue());
  request.within = listing::subreddit_of(subreddit_);
  // Stored before `chosen` runs and the dialog ends, so GetValue() already returns the request by
  // then.
  t = std::move(request);
  if (chosen) chosen();
  EndModal(1);
}

void searchdialog::bad() {
  t.reset();
  EndModal(1);
}

std::optional<listing::ListingRequest> do_search(const appglobals::PostSource& source,
                                                 const std::vector<reddit::FlairTemplate>& flairs,
                                                 const std::string& text, std::function<void()> chosen) {
  auto* dialog = new searchdialog(source, flairs, text);
  dialog->chosen = std::move(chosen);
  dialog->ShowModal();
  // Copied out before Destroy(), since the dialog owns the value.
  std::optional<listing::ListingRequest> result = dialog->GetValue();
  dialog->Destroy();
  return result;
}

}  // namespace listing
