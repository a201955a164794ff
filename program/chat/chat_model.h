#pragma once
// The texts of the chat screens, and the typing indication's timing, as
// pure functions so each can be checked on its own.
//
//   list->AppendItem(chat_ui::format_channel_name(channel, account_name));
//   list->InsertItem(0, chat_ui::conversation_row(message));
//   if (typing.changed(now)) send the indicator, start the 500 ms timer;
//   if (typing.tick(now)) stop the timer, withdraw the indicator;

#include <optional>
#include <string>
#include <vector>

#include "platform/chat/types.h"

namespace chat_ui {

// The row text of a channel: its own name, else the other members (all
// but `account`, compared exactly) as "Conversation with ...".
std::string format_channel_name(const chat::Channel& channel, const std::string& account);

// The text of a message on the conversation list: "System: " and the text
// without a sender, else the sender's nickname, ": " and the text; an
// emoji reads "Emoji: " and its identifier.
std::string conversation_row(const chat::Message& message);

// What a message event says: the text ("Emoji: " and the identifier for an
// emoji), and its sender ("System" when it has none).
struct Said {
  std::string name;
  std::string message;
  std::string row() const { return name + ": " + message; }           // on the open conversation
  std::string spoken() const { return name + " says: " + message; }   // said with it
  std::string elsewhere() const { return "New message from " + name + "."; }
};
Said said(const chat::MessageEvent& event);

// The question put before an invitation is opened; `display_name` is the
// channel's row text.
std::string invitation_question(const chat::Channel& channel, const std::string& display_name);

// The names typed for a group: split at commas, spaces (only spaces)
// trimmed from both ends, empty pieces dropped; order and repeats kept.
std::vector<std::string> split_group_names(const std::string& typed);

// The typing indication of the conversation's entry field. Times are
// seconds of the system clock.
class TypingState {
 public:
  // The entry changed at `now`. True when the indicator must go out and
  // the 500 ms timer start (the first change after a pause).
  bool changed(double now);
  // The timer ticked at `now`. True when the indicator must be withdrawn
  // and the timer stopped (half a second or more since the last change).
  bool tick(double now);
  // A message went: the next change starts a fresh indication.
  void sent() { last_type_ = 0; }
  double last_type() const { return last_type_; }

 private:
  double last_type_ = 0;
};

}  // namespace chat_ui
