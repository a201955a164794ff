#include "tests/support/fake_homeserver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "platform/chat/client.h"
#include "tests/support/fake_http_tools.h"
#include "tests/support/wait_limit.h"

namespace testing_support {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrefix = "/_matrix/client/v3";

using http_tools::decode;
using http_tools::drop_connection;

// Splits on '&' first and decodes afterwards, so an encoded '&' or '=' stays inside its key or
// value. "a=1&b&c=x=y" gives a="1", b="" and c="x=y"; empty pairs are skipped and a repeated key
// keeps its last value.
std::map<std::string, std::string> parse_query(const std::string& q) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < q.size()) {
    std::size_t end = q.find('&', start);
    if (end == std::string::npos) end = q.size();
    std::string pair = q.substr(start, end - start);
    std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      if (eq == std::string::npos)
        out[decode(pair, true)] = "";
      else
        out[decode(pair.substr(0, eq), true)] = decode(pair.substr(eq + 1), true);
    }
    start = end + 1;
  }
  return out;
}

// Drops the one-letter prefix and reads the rest, so "s12" and "t12" both give 12. A token that is
// too short or has no number gives -1, which build_sync takes as an initial sync and /messages
// takes as no lower bound when it comes from "to".
long token_number(const std::string& token) {
  if (token.size() < 2) return -1;
  try {
    return std::stol(token.substr(1));
  } catch (...) {
    return -1;
  }
}

// One entry of a room's history. A state_key that is set, even to an empty string, makes it a
// state event which state_of considers; without one it shows up in timelines and /messages but not
// in the state.
struct Event {
  long pos = 0;
  std::string id;
  std::string type;
  std::string sender;  // local part
  Json content;
  std::optional<std::string> state_key;  // local part for member events
  std::int64_t ts = 0;
};

// The events are in rising pos order, because add_event appends with a fresh position. The
// membership maps repeat what the member events say, so set_membership must change them together
// with the events. typing_pos is the position of the last typing change, compared with a sync's
// since.
struct Room {
  std::string id;
  std::vector<Event> events;
  std::map<std::string, std::string> membership;  // local part -> membership
  std::map<std::string, long> membership_pos;
  std::set<std::string> typing;
  long typing_pos = 0;
};

struct User {
  std::string password;
  std::string displayname;
};

// A planned error answer, used up by the first request whose method is equal and whose path starts
// with prefix.
struct Failure {
  std::string method;
  std::string prefix;
  int status;
  std::string errcode;
  std::string error;
  std::optional<long> retry_after_ms;
};

// Thrown by route and its helpers to end a request with an error; handle catches it and turns it
// into the status and JSON body.
struct HttpError {
  int status;
  std::string errcode;
  std::string error;
};

}  // namespace

