#pragma once
// The home-list layout of the settings screen: every home item, shown or
// hidden, as one row model from which both the list's rows and the shared
// `homelist` are read, so the two never fall out of step. The shown items
// come first, in home-list order; the hidden ones follow.
//
//   settings_ui::HomeLayout layout(g.homelist.get(), g.homelistb);
//   layout.labels();          // "Selected - Inbox.", ..., "Deselected - r/all", ...
//   if (auto row = layout.toggle(2)) g.homelist.set(layout.entries());   // focus *row
//   auto moved = layout.move_up(3);                                      // Ctrl+Up

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_ui {

// The items that stay on the home list whatever the layout.
bool is_fixed_home_item(std::string_view item);
inline constexpr std::string_view kFixedItemRefusal =
    "Sorry, you can not hide the following items: Program Settings and Logout.";

class HomeLayout {
 public:
  // `entries` (the home list) shown in their order, then every item of
  // `all_items` they lack, hidden, in that order.
  HomeLayout(std::vector<std::string> entries, const std::vector<std::string>& all_items);

  std::size_t size() const { return items_.size(); }
  const std::string& item(std::size_t row) const { return items_.at(row); }
  bool shown(std::size_t row) const { return row < shown_; }
  // "Selected - " or "Deselected - " and the item.
  std::string label(std::size_t row) const;
  std::vector<std::string> labels() const;
  // The shown items in order: what the home list holds.
  std::vector<std::string> entries() const;

  // Enter on a row: a shown item is hidden (its row goes to the top of the
  // hidden ones), a hidden one is shown (it joins the end of the home
  // list). Returns the item's new row; nothing for a fixed item or a row
  // that is not there.
  std::optional<std::size_t> toggle(std::size_t row);

  enum class Move {
    moved,      // the item changed places with its neighbour; `row` is its new row
    held,       // Ctrl+Up on a hidden row: nothing moves, and the key is used up
    passed_on,  // nothing moves; the list handles the key as usual
  };
  struct MoveResult {
    Move what;
    std::size_t row;
  };
  // Ctrl+Up and Ctrl+Down: a shown item changes places with the shown item
  // above or below it.
  MoveResult move_up(std::size_t row);
  MoveResult move_down(std::size_t row);

 private:
  std::vector<std::string> items_;  // the first shown_ are shown
  std::size_t shown_;
};

}  // namespace settings_ui
