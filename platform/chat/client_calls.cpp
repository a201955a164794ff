// The chat client's calls a worker makes: finding users, making, joining,
// leaving and inviting to rooms, reading a room's history, and sending
// messages and typing. Apart from the sync loop (client_sync.cpp) because
// each is one request and its answer, made on the caller's thread.
#include "platform/chat/client.h"

#include <algorithm>
#include <utility>

#include "platform/chat/fields.h"
#include "platform/chat/http.h"
#include "platform/common/text.h"

namespace chat {

using detail::field;
using detail::local_part;
using detail::str;
using detail::valid_localpart;
using detail::valid_user_id;
using detail::Verb;
using Json = nlohmann::json;

namespace {

using text::lower;

}  // namespace

// Cuts at commas and drops pieces that trim to nothing, so "ann, ,bob," gives "ann" and "bob". The
// last piece ends at names.size(), which puts start one past the size and ends the loop; an empty
// string gives an empty list.
std::vector<std::string> split_names(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    std::string piece = text::trim(names.substr(start, comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = comma + 1;
  }
  return out;
}

// ---- calls ----

std::string Client::user_id_for(const std::string& name) {
  // A full id such as "@ann:host" is checked and returned without a request. A lone "@" fails the
  // size test and is judged as a plain name below.
  if (name.size() > 1 && name[0] == '@') {
    if (!valid_user_id(name)) throw InvalidName("not a chat user id");
    return name;
  }
  if (!valid_localpart(name)) throw InvalidName("not a user name");
  try {
    Json query = {{"search_term", name}, {"limit", 10}};
    Json answer = call(Verb::post, "/user_directory/search", &query);
    // The directory may return near matches, so a result counts if its display name or the local
    // part of its id equals the name, ignoring case. The first such result wins; with none, the id
    // is built from domain_ below.
    if (const Json* results = field(answer, "results"); results && results->is_array()) {
      for (const Json& r : *results) {
        std::string id = str(r, "user_id");
        if (!valid_user_id(id)) continue;
        if (lower(str(r, "display_name")) == lower(name) || lower(local_part(id)) == lower(name)) return id;
      }
    }
  } catch (const SignedOut&) {
    // Handled ahead of ServerError so that an ended session reaches the caller instead of turning
    // into a guessed id.
    throw;
  } catch (const ServerError&) {
    // A server without a directory: the name on this server.
  }
  // With domain_ "host", the name "Ann" becomes "@ann:host". Nothing has confirmed that this user
  // exists.
  return "@" + lower(name) + ":" + domain_;
}

Channel Client::load_channel(const std::string& room_id) {
  // The state is fetched and read into a local Room before the lock is taken, so nobody waiting
  // for rooms_ waits for the request.
  Json state = call(Verb::get, room_path(room_id, "/state"), nullptr);
  Room room;
  if (state.is_array()) {
    for (const Json& e : state) apply_state(room, e);
  }
  std::lock_guard lock(rooms_mutex_);
  Room* entry = room_entry(room_id);
  // With the room table full the caller still gets the channel, but it is neither kept nor
  // published.
  if (!entry) return channel_of(room_id, room);
  Room& kept = *entry;
  // The entry is replaced whole, so what the state does not carry is taken over first. synced
  // matters most: the sync loop uses it to tell a followed room from one whose backlog is not
  // news.
  room.seq = kept.seq;
  room.last_message = kept.last_message;
  room.typing = kept.typing;
  room.synced = kept.synced;
  room.last_activity = std::max(room.last_activity, kept.last_activity);
  kept = std::move(room);
  Channel out = channel_of(room_id, kept);
  publish();
  return out;
}

Channel Client::create_group(const std::vector<std::string>& names, const std::string& group_name) {
  Json invite = Json::array();
  // Names are resolved before the room is made, so a bad one throws without leaving a room behind
  // on the server.
  for (const std::string& n : names) invite.push_back(user_id_for(n));
  Json body = {{"preset", "private_chat"}, {"name", group_name}, {"invite", invite}};
  Json answer = call(Verb::post, "/createRoom", &body);
  std::string room_id = str(answer, "room_id");
  if (room_id.empty()) throw BadResponse("chat: createRoom gave no room id");
  return load_channel(room_id);
}

Channel Client::create_direct(const std::string& name) {
  Json body = {{"preset", "trusted_private_chat"}, {"is_direct", true}, {"invite", {user_id_for(name)}}};
  Json answer = call(Verb::post, "/createRoom", &body);
  std::string room_id = str(answer, "room_id");
  if (room_id.empty()) throw BadResponse("chat: createRoom gave no room id");
  return load_channel(room_id);
}

Channel Client::accept_invitation(const std::string& channel_url) {
  Json body = Json::object();
  room_path(channel_url);  // checks the id
  Json answer = call(Verb::post, "/join/" + text::percent_encode(channel_url), &body);
  std::string room_id = str(answer, "room_id");
  // Falls back to the id asked for when the answer names none. load_channel then replaces the
  // invited entry at once, without waiting for a sync.
  return load_channel(room_id.empty() ? channel_url : room_id);
}

void Client::decline_invitation(const std::string& channel_url) { leave(channel_url); }

std::vector<Message> Client::history(const std::string& channel_url) {
  Json filter = {{"types", {"m.room.message"}}, {"lazy_load_members", true}};
  std::string path = room_path(channel_url, "/messages?dir=b&limit=" + std::to_string(options_.history_limit) +
                                                "&filter=" + text::percent_encode(filter.dump()));
  Json answer = call(Verb::get, path, nullptr);
  // Sender names come from the cached members, copied so the lock is not held while messages are
  // built, and then from the answer's member events for people the cache lacks.
  Room names;
  {
    std::lock_guard lock(rooms_mutex_);
    if (auto it = rooms_.find(channel_url); it != rooms_.end()) names.members = it->second.members;
  }
  if (const Json* state = field(answer, "state"); state && state->is_array()) {
    for (const Json& e : *state) {
      std::string who = str(e, "state_key");
      if (str(e, "type") == "m.room.member" && !names.members.count(who)) apply_state(names, e);
    }
  }
  std::vector<Message> out;
  if (const Json* chunk = field(answer, "chunk"); chunk && chunk->is_array()) {
    // dir=b asks for the newest events first, and the list keeps that order.
    for (const Json& e : *chunk) {
      if (str(e, "type") != "m.room.message") continue;
      if (auto m = message_of(names, e)) out.push_back(std::move(*m));
    }
  }
  return out;
}

void Client::send_message(const std::string& text, const std::string& channel_url) {
  Json body = {{"msgtype", "m.text"}, {"body", text}};
  // Matrix recognises a repeated PUT by the transaction id in its path, so each message needs an
  // id of its own.
  call(Verb::put, room_path(channel_url, "/send/m.room.message/" + text::percent_encode(next_txn())), &body);
}

void Client::send_emoji(Emoji emoji, const std::string& channel_url) {
  const EmojiInfo& info = emoji_info(emoji);
  // The emoji travels twice: as plain text for clients that do not know kEmojiKey, and by name
  // under that key, which message_of reads back into snoomoji.
  Json body = {{"msgtype", "m.text"}, {"body", info.text}, {std::string(kEmojiKey), info.name}};
  call(Verb::put, room_path(channel_url, "/send/m.room.message/" + text::percent_encode(next_txn())), &body);
}

void Client::start_typing(const std::string& channel_url) {
  // The timeout is in milliseconds: the server drops the mark after 30 seconds unless it is
  // renewed or cleared sooner.
  Json body = {{"typing", true}, {"timeout", 30000}};
  call(Verb::put, room_path(channel_url, "/typing/" + text::percent_encode(user_id_)), &body);
}

void Client::stop_typing(const std::string& channel_url) {
  Json body = {{"typing", false}};
  call(Verb::put, room_path(channel_url, "/typing/" + text::percent_encode(user_id_)), &body);
}

void Client::leave(const std::string& channel_url) {
  Json body = Json::object();
  // The server is asked first, so if the call throws, the room stays in the local lists.
  call(Verb::post, room_path(channel_url, "/leave"), &body);
  std::lock_guard lock(rooms_mutex_);
  rooms_.erase(channel_url);
  publish();
}

void Client::invite(const std::string& channel_url, const std::string& names) {
  std::vector<std::string> list = split_names(names);
  if (list.empty()) throw InvalidName("no one to invite");
  std::vector<std::string> ids;
  // All names are resolved before the first invitation goes out, so one bad name invites nobody. A
  // request that fails later leaves the earlier invitations standing.
  for (const std::string& n : list) ids.push_back(user_id_for(n));
  for (const std::string& id : ids) {
    Json body = {{"user_id", id}};
    call(Verb::post, room_path(channel_url, "/invite"), &body);
  }
}

void Client::logout() {
  // signed_out_ is set once the server has accepted the logout or said the session is over. Any
  // other error leaves it unset and reaches the caller, who can try again.
  if (signed_out_) return;
  Json body = Json::object();
  try {
    call(Verb::post, "/logout", &body);
  } catch (const SignedOut&) {
    // Already ended on the server.
  }
  signed_out_ = true;
}

}  // namespace chat
