#include "program/choosers/flair_lists.h"

#include "program/core/feedback.h"
#include "program/toolkit/listview.h"

namespace choosers {

namespace {

// How long the cursor rests on a subreddit before its flairs are fetched,
// so that running down the list does not fetch every row on the way.
constexpr int kRefillDelayMs = 250;

}  // namespace

FlairListChooser::FlairListChooser(const std::string& title, const std::string& name, Fetch fetch,
                                   std::string failure)
    : Chooser(title, name), fetch_(std::move(fetch)), failure_(std::move(failure)) {
  refill_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { fillflairs(wanted_row_); });
}

void FlairListChooser::make_lists(long which) {
  bmenu = new ListView(this, "Subreddits.");
  for (const auto& [sub, name] : reddits) bmenu->AppendItem(name);
  // Selected before anything listens: the caller fetches its flairs once.
  wanted_row_ = which;
  bmenu->Focus(which);
  bmenu->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    long row = e.GetIndex();
    if (row == wanted_row_) return;
    // The list shows nothing it does not belong to, even for a moment.
    clear_flairs(row);
    refill_.StartOnce(kRefillDelayMs);
  });
  flairs = new ListView(this, "Flairs.");
}

void FlairListChooser::fill_subreddits(Routes::SubredditRows rows) {
  reddits = std::move(rows);
  wanted_row_ = 0;
  for (const auto& [sub, name] : reddits) bmenu->AppendItem(name);
  bmenu->Focus(0);
  fillflairs(0);
}

void FlairListChooser::clear_flairs(long wanted) {
  wanted_row_ = wanted;
  shown_row_ = -1;
  templates_.clear();
  flairs->DeleteAllItems();
  flairs_changed();
}

void FlairListChooser::fillflairs(long row) {
  refill_.Stop();
  clear_flairs(row);
  if (row < 0 || static_cast<std::size_t>(row) >= reddits.size()) return;
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  run<FlairListChooser>(
      kFlairs, [fetch = fetch_, sub] { return fetch(sub); },
      [row](FlairListChooser& d, std::vector<reddit::FlairTemplate> found) {
        d.templates_ = std::move(found);
        d.shown_row_ = row;
        for (const reddit::FlairTemplate& t : d.templates_) d.flairs->AppendItem(t.text);
        if (!d.templates_.empty()) d.flairs->Focus(0);
        d.flairs_changed();
      },
      [row](FlairListChooser& d, std::exception_ptr error) {
        // Shown as a subreddit without flairs.
        d.shown_row_ = row;
        d.flairs_changed();
        send_error2(error, d.failure_);
      },
      "Loading flairs.");
}

}  // namespace choosers