// The state shared by the HTTP workers and the test's thread. Apart from the server, its thread
// and the port, the fields are read and written with the mutex held.
struct FakeHomeserver::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Mutable, so that const queries and waits can lock it.
  mutable std::mutex mutex;
  // Waiters with different conditions share this variable, so changes are announced with
  // notify_all; notify_one could wake a waiter that has no use for the change.
  mutable std::condition_variable changed;  // the world or the log changed
  bool stopping = false;
  // The last position given out. Events and typing changes both advance it, so one since number
  // covers both: with a message at 7 and a typing change at 8, a sync since 7 reports just the
  // typing.
  long pos = 0;
  long event_counter = 0;
  long room_counter = 0;
  long token_counter = 0;
  // Raised by drop_waiting_syncs. A sync remembers the value it started with and is dropped when
  // it differs, so syncs that start later are not affected.
  long drop_epoch = 0;
  int drop_next = 0;
  // Syncs inside the wait loop of route. A sync answered at once goes up and down again under one
  // hold of the mutex, so a test does not see it counted.
  int waiting = 0;
  int timeline_limit = 10;
  std::map<std::string, User> users;
  std::map<std::string, std::string> tokens;  // token -> local part
  std::map<std::string, Room> rooms;
  // Creation order. The map sorts by id as text, which would put "!room10" before "!room2".
  std::vector<std::string> room_order;
  // Lets a repeated send return the first event's id instead of adding a second event.
  std::map<std::string, std::string> txns;  // token + txn -> event id
  std::deque<Failure> failures;
  std::vector<Request> log;
  std::vector<std::pair<std::string, std::string>> holds;  // method, path prefix
  int held = 0;                                            // requests waiting on them
  // A ready-made sync body. The copies taken from the queue and into the content provider share
  // the text through the pointer.
  struct RawSync {
    std::shared_ptr<const std::string> body;
    std::size_t held_after;
  };
  std::deque<RawSync> raw_syncs;
  // Stays true once set, so raw answers sent after the release no longer stop at their hold.
  bool raw_released = false;
  int raw_held = 0;  // answers sent up to their hold, waiting
  int raw_finished = 0;

  // ---- the world (mutex held) ----
  std::string uid(const std::string& user) const { return FakeHomeserver::id(user); }
  // Gives the local part of "@name:server", or "" when the id is malformed or belongs to another
  // server. It splits at the first colon and compares the whole remainder, so a server name with a
  // port in it would still match.
  std::string user_of_id(const std::string& user_id) const {
    if (user_id.size() < 2 || user_id[0] != '@') return "";
    auto colon = user_id.find(':');
    if (colon == std::string::npos || user_id.substr(colon + 1) != server_name()) return "";
    return user_id.substr(1, colon - 1);
  }
  // For the test's own calls: an unknown id is a mistake in the test and throws invalid_argument,
  // whereas joined_room answers a client with an HTTP error.
  Room& room_at(const std::string& id) {
    auto it = rooms.find(id);
    if (it == rooms.end()) throw std::invalid_argument("fake homeserver: no room " + id);
    return it->second;
  }
  // Appends an event at the next position and wakes the waiters. The returned reference points
  // into room.events, so it is good only until another event is added to that room.
  const Event& add_event(Room& room, const std::string& type, const std::string& sender, Json content,
                         std::optional<std::string> state_key = std::nullopt) {
    Event e;
    e.pos = ++pos;
    e.id = "$ev" + std::to_string(++event_counter);
    e.type = type;
    e.sender = sender;
    e.content = std::move(content);
    e.state_key = std::move(state_key);
    // The time follows from the position, so timestamps rise with the events and are the same from
    // run to run.
    e.ts = 1700000000000 + e.pos;
    room.events.push_back(std::move(e));
    changed.notify_all();
    return room.events.back();
  }
  // Records a membership change by `sender` about `who`; the two differ for an invite. The event
  // carries the display name as it is now, so a later change of the user does not alter it.
  // Waiters are woken by add_event before the maps are updated, but cannot run until the caller
  // gives up the mutex.
  void set_membership(Room& room, const std::string& sender, const std::string& who, const std::string& m) {
    Json content = {{"membership", m}};
    if (auto it = users.find(who); it != users.end() && !it->second.displayname.empty())
      content["displayname"] = it->second.displayname;
    const Event& e = add_event(room, "m.room.member", sender, content, who);
    room.membership[who] = m;
    // Must equal the event's position: build_sync finds the leave event through it and tells from
    // it whether a membership is newer than the client's token.
    room.membership_pos[who] = e.pos;
    // Someone who is no longer joined cannot be typing. A new position is taken only if they were,
    // so that the others' syncs report the change.
    if (m != "join" && room.typing.erase(who)) room.typing_pos = ++pos;
  }
  // Builds the room as a local value and moves it into the map when done, keeping a copy of the id
  // because the move empties the room. The creator is joined straight after the create event, and
  // a name event is added only for a non-empty name.
  std::string new_room(const std::string& creator, const std::string& name) {
    Room room;
    room.id = "!room" + std::to_string(++room_counter) + ":" + server_name();
    add_event(room, "m.room.create", creator, {{"creator", uid(creator)}}, std::string());
    set_membership(room, creator, creator, "join");
    if (!name.empty()) add_event(room, "m.room.name", creator, {{"name", name}}, std::string());
    std::string id = room.id;
    rooms[id] = std::move(room);
    room_order.push_back(id);
    return id;
  }

  Json client_event(const Event& e) const {
    Json j = {{"type", e.type},     {"event_id", e.id}, {"sender", uid(e.sender)},
              {"content", e.content}, {"origin_server_ts", e.ts}};
    // Member events store the local part as their key, so it is expanded to a full user id here;
    // other keys go out unchanged.
    if (e.state_key) j["state_key"] = e.type == "m.room.member" ? uid(*e.state_key) : *e.state_key;
    return j;
  }
  // The current state: the last event of each (type, key) up to `until`.
  std::vector<const Event*> state_of(const Room& room, long until = -1) const {
    // Events are visited in position order, so a later one replaces an earlier one with the same
    // type and key. The map orders by key, hence the sort by position afterwards. The pointers
    // refer to room.events and must not outlive a change to it.
    std::map<std::pair<std::string, std::string>, const Event*> last;
    for (const Event& e : room.events)
      if (e.state_key && (until < 0 || e.pos <= until)) last[{e.type, *e.state_key}] = &e;
    std::vector<const Event*> out;
    for (const auto& [k, e] : last) out.push_back(e);
    std::sort(out.begin(), out.end(), [](const Event* a, const Event* b) { return a->pos < b->pos; });
    return out;
  }

  // The sync answer for `user` since `since` (-1: initial); null when there
  // is nothing to tell.
  Json build_sync(const std::string& user, long since) const {
    Json join = Json::object(), invite = Json::object(), leave = Json::object();
    bool initial = since < 0;
    for (const std::string& id : room_order) {
      const Room& room = rooms.at(id);
      auto m = room.membership.find(user);
      if (m == room.membership.end()) continue;
      long mpos = room.membership_pos.at(user);
      if (m->second == "join") {
        // A user who joined after `since` has not seen this room as a member, so it is sent as in
        // an initial sync, with state and history from its start.
        bool fresh = initial || mpos > since;
        std::vector<const Event*> timeline;
        for (const Event& e : room.events)
          if (fresh ? true : e.pos > since) timeline.push_back(&e);
        Json section = Json::object();
        bool limited = static_cast<int>(timeline.size()) > timeline_limit;
        // Keeps the newest events. With 12 events and a limit of 10, the first two are cut and
        // limited is true, and the client can fetch them through /messages.
        if (limited) timeline.erase(timeline.begin(), timeline.end() - timeline_limit);
        if (fresh) {
          Json state = Json::array();
          // The state stops just before the first timeline event, so that state events in the
          // timeline are not told twice. If the timeline starts at position 5, the state covers
          // positions up to 4; with an empty timeline it covers everything.
          long before = timeline.empty() ? pos : timeline.front()->pos - 1;
          for (const Event* e : state_of(room, before)) state.push_back(client_event(*e));
          section["state"] = {{"events", state}};
        }
        Json tl = Json::array();
        for (const Event* e : timeline) tl.push_back(client_event(*e));
        section["timeline"] = {{"events", tl}, {"limited", limited}};
        // /messages includes the event at its "from" position, so the token is one less than the
        // oldest event sent here.
        if (!timeline.empty()) section["timeline"]["prev_batch"] = "t" + std::to_string(timeline.front()->pos - 1);
        // An initial sync reports typing only if someone is typing. A later one goes by the
        // position, so an empty list is also sent, which is how the client learns that the last
        // person stopped.
        bool typing_news = initial ? !room.typing.empty() : room.typing_pos > since;
        if (typing_news) {
          Json ids = Json::array();
          for (const std::string& t : room.typing) ids.push_back(uid(t));
          section["ephemeral"] = {{"events", Json::array({{{"type", "m.typing"}, {"content", {{"user_ids", ids}}}}})}};
        }
        // A room without news is left out; otherwise the answer would not be empty and a waiting
        // sync would return at once.
        if (fresh || !tl.empty() || typing_news) join[id] = section;
      } else if (m->second == "invite" && (initial || mpos > since)) {
        Json state = Json::array();
        for (const Event* e : state_of(room)) {
          // An invited user gets only what is needed to show the invitation: the room's name, its
          // creation, their own membership and the joined members. The `at` finds its entry
          // because member state events come from set_membership, which fills the map as well.
          bool wanted = e->type == "m.room.name" || e->type == "m.room.create" ||
                        (e->type == "m.room.member" && (*e->state_key == user || room.membership.at(*e->state_key) == "join"));
          if (!wanted) continue;
          Json stripped = client_event(*e);
          stripped.erase("event_id");
          stripped.erase("origin_server_ts");
          state.push_back(stripped);
        }
        invite[id] = {{"invite_state", {{"events", state}}}};
      } else if ((m->second == "leave" || m->second == "ban") && !initial && mpos > since) {
        Json tl = Json::array();
        for (const Event& e : room.events)
          if (e.pos == mpos) tl.push_back(client_event(e));
        leave[id] = {{"timeline", {{"events", tl}}}};
      }
    }
    // Null tells the sync loop in route to keep waiting. An initial sync is answered even when the
    // user has no rooms.
    if (!initial && join.empty() && invite.empty() && leave.empty()) return nullptr;
    return {{"next_batch", "s" + std::to_string(pos)},
            {"rooms", {{"join", join}, {"invite", invite}, {"leave", leave}}}};
  }

  // ---- requests ----
  void handle(const httplib::Request& req, httplib::Response& res);
  // Sends `raw` in pieces as the client reads them; past its held_after
  // bytes, only once released. Never holds the mutex while sending.
  void answer_raw(const RawSync& raw, httplib::Response& res) {
    res.status = 200;
    // The provider runs after this handler has returned, so it captures its own copy of `raw`.
    // Returning false from it ends the transfer.
    res.set_content_provider(
        raw.body->size(), "application/json",
        [this, raw](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Caps a piece at 65536 bytes. A body of 100000 bytes held after 70000 goes out as 65536
          // and 4464 bytes, stops, and after the release sends the last 30000.
          constexpr std::size_t kPiece = 64 << 10;
          std::size_t n = std::min(length, kPiece);
          if (offset < raw.held_after) {
            // Cuts the piece so that it ends exactly at the hold; otherwise the offset would jump
            // past held_after and the equality test below would not be met.
            n = std::min(n, raw.held_after - offset);
          } else if (offset == raw.held_after) {
            std::unique_lock lock(mutex);
            ++raw_held;
            changed.notify_all();
            // The wait gives up the mutex, so the test can look at raw_held and release the
            // answer. Stopping also ends it, so that the destructor is not left waiting for this
            // worker.
            changed.wait(lock, [&] { return stopping || raw_released; });
            --raw_held;
            if (stopping) return false;
          }
          if (!sink.write(raw.body->data() + offset, n)) return false;
          if (offset + n == raw.body->size()) {
            std::lock_guard lock(mutex);
            ++raw_finished;
            changed.notify_all();
          }
          return true;
        });
  }
  Json route(Request& r, std::unique_lock<std::mutex>& lock, bool& drop, int remote_port);
  // Returns the local part that owns the token, or throws the 401 that the client sees. The token
  // map is the one source of truth, so removing an entry ends that session.
  std::string authorise(const Request& r) const {
    if (r.token.empty()) throw HttpError{401, "M_MISSING_TOKEN", "Missing access token"};
    auto it = tokens.find(r.token);
    if (it == tokens.end()) throw HttpError{401, "M_UNKNOWN_TOKEN", "Unknown access token"};
    return it->second;
  }
  // The gate for room requests other than join and leave: 404 for a room that does not exist, 403
  // for a user who is not joined, an invited one included.
  Room& joined_room(const std::string& id, const std::string& user) {
    auto it = rooms.find(id);
    if (it == rooms.end()) throw HttpError{404, "M_NOT_FOUND", "Unknown room"};
    auto m = it->second.membership.find(user);
    if (m == it->second.membership.end() || m->second != "join")
      throw HttpError{403, "M_FORBIDDEN", "You are not in this room"};
    return it->second;
  }
  // Takes JSON because the id comes from a request body: a value that is not a string, an id from
  // another server and an unregistered user all end as 404.
  std::string known_user(const Json& id) const {
    std::string user = id.is_string() ? user_of_id(id.get<std::string>()) : "";
    if (user.empty() || !users.count(user)) throw HttpError{404, "M_NOT_FOUND", "Unknown user"};
    return user;
  }
};

