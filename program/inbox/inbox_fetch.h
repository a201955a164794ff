#pragma once
// The inbox's work with Reddit, for workers only (never the UI thread):
// pages of a category, where a page continues, what the message view shows
// of an item, the moves through a conversation and deleting.
//
//   inbox::Page page = inbox::fetch_page(session, "comment_replies", std::nullopt);
//   auto facts = inbox::open_message(session, item);   // marks it read first

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/inbox/inbox_model.h"

namespace inbox {

// Items a page holds.
constexpr int kPageSize = 25;

// A page: its items in listing order, and its nodes.
struct Page {
  std::vector<reddit::ThingPtr> items;
  std::vector<PlannedNode> nodes;
};

// One page of the listing `listing` (a listing name: "unread",
// "comment_replies"...), after the item with the fullname `after` when
// given, without the items the tree shows already (`shown`).
Page fetch_page(const reddit::RedditPtr& session, const std::string& listing,
                const std::optional<std::string>& after, const std::vector<reddit::ThingPtr>& shown = {});

// The fullname a page continues after when `last` was the last item of the
// page before: the item's own, or, for a later message of a conversation
// listed on its own, its conversation's opening message's (fetched).
std::string continue_after(const reddit::RedditPtr& session, const reddit::ThingPtr& last);

// Marks the item read, then gathers what the view shows of it. Throws only
// when marking it read fails; a context or conversation that cannot be read
// leaves a line saying so, or no "Next in thread.".
MessageFacts open_message(const reddit::RedditPtr& session, const reddit::ThingPtr& item);

// The message after (or before) `item` in its conversation, opened as
// open_message does. Throws when the conversation cannot be fetched.
struct Neighbour {
  Move move;
  std::optional<MessageFacts> facts;  // when the move found one
};
Neighbour move_in_thread(const reddit::RedditPtr& session, const reddit::ThingPtr& item, bool forward);

// Someone else's comment: only its author could delete it.
class NotYours : public std::runtime_error {
 public:
  NotYours() : std::runtime_error("only its author can delete a comment") {}
};

// Deletes an inbox item: a message leaves the inbox; a comment is deleted
// when it is the user's own, else NotYours and nothing is sent.
void delete_item(const reddit::RedditPtr& session, const reddit::ThingPtr& item);

}  // namespace inbox
