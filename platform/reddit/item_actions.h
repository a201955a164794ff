#pragma once
// Actions on a post or a comment that take more than the item itself: an
// award from the user, a moderator's distinction. Anything else than a post
// or a comment is refused with ClientException before anything is sent.
//
//   reddit::award(*post, "gid_2", /*is_anonymous=*/true, "");
//   reddit::distinguish(*comment, "yes");   // "no" takes the distinction away

#include <string>

#include "platform/reddit/fwd.h"

namespace reddit {

// Gives the item the award `gild_type` (an award id such as "gid_2"), with
// `message` to its author when not empty.
void award(const Thing& item, const std::string& gild_type, bool is_anonymous, const std::string& message);

// `how`: "yes" (as a moderator), "admin", "special", or "no" to remove the
// distinction; `sticky` pins a distinguished top-level comment. The item's
// `distinguished` then reads as Reddit answered.
void distinguish(Thing& item, const std::string& how, bool sticky = false);

}  // namespace reddit