// Parses the request without the lock, then does the bookkeeping and routing with it. The request
// is logged before holds and failures are looked at, so a test can see one that is being held back
// or is about to fail.
void FakeHomeserver::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  Request r;
  r.method = req.method;
  std::size_t q = req.target.find('?');
  // The target is split at '?' before decoding, so an encoded '?' in the path does not start a
  // query.
  std::string path = decode(req.target.substr(0, q), false);
  if (q != std::string::npos) r.query = parse_query(req.target.substr(q + 1));
  // Paths are stored without the API prefix, so the log, holds, failures and routes see "/sync". A
  // path without the prefix is kept whole.
  r.path = path.rfind(kPrefix, 0) == 0 ? path.substr(std::string(kPrefix).size()) : path;
  if (!req.body.empty()) {
    // Parsing without exceptions: a body that is not JSON becomes null, and the routes then treat
    // it like a missing one.
    r.body = Json::parse(req.body, nullptr, false);
    if (r.body.is_discarded()) r.body = nullptr;
  }
  std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) == 0) r.token = auth.substr(7);
  r.received_at = Clock::now();

  bool drop = false;
  Json answer;
  int status = 200;
  {
    std::unique_lock lock(mutex);
    // The user is looked up on arrival for the log. The routes check the token again, since it may
    // be revoked while the request is held.
    if (auto it = tokens.find(r.token); it != tokens.end()) r.user = it->second;
    log.push_back(r);
    changed.notify_all();
    // Checked again after each wake-up, because several holds may match one request; it goes on
    // when none of them is left.
    auto is_held = [&] {
      return std::any_of(holds.begin(), holds.end(),
                         [&](const auto& h) { return h.first == r.method && r.path.rfind(h.second, 0) == 0; });
    };
    if (is_held()) {
      ++held;
      changed.notify_all();
      changed.wait(lock, [&] { return stopping || !is_held(); });
      --held;
    }
    // A queued raw body is used before planned failures and before the token check, so neither
    // plays a part in this sync.
    if (r.method == "GET" && r.path == "/sync" && !raw_syncs.empty()) {
      RawSync raw = raw_syncs.front();
      raw_syncs.pop_front();
      // The mutex is given up first because the body is later sent without it, and the provider
      // locks it for itself at the hold and at the end.
      lock.unlock();
      answer_raw(raw, res);
      return;
    }
    auto failure = std::find_if(failures.begin(), failures.end(), [&](const Failure& f) {
      return f.method == r.method && r.path.rfind(f.prefix, 0) == 0;
    });
    if (failure != failures.end()) {
      status = failure->status;
      answer = {{"errcode", failure->errcode}, {"error", failure->error}};
      if (failure->retry_after_ms) answer["retry_after_ms"] = *failure->retry_after_ms;
      // Planned failures are used once, the oldest match first. They come before route, so the
      // request changes no room and its token is not checked.
      failures.erase(failure);
    } else {
      try {
        answer = route(r, lock, drop, req.remote_port);
      } catch (const HttpError& e) {
        status = e.status;
        answer = {{"errcode", e.errcode}, {"error", e.error}};
      }
    }
  }
  // The connection is cut outside the block above, so the mutex is no longer held during it.
  if (drop) {
    drop_connection(port, req.remote_port);
    res.status = 500;
    return;
  }
  res.status = status;
  res.set_content(answer.dump(), "application/json");
}

