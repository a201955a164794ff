#pragma once
// Modmail: the conversations between a subreddit's moderators and users,
// each with its messages, marked read, answered and archived.
//
//   auto conversations = sub->mod().modmail().conversations();   // newest activity first
//   reddit::ModmailConversationPtr c = conversations[0];
//   c->read();                                                    // marked read
//   c->refresh();                                                 // every message, not just the last
//   for (const reddit::ModmailMessagePtr& m : c->messages()) ... m->body_markdown();
//   c->reply("Thanks, sorted.");
//   c->archive();

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"

namespace reddit {

class ModmailMessage : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "ModmailMessage"; }

  // The message as its author wrote it (Reddit markdown).
  std::string body_markdown() const;
  // The author by name; absent when Reddit marks the account deleted.
  Author author() const override;
  // When it was sent, as Reddit gives it (ISO 8601).
  std::string date() const;
};

class ModmailConversation : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "ModmailConversation"; }

  std::string subject() const;
  // Its messages, oldest first. A conversation from the list holds none
  // yet: the first read fetches the whole conversation.
  std::vector<ModmailMessagePtr> messages() const;
  // The subreddit it belongs to, by name.
  std::string subreddit_name() const;

  // Marks it read for the moderators.
  void read() const;
  // Answers it; the new message as Reddit gives it back, or null when
  // Reddit took it but its answer could not be read (it was still sent).
  // `author_hidden` sends it as the subreddit, `internal` as a note only
  // moderators see.
  ModmailMessagePtr reply(const std::string& body, bool author_hidden = false, bool internal = false);
  // Moves it to the archived conversations.
  void archive() const;

  // A conversation (with its messages, oldest first) from the parts of one
  // of Reddit's modmail answers: the conversation object and the map of
  // messages by id. Messages the map lacks are left out.
  static ModmailConversationPtr from_parts(const RedditPtr& reddit, const Value& conversation,
                                           const Value& messages);

 protected:
  std::optional<Value> load() const override;
};

// A subreddit's modmail.
class SubredditModmail {
 public:
  SubredditModmail(RedditPtr reddit, std::string subreddit) : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // Its conversations, most recent activity first: one page of up to 100
  // unless `params` asks otherwise (only `limit` and `params` are used).
  std::vector<ModmailConversationPtr> conversations(ListingParams params = {.limit = 100}) const;
  // Starts a conversation from the subreddit with the redditor `to`.
  ModmailConversationPtr create(const std::string& subject, const std::string& body, const std::string& to,
                                bool author_hidden = false) const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
