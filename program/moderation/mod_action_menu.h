#pragma once
// "Moderator Actions." of the post screen and of the comment screen: one
// menu of the moderator's actions on the post or comment shown. A post's
// menu has eight entries, its last four following the post's state as it
// was loaded; a comment's has the four Reddit accepts on a comment (remove,
// ban, note, distinction). A choice is acted on after the menu has closed,
// by its action, whatever its entry says.
//
//   modactioncontext(session, item, *this);   // pops the menu over `owner`
//   run_mod_action(session, item, ModAction::mark_spoiler);
//   modcon(session, item, "Mark as containing spoilers.");   // the entry with these words

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/moderation/item_mod_actions.h"

class wxWindow;

namespace moderation {

enum class ModAction {
  remove,
  ban_author,
  create_note,
  suggest_sort,
  add_distinction,
  remove_distinction,
  mark_sfw,
  mark_nsfw,
  unmark_spoiler,
  mark_spoiler,
  mark_not_original,
  mark_original,
};

// The entries in menu order for an item in `state` (a post or a comment by
// `state.is_post`), and the words each says.
std::vector<ModAction> mod_actions(const moderation::ItemState& state);
const char* mod_action_label(ModAction action);
// Acts on `action`; false for one that is not for the item's kind (a
// post's marks on a comment).
bool run_mod_action(const reddit::RedditPtr& session, const reddit::ThingPtr& item, ModAction action);
// The entry whose words are `label`, acted on; false for words no entry
// says.
bool modcon(const reddit::RedditPtr& session, const reddit::ThingPtr& item, const std::string& label);
void modactioncontext(const reddit::RedditPtr& session, const reddit::ThingPtr& item, wxWindow& owner);

}  // namespace moderation
