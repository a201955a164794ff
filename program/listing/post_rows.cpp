/*
 * Keeps the visible rows and the items behind them at matching indexes while batches arrive.
 * Starting or stopping a load only raises a counter and sets a pending state; deliver() then picks
 * its path from that state: replace everything, take the place of "Load More.", or add to the end.
 * Lookups and replacements use the same row index and go to `subrc` or to the collection's posts,
 * as collection_mode_ says.
 */
#include "program/listing/post_rows.h"

#include <exception>

#include "platform/reddit/thing.h"

namespace listing {

PostRows::PostRows(ListRows& rows, appglobals::ListField<reddit::ThingPtr>& subrc) : rows_(rows), subrc_(subrc) {}

long PostRows::start_fill() {
  ++generation_;
  pending_ = Pending::fill;
  return generation_;
}

long PostRows::start_more() {
  ++generation_;
  pending_ = Pending::more;
  return generation_;
}

void PostRows::stop() {
  ++generation_;
  pending_ = Pending::none;
}

long PostRows::items() const {
  return collection_mode_ ? static_cast<long>(collection_posts_.size()) : static_cast<long>(subrc_.size());
}

// With 3 posts the full list has 5 rows: posts at 0 to 2, "Load More." at 3, "Back." at 4. The
// count is compared first, so row n is read only when it exists.
bool PostRows::has_load_more() const {
  long n = items();
  return !collection_mode_ && rows_.count() == n + 2 && rows_.text(n) == kLoadMore;
}

// Rows go in at `at`, but items go to the end of `subrc`, so `at` must equal its size before the
// call: 0 after a clear, k in deliver().
void PostRows::insert_items(long at, const std::vector<RowItem>& items) {
  if (items.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const RowItem& r : items) texts.push_back(r.text);
  rows_.insert_many(at, texts);
  subrc_.update([&](std::vector<reddit::ThingPtr>& v) {
    for (const RowItem& r : items) v.push_back(r.item);
  });
}

bool PostRows::deliver(long generation, Batch batch) {
  if (generation != generation_) return false;
  if (pending_ == Pending::fill) {
    pending_ = Pending::none;
    collection_mode_ = false;
    rows_.clear();
    subrc_.clear();
    std::vector<RowItem> all = std::move(batch.stickies);
    for (RowItem& r : batch.items) all.push_back(std::move(r));
    insert_items(0, all);
    if (batch.complete) rows_.insert(rows_.count(), kLoadMore);
    rows_.insert(rows_.count(), kBack);
    rows_.focus(0);
    return true;
  }
  long k = static_cast<long>(subrc_.size());
  if (pending_ == Pending::more) {
    // "Load More." stays until something takes its place, so the cursor
    // never falls onto "Back." meanwhile.
    if (batch.items.empty() && !batch.complete) return true;
    pending_ = Pending::none;
    if (batch.items.empty()) return true;  // nothing more: the same "Load More." stays
    // Read before the insertion, because the branches below compare it with the old row numbers.
    long cursor = rows_.focused();
    bool had_load_more = has_load_more();
    long n = static_cast<long>(batch.items.size());
    // With k = 25 and 25 new posts, "Load More." moves from row 25 to row 50, so k + n is the row
    // to remove. If the walk is complete, a new one goes in at 50, ahead of "Back.".
    insert_items(k, batch.items);
    if (cursor == k) {
      rows_.focus(k);
    } else if (cursor > k && k > 0) {
      rows_.focus(k - 1);
    }
    if (had_load_more) rows_.remove(k + n);
    if (batch.complete) rows_.insert(k + n, kLoadMore);
    return true;
  }
  insert_items(k, batch.items);
  if (batch.complete) {
    long at = static_cast<long>(subrc_.size());
    rows_.insert(at, kLoadMore);
    if (at == 0) rows_.focus(0);
  }
  return true;
}

void PostRows::show_collection(std::vector<RowItem> posts) {
  // Makes running loads stale first, so a late batch cannot write into the collection's rows.
  stop();
  rows_.clear();
  collection_posts_.clear();
  std::vector<std::string> texts;
  for (RowItem& p : posts) {
    texts.push_back(std::move(p.text));
    collection_posts_.push_back(std::move(p.item));
  }
  rows_.insert_many(0, texts);
  rows_.insert(rows_.count(), kBack);
  collection_mode_ = true;
  rows_.focus(0);
}

bool PostRows::remove_collection_row(long row) {
  // In a collection of three posts, row 3 is "Back." and is refused.
  if (!collection_mode_ || row < 0 || row >= static_cast<long>(collection_posts_.size())) return false;
  collection_posts_.erase(collection_posts_.begin() + row);
  rows_.remove(row);
  return true;
}

reddit::ThingPtr PostRows::item_at(long row) const {
  if (row < 0) return nullptr;
  if (collection_mode_) {
    if (row >= static_cast<long>(collection_posts_.size())) return nullptr;
    return collection_posts_[static_cast<std::size_t>(row)];
  }
  return subrc_.at(static_cast<std::size_t>(row)).value_or(nullptr);
}

bool PostRows::replace(long row, reddit::ThingPtr item, const std::optional<std::string>& text) {
  if (row < 0 || row >= items()) return false;
  if (collection_mode_) {
    collection_posts_[static_cast<std::size_t>(row)] = std::move(item);
  } else {
    bool done = subrc_.update([&](std::vector<reddit::ThingPtr>& v) {
      // Checked again inside the update, since `subrc` has its own lock and its size may differ
      // from what items() read.
      if (row >= static_cast<long>(v.size())) return false;
      v[static_cast<std::size_t>(row)] = std::move(item);
      return true;
    });
    if (!done) return false;
  }
  if (text) rows_.set_text(row, *text);
  return true;
}

long PostRows::row_of(const std::string& fullname) const {
  long n = items();
  for (long i = 0; i < n; ++i) {
    reddit::ThingPtr item = item_at(i);
    try {
      if (item && item->fullname() == fullname) return i;
    } catch (const std::exception&) {
      // An item without an id is no match.
    }
  }
  return -1;
}

}  // namespace listing