// Answers one request with the mutex held. The lock is passed in because a sync has to wait on it,
// which lets other requests and the test go on meanwhile. Setting `drop` tells handle to cut the
// connection instead of answering.
Json FakeHomeserver::Impl::route(Request& r, std::unique_lock<std::mutex>& lock, bool& drop, int) {
  static const std::regex room_re(R"(^/rooms/([^/]+)(/.*)$)");
  const std::string& p = r.path;
  if (r.method == "POST" && p == "/login") {
    const Json& b = r.body;
    std::string who = b.is_object() && b.contains("identifier") ? b["identifier"].value("user", "") : "";
    // The client may sign in with the bare name or the full id.
    if (who.rfind("@", 0) == 0) who = user_of_id(who);
    std::string password = b.is_object() ? b.value("password", "") : "";
    auto it = users.find(who);
    if (!b.is_object() || b.value("type", "") != "m.login.password" || it == users.end() ||
        it->second.password != password)
      throw HttpError{403, "M_FORBIDDEN", "Invalid username or password"};
    // A login adds a session and leaves earlier ones valid. The token and the device id take their
    // number from the same counter, so the first login gives "tok-1" and "DEV1".
    std::string token = "tok-" + std::to_string(++token_counter);
    tokens[token] = who;
    return {{"access_token", token}, {"user_id", uid(who)}, {"device_id", "DEV" + std::to_string(token_counter)}};
  }
  // From here on a valid token is needed; login above is the one route without it.
  std::string user = authorise(r);
  if (r.method == "POST" && p == "/logout") {
    tokens.erase(r.token);
    // Wakes a sync waiting with the same token, which then finds it gone and answers 401.
    changed.notify_all();
    return Json::object();
  }
  if (r.method == "GET" && p == "/sync") {
    bool initial = !r.query.count("since");
    long since = initial ? -1 : token_number(r.query["since"]);
    long timeout = r.query.count("timeout") ? std::stol(r.query["timeout"]) : 0;
    // Counted after authorisation, so a sync refused for its token does not use up a drop.
    if (drop_next > 0) {
      --drop_next;
      drop = true;
      return nullptr;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    long epoch = drop_epoch;
    ++waiting;
    changed.notify_all();
    Json answer;
    while (true) {
      // The session may have ended during the wait, by logout or revoke_sessions. `waiting` is
      // lowered before the throw, since the line after the loop is not reached.
      if (!tokens.count(r.token)) {
        --waiting;
        throw HttpError{401, "M_UNKNOWN_TOKEN", "Unknown access token"};
      }
      answer = build_sync(user, since);
      if (!answer.is_null() || stopping || drop_epoch != epoch) break;
      if (changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        // Looks once more, as news may have come in just as the time ran out. With a timeout of 0
        // this is reached at once.
        answer = build_sync(user, since);
        break;
      }
    }
    --waiting;
    changed.notify_all();
    if (drop_epoch != epoch || stopping) {
      drop = true;
      return nullptr;
    }
    // A timed-out sync still gets a valid answer with a token for the next one, but with no rooms.
    if (answer.is_null()) answer = {{"next_batch", "s" + std::to_string(pos)}, {"rooms", Json::object()}};
    return answer;
  }
  if (r.method == "POST" && p == "/createRoom") {
    const Json& b = r.body.is_object() ? r.body : Json::object();
    std::vector<std::string> invitees;
    // Invitees are checked before the room is made, so an unknown one gives 404 and leaves no
    // half-made room behind.
    if (b.contains("invite") && b["invite"].is_array())
      for (const Json& id : b["invite"]) invitees.push_back(known_user(id));
    std::string id = new_room(user, b.value("name", ""));
    Room& room = rooms[id];
    for (const std::string& who : invitees) set_membership(room, user, who, "invite");
    return {{"room_id", id}};
  }
  if (r.method == "POST" && p.rfind("/join/", 0) == 0) {
    std::string id = p.substr(6);
    auto it = rooms.find(id);
    if (it == rooms.end()) throw HttpError{404, "M_NOT_FOUND", "Unknown room"};
    auto m = it->second.membership.find(user);
    if (m == it->second.membership.end() || (m->second != "invite" && m->second != "join"))
      throw HttpError{403, "M_FORBIDDEN", "You are not invited to this room"};
    // Joining again succeeds without adding a second member event.
    if (m->second != "join") set_membership(it->second, user, user, "join");
    return {{"room_id", id}};
  }
  if (r.method == "POST" && p == "/user_directory/search") {
    std::string term = r.body.is_object() ? r.body.value("search_term", "") : "";
    // Both sides are lowered, so the search ignores ASCII case. An empty term is found in any name
    // and so returns all users.
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    Json results = Json::array();
    for (const auto& [name, u] : users) {
      if (lower(name).find(lower(term)) != std::string::npos ||
          lower(u.displayname).find(lower(term)) != std::string::npos)
        results.push_back({{"user_id", uid(name)}, {"display_name", u.displayname.empty() ? name : u.displayname}});
    }
    return {{"results", results}, {"limited", false}};
  }
  std::smatch m;
  // Splits "/rooms/!room1:host/leave" into the id "!room1:host" and the rest "/leave". Without a
  // slash after the id there is no match and the request ends as 404.
  if (std::regex_match(p, m, room_re)) {
    std::string id = m[1].str();
    std::string rest = m[2].str();
    // Handled before joined_room, because an invited user who has not joined may also leave, which
    // declines the invite.
    if (r.method == "POST" && rest == "/leave") {
      auto it = rooms.find(id);
      if (it == rooms.end()) throw HttpError{404, "M_NOT_FOUND", "Unknown room"};
      auto mm = it->second.membership.find(user);
      if (mm == it->second.membership.end() || (mm->second != "join" && mm->second != "invite"))
        throw HttpError{403, "M_FORBIDDEN", "You are not in this room"};
      set_membership(it->second, user, user, "leave");
      return Json::object();
    }
    Room& room = joined_room(id, user);
    if (r.method == "GET" && rest == "/state") {
      Json out = Json::array();
      for (const Event* e : state_of(room)) out.push_back(client_event(*e));
      return out;
    }
    // Pages backwards from "from", newest first. "from" is included and "to" is not. With events
    // at 1 to 12, from t12 and limit 5, the chunk holds 12 down to 8 and "end" is "t7", where the
    // next page starts.
    if (r.method == "GET" && rest == "/messages") {
      long from = r.query.count("from") ? token_number(r.query["from"]) : pos;
      long to = r.query.count("to") ? token_number(r.query["to"]) : -1;
      int limit = r.query.count("limit") ? std::stoi(r.query["limit"]) : 10;
      std::set<std::string> types;
      if (r.query.count("filter")) {
        Json f = Json::parse(r.query["filter"], nullptr, false);
        if (f.is_object() && f.contains("types"))
          for (const Json& t : f["types"]) types.insert(t.get<std::string>());
      }
      Json chunk = Json::array();
      long last = from;
      bool more = false;
      for (auto it = room.events.rbegin(); it != room.events.rend(); ++it) {
        if (it->pos > from) continue;
        if (to >= 0 && it->pos <= to) break;
        // Tested before the event is taken, so "end" is given only if an older event remains
        // within the range, though the filter may still reject it.
        if (static_cast<int>(chunk.size()) >= limit) {
          more = true;
          break;
        }
        // Moved on for filtered events too, so the next page does not go over them again. They do
        // not count towards the limit.
        last = it->pos;
        if (!types.empty() && !types.count(it->type)) continue;
        chunk.push_back(client_event(*it));
      }
      Json out = {{"chunk", chunk}, {"start", "t" + std::to_string(from)}};
      if (more) out["end"] = "t" + std::to_string(last - 1);
      return out;
    }
    static const std::regex send_re(R"(^/send/([^/]+)/([^/]+)$)");
    std::smatch s;
    if (r.method == "PUT" && std::regex_match(rest, s, send_re)) {
      // The token is part of the key, so two sessions may use the same transaction id. The event
      // type is not: a repeat with another type still returns the first event's id.
      std::string key = r.token + "|" + s[2].str();
      if (auto it = txns.find(key); it != txns.end()) return {{"event_id", it->second}};
      const Event& e = add_event(room, s[1].str(), user, r.body.is_object() ? r.body : Json::object());
      txns[key] = e.id;
      return {{"event_id", e.id}};
    }
    if (r.method == "PUT" && rest.rfind("/typing/", 0) == 0) {
      if (user_of_id(rest.substr(8)) != user) throw HttpError{403, "M_FORBIDDEN", "Not your typing"};
      bool on = r.body.is_object() && r.body.value("typing", false);
      bool was = room.typing.count(user) > 0;
      // Repeating the current typing state takes no position and wakes nobody, so it does not end
      // other users' syncs.
      if (on != was) {
        if (on)
          room.typing.insert(user);
        else
          room.typing.erase(user);
        room.typing_pos = ++pos;
        changed.notify_all();
      }
      return Json::object();
    }
    if (r.method == "POST" && rest == "/invite") {
      std::string who = known_user(r.body.is_object() ? r.body.value("user_id", Json()) : Json());
      // Someone already invited can be invited again, which adds a new event; only a joined user
      // is refused.
      if (room.membership.count(who) && room.membership[who] == "join")
        throw HttpError{403, "M_FORBIDDEN", "Already in the room"};
      set_membership(room, user, who, "invite");
      return Json::object();
    }
  }
  // Reached by unknown paths and by known paths with another method, including those inside a room
  // the user has joined.
  throw HttpError{404, "M_UNRECOGNIZED", "Unrecognized request"};
}

FakeHomeserver::FakeHomeserver() : impl_(std::make_unique<Impl>()) {
  httplib::Server& s = impl_->server;
  // A waiting sync or a held request occupies a worker for as long as it lasts, so the pool must
  // be larger than the number a test keeps waiting at once, or further requests would queue behind
  // them.
  s.new_task_queue = [] { return new httplib::ThreadPool(16); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  // An idle kept-alive connection also occupies a worker; after one second it is given up.
  s.set_keep_alive_timeout(1);
  // The plain pointer is enough because the destructor joins the server's thread before impl_ is
  // destroyed.
  auto h = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  // Binding happens here and not in the thread, so the port is known and a failure can throw from
  // the constructor.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake homeserver: cannot bind 127.0.0.1");
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  // Waits until the server is listening, so a test can connect right after construction. After the
  // limit the constructor returns without an error.
  for (auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
       !s.is_running() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping is announced first, so that held requests, waiting syncs and raw answers leave their
// waits. The other way round, the join would wait for workers that are still blocked.
FakeHomeserver::~FakeHomeserver() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHomeserver::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Signs in on a separate thread and joins it, so the call still blocks. An exception there would
// end the program, so it is carried over and thrown again here.
std::shared_ptr<chat::Client> FakeHomeserver::sign_in(const std::string& user, const std::string& password) const {
  std::shared_ptr<chat::Client> client;
  std::exception_ptr error;
  std::thread([&] {
    try {
      chat::Options options;
      options.server = base_url();
      std::string typed = password;
      client = chat::Client::login(options, user, typed);
    } catch (...) {
      error = std::current_exception();
    }
  }).join();
  if (error) std::rethrow_exception(error);
  return client;
}

// Adding an existing name replaces its password and display name; its sessions and rooms stay.
void FakeHomeserver::add_user(const std::string& user, const std::string& password, const std::string& displayname) {
  std::lock_guard lock(impl_->mutex);
  impl_->users[user] = {password, displayname};
}

// The members join without an invite. Listing the creator among them adds a second join event.
std::string FakeHomeserver::create_room(const std::string& creator, const std::vector<std::string>& members,
                                        const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  std::string id = impl_->new_room(creator, name);
  Room& room = impl_->rooms[id];
  for (const std::string& m : members) impl_->set_membership(room, m, m, "join");
  return id;
}

// Unlike the HTTP route, this does not check that the inviter is in the room or that the invitee
// is registered. An unknown room throws.
void FakeHomeserver::invite(const std::string& room, const std::string& inviter, const std::string& invitee) {
  std::lock_guard lock(impl_->mutex);
  impl_->set_membership(impl_->room_at(room), inviter, invitee, "invite");
}

void FakeHomeserver::join(const std::string& room, const std::string& user) {
  std::lock_guard lock(impl_->mutex);
  impl_->set_membership(impl_->room_at(room), user, user, "join");
}

void FakeHomeserver::leave(const std::string& room, const std::string& user) {
  std::lock_guard lock(impl_->mutex);
  impl_->set_membership(impl_->room_at(room), user, user, "leave");
}

// Keys in `extra` win over the default ones, so it can replace "msgtype" or "body". The sender's
// membership is not checked.
std::string FakeHomeserver::post_message(const std::string& room, const std::string& sender, const std::string& text,
                                         const Json& extra) {
  std::lock_guard lock(impl_->mutex);
  Json content = {{"msgtype", "m.text"}, {"body", text}};
  content.update(extra);
  return impl_->add_event(impl_->room_at(room), "m.room.message", sender, content).id;
}

void FakeHomeserver::set_typing(const std::string& room, const std::string& user, bool typing) {
  std::lock_guard lock(impl_->mutex);
  Room& r = impl_->room_at(room);
  if (typing)
    r.typing.insert(user);
  else
    r.typing.erase(user);
  // Takes a position even if nothing changed, unlike the HTTP route, so waiting syncs of joined
  // users get the current list again.
  r.typing_pos = ++impl_->pos;
  impl_->changed.notify_all();
}

std::vector<std::string> FakeHomeserver::rooms() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->room_order;
}

std::string FakeHomeserver::room_name(const std::string& room) const {
  std::lock_guard lock(impl_->mutex);
  // state_of keeps the latest event of a kind, so a renamed room gives its newest name. An unknown
  // room throws out_of_range here, as in messages and typing.
  for (const Event* e : impl_->state_of(impl_->rooms.at(room)))
    if (e->type == "m.room.name") return e->content.value("name", "");
  return "";
}

// Gives "" both for an unknown room and for a user who has had no membership in it.
std::string FakeHomeserver::membership(const std::string& room, const std::string& user) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->rooms.find(room);
  if (it == impl_->rooms.end()) return "";
  auto m = it->second.membership.find(user);
  return m == it->second.membership.end() ? "" : m->second;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeHomeserver::messages(const std::string& room) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::pair<std::string, Json>> out;
  for (const Event& e : impl_->rooms.at(room).events)
    if (e.type == "m.room.message") out.emplace_back(e.sender, e.content);
  return out;
}

std::set<std::string> FakeHomeserver::typing(const std::string& room) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->rooms.at(room).typing;
}

int FakeHomeserver::sessions(const std::string& user) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->tokens.begin(), impl_->tokens.end(),
                                        [&](const auto& t) { return t.second == user; }));
}

