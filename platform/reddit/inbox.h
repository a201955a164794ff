#pragma once
// The signed-in user's inbox: its seven listings, one message by id, marking
// everything read. What one item answers (mark read or unread, block, reply,
// delete, its parent) is on the item itself (InboxItem in mixins.h; an
// invitation's acceptance on Message; a vote through Votable).
//
//   auto page = session->inbox().listing("comment_replies", {.limit = 25});
//   auto more = session->inbox().listing("unread", {.limit = 25, .params = {{"after", last->fullname()}}});
//   reddit::MessagePtr m = session->inbox().message("30rugdg");  // that message, from its conversation

#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/listing.h"

namespace reddit {

class Inbox {
 public:
  explicit Inbox(RedditPtr reddit) : reddit_(std::move(reddit)) {}

  // Unread messages and comment replies, newest first; not marked read.
  ListingPtr unread(ListingParams params = {}) const;
  // Everything the inbox holds, read or not.
  ListingPtr all(ListingParams params = {}) const;
  // Private conversations, each opening message with its later messages.
  ListingPtr messages(ListingParams params = {}) const;
  // What the user sent.
  ListingPtr sent(ListingParams params = {}) const;
  // One of the seven by its name: "unread", "all", "comment_replies",
  // "mentions", "messages", "sent", "submission_replies". ClientException
  // for any other name.
  ListingPtr listing(const std::string& name, ListingParams params = {}) const;
  static const std::vector<std::string>& listing_names();

  // The private message with this id (bare or "t4_..."), read from its
  // conversation: the opening message comes with its later messages as
  // replies. InvalidId for a malformed id; NotFound when the conversation
  // Reddit sends does not hold it.
  MessagePtr message(const std::string& id) const;

  // Marks every inbox item read.
  void mark_all_read() const;

  // New unread inbox items; `pause_after` must be -1.
  StreamPtr stream(int pause_after = -1) const;

 private:
  RedditPtr reddit_;
};

}  // namespace reddit
