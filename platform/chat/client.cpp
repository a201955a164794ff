#include "platform/chat/client.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/chat/http.h"
#include "platform/common/address.h"
#include "platform/common/json_depth.h"
#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "platform/common/text.h"

namespace chat {

using detail::Verb;
using Json = nlohmann::json;

namespace {

constexpr const char* kPrefix = "/_matrix/client/v3";
// Ids the sync loop remembers to tell an event it already reported.
constexpr std::size_t kSeenKept = 4096;
// A server's own error message is kept short in our errors.
constexpr std::size_t kMessageKept = 200;
// A token longer than this is no token a server hands out.
constexpr std::size_t kTokenLongest = 4096;

using text::lower;

std::string local_part(const std::string& user_id) {
  if (user_id.empty() || user_id[0] != '@') return user_id;
  auto colon = user_id.find(':');
  return user_id.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
}

std::string domain_of(const std::string& user_id) {
  auto colon = user_id.find(':');
  return colon == std::string::npos ? std::string() : user_id.substr(colon + 1);
}

bool localpart_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '=' || c == '-' || c == '/' || c == '+';
}

bool valid_localpart(const std::string& s) {
  return !s.empty() && s.size() <= 255 && std::all_of(s.begin(), s.end(), localpart_char);
}

bool valid_user_id(const std::string& id) {
  if (id.size() < 4 || id.size() > 255 || id[0] != '@') return false;
  auto colon = id.find(':');
  if (colon == std::string::npos || colon + 1 >= id.size()) return false;
  if (!valid_localpart(id.substr(1, colon - 1))) return false;
  std::string host = id.substr(colon + 1);
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

const Json* field(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string str(const Json& j, const char* key) {
  const Json* f = field(j, key);
  return f && f->is_string() ? f->get<std::string>() : std::string();
}

std::int64_t integer(const Json& j, const char* key) {
  const Json* f = field(j, key);
  return f && f->is_number_integer() ? f->get<std::int64_t>() : 0;
}

// section[key]["events"], or an empty array.
const Json& events_in(const Json& section, const char* key) {
  static const Json empty = Json::array();
  const Json* part = field(section, key);
  const Json* e = part ? field(*part, "events") : nullptr;
  return e && e->is_array() ? *e : empty;
}

// What a server said, fit for our errors: short, and without `sent` (the
// password or token of the request, which a server may echo whatever its
// length) or any other secret. Removed before it is cut, so no piece of a
// secret is left at the cut.
std::string server_words(const std::string& said, const std::string* sent) {
  std::size_t margin = std::max<std::size_t>(1024, sent ? sent->size() : 0);
  std::string text = said.substr(0, kMessageKept + margin);
  if (sent && !sent->empty()) text::replace_all(text, *sent, scrub::kRemoved);
  text = scrub::secrets(text);
  if (text.size() > kMessageKept) text.resize(kMessageKept);
  return text;
}

// Printable ASCII and of a sane length: anything else would end up in a
// request header as it is.
bool usable_token(const std::string& token) {
  return !token.empty() && token.size() <= kTokenLongest &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The JSON of an answer; a protocol error answer becomes its typed error.
// `sent` is the secret the request carried.
Json checked(const detail::Reply& reply, const std::string* sent) {
  const bool ok = reply.status >= 200 && reply.status < 300;
  Json body;
  if (!reply.body.empty()) {
    // Refused before it is parsed: however deep the tree, nothing below
    // walks it recursively then.
    if (json_depth::within(reply.body, kMaxDepth)) {
      body = Json::parse(reply.body, nullptr, false);
    } else {
      body = Json(Json::value_t::discarded);
    }
    if (body.is_discarded()) {
      if (ok) throw BadResponse("chat: the answer is not JSON or is nested too deeply");
      body = Json::object();
    }
  }
  if (ok) {
    if (body.is_null()) body = Json::object();
    return body;
  }
  std::string errcode = server_words(str(body, "errcode"), sent);
  std::string message = server_words(str(body, "error"), sent);
  int status = static_cast<int>(reply.status);
  if (status == 401 && (errcode == "M_UNKNOWN_TOKEN" || errcode == "M_MISSING_TOKEN")) {
    throw SignedOut(status, errcode, message);
  }
  ServerError error(status, errcode, message);
  if (const Json* r = field(body, "retry_after_ms"); r && r->is_number_integer()) error.retry_after_ms = r->get<long>();
  throw error;
}

std::string sync_filter(int timeline_limit) {
  Json filter = {
      {"room", {{"timeline", {{"limit", timeline_limit}}}}},
      {"presence", {{"not_types", {"*"}}}},
      {"account_data", {{"not_types", {"*"}}}},
  };
  return filter.dump();
}

}  // namespace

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

// ---- login and lifetime ----

Client::Client(Tag, Options options, std::string user_id, std::string token, std::string device_id)
    : options_(std::move(options)),
      base_(options_.server + kPrefix),
      user_id_(std::move(user_id)),
      domain_(domain_of(user_id_)),
      token_(std::move(token)),
      device_id_(std::move(device_id)),
      http_(std::make_unique<detail::Http>(options_.user_agent)),
      lane_(std::make_unique<detail::LongPoll>(options_.user_agent)),
      published_(std::make_shared<const Published>()) {
  scrub::remember(token_);
}

Client::~Client() {
  lane_->interrupt();
  scrub::forget(token_);
  detail::wipe(token_);
}

std::shared_ptr<Client> Client::login(Options options, const std::string& user, std::string& password) {
  // Known to the scrubber until the answer has been read, then wiped.
  struct Wiper {
    std::string& s;
    ~Wiper() {
      scrub::forget(s);
      detail::wipe(s);
    }
  } wipe_password{password};
  scrub::remember(password);

  while (!options.server.empty() && options.server.back() == '/') options.server.pop_back();
  if (options.server.empty()) throw InvalidAddress("no chat server is set");
  if (!address::https_or_loopback(options.server)) {
    throw InvalidAddress("the chat server address must start with https://");
  }
  if (user.empty() || password.empty()) throw WrongCredentials();

  Json body = {
      {"type", "m.login.password"},
      {"identifier", {{"type", "m.id.user"}, {"user", user}}},
      {"password", password},
      {"initial_device_display_name", options.device_name},
  };
  std::string text = body.dump();
  detail::wipe(body["password"].get_ref<std::string&>());
  struct TextWiper {
    std::string& s;
    ~TextWiper() { detail::wipe(s); }
  } wipe_text{text};

  detail::Http http(options.user_agent);
  detail::Request request{Verb::post, options.server + kPrefix + "/login", nullptr, &text, options.timeout,
                          kMaxBody, kMaxValues};
  Json answer;
  try {
    answer = checked(http.perform(request), &password);
  } catch (const ServerError& e) {
    if (e.errcode() == "M_FORBIDDEN" || e.errcode() == "M_INVALID_USERNAME" ||
        (e.status() == 403 && e.errcode().empty())) {
      throw WrongCredentials();
    }
    throw;
  }
  std::string token = str(answer, "access_token");
  std::string user_id = str(answer, "user_id");
  if (token.empty() || !valid_user_id(user_id)) {
    detail::wipe(token);
    throw BadResponse("chat: the login answer lacks a token or user");
  }
  if (!usable_token(token)) {
    detail::wipe(token);
    throw BadResponse("chat: the login answer's token cannot be used");
  }
  auto client = std::make_shared<Client>(Tag{}, std::move(options), user_id, token, str(answer, "device_id"));
  detail::wipe(token);
  detail::wipe(answer["access_token"].get_ref<std::string&>());
  return client;
}

Json Client::call(Verb verb, const std::string& path, const Json* body, bool on_sync_lane,
                  std::optional<std::chrono::milliseconds> timeout, std::size_t max_body) {
  if (signed_out_) throw SignedOut(401, "M_UNKNOWN_TOKEN", "this chat session has ended");
  std::string text = body ? body->dump() : std::string();
  detail::Request request{verb, base_ + path, &token_, body ? &text : nullptr, timeout.value_or(options_.timeout),
                          max_body, kMaxValues};
  detail::Reply reply = on_sync_lane ? lane_->perform(request) : http_->perform(request);
  try {
    return checked(reply, &token_);
  } catch (const SignedOut&) {
    signed_out_ = true;
    throw;
  }
}

std::string Client::room_path(const std::string& channel_url, const std::string& rest) const {
  if (channel_url.empty() || channel_url[0] != '!') throw InvalidName("not a chat channel");
  return "/rooms/" + text::percent_encode(channel_url) + rest;
}

void Client::check_stopping() const {
  if (stopping_) throw Stopped();
}

std::string Client::next_txn() {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return "q" + std::to_string(now) + "." + std::to_string(++txn_);
}

// ---- callbacks ----

void Client::on_ready(std::function<void()> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.ready = std::move(fn);
}
void Client::on_message(std::function<void(const MessageEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.message = std::move(fn);
}
void Client::on_invited(std::function<void(const InviteEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.invited = std::move(fn);
}
void Client::on_user_joined(std::function<void(const MemberEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.joined = std::move(fn);
}
void Client::on_user_left(std::function<void(const MemberEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.left = std::move(fn);
}
void Client::on_typing(std::function<void(const TypingEvent&)> fn) {
  std::lock_guard lock(callbacks_mutex_);
  callbacks_.typing = std::move(fn);
}

Client::Callbacks Client::callbacks() const {
  std::lock_guard lock(callbacks_mutex_);
  return callbacks_;
}

// ---- the sync loop ----

void Client::run_forever(bool reconnect) {
  {
    std::lock_guard lock(run_mutex_);
    ++running_;
  }
  struct Done {
    Client& c;
    ~Done() {
      std::lock_guard lock(c.run_mutex_);
      --c.running_;
      c.run_done_.notify_all();
    }
  } done{*this};

  bool ready_due = true;
  auto pause = options_.first_retry;
  while (!stopping_) {
    try {
      std::vector<Fire> fire = sync_once(since_.empty());
      pause = options_.first_retry;
      Callbacks cb = callbacks();
      if (ready_due) {
        ready_due = false;
        if (cb.ready) cb.ready();
      }
      for (const Fire& f : fire) {
        if (stopping_) break;
        f(cb);
      }
    } catch (const Stopped&) {
      break;
    } catch (const SignedOut&) {
      throw;
    } catch (const Error& e) {
      if (!reconnect) throw;
      ready_due = true;
      std::chrono::milliseconds wait = pause;
      if (const auto* se = dynamic_cast<const ServerError*>(&e); se && se->retry_after_ms) {
        wait = std::max(wait, std::chrono::milliseconds(*se->retry_after_ms));
      }
      // A server error's words are the server's and may echo anything it
      // was ever sent, the password of the login included: the line says
      // what failed by its status and error code only (what() of every
      // kind holds no more).
      logging::warn(std::string("chat: sync failed, trying again: ") + e.what());
      lane_->sleep_for(wait);
      pause = std::min(options_.max_retry, pause * 2);
    } catch (const Json::exception&) {
      if (!reconnect) throw BadResponse("chat: a sync answer could not be read");
      ready_due = true;
      logging::warn("chat: a sync answer could not be read, trying again");
      lane_->sleep_for(pause);
      pause = std::min(options_.max_retry, pause * 2);
    }
  }
}

void Client::stop() {
  stopping_ = true;
  lane_->interrupt();
}

bool Client::wait_stopped(std::chrono::milliseconds timeout) {
  std::unique_lock lock(run_mutex_);
  return run_done_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

std::vector<Client::Fire> Client::sync_once(bool initial) {
  std::string path = "/sync?filter=" + text::percent_encode(sync_filter(options_.timeline_limit));
  // The first sync answers at once so the client is ready quickly; later
  // ones wait on the server until something happens.
  auto hold = initial ? std::chrono::milliseconds(0) : options_.sync_timeout;
  path += "&timeout=" + std::to_string(hold.count());
  if (!initial) path += "&since=" + text::percent_encode(since_);
  // A sync is the one answer a server sends again and again: it is held to
  // a much smaller size than the others.
  Json body = call(Verb::get, path, nullptr, true, hold + options_.timeout, kMaxSyncBody);
  std::string next = str(body, "next_batch");
  if (next.empty()) throw BadResponse("chat: a sync answer without next_batch");

  // Rooms whose timeline the server cut: the missing events first (for a
  // room already followed; a new room's past is not news), within a budget
  // of pages for the whole sync.
  std::map<std::string, std::vector<Json>> gaps;
  const Json* rooms = field(body, "rooms");
  const Json* join = rooms ? field(*rooms, "join") : nullptr;
  if (!initial && join && join->is_object()) {
    int pages = kGapPagesPerSync;
    for (const auto& [room_id, room] : join->items()) {
      if (pages <= 0) break;
      check_stopping();
      const Json* timeline = field(room, "timeline");
      if (!timeline || !timeline->is_object()) continue;
      const Json* limited = field(*timeline, "limited");
      if (!limited || !limited->is_boolean() || !limited->get<bool>()) continue;
      std::string prev = str(*timeline, "prev_batch");
      bool followed;
      {
        std::lock_guard lock(rooms_mutex_);
        auto it = rooms_.find(room_id);
        followed = it != rooms_.end() && it->second.synced;
      }
      if (followed && !prev.empty()) gaps[room_id] = fetch_gap(room_id, prev, pages);
    }
  }
  std::vector<Fire> fire;
  {
    std::lock_guard lock(rooms_mutex_);
    apply_sync(body, initial, gaps, fire);
    publish();
  }
  since_ = next;
  ++syncs_;
  return fire;
}

std::vector<Json> Client::fetch_gap(const std::string& room_id, const std::string& prev_batch, int& pages) {
  std::vector<Json> newest_first;
  std::string from = prev_batch;
  while (pages > 0) {
    --pages;
    std::string path = room_path(room_id, "/messages?dir=b&limit=100&from=" + text::percent_encode(from) +
                                              "&to=" + text::percent_encode(since_));
    Json answer = call(Verb::get, path, nullptr, true);
    Json* chunk = answer.is_object() ? &answer["chunk"] : nullptr;
    if (!chunk || !chunk->is_array() || chunk->empty()) break;
    // At most a page's worth of events from each answer, moved, not copied.
    std::size_t taken = 0;
    for (Json& e : *chunk) {
      if (++taken > 100) break;
      newest_first.push_back(std::move(e));
    }
    std::string end = str(answer, "end");
    if (end.empty() || end == from) break;
    from = end;
  }
  return {std::make_move_iterator(newest_first.rbegin()), std::make_move_iterator(newest_first.rend())};
}

bool Client::seen(const std::string& event_id) {
  if (event_id.empty()) return false;
  if (!seen_ids_.insert(event_id).second) return true;
  seen_order_.push_back(event_id);
  if (seen_order_.size() > kSeenKept) {
    seen_ids_.erase(seen_order_.front());
    seen_order_.pop_front();
  }
  return false;
}

void Client::apply_state(Room& room, const Json& event) {
  std::string type = str(event, "type");
  const Json* content = field(event, "content");
  if (!content || !content->is_object()) return;
  if (type == "m.room.name") {
    room.name = str(*content, "name");
  } else if (type == "m.room.member") {
    std::string who = str(event, "state_key");
    if (who.empty()) return;
    auto it = room.members.find(who);
    if (it == room.members.end()) {
      // Past the bound a member is still told by their id, not kept.
      if (room.members.size() >= kMembersKept) return;
      it = room.members.emplace(who, Member{}).first;
      room.order.push_back(who);
    }
    Member& m = it->second;
    m.membership = str(*content, "membership");
    if (const Json* d = field(*content, "displayname"); d && d->is_string()) m.displayname = d->get<std::string>();
  }
  room.last_activity = std::max(room.last_activity, integer(event, "origin_server_ts"));
}

void Client::apply_timeline_event(const std::string& room_id, Room& room, const Json& event, bool initial,
                                  std::vector<Fire>& fire) {
  if (seen(str(event, "event_id")) && !initial) return;
  room.last_activity = std::max(room.last_activity, integer(event, "origin_server_ts"));
  std::string type = str(event, "type");
  if (field(event, "state_key")) {
    if (type == "m.room.member") {
      std::string who = str(event, "state_key");
      auto it = room.members.find(who);
      std::string before = it == room.members.end() ? std::string() : it->second.membership;
      apply_state(room, event);
      auto now = room.members.find(who);
      std::string after = now == room.members.end() ? std::string() : now->second.membership;
      User user = user_of(room, who);
      if (!initial && after == "join" && before != "join") {
        fire.push_back([e = MemberEvent{user, room_id}](const Callbacks& cb) {
          if (cb.joined) cb.joined(e);
        });
      } else if (!initial && before == "join" && (after == "leave" || after == "ban")) {
        fire.push_back([e = MemberEvent{user, room_id}](const Callbacks& cb) {
          if (cb.left) cb.left(e);
        });
      }
    } else {
      apply_state(room, event);
    }
    return;
  }
  if (type != "m.room.message") return;
  std::optional<Message> message = message_of(room, event);
  if (!message) return;
  room.last_message = message;
  if (initial) return;
  MessageEvent e{message->user, message->message, message->snoomoji, room_id, message->event_id};
  fire.push_back([e = std::move(e)](const Callbacks& cb) {
    if (cb.message) cb.message(e);
  });
}

void Client::apply_sync(const Json& body, bool initial, std::map<std::string, std::vector<Json>>& gaps,
                        std::vector<Fire>& fire) {
  const Json* rooms = field(body, "rooms");
  if (!rooms) return;
  if (const Json* join = field(*rooms, "join"); join && join->is_object()) {
    for (const auto& [room_id, section] : join->items()) {
      check_stopping();
      Room* entry = room_entry(room_id);
      if (!entry) continue;
      Room& room = *entry;
      room.changed = true;
      bool quiet = initial || !room.synced;
      room.invited = false;
      room.inviter.reset();
      room.synced = true;
      for (const Json& e : events_in(section, "state")) {
        check_stopping();
        apply_state(room, e);
      }
      if (auto gap = gaps.find(room_id); gap != gaps.end()) {
        for (const Json& e : gap->second) {
          check_stopping();
          apply_timeline_event(room_id, room, e, quiet, fire);
        }
      }
      for (const Json& e : events_in(section, "timeline")) {
        check_stopping();
        apply_timeline_event(room_id, room, e, quiet, fire);
      }
      for (const Json& e : events_in(section, "ephemeral")) {
        check_stopping();
        if (str(e, "type") != "m.typing") continue;
        std::unordered_set<std::string> now;
        const Json* content = field(e, "content");
        const Json* ids = content ? field(*content, "user_ids") : nullptr;
        if (ids && ids->is_array()) {
          for (const Json& id : *ids) {
            if (now.size() >= kTypingKept) break;
            if (id.is_string()) now.insert(id.get<std::string>());
          }
        }
        for (const std::string& who : now) {
          if (who == user_id_ || room.typing.count(who) || quiet) continue;
          fire.push_back([t = TypingEvent{user_of(room, who), room_id}](const Callbacks& cb) {
            if (cb.typing) cb.typing(t);
          });
        }
        room.typing = std::move(now);
      }
    }
  }
  if (const Json* invite = field(*rooms, "invite"); invite && invite->is_object()) {
    for (const auto& [room_id, section] : invite->items()) {
      check_stopping();
      auto it = rooms_.find(room_id);
      bool known = it != rooms_.end() && it->second.invited;
      Room* entry = room_entry(room_id);
      if (!entry) continue;
      Room room;
      room.seq = entry->seq;
      room.invited = true;
      std::string inviter_id;
      for (const Json& e : events_in(section, "invite_state")) {
        check_stopping();
        apply_state(room, e);
        if (str(e, "type") == "m.room.member" && str(e, "state_key") == user_id_) inviter_id = str(e, "sender");
      }
      if (!inviter_id.empty()) room.inviter = user_of(room, inviter_id);
      *entry = std::move(room);
      if (!initial && !known) {
        fire.push_back([e = InviteEvent{room_id, entry->inviter}](const Callbacks& cb) {
          if (cb.invited) cb.invited(e);
        });
      }
    }
  }
  if (const Json* leave = field(*rooms, "leave"); leave && leave->is_object()) {
    for (const auto& [room_id, section] : leave->items()) {
      check_stopping();
      for (const Json& e : events_in(section, "timeline")) seen(str(e, "event_id"));
      rooms_.erase(room_id);
    }
  }
}

// ---- reading the cache ----

User Client::user_of(const Room& room, const std::string& user_id) const {
  auto it = room.members.find(user_id);
  if (it != room.members.end() && !it->second.displayname.empty()) return {user_id, it->second.displayname};
  return {user_id, local_part(user_id)};
}

std::optional<Message> Client::message_of(const Room& room, const Json& event) const {
  const Json* content = field(event, "content");
  if (!content || !content->is_object() || !field(*content, "msgtype")) return std::nullopt;  // redacted
  Message m;
  std::string sender = str(event, "sender");
  if (!sender.empty() && sender[0] == '@') m.user = user_of(room, sender);
  m.event_id = str(event, "event_id");
  m.timestamp = integer(event, "origin_server_ts");
  std::string emoji = str(*content, std::string(kEmojiKey).c_str());
  if (!emoji.empty() && emoji.size() <= 64) {
    m.snoomoji = emoji;
  } else {
    m.message = str(*content, "body");
  }
  return m;
}

Channel Client::channel_of(const std::string& room_id, const Room& room) const {
  Channel c;
  c.channel_url = room_id;
  c.name = room.name;
  for (const std::string& id : room.order) {
    auto it = room.members.find(id);
    if (it != room.members.end() && (it->second.membership == "join" || it->second.membership == "invite")) {
      c.members.push_back(user_of(room, id));
    }
  }
  c.member_state = room.invited ? MemberState::invited : MemberState::joined;
  c.inviter = room.inviter;
  c.last_message = room.last_message;
  c.last_activity = room.last_activity;
  c.seq = room.seq;
  return c;
}

Client::Room* Client::room_entry(const std::string& room_id) {
  auto it = rooms_.find(room_id);
  if (it == rooms_.end()) {
    if (rooms_.size() >= kRoomsKept) return nullptr;
    it = rooms_.emplace(room_id, Room{}).first;
    it->second.seq = ++room_seq_;
  }
  it->second.changed = true;
  return &it->second;
}

void Client::publish() {
  auto next = std::make_shared<Published>();
  for (auto& [id, room] : rooms_) {
    if (room.changed || !room.view) {
      room.view = std::make_shared<const Channel>(channel_of(id, room));
      room.changed = false;
    }
    (room.invited ? next->invitations : next->channels).push_back(room.view);
  }
  // Invitations carry no times: the one learned of last comes first.
  auto newest_first = [](bool by_activity) {
    return [by_activity](const std::shared_ptr<const Channel>& a, const std::shared_ptr<const Channel>& b) {
      if (by_activity && a->last_activity != b->last_activity) return a->last_activity > b->last_activity;
      return a->seq > b->seq;
    };
  };
  std::sort(next->invitations.begin(), next->invitations.end(), newest_first(false));
  std::sort(next->channels.begin(), next->channels.end(), newest_first(true));
  std::shared_ptr<const Published> old;  // freed after the lock is let go
  {
    std::lock_guard lock(published_mutex_);
    old = std::exchange(published_, std::move(next));
  }
}

std::shared_ptr<const Client::Published> Client::published() const {
  std::lock_guard lock(published_mutex_);
  return published_;
}

std::vector<Channel> Client::invitations() const {
  std::shared_ptr<const Published> now = published();
  std::vector<Channel> out;
  out.reserve(now->invitations.size());
  for (const auto& c : now->invitations) out.push_back(*c);
  return out;
}

std::vector<Channel> Client::channels() const {
  std::shared_ptr<const Published> now = published();
  std::vector<Channel> out;
  out.reserve(now->channels.size());
  for (const auto& c : now->channels) out.push_back(*c);
  return out;
}

// ---- calls ----

std::string Client::user_id_for(const std::string& name) {
  if (name.size() > 1 && name[0] == '@') {
    if (!valid_user_id(name)) throw InvalidName("not a chat user id");
    return name;
  }
  if (!valid_localpart(name)) throw InvalidName("not a user name");
  try {
    Json query = {{"search_term", name}, {"limit", 10}};
    Json answer = call(Verb::post, "/user_directory/search", &query);
    if (const Json* results = field(answer, "results"); results && results->is_array()) {
      for (const Json& r : *results) {
        std::string id = str(r, "user_id");
        if (!valid_user_id(id)) continue;
        if (lower(str(r, "display_name")) == lower(name) || lower(local_part(id)) == lower(name)) return id;
      }
    }
  } catch (const SignedOut&) {
    throw;
  } catch (const ServerError&) {
    // A server without a directory: the name on this server.
  }
  return "@" + lower(name) + ":" + domain_;
}

Channel Client::load_channel(const std::string& room_id) {
  Json state = call(Verb::get, room_path(room_id, "/state"), nullptr);
  Room room;
  if (state.is_array()) {
    for (const Json& e : state) apply_state(room, e);
  }
  std::lock_guard lock(rooms_mutex_);
  Room* entry = room_entry(room_id);
  if (!entry) return channel_of(room_id, room);
  Room& kept = *entry;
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
  return load_channel(room_id.empty() ? channel_url : room_id);
}

void Client::decline_invitation(const std::string& channel_url) { leave(channel_url); }

std::vector<Message> Client::history(const std::string& channel_url) {
  Json filter = {{"types", {"m.room.message"}}, {"lazy_load_members", true}};
  std::string path = room_path(channel_url, "/messages?dir=b&limit=" + std::to_string(options_.history_limit) +
                                                "&filter=" + text::percent_encode(filter.dump()));
  Json answer = call(Verb::get, path, nullptr);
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
    for (const Json& e : *chunk) {
      if (str(e, "type") != "m.room.message") continue;
      if (auto m = message_of(names, e)) out.push_back(std::move(*m));
    }
  }
  return out;
}

void Client::send_message(const std::string& text, const std::string& channel_url) {
  Json body = {{"msgtype", "m.text"}, {"body", text}};
  call(Verb::put, room_path(channel_url, "/send/m.room.message/" + text::percent_encode(next_txn())), &body);
}

void Client::send_emoji(Emoji emoji, const std::string& channel_url) {
  const EmojiInfo& info = emoji_info(emoji);
  Json body = {{"msgtype", "m.text"}, {"body", info.text}, {std::string(kEmojiKey), info.name}};
  call(Verb::put, room_path(channel_url, "/send/m.room.message/" + text::percent_encode(next_txn())), &body);
}

void Client::start_typing(const std::string& channel_url) {
  Json body = {{"typing", true}, {"timeout", 30000}};
  call(Verb::put, room_path(channel_url, "/typing/" + text::percent_encode(user_id_)), &body);
}

void Client::stop_typing(const std::string& channel_url) {
  Json body = {{"typing", false}};
  call(Verb::put, room_path(channel_url, "/typing/" + text::percent_encode(user_id_)), &body);
}

void Client::leave(const std::string& channel_url) {
  Json body = Json::object();
  call(Verb::post, room_path(channel_url, "/leave"), &body);
  std::lock_guard lock(rooms_mutex_);
  rooms_.erase(channel_url);
  publish();
}

void Client::invite(const std::string& channel_url, const std::string& names) {
  std::vector<std::string> list = split_names(names);
  if (list.empty()) throw InvalidName("no one to invite");
  std::vector<std::string> ids;
  for (const std::string& n : list) ids.push_back(user_id_for(n));
  for (const std::string& id : ids) {
    Json body = {{"user_id", id}};
    call(Verb::post, room_path(channel_url, "/invite"), &body);
  }
}

void Client::logout() {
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
