/*
 * Turns a modmail conversation into the plain text its screen shows; read_conversation does the
 * fetching and hands subject and messages to conversation_text, which only joins strings.
 */
#include "program/moderation/modmail_text.h"

#include "platform/reddit/modmail.h"
#include "program/core/errors.h"
#include "program/core/formatting.h"

namespace moderation {

// Subject "Hi" and one message "Yes" by mod1 give the lines "Hi", "mod1:", "Yes" and the hyphens.
// Without messages only the subject line remains.
std::string conversation_text(const std::string& subject, const std::vector<MessageText>& messages) {
  std::string text = subject + "\n";
  for (const MessageText& m : messages) {
    text += m.author.value_or(kDeletedAuthor) + ":\n";
    text += m.body + "\n";
    text += "------------\n";
  }
  return text;
}

std::string read_conversation(const reddit::ModmailConversationPtr& conversation) {
  try {
    conversation->read();
    conversation->refresh();
    std::vector<MessageText> messages;
    for (const reddit::ModmailMessagePtr& m : conversation->messages()) {
      MessageText line;
      try {
        // Caught separately, so one unreadable author costs only that name; an error in the body
        // below gives up the whole text.
        line.author = format_author(m);
      } catch (...) {
        errors::log_swallowed("modmail_text: read_conversation");
        // Its body is still worth reading.
      }
      line.body = m->body_markdown();
      messages.push_back(std::move(line));
    }
    return conversation_text(conversation->subject(), messages);
  } catch (...) {
    errors::log_swallowed("modmail_text: read_conversation");
    return std::string(kConversationFailed) + "\n";
  }
}

}  // namespace moderation
