/*
 * Builds the sentences the chat screens show and speak, and paces the ones that come in bursts.
 * The text functions keep no state. Arrivals passes events between threads under its mutex; Flood
 * has no lock, so one thread must own it, and it needs a clock that does not go back. Messages and
 * invitations that either class cannot pass on whole survive as counts, which Flood finally tells
 * in one go.
 */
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
      // Two names are read out and the rest counted, so five others give "A, B and 3 others."
      return "Conversation with " + others[0] + ", " + others[1] + " and " + std::to_string(others.size() - 2) +
             " others.";
  }
}

namespace {
std::string text_of(const std::string& message, const std::optional<std::string>& snoomoji) {
  // The identifier is used only when the text is empty; a message with both reads as its text.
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
  // For "a, b" (size 4) start goes 0, 2, 5 and the loop ends. The <= also admits start == size(),
  // after a trailing comma, where substr gives an empty piece.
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
  // Zero means no indication is under way; tick() and sent() put it back.
  bool start = last_type_ == 0;
  last_type_ = now;
  return start;
}

bool TypingState::tick(double now) {
  // After a change at 10.0, a tick at 10.4 answers false and one at 10.5 true.
  if (now - last_type_ < 0.5) return false;
  last_type_ = 0;
  return true;
}

// ---- Arrivals ----

bool Arrivals::add(long generation, Arrival arrival) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  // Full: the oldest makes room, so the newest rows are the ones shown.
  if (waiting_.size() >= kWaitingKept) {
    const Arrival& oldest = waiting_.front();
    if (oldest.kind == Arrival::Kind::message) ++counted_[oldest.channel_url];
    if (oldest.kind == Arrival::Kind::invitation) ++invitations_counted_;
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(arrival));
  // Three adds before a take answer true, false, false: one hand-over fetches them all.
  if (handed_) return false;
  handed_ = true;
  return true;
}

Arrivals::Taken Arrivals::take(long generation) {
  std::lock_guard lock(mutex_);
  Taken t;
  // A take from an earlier generation leaves handed_ alone, because the current generation's own
  // take may still be on its way.
  if (generation != generation_) return t;
  handed_ = false;
  t.arrivals.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  t.messages_counted.assign(counted_.begin(), counted_.end());
  counted_.clear();
  t.invitations_counted = invitations_counted_;
  invitations_counted_ = 0;
  return t;
}

void Arrivals::reset(long generation) {
  std::lock_guard lock(mutex_);
  generation_ = generation;
  // A take still on its way carries the old generation and will get nothing; with handed_ left
  // true, no later add would ask for another.
  handed_ = false;
  waiting_.clear();
  counted_.clear();
  invitations_counted_ = 0;
}

// ---- Flood ----

bool Flood::room_for_a_line(double now) {
  while (!spoken_.empty() && now - spoken_.front() >= 1.0) spoken_.pop_front();
  // With a limit of 5 and lines spoken at 0.0, 0.1, 0.2, 0.3 and 0.4, a sixth is refused at 0.9
  // and has room at 1.0, when the first leaves the window.
  return static_cast<int>(spoken_.size()) < per_second_;
}

bool Flood::admit(double now) {
  if (holding() || !room_for_a_line(now)) return false;
  spoken_.push_back(now);
  return true;
}

void Flood::hold_message(const std::string& channel_url, long count) { messages_[channel_url] += count; }

void Flood::hold_invitations(long count) { invitations_ += count; }

std::vector<std::string> Flood::due(double now, const std::function<std::string(const std::string&)>& name_of) {
  std::vector<std::string> lines;
  if (!holding() || !room_for_a_line(now)) return lines;
  if (!messages_.empty()) {
    long total = 0;
    for (const auto& [url, n] : messages_) total += n;
    std::string name = messages_.size() == 1 && name_of ? name_of(messages_.begin()->first) : std::string();
    lines.push_back(messages_count_line(total, messages_.size(), name));
  }
  if (invitations_ > 0) lines.push_back(invitations_line(invitations_));
  // Told together, counted as one line.
  spoken_.push_back(now);
  messages_.clear();
  invitations_ = 0;
  return lines;
}

void Flood::clear() {
  spoken_.clear();
  messages_.clear();
  invitations_ = 0;
}

std::string messages_count_line(long count, std::size_t channels, const std::string& name) {
  std::string what = std::to_string(count) + (count == 1 ? " new message in " : " new messages in ");
  if (channels > 1) return what + std::to_string(channels) + " channels.";
  // A row text such as "Conversation with A, B and 3 others." brings its own full stop, so
  // trailing dots are cut before one is added.
  std::string where = name.empty() ? std::string("a chat channel") : name;
  while (!where.empty() && where.back() == '.') where.pop_back();
  return what + where + ".";
}

std::string invitations_line(long count) {
  if (count == 1) return "You have been invited to a new chat channel. Refresh the chat list to find out more.";
  return "You have been invited to " + std::to_string(count) +
         " new chat channels. Refresh the chat list to find out more.";
}

}  // namespace chat_ui
