#pragma once
// What the crosspost and user flair dialogs share: a list of subreddits and
// below it the flairs of the one selected. When the selection moves, the
// flair list empties at once and, once the cursor rests, fills with that
// subreddit's templates fetched on a worker thread. What a dialog sends is
// the subreddit whose flairs are shown and the flair row under the cursor.
//
//   class my_dlg : public FlairListChooser {
//     my_dlg() : FlairListChooser("Title.", "", fetch_user_flairs, "I couldn't load ...") {
//       make_lists(); ...; fillflairs(0);
//     }
//     void flairs_changed() override { ok_button->Enable(flairs_for() >= 0); }
//   };

#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/flair.h"
#include "program/choosers/chooser.h"
#include "program/core/routes.h"

class ListView;

namespace choosers {

class FlairListChooser : public Chooser {
 public:
  // Runs on a worker thread: the templates of one subreddit.
  using Fetch = std::function<std::vector<reddit::FlairTemplate>(const reddit::SubredditPtr&)>;

  // Shows the flairs of the subreddit of this row now (none for a row
  // outside the list).
  void fillflairs(long row);
  // The subreddit row whose flairs are shown; -1 while none is.
  long flairs_for() const { return shown_row_; }
  // The flairs shown: row i of `flairs` is template i.
  const std::vector<reddit::FlairTemplate>& templates() const { return templates_; }

  Routes::SubredditRows reddits;  // row i of bmenu is pair i
  ListView* bmenu = nullptr;      // "Subreddits."
  ListView* flairs = nullptr;     // "Flairs."

 protected:
  // `failure` is what the user is told when a fetch fails.
  FlairListChooser(const std::string& title, const std::string& name, Fetch fetch, std::string failure);

  // Makes the two lists (the subreddit list filled from `reddits`, row
  // `which` selected without a fetch) and has the flairs follow it.
  void make_lists(long which);
  // Puts rows into an empty subreddit list, first row selected, and shows
  // its flairs.
  void fill_subreddits(Routes::SubredditRows rows);
  // Called whenever what the flair list shows changes.
  virtual void flairs_changed() {}

 private:
  enum { kFlairs = kLanes - 1 };
  void clear_flairs(long wanted);

  Fetch fetch_;
  std::string failure_;
  std::vector<reddit::FlairTemplate> templates_;
  long shown_row_ = -1;
  long wanted_row_ = -1;  // the row whose flairs are shown or on their way
  wxTimer refill_;        // waits for the cursor to rest before fetching
};

}  // namespace choosers
