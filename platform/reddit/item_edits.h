#pragma once
// What the author or a reader changes on a post or a comment besides votes
// and answers: the text, whether replies reach the author's inbox, and the
// question whether the user keeps it among the saved items; a moderator's
// (or the author's own) removal of a user flair; and the comments Reddit
// held back behind a "more comments" node.
//
//   reddit::edit(*comment, "New text");                  // body() then reads it
//   reddit::set_inbox_replies(*post, false);
//   if (reddit::saved_now(*comment)) ...                  // asks Reddit afresh
//   reddit::delete_user_flair(*session, "python", "alice");
//   reddit::MoreChildren got = reddit::more_children(*more, post->fullname(), "confidence");
//   for (const reddit::ThingPtr& node : got.nodes) ...   // in the node's place, in order
//                                                        // (the last may hold the ids left)
//
// Anything but a post or a comment is refused with ClientException before
// anything is sent.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"

namespace reddit {

class MoreComments;

// Replaces the markdown text of the user's own post or comment. The held
// "body" (a comment) or "selftext" (a post) then reads what Reddit kept.
void edit(Thing& item, const std::string& text);

// Whether answers to the item are sent to its author's inbox.
void set_inbox_replies(const Thing& item, bool on);

// Whether the signed-in user has the item among the saved items, read from
// Reddit now (the held object is refreshed).
bool saved_now(Thing& item);

// Takes `redditor`'s user flair away in `subreddit`.
void delete_user_flair(Reddit& reddit, const std::string& subreddit, const std::string& redditor);

// What a "more comments" node stood for.
struct MoreChildren {
  // What takes the node's place among its siblings, in Reddit's order: the
  // comments at the node's own level, each with its replies that came with
  // it, and further "more comments" nodes of that level.
  std::vector<ThingPtr> nodes;
  // How many comments the nodes hold, replies at every depth included:
  // what the user gets. "More comments" nodes are not counted, nor are
  // held-back comments that answer a comment not among them (not shown).
  std::size_t count = 0;
};

// Reddit's /api/morechildren takes at most this many ids a call.
inline constexpr std::size_t kMoreBatch = 100;

// Fetches the comments behind `more` in the post `link_fullname`
// ("t3_..."), in the comment sort `sort` ("confidence", "new"...): the
// first kMoreBatch of its ids, in one call; when it holds more, the last
// node is a "more comments" node of the same parent holding the rest. A
// node without children ("continue this thread") fetches the thread below
// its parent comment.
MoreChildren more_children(const MoreComments& more, const std::string& link_fullname, const std::string& sort);

}  // namespace reddit
