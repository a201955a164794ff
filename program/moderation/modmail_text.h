#pragma once
// The text of a modmail conversation as its screen shows it: the subject,
// then for every message its author line ("name:"), its body and a line of
// twelve hyphens, each line ended by a line feed.
//
//   std::string text = moderation::read_conversation(conversation);   // worker thread

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"

namespace moderation {

inline constexpr const char* kConversationFailed = "An error occurred while fetching the conversation.";

struct MessageText {
  std::optional<std::string> author;  // none when it could not be read
  std::string body;                   // markdown as written
};

// Pure. A message whose author could not be read shows what a deleted
// account's does (formatting.h): its words are never the subreddit's.
std::string conversation_text(const std::string& subject, const std::vector<MessageText>& messages);

// Marks the conversation read, fetches it whole and gives its text; when
// any of that fails, the failure sentence alone (ended by a line feed).
// Not on the UI thread.
std::string read_conversation(const reddit::ModmailConversationPtr& conversation);

}  // namespace moderation
