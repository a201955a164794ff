#include "program/chat/chat_model.h"

namespace chat_ui {

std::string format_channel_name(const chat::Channel& channel, const std::string& account) {
  if (!channel.name.empty()) return channel.name;
  std::vector<std::string> others;
  for (const chat::User& m : channel.members)
    if (m.nickname != account) others.push_back(m.nickname);
  switch (others.size()) {
    case 0:
      return "Conversation with deleted user.";
    case 1:
      return "Conversation with " + others[0];
    case 2:
      return "Conversation with " + others[0] + " and " + others[1];
    case 3:
      return "Conversation with " + others[0] + ", " + others[1] + " and 1 other";
    default:
      return "Conversation with " + others[0] + ", " + others[1] + " and " + std::to_string(others.size() - 2) +
             " others.";
  }
}

namespace {
std::string text_of(const std::string& message, const std::optional<std::string>& snoomoji) {
  if (message.empty() && snoomoji) return "Emoji: " + *snoomoji;
  return message;
}
}  // namespace

std::string conversation_row(const chat::Message& message) {
  std::string who = message.user ? message.user->nickname : "System";
  return who + ": " + text_of(message.message, message.snoomoji);
}

Said said(const chat::MessageEvent& event) {
  return {event.user ? event.user->name() : "System", text_of(event.message, event.snoomoji)};
}

std::string invitation_question(const chat::Channel& channel, const std::string& display_name) {
  std::string q = "You have been invited to " + display_name;
  if (channel.inviter) q += " by " + channel.inviter->nickname;
  q += ".";
  const auto& last = channel.last_message;
  if (last && last->user) {
    q += " The last message in this channel was from " + last->user->nickname + " and reads: " +
         text_of(last->message, last->snoomoji) + ".";
  }
  return q + " Would you like to accept the invitation?";
}

std::vector<std::string> split_group_names(const std::string& typed) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= typed.size()) {
    std::size_t comma = typed.find(',', start);
    if (comma == std::string::npos) comma = typed.size();
    std::string piece = typed.substr(start, comma - start);
    std::size_t b = piece.find_first_not_of(' ');
    if (b != std::string::npos) {
      std::size_t e = piece.find_last_not_of(' ');
      out.push_back(piece.substr(b, e - b + 1));
    }
    start = comma + 1;
  }
  return out;
}

bool TypingState::changed(double now) {
  bool start = last_type_ == 0;
  last_type_ = now;
  return start;
}

bool TypingState::tick(double now) {
  if (now - last_type_ < 0.5) return false;
  last_type_ = 0;
  return true;
}

}  // namespace chat_ui
