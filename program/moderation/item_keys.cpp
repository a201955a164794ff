#include "program/moderation/item_keys.h"

#include <wx/defs.h>

#include "program/moderation/mod_listings.h"

namespace moderation {

bool moves_rules(CategoryKind category) { return category == CategoryKind::rules; }
bool moves_user_flairs(CategoryKind category) { return category == CategoryKind::user_flairs; }

KeyAction decide_key(const KeyPress& key) {
  using K = CategoryKind;
  const bool deletes =
      key.category == K::collections || key.category == K::user_flairs || key.category == K::post_flairs;
  const bool moves = key.category == K::user_flairs || key.category == K::rules || key.category == K::post_flairs;
  long entries = static_cast<long>(key.entries);
  if (deletes && key.code == WXK_DELETE) {
    if (key.row < 0) return KeyAction::pass;
    // The action row is known by its text, as the user hears it.
    std::string_view action = category_of(key.category).action_row;
    if (key.row_text == action || key.row >= entries) return KeyAction::ignore;
    return KeyAction::delete_entry;
  }
  if (moves && key.alt && (key.code == WXK_UP || key.code == WXK_DOWN)) {
    if (key.row < 0) return KeyAction::pass;
    // The action row has no entry to move.
    if (key.row >= entries) return KeyAction::ignore;
    if (key.code == WXK_UP) return key.row == 0 ? KeyAction::top_notice : KeyAction::move_up;
    return key.row == entries - 1 ? KeyAction::bottom_notice : KeyAction::move_down;
  }
  return KeyAction::pass;
}

}  // namespace moderation
