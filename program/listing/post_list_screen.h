#pragma once
// The post list: every listing (a subreddit, the front page, r/all, a
// search, the user's own, saved or upvoted items, a redditor's posts) shown
// as one-column rows from the post template, sticky posts first, "Load
// More." and "Back." last, beside the list of the fifteen sorts and the
// buttons of what the listing's subreddit offers.
//
//   auto* s = new PostListScreen(&window, 6, source);
//   s->open(std::nullopt, sorted_request(choice), on_ready, on_failed);   // shown by `on_ready`
//
// Every Reddit call runs on a worker: the listing's pages are loads
// (loader.h; a new fill or "Load More." makes the running one stale), and
// what the user asks of a post is an action (action.h), whose outcome is
// told also after the screen has closed. A refill whose first page fails
// keeps the rows shown and says why.

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/mixins.h"
#include "program/toolkit/list_rows.h"
#include "program/frame/screen.h"
#include "program/listing/listing_fetch.h"
#include "program/listing/post_rows.h"

class ListView;
class wxBoxSizer;
class wxButton;

namespace listing {

// The list's name while it shows what the search dialog found, as the
// redditor search names its list.
inline constexpr const char* kSearchResults = "Search results.";

class PostListScreen : public Screen {
 public:
  PostListScreen(wxWindow* parent, int backto, appglobals::PostSource source);
  ~PostListScreen() override;

  // Reads what the screen needs and the first page of `request`, on a
  // worker. When they are in, the buttons are made and `ready` decides
  // whether the screen is still wanted (true): then the rows go in and the
  // screen is pushed onto the navigator. When the first page cannot be
  // read, `failed` gets the error. Neither runs once the screen is gone.
  void open(const std::optional<std::string>& title, listing::ListingRequest request,
            std::function<bool(PostListScreen&)> ready, std::function<void(PostListScreen&, std::exception_ptr)> failed);
  bool opened() const { return opened_; }

  // ---- loading ----
  // Refills the list from the first page of `request`; the rows stay until
  // that page is in. A listing that cannot be made or whose first page
  // fails is reported with `failure` and changes nothing.
  void fill_creddit(listing::ListingRequest request,
                    const std::string& failure = "I can't access this subreddit, maybe it is restricted?");
  // The listing of the sort the "Sort by." list shows (its focused row).
  listing::ListingRequest callstr() const;
  // "Load More.": the items after the last one shown.
  void load_more();
  // A sort activated in the "Sort by." list.
  void change_sort(const std::string& label);

  // ---- rows ----
  // Enter on a row (`escape` for the Escape key, which names no row).
  void pre_thread(long row, const std::string& text, bool escape);
  // The selection moved onto `row`: the comments and vote cues.
  void play_vote(long row);
  // The item of the focused row; null on "Load More.", "Back." or none.
  reddit::ThingPtr focused_item() const;

  // ---- keys and buttons ----
  void upvote_submission();
  void downvote_submission();
  void clear_vote_submission();
  void report_submission();
  void delete_submission();
  void new_post();
  void search_r();
  void view_wiki2();
  void show_rules();
  void mod_inbox();
  void pickcollection();
  void topside();
  void submissioncontext();
  // The post menu's actions that come back here.
  void change_flair();
  void remove_collection_row(const reddit::ThingPtr& post);

  void on_return() override;

  const int backto;  // the opener's return code
  ListView* creddit() const { return creddit_; }
  ListView* sort_by() const { return sort_by_; }
  const listing::ScreenFacts& facts() const { return facts_; }
  const std::vector<reddit::FlairTemplate>& flairs() const { return facts_.flairs; }
  const std::vector<reddit::CollectionPtr>& collections() const { return facts_.collections; }
  bool is_col() const { return model_.collection_mode(); }
  const reddit::CollectionPtr& col() const { return col_; }
  const std::vector<wxButton*>& buttons() const { return buttons_; }
  const appglobals::PostSource& source() const { return source_; }

 private:
  // A walk of `request`'s rows for generation `gen` of the model, leaving
  // out the items the list shows already (`on_screen`). Its first page
  // failing says `failure`; a listing that cannot be made at all, `refused`.
  void start_walk(long gen, listing::ListingRequest request, std::optional<std::string> after,
                  std::vector<reddit::ThingPtr> on_screen, bool fill, std::string failure, std::string refused);
  void add_buttons();
  // False for a batch of a walk that is no longer current.
  bool take_batch(long gen, listing::Batch batch);
  // Puts the "Sort by." cursor on the sort the rows came in.
  void show_listed_sort();
  void vote(reddit::VoteDirection direction);
  // The row of `fullname` shows the vote `likes`.
  void show_vote(const std::string& fullname, std::optional<bool> likes);

  appglobals::PostSource source_;
  bool front_ = false;
  ListView* creddit_ = nullptr;
  ListView* sort_by_ = nullptr;
  wxBoxSizer* row_sizer_ = nullptr;
  std::vector<wxButton*> buttons_;
  ControlRows rows_;
  listing::PostRows model_;
  listing::ScreenFacts facts_;
  listing::ListingRequest request_;  // what the rows list; "Load More." continues it
  reddit::CollectionPtr col_;
  bool opened_ = false;
  // The opener's handlers (see `open`); UI thread only.
  std::function<bool(PostListScreen&)> ready_;
  std::function<void(PostListScreen&, std::exception_ptr)> failed_;
  // What the user typed for a search that failed; the next search dialog
  // starts with it.
  std::string search_text_;
  // The fill of the search dialog's last search, and the list's name
  // before it (given back should it fail).
  long search_gen_ = -1;
  std::string name_before_search_;
  wxTimer wait_timer_;
  // The words a sort's refill says once its first rows are in.
  std::optional<std::pair<long, std::string>> sorted_words_;
};

}  // namespace listing
