#pragma once
// Actions on a post or a comment that take more than the item itself: an
// award from the user. Anything else than a post or a comment is refused
// with ClientException before anything is sent. (A moderator's distinction
// is ItemModeration::distinguish, item_moderation.h.)
//
//   reddit::award(*post, "gid_2", /*is_anonymous=*/true, "");

#include <string>

#include "platform/reddit/fwd.h"

namespace reddit {

// Gives the item the award `gild_type` (an award id such as "gid_2"), with
// `message` to its author when not empty.
void award(const Thing& item, const std::string& gild_type, bool is_anonymous, const std::string& message);

}  // namespace reddit
