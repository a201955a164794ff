#pragma once
// What the chat client hands its callers: people, messages, channels (a
// room; its id is the channel's `channel_url`) and the events its sync loop
// reports. Plain values, safe to copy between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chat {

struct User {
  std::string id;        // "@alice:example.org"
  std::string nickname;  // the name people know: the display name, else the id's local part
  const std::string& name() const { return nickname; }
  bool operator==(const User&) const = default;
};

struct Message {
  std::optional<User> user;  // none for a notice of the service itself
  std::string message;       // the text; empty for an emoji
  std::optional<std::string> snoomoji;  // the emoji identifier, when it is one
  std::string event_id;
  std::int64_t timestamp = 0;  // milliseconds since the epoch, as the server says
  bool operator==(const Message&) const = default;
};

enum class MemberState { joined, invited };

struct Channel {
  std::string channel_url;  // the room id
  std::string name;         // its own name; empty when it has none
  std::vector<User> members;  // joined members, in a stable order
  MemberState member_state = MemberState::joined;
  std::optional<User> inviter;  // who invited the user, for an invitation
  std::optional<Message> last_message;  // unknown for an invitation
  std::int64_t last_activity = 0;       // time of the newest event known
  long seq = 0;                         // the order the client learned of channels in

};

// ---- events of the sync loop ----

struct MessageEvent {
  std::optional<User> user;  // the sender; none for the service's own
  std::string message;       // empty for an emoji
  std::optional<std::string> snoomoji;
  std::string channel_url;
  std::string event_id;
};

struct InviteEvent {
  std::string channel_url;
  std::optional<User> inviter;
};

// Someone joined or left a channel the user is in.
struct MemberEvent {
  User user;
  std::string channel_url;
};

// Someone (never the user) started typing in a channel.
struct TypingEvent {
  User user;
  std::string channel_url;
};

}  // namespace chat
