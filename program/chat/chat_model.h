#pragma once
// The texts of the chat screens, and the typing indication's timing, as
// pure functions so each can be checked on its own.
//
//   list->AppendItem(chat_ui::format_channel_name(channel, account_name));
//   list->InsertItem(0, chat_ui::conversation_row(message));
//   if (typing.changed(now)) send the indicator, start the 500 ms timer;
//   if (typing.tick(now)) stop the timer, withdraw the indicator;
//   if (arrivals.add(generation, arrival)) hand the UI thread arrivals.take(generation);
//   if (flood.admit(now)) speak(...); else flood.hold_message(url);  ... flood.due(now, name_of)

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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

 private:
  double last_type_ = 0;
};

// ---- chat events that come faster than anyone can listen ----

// One event of the chat thread on its way to the UI thread.
struct Arrival {
  enum class Kind { message, member, typing, invitation };
  Kind kind = Kind::message;
  std::string channel_url;
  std::string row;        // put on the open conversation; empty: none
  std::string spoken;     // said when the channel is the open one
  std::string elsewhere;  // said when it is not; empty: nothing
};

// Arrivals waiting for the UI thread. The chat thread adds; the UI thread
// takes all of them at once, so a flood costs it one hand-over. Past
// kWaitingKept waiting, the oldest makes room: a message or an invitation
// is then only counted (by channel), anything else dropped, so a flood
// costs bounded memory too.
// Arrivals of an earlier sign-in are dropped. Any thread.
class Arrivals {
 public:
  static constexpr std::size_t kWaitingKept = 1000;
  struct Taken {
    std::vector<Arrival> arrivals;
    std::vector<std::pair<std::string, long>> messages_counted;  // channel, how many
    long invitations_counted = 0;
  };
  // True when the caller must hand the UI thread a `take`: the first
  // arrival since the last take.
  bool add(long generation, Arrival arrival);
  Taken take(long generation);
  // From now on only arrivals of `generation` count; the waiting ones go.
  void reset(long generation);

 private:
  std::mutex mutex_;
  long generation_ = 0;
  bool handed_ = false;  // a take is on its way
  std::deque<Arrival> waiting_;
  std::unordered_map<std::string, long> counted_;
  long invitations_counted_ = 0;
};

// How much of a flood is spoken: at most `per_second` lines in any second.
// What is held back meanwhile is counted and told in one line ("37 new
// messages in Book club.") once a line may be spoken again. UI thread.
class Flood {
 public:
  static constexpr int kPerSecond = 5;
  explicit Flood(int per_second = kPerSecond) : per_second_(per_second) {}
  // Whether a line may be spoken at `now` (seconds); if so it counts as
  // spoken. Never while counts wait to be told, so they come first.
  bool admit(double now);
  // A message of `channel_url`, an invitation, that was not spoken.
  void hold_message(const std::string& channel_url, long count = 1);
  void hold_invitations(long count = 1);
  bool holding() const { return !messages_.empty() || invitations_ > 0; }
  // The lines that tell what was held back, once they may be spoken at
  // `now` (nothing before): the messages, then the invitations. `name_of`
  // gives a channel's name as its row reads.
  std::vector<std::string> due(double now, const std::function<std::string(const std::string&)>& name_of);
  void clear();

 private:
  bool room_for_a_line(double now);
  int per_second_;
  std::deque<double> spoken_;  // when the lines of the last second were spoken
  std::unordered_map<std::string, long> messages_;  // held back, by channel
  long invitations_ = 0;
};

// The line for `count` messages held back in `channels` channels; `name`
// names the one channel when there is one.
std::string messages_count_line(long count, std::size_t channels, const std::string& name);
// The line for `count` invitations held back; for one, the usual sentence.
std::string invitations_line(long count);

}  // namespace chat_ui