// Affects the syncs waiting at this moment: they wake, see another epoch and are cut. For those
// still to come there is drop_next_syncs.
void FakeHomeserver::drop_waiting_syncs() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->drop_epoch;
  impl_->changed.notify_all();
}

void FakeHomeserver::drop_next_syncs(int n) {
  std::lock_guard lock(impl_->mutex);
  // Replaces what was left of an earlier count instead of adding to it.
  impl_->drop_next = n;
}

void FakeHomeserver::fail_next(const std::string& method, const std::string& path_prefix, int status,
                               const std::string& errcode, const std::string& error,
                               std::optional<long> retry_after_ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->failures.push_back({method, path_prefix, status, errcode, error, retry_after_ms});
}

// Ends all sessions of the user and wakes their waiting syncs, which then answer 401.
void FakeHomeserver::revoke_sessions(const std::string& user) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->tokens, [&](const auto& t) { return t.second == user; });
  impl_->changed.notify_all();
}

void FakeHomeserver::hold(const std::string& method, const std::string& path_prefix) {
  std::lock_guard lock(impl_->mutex);
  impl_->holds.emplace_back(method, path_prefix);
}

void FakeHomeserver::release(const std::string& method, const std::string& path_prefix) {
  std::lock_guard lock(impl_->mutex);
  // Removes all equal entries, so one release undoes repeated holds of the same pair. The texts
  // must match those given to hold; a shorter prefix releases nothing.
  std::erase(impl_->holds, std::make_pair(method, path_prefix));
  impl_->changed.notify_all();
}

