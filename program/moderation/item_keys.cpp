#include "program/moderation/item_keys.h"

#include <wx/defs.h>

#include "program/moderation/mod_listings.h"

namespace moderation {

bool moves_rules(std::string_view category) { return category == kRules; }
bool moves_user_flairs(std::string_view category) { return category == kUserFlairs; }

KeyAction decide_key(const KeyPress& key) {
  const bool deletes = key.category == kCollections || key.category == kUserFlairs || key.category == kPostFlairs;
  const bool moves = key.category == kUserFlairs || key.category == kRules || key.category == kPostFlairs;
  long entries = static_cast<long>(key.entries);
  if (deletes && key.code == WXK_DELETE) {
    if (key.row < 0) return KeyAction::pass;
    // The action row is known by its text, as the user hears it.
    std::string_view action = key.category == kCollections ? "New." : "Add.";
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
