#pragma once
// "Moderator Actions." of the post screen and of the comment screen: one
// menu of the moderator's actions on the post or comment shown. A post's
// menu has eight entries, its last four following the post's state as it
// was loaded; a comment's has the four Reddit accepts on a comment (remove,
// ban, note, distinction). A choice is acted on after the menu has closed.
//
//   modactioncontext(session, item, *this);   // pops the menu over `owner`
//   modcon(session, item, "Mark as containing spoilers.");

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/moderation/item_mod_actions.h"

class wxWindow;

// The labels in menu order for an item in `state` (a post or a comment by
// `state.is_post`).
std::vector<std::string> mod_action_labels(const item_mod::ItemState& state);
// Acts on the chosen label; false for a label that is none of the menu's
// for the item's kind (a post's marks on a comment).
bool modcon(const reddit::RedditPtr& session, const reddit::ThingPtr& item, const std::string& label);
void modactioncontext(const reddit::RedditPtr& session, const reddit::ThingPtr& item, wxWindow& owner);