// Counts requests that have reached the hold, so on true they are logged but not yet routed.
bool FakeHomeserver::wait_held(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->held >= n; });
}

// Bodies are used in the order given, one per sync. A held_after of 0 stops before the first byte,
// and one beyond the body's end does not stop at all.
void FakeHomeserver::answer_next_sync(std::string body, std::size_t held_after) {
  std::lock_guard lock(impl_->mutex);
  impl_->raw_syncs.push_back({std::make_shared<const std::string>(std::move(body)), held_after});
}

void FakeHomeserver::release_raw_sync() {
  std::lock_guard lock(impl_->mutex);
  impl_->raw_released = true;
  impl_->changed.notify_all();
}

bool FakeHomeserver::wait_raw_sync_held(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->raw_held > 0; });
}

// Counts raw bodies whose last piece was written; one broken off earlier is not included.
int FakeHomeserver::raw_syncs_finished() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->raw_finished;
}

void FakeHomeserver::set_timeline_limit(int limit) {
  std::lock_guard lock(impl_->mutex);
  impl_->timeline_limit = limit;
}

std::vector<FakeHomeserver::Request> FakeHomeserver::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<FakeHomeserver::Request> FakeHomeserver::requests(const std::string& method,
                                                              const std::string& path_prefix) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> out;
  for (const Request& r : impl_->log)
    if (r.method == method && r.path.rfind(path_prefix, 0) == 0) out.push_back(r);
  return out;
}

// Looks at the log before waiting, so a request that came in earlier counts as well; call
// clear_log first to wait for a new one. Gives the oldest match as a copy, or nothing on timeout.
std::optional<FakeHomeserver::Request> FakeHomeserver::wait_for(const std::string& method,
                                                                const std::string& path_prefix,
                                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  std::optional<Request> found;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const Request& r : impl_->log)
      if (r.method == method && r.path.rfind(path_prefix, 0) == 0) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

bool FakeHomeserver::wait_for_count(const std::string& method, const std::string& path_prefix, std::size_t n,
                                    std::chrono::milliseconds timeout) const {
  // Recounts the whole log on each wake-up, so clearing it during the wait starts the count again
  // from zero.
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t count = 0;
    for (const Request& r : impl_->log)
      if (r.method == method && r.path.rfind(path_prefix, 0) == 0) ++count;
    return count >= n;
  });
}

int FakeHomeserver::waiting_syncs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->waiting;
}

// True once at least n syncs wait together. An event added afterwards then reaches them through
// their wake-up and not through their first look.
bool FakeHomeserver::wait_for_waiting_syncs(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->waiting >= n; });
}

void FakeHomeserver::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace testing_support
