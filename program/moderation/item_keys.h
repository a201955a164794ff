#pragma once
// What a key pressed on the moderation item list does, decided from the
// category shown and the focused row alone: Delete deletes a collection
// or a flair template, Alt+Up and Alt+Down move a rule or a flair
// template one place; every other key goes on to the list. Pure.
//
//   switch (moderation::decide_key({category, WXK_DELETE, false, row, entries, text})) { ... }

#include <cstddef>
#include <string>
#include <string_view>

#include "program/moderation/mod_listings.h"

namespace moderation {

enum class KeyAction {
  pass,           // the list handles the key as usual
  ignore,         // nothing happens and the list does not see the key
  delete_entry,   // ask, then delete the focused entry
  move_up,        // exchange the focused entry with the one above
  move_down,      // ... with the one below
  top_notice,     // "You can't move any further up."
  bottom_notice,  // "You can't move any further down."
};

struct KeyPress {
  CategoryKind category = CategoryKind::conversations;  // the category the list shows
  int code = 0;               // the wx key code
  bool alt = false;
  long row = -1;              // the focused row, -1 for none
  std::size_t entries = 0;    // how many rows have an entry
  std::string row_text;       // the focused row's text
};

KeyAction decide_key(const KeyPress& key);

// The flair type a move in `category` stores (user flairs: user, post
// flairs: link); whether the category's moves are of rules.
bool moves_rules(CategoryKind category);
bool moves_user_flairs(CategoryKind category);

}  // namespace moderation
