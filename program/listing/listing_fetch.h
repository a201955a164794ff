#pragma once
// The worker's side of the post list: making the listing a fill shows,
// walking it in batches of rows, the sticky posts, and what the screen
// learns about its listing source before it is shown (its name, which
// buttons it gets). Everything here may block on Reddit: call it on a
// worker thread, never on the UI thread.
//
//   ListingRequest request = sorted_request(convert_choice(label));
//   auto listing = make_listing(source, request, g.limit.get());
//   walk(listing, shown, false, [&] { return ticket.current(); }, [&](Batch b) { ...deliver... });

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/flair.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/subreddit.h"
#include "program/listing/post_rows.h"

namespace listing {

// What a fill lists: the source under a sort, or a search of it.
struct ListingRequest {
  enum class Kind { sorted, search };
  Kind kind = Kind::sorted;
  appglobals::SortChoice sort{"new", std::nullopt};  // sorted
  std::string query;                                 // search
  reddit::SearchOptions search;                      // search: its sort and syntax
  std::optional<std::string> time_filter;            // search
  bool page_size = false;                            // search: the page size goes with it
  std::string typed;                                 // search: the text as the user typed it
  reddit::SubredditPtr within;                       // search: the subreddit searched (r/all for the front page)
};

ListingRequest sorted_request(appglobals::SortChoice choice);

// The listing `request` names over `source`, made without a request: with
// the page size `limit` and, for the next page, `after` (a fullname). A
// sorted listing whose source refuses the page size is made again without
// it; a failure of that goes to the caller, as does a search of a source
// that cannot be searched. A search asks its `within`, else the source.
reddit::ListingPtr make_listing(const appglobals::PostSource& source, const ListingRequest& request, int limit,
                                const std::optional<std::string>& after = std::nullopt);

// The text of an item's row: the post template (the comment template for a
// comment), with the post's subreddit first on the front page. An item the
// template cannot be filled from still gets a row, saying so.
std::string row_text(const reddit::ThingPtr& item, bool front);
inline constexpr const char* kUnreadableRow = "This item could not be read.";

// How a walk ended.
struct WalkEnd {
  bool superseded = false;   // `current` answered false: nothing more was delivered
  std::size_t delivered = 0;  // items handed over
  std::exception_ptr error;   // a page that failed (the walk then ended quietly)
};

// Walks `listing`, leaving out the items the list shows already (`shown`:
// the rows a "Load More." goes on from, the sticky posts of `first`), and
// hands the rows over in batches of up to `batch_size`: the first with
// `first` (sticky rows) in front, the last marked complete, also when a
// page fails midway. A page of nothing but such items ends the walk.
// `current` is asked before every item; once it answers false the walk
// ends without handing over anything more. When the very first page fails
// nothing is handed over (a refill keeps the rows it had) and
// `first_failure`, when given, gets the error.
WalkEnd walk(const reddit::ListingPtr& listing, const std::vector<reddit::ThingPtr>& shown, bool front,
             const std::function<bool()>& current, const std::function<void(Batch)>& deliver,
             Batch first = {}, std::size_t batch_size = 100,
             const std::function<void(std::exception_ptr)>& first_failure = {});

// The sticky posts 1 and 2 of a subreddit, as far as it has them.
std::vector<RowItem> fetch_stickies(const reddit::SubredditPtr& subreddit, bool front);

// The listing source as a subreddit, or null.
reddit::SubredditPtr subreddit_of(const appglobals::PostSource& source);
// Whether the source is the front page (its rows name their subreddit and
// it has no sticky posts).
bool is_front(const appglobals::PostSource& source);
// The name the source goes by (a subreddit's display name, or the one its
// opener stored); nothing for a redditor's or the user's own items.
std::optional<std::string> display_name_of(const appglobals::PostSource& source);

// What the post list screen learns about its source before it is shown.
struct ScreenFacts {
  std::string title;  // the list's name
  bool can_post = false;
  bool can_search = false;
  bool wiki = false;
  bool rules = false;
  bool moderator = false;
  std::vector<reddit::FlairTemplate> flairs;  // link flairs users may choose
  std::vector<reddit::CollectionPtr> collections;
  bool collections_read = false;  // read without failure
  bool widgets = false;           // the top bar and side bar hold a widget
  std::string me;                 // the signed-in user's name; "" when unknown
};

// Reads the facts; a fact that cannot be read leaves its button out.
// `title`, when given, names the list whatever the source calls itself.
ScreenFacts gather_facts(const reddit::RedditPtr& session, const appglobals::PostSource& source,
                         const std::optional<std::string>& title);

}  // namespace listing
