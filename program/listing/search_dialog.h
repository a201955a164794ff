#pragma once
// The search dialog of the post list: a text, what it is matched against
// (the whole post, the author, the title, the body, or one of the
// subreddit's link flairs instead), two filters, the sort and the time.
// "Search." ends it with the search to show; "Cancel." and Escape with
// none. Making the search sends nothing: the post list's loader walks it.
//
//   if (auto request = do_search(source, flairs, "")) screen.fill_creddit(*request);

#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/flair.h"
#include "program/listing/listing_fetch.h"

class ListView;
class wxTextCtrl;

namespace listing {

class searchdialog : public wxDialog {
 public:
  // `text` is what the field starts with (a search that failed).
  searchdialog(appglobals::PostSource subreddit, std::vector<reddit::FlairTemplate> flairs,
               const std::string& text = "");

  // The search to show; nothing after "Cancel." or when closed otherwise.
  std::optional<listing::ListingRequest> GetValue() const { return t; }

  // "Search.", and Enter in the field or on a row of "Options.", "Sort."
  // and "Time filter.".
  void good();
  // "Cancel.".
  void bad();
  // Enter on a filter row: its next state.
  void togglefilter(long row);

  // Runs once a search is chosen, just before the dialog closes: what the
  // focus goes back to can be named for it first.
  std::function<void()> chosen;

  wxTextCtrl* t1;
  ListView* idlist;
  ListView* filterlist;
  ListView* sortlist;
  ListView* timelist;

 private:
  appglobals::PostSource subreddit_;
  std::optional<listing::ListingRequest> t;
};

// Runs the dialog modally over the post list's source and its link flairs,
// the field holding `text`; `chosen` as above.
std::optional<listing::ListingRequest> do_search(const appglobals::PostSource& source,
                                                 const std::vector<reddit::FlairTemplate>& flairs,
                                                 const std::string& text, std::function<void()> chosen = {});

}  // namespace listing
