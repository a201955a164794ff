#pragma once
// "Moderator Actions." of the post screen: one menu of the moderator's
// actions on the post shown. Its last four entries follow the post's state
// as it was loaded; a choice is acted on after the menu has closed.
//
//   modactioncontext(session, post, *this);   // pops the menu over `owner`
//   modcon(session, post, "Mark as containing spoilers.");

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/moderation/item_mod_actions.h"

class wxWindow;

// The eight labels in menu order for a post in `state`.
std::vector<std::string> post_mod_menu_labels(const item_mod::ItemState& state);
// Acts on the chosen label; false for a label that is none of the menu's.
bool modcon(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post, const std::string& label);
void modactioncontext(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post, wxWindow& owner);
