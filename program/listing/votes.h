#pragma once
// Votes on the post list: when a vote key is refused, the vote a key
// leaves, and the item that stands in a row after a vote (a copy that
// carries the new vote, so the next key press reads it at once, whether or
// not the queued vote has reached Reddit yet).

#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "platform/reddit/thing_actions.h"

namespace listing {

// The message that refuses `direction` on an item whose vote is `likes`
// (true up, false down, empty none), or nothing when the vote may go.
std::optional<std::string> vote_refusal(reddit::VoteDirection direction, std::optional<bool> likes);

// The vote an item has after `direction`.
std::optional<bool> likes_after(reddit::VoteDirection direction);

// A new object of the same kind (post or comment) with the same fields
// and `likes`; the item itself is left as it is. Null for other kinds.
reddit::ThingPtr with_likes(const reddit::ThingPtr& item, std::optional<bool> likes);

// The cue file name of a vote: "upvote", "downvote", "clearvote".
std::string vote_cue(reddit::VoteDirection direction);

}  // namespace listing
