/*
 * Keeps two stores in step, the entries and the visible rows, by applying each change to both at
 * the same index. The number of entries is the border: rows below it have an entry, and an action
 * row sits exactly at it. Changes to a given entry first find its present row through row_of and
 * do nothing when it is gone.
 */
#include "program/moderation/mod_items.h"

#include <algorithm>
#include <utility>

#include "program/toolkit/listview.h"

namespace moderation {

void ItemList::clear() {
  entries_.clear();
  rows_.clear();
}

void ItemList::show(const std::vector<reddit::ThingPtr>& entries, const std::vector<std::string>& rows,
                    const std::string& action_row) {
  clear();
  // Only rows that have their entry: a shorter list of rows shows fewer.
  std::size_t n = std::min(entries.size(), rows.size());
  // With 5 entries and 3 rows, n is 3 and the last two entries are dropped too, so size() still
  // counts just the rows that have an entry.
  entries_.set(std::vector<reddit::ThingPtr>(entries.begin(), entries.begin() + static_cast<long>(n)));
  for (std::size_t i = 0; i < n; ++i) rows_.insert(static_cast<long>(i), rows[i]);
  // The count is now n, so the action row lands at index n, where entry() finds nothing.
  if (!action_row.empty()) rows_.insert(rows_.count(), action_row);
}

reddit::ThingPtr ItemList::entry(long row) const {
  if (row < 0) return nullptr;
  return entries_.at(static_cast<std::size_t>(row)).value_or(nullptr);
}

long ItemList::row_of(const reddit::ThingPtr& entry) const {
  if (!entry) return -1;
  return entries_.read([&](const std::vector<reddit::ThingPtr>& v) -> long {
    auto it = std::find(v.begin(), v.end(), entry);
    return it == v.end() ? -1 : static_cast<long>(it - v.begin());
  });
}

// A null entry gives row -1 as well, so it is refused before either store is touched.
bool ItemList::remove(const reddit::ThingPtr& entry) {
  long row = row_of(entry);
  if (row < 0) return false;
  entries_.update([row](std::vector<reddit::ThingPtr>& v) { v.erase(v.begin() + row); });
  rows_.remove(row);
  return true;
}

bool ItemList::exchange(long i, long j) {
  // Counting entries and not rows keeps the action row from being exchanged.
  long n = static_cast<long>(size());
  if (i < 0 || j < 0 || i >= n || j >= n || i == j) return false;
  // Both texts are read before either is written; otherwise the second write would copy back the
  // text just set.
  std::string ti = rows_.text(i), tj = rows_.text(j);
  rows_.set_text(i, tj);
  rows_.set_text(j, ti);
  entries_.update([i, j](std::vector<reddit::ThingPtr>& v) { std::swap(v[i], v[j]); });
  return true;
}

void ItemList::add(const reddit::ThingPtr& entry, const std::string& text) {
  // Taken before the append, while size() is still the action row's index. With 3 entries the new
  // row goes in at 3 and pushes the action row to 4; taken afterwards, it would land behind it.
  long row = static_cast<long>(size());
  entries_.append(entry);
  rows_.insert(row, text);
}

bool ItemList::set_text(const reddit::ThingPtr& entry, const std::string& text) {
  long row = row_of(entry);
  if (row < 0) return false;
  rows_.set_text(row, text);
  return true;
}

}  // namespace moderation
