#pragma once
// The post list's rows and the items behind them, kept in step: row i shows
// entry i of `subrc` (or, while a collection is shown, entry i of its
// posts), and the rows after the last entry are "Load More." (once a walk
// has ended) and "Back." (always last).
//
// Loads come in generations. A fill or a "Load More." starts one; its rows
// arrive in batches on the UI thread; a batch of an older generation (a
// walk that a newer fill, a collection or leaving superseded) changes
// nothing. A fill replaces the rows only when its first batch is in, so the
// list never stands empty while Reddit is asked.
//
//   listing::PostRows model(rows, g.subrc);
//   long gen = model.start_fill();
//   ... worker ...
//   model.deliver(gen, {.stickies = s, .items = first_page, .complete = false});
//   model.deliver(gen, {.items = more, .complete = true});   // "Load More." follows
//   reddit::ThingPtr post = model.item_at(list.GetFocusedItem());
//
// UI thread only (the model itself holds no lock; `subrc` has its own).

#include <optional>
#include <string>
#include <vector>

#include "appglobals/field.h"
#include "platform/reddit/fwd.h"
#include "program/toolkit/list_rows.h"

namespace listing {

inline constexpr const char* kLoadMore = "Load More.";
inline constexpr const char* kBack = "Back.";

// An item and the text of its row.
struct RowItem {
  reddit::ThingPtr item;
  std::string text;
};

// What a walk hands over at once.
struct Batch {
  std::vector<RowItem> stickies = {};  // a fill's first batch only
  std::vector<RowItem> items = {};
  bool complete = false;  // the walk has ended: "Load More." follows the items
};

class PostRows {
 public:
  PostRows(ListRows& rows, appglobals::ListField<reddit::ThingPtr>& subrc);

  // A new generation for a fill; the rows stay as they are until its first
  // batch. Every earlier generation is now stale.
  long start_fill();
  // A new generation for "Load More."; the rows stay until its first batch.
  long start_more();
  // Makes every running walk stale (leaving, or a collection shown).
  void stop();
  long generation() const { return generation_; }
  bool current(long generation) const { return generation == generation_; }
  // Whether a "Load More." waits for its first posts.
  bool paging() const { return pending_ == Pending::more; }
  // Whether a fill waits for its first batch.
  bool filling() const { return pending_ == Pending::fill; }

  // Puts a batch in; false (and nothing changed) for a stale generation.
  // A fill's first batch replaces every row and every entry of `subrc`,
  // ends collection mode and puts the cursor on row 0. A "Load More."'s
  // first batch takes the place of the "Load More." row: the cursor stays
  // at that place, now the first new post (or on the last post shown
  // before, if it was on "Back."). Later batches go in before "Back.".
  bool deliver(long generation, Batch batch);

  // Shows the posts of a collection instead of the listing (running walks
  // become stale): one row per post, then "Back.", cursor on row 0.
  void show_collection(std::vector<RowItem> posts);
  bool collection_mode() const { return collection_mode_; }
  // Takes a post out of the shown collection: its entry and its row.
  bool remove_collection_row(long row);

  // The number of post rows (entries of `subrc`, or of the collection).
  long items() const;
  // The item on `row`: from the collection while one is shown, otherwise
  // from `subrc`; null for "Load More.", "Back." and no row.
  reddit::ThingPtr item_at(long row) const;
  // Puts `item` in place of the entry on `row` (a vote, a new flair); with
  // a text, the row shows it. False when the row holds no post.
  bool replace(long row, reddit::ThingPtr item, const std::optional<std::string>& text = std::nullopt);
  // The row whose item has this fullname, or -1.
  long row_of(const std::string& fullname) const;
  // Whether the "Load More." row is shown.
  bool has_load_more() const;

 private:
  enum class Pending { none, fill, more };
  void insert_items(long at, const std::vector<RowItem>& items);

  ListRows& rows_;
  appglobals::ListField<reddit::ThingPtr>& subrc_;
  long generation_ = 0;
  Pending pending_ = Pending::none;
  bool collection_mode_ = false;
  std::vector<reddit::ThingPtr> collection_posts_;
};

}  // namespace listing
