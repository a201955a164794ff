#pragma once
// A private message (or a moderator message) and its conversation.
//
//   for (reddit::MessagePtr reply : message->replies()) ...   // oldest first

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/mixins.h"
#include "platform/reddit/thing.h"

namespace reddit {

class Message : public Thing, public Votable, public InboxItem {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Message"; }
  std::string prefix() const override { return "t4"; }

  std::string body() const;
  // Absent for a message a subreddit's moderators sent.
  Author author() const override;
  // The subreddit a moderator message came from; null otherwise.
  SubredditPtr subreddit() const;
  std::optional<std::string> first_message_name() const;
  std::optional<std::string> parent_id() const;
  // The later messages of the conversation, oldest first.
  std::vector<MessagePtr> replies() const;

  // Accepts the invitation to moderate that this message carries: the
  // invitation of its subreddit (inbox.cpp). ClientException when the
  // message names no subreddit.
  void accept_moderator_invite() const;

 protected:
  std::optional<Value> load() const override;
  Thing& votable_thing() override { return *this; }
  const Thing& inbox_thing() const override { return *this; }
};

}  // namespace reddit
