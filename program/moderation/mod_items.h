#pragma once
// The moderation item list: the rows of the screen's item list and the
// shared `messages` behind them, kept in step. Row i shows entry i; the
// category's action row, when it has one, comes last and has no entry.
// Every change goes through here, so rows and entries never part: an entry
// is found by identity (its object), never by a row index that a change
// made meanwhile may have moved. UI thread.
//
//   ControlRows rows(*list);
//   ItemList items(rows, g.messages);
//   items.show(page.entries, page.rows, "Add.");
//   if (auto entry = items.entry(list->GetFocusedItem())) ...   // none on "Add." or past the end
//   items.remove(entry);                                         // its row goes with it

#include <optional>
#include <string>
#include <vector>

#include "appglobals/field.h"
#include "platform/reddit/fwd.h"
#include "program/toolkit/list_rows.h"

namespace moderation {

class ItemList {
 public:
  using Entries = appglobals::ListField<reddit::ThingPtr>;
  ItemList(ListRows& rows, Entries& entries) : rows_(rows), entries_(entries) {}

  // Empties both: the head of a category switch.
  void clear();
  // The entries and their rows (rows[i] shows entries[i]), then the action
  // row when `action_row` is not empty.
  void show(const std::vector<reddit::ThingPtr>& entries, const std::vector<std::string>& rows,
            const std::string& action_row);

  std::size_t size() const { return entries_.size(); }
  // The entry of `row`; none for the action row, a row past the entries
  // or no row (-1).
  reddit::ThingPtr entry(long row) const;
  // The row of `entry`; -1 when it is no longer listed.
  long row_of(const reddit::ThingPtr& entry) const;

  // Takes `entry` and its row away; false when it is no longer listed.
  bool remove(const reddit::ThingPtr& entry);
  // Exchanges rows `i` and `j` and their entries; false (and nothing
  // changed) unless both are entry rows.
  bool exchange(long i, long j);
  // Adds `entry` after the last entry, its row just before the action row.
  void add(const reddit::ThingPtr& entry, const std::string& text);
  // Shows `text` on the row of `entry`; false when it is no longer listed.
  bool set_text(const reddit::ThingPtr& entry, const std::string& text);
  // The entries in row order.
  std::vector<reddit::ThingPtr> entries() const { return entries_.get(); }

 private:
  ListRows& rows_;
  Entries& entries_;
};

}  // namespace moderation
