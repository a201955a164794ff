/*
 * Keeps all home items in one vector split at shown_: rows before it are shown, rows from it on
 * are hidden. Toggling moves an item across that boundary by rotating a range, so the others keep
 * their relative order, while the two moves swap neighbours inside the shown part.
 */
#include "program/settings/home_layout.h"

#include <algorithm>
#include <utility>

namespace settings_ui {

bool is_fixed_home_item(std::string_view item) { return item == "Logout." || item == "Program Settings."; }

HomeLayout::HomeLayout(std::vector<std::string> entries, const std::vector<std::string>& all_items)
    : items_(std::move(entries)), shown_(items_.size()) {
  for (const std::string& item : all_items) {
    // The end of the search is worked out afresh for each item, as push_back may reallocate
    // items_; shown_ itself stays put, so what is appended is hidden.
    if (std::find(items_.begin(), items_.begin() + static_cast<long>(shown_), item) ==
        items_.begin() + static_cast<long>(shown_)) {
      items_.push_back(item);
    }
  }
}

std::string HomeLayout::label(std::size_t row) const {
  return (shown(row) ? "Selected - " : "Deselected - ") + items_.at(row);
}

std::vector<std::string> HomeLayout::labels() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < items_.size(); ++i) out.push_back(label(i));
  return out;
}

std::vector<std::string> HomeLayout::entries() const {
  return {items_.begin(), items_.begin() + static_cast<long>(shown_)};
}

std::optional<std::size_t> HomeLayout::toggle(std::size_t row) {
  if (row >= items_.size() || is_fixed_home_item(items_[row])) return std::nullopt;
  auto at = [this](std::size_t i) { return items_.begin() + static_cast<long>(i); };
  // With A B C shown and D hidden, toggling row 0 gives B C A D, shown_ 2 and returned row 2.
  if (shown(row)) {
    // To the place just after the shown items that remain.
    std::rotate(at(row), at(row + 1), at(shown_));
    --shown_;
    return shown_;
  }
  // To the place just after the last shown item.
  std::rotate(at(shown_), at(row), at(row + 1));
  return shown_++;
}

HomeLayout::MoveResult HomeLayout::move_up(std::size_t row) {
  if (row >= shown_) return {row < items_.size() ? Move::held : Move::passed_on, row};
  if (row == 0) return {Move::passed_on, row};
  std::swap(items_[row], items_[row - 1]);
  return {Move::moved, row - 1};
}

HomeLayout::MoveResult HomeLayout::move_down(std::size_t row) {
  // Covers the last shown row and every hidden one, so no item crosses the boundary here.
  if (row + 1 >= shown_) return {Move::passed_on, row};
  std::swap(items_[row], items_[row + 1]);
  return {Move::moved, row + 1};
}

}  // namespace settings_ui
