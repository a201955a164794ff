// The chat client's sync loop, and the rooms it keeps from what the syncs
// report: how a sync's answer becomes the events told to the callbacks and
// the channels channels() and invitations() read. Apart from client.cpp
// (login and calls' plumbing) and client_calls.cpp (room calls) because it
// is the one part that runs on the chat thread.
#include "platform/chat/client.h"

#include <algorithm>
#include <utility>

#include "platform/chat/fields.h"
#include "platform/chat/http.h"
#include "platform/common/log.h"
#include "platform/common/text.h"

namespace chat {

using detail::field;
using detail::integer;
using detail::local_part;
using detail::str;
using detail::Verb;
using Json = nlohmann::json;

namespace {

// Ids the sync loop remembers to tell an event it already reported.
constexpr std::size_t kSeenKept = 4096;

// section[key]["events"], or an empty array.
const Json& events_in(const Json& section, const char* key) {
  // One shared empty array stands in for a missing part, so callers can loop without a check.
  // Otherwise the reference points into section, which must outlive the loop.
  static const Json empty = Json::array();
  const Json* part = field(section, key);
  const Json* e = part ? field(*part, "events") : nullptr;
  return e && e->is_array() ? *e : empty;
}

// Excluding "*" turns off presence and account data, which the sync code does not read. A room
// with more new events than the limit comes back marked limited, which sync_once answers with
// fetch_gap.
std::string sync_filter(int timeline_limit) {
  Json filter = {
      {"room", {{"timeline", {{"limit", timeline_limit}}}}},
      {"presence", {{"not_types", {"*"}}}},
      {"account_data", {{"not_types", {"*"}}}},
  };
  return filter.dump();
}

}  // namespace

// ---- the sync loop ----

void Client::run_forever(bool reconnect) {
  {
    std::lock_guard lock(run_mutex_);
    ++running_;
  }
  // Counts this run out however the function ends, thrown errors included. Notifying under
  // run_mutex_ means wait_stopped cannot return before notify_all has finished using the client.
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
  // stopping_ is not cleared here, so a run begun after stop() ends without a sync.
  while (!stopping_) {
    try {
      // An empty since_ makes this an initial sync. It is filled at the end of sync_once, so a
      // first attempt that fails is repeated as an initial one.
      std::vector<Fire> fire = sync_once(since_.empty());
      pause = options_.first_retry;
      Callbacks cb = callbacks();
      // ready is told after the first good sync and again after the first good one following a
      // failure, ahead of that sync's own events.
      if (ready_due) {
        ready_due = false;
        if (cb.ready) cb.ready();
      }
      // The events run after sync_once has let go of rooms_mutex_, so a callback can call methods
      // that take it, such as leave. A stop between two events drops the rest.
      for (const Fire& f : fire) {
        if (stopping_) break;
        f(cb);
      }
    } catch (const Stopped&) {
      break;
    } catch (const SignedOut&) {
      // Asking again cannot revive an ended session, so this leaves the loop even when reconnect
      // is set.
      throw;
    } catch (const Error& e) {
      if (!reconnect) throw;
      ready_due = true;
      // The server's retry time can lengthen this one wait but does not feed the backoff. With
      // pause at 2 s and 5 s asked for, the loop sleeps 5 s, and pause moves on to 4 s or
      // max_retry, whichever is less.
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
  // The flag goes up before the interrupt, so a loop woken by it finds stopping_ set and does not
  // begin another sync.
  stopping_ = true;
  lane_->interrupt();
}

bool Client::wait_stopped(std::chrono::milliseconds timeout) {
  // True at once when no run is active, false when the timeout passes first. A callback that calls
  // this waits for its own run, which is still counted, and so gets false.
  std::unique_lock lock(run_mutex_);
  return run_done_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

std::vector<Client::Fire> Client::sync_once(bool initial) {
  // The work has two halves: requests first, for the sync and any gaps, without rooms_mutex_ held
  // across them; then one locked step that applies everything and publishes it. The events
  // gathered are returned for run_forever to tell once the lock is free.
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
    // The budget is shared: fetch_gap takes its pages from this count by reference. Once it is
    // spent, the remaining rooms get their cut timeline without the missing events.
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
        // Locked for the lookup only, so fetch_gap's requests do not hold up other threads. An
        // entry made by load_channel does not count as followed until a sync has reported the room
        // as joined.
        std::lock_guard lock(rooms_mutex_);
        auto it = rooms_.find(room_id);
        followed = it != rooms_.end() && it->second.synced;
      }
      if (followed && !prev.empty()) gaps[room_id] = fetch_gap(room_id, prev, pages);
    }
  }
  std::vector<Fire> fire;
  {
    // Applying and publishing under one lock keeps other threads from changing the rooms between
    // the two.
    std::lock_guard lock(rooms_mutex_);
    apply_sync(body, initial, gaps, fire);
    publish();
  }
  // Moved on only after everything was applied: an error before this, in a gap request for
  // instance, makes the next sync ask from the same point.
  since_ = next;
  ++syncs_;
  return fire;
}

std::vector<Json> Client::fetch_gap(const std::string& room_id, const std::string& prev_batch, int& pages) {
  // Pages run backwards from the cut towards since_. If the budget ends first, the part nearest
  // the timeline is the part that was kept.
  std::vector<Json> newest_first;
  std::string from = prev_batch;
  while (pages > 0) {
    --pages;
    std::string path = room_path(room_id, "/messages?dir=b&limit=100&from=" + text::percent_encode(from) +
                                              "&to=" + text::percent_encode(since_));
    Json answer = call(Verb::get, path, nullptr, true);
    // On a non-const object, operator[] adds a null "chunk" when there is none, and the is_array
    // test then ends the walk.
    Json* chunk = answer.is_object() ? &answer["chunk"] : nullptr;
    if (!chunk || !chunk->is_array() || chunk->empty()) break;
    // At most a page's worth of events from each answer, moved, not copied.
    std::size_t taken = 0;
    for (Json& e : *chunk) {
      if (++taken > 100) break;
      newest_first.push_back(std::move(e));
    }
    std::string end = str(answer, "end");
    // A missing end token means there is nothing further back, and a repeated one would fetch the
    // same page until the budget ran out.
    if (end.empty() || end == from) break;
    from = end;
  }
  // Reversed into the order the events happened: pages [9, 8] and [7, 6] come back as 6, 7, 8, 9,
  // ready to be applied ahead of the timeline.
  return {std::make_move_iterator(newest_first.rbegin()), std::make_move_iterator(newest_first.rend())};
}

bool Client::seen(const std::string& event_id) {
  // An event without an id cannot be told from another, so it counts as new each time.
  if (event_id.empty()) return false;
  if (!seen_ids_.insert(event_id).second) return true;
  seen_order_.push_back(event_id);
  // The set answers the lookup and the queue remembers the order of arrival. They must change
  // together: the 4097th id pushes the oldest out of both, after which that one would count as new
  // again.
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
    // Only names and memberships are stored. Other state with an object as content still moves
    // last_activity at the end.
    room.name = str(*content, "name");
  } else if (type == "m.room.member") {
    std::string who = str(event, "state_key");
    if (who.empty()) return;
    auto it = room.members.find(who);
    if (it == room.members.end()) {
      // Past the bound a member is still told by their id, not kept.
      if (room.members.size() >= kMembersKept) return;
      it = room.members.emplace(who, Member{}).first;
      // order keeps members as they were first seen, which is the order channel_of lists them in.
      // People who leave stay in both containers with their new membership.
      room.order.push_back(who);
    }
    Member& m = it->second;
    m.membership = str(*content, "membership");
    // Replaced only by a string, so a leave event that carries no displayname does not wipe the
    // name already known.
    if (const Json* d = field(*content, "displayname"); d && d->is_string()) m.displayname = d->get<std::string>();
  }
  room.last_activity = std::max(room.last_activity, integer(event, "origin_server_ts"));
}

void Client::apply_timeline_event(const std::string& room_id, Room& room, const Json& event, bool initial,
                                  std::vector<Fire>& fire) {
  // seen must come first in the test, so that the ids of a quiet pass are recorded too. During
  // such a pass a repeated event is still applied; otherwise it is dropped here.
  if (seen(str(event, "event_id")) && !initial) return;
  room.last_activity = std::max(room.last_activity, integer(event, "origin_server_ts"));
  std::string type = str(event, "type");
  // In Matrix the presence of state_key, even an empty one, is what makes an event a state event.
  if (field(event, "state_key")) {
    if (type == "m.room.member") {
      std::string who = str(event, "state_key");
      auto it = room.members.find(who);
      // Membership is compared before and after, so only real changes are told: a new display name
      // goes from join to join and fires nothing, nor does a declined invitation, which goes from
      // invite to leave. Someone past the member bound is blank on both sides and fires nothing
      // either.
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
  // Set even in a quiet pass, so a room's backlog supplies its last message without telling it as
  // news.
  room.last_message = message;
  if (initial) return;
  MessageEvent e{message->user, message->message, message->snoomoji, room_id, message->event_id};
  fire.push_back([e = std::move(e)](const Callbacks& cb) {
    if (cb.message) cb.message(e);
  });
}

void Client::apply_sync(const Json& body, bool initial, std::map<std::string, std::vector<Json>>& gaps,
                        std::vector<Fire>& fire) {
  // The caller holds rooms_mutex_. Callbacks are not run here; they are queued in fire with their
  // own copies of the data, since the rooms may have changed by the time they run.
  const Json* rooms = field(body, "rooms");
  if (!rooms) return;
  if (const Json* join = field(*rooms, "join"); join && join->is_object()) {
    for (const auto& [room_id, section] : join->items()) {
      check_stopping();
      Room* entry = room_entry(room_id);
      if (!entry) continue;
      Room& room = *entry;
      room.changed = true;
      // Must be read before synced is set below. The first time a room is reported as joined, its
      // events fill the cache without being told.
      bool quiet = initial || !room.synced;
      // A joined room is no longer an invitation, and this is what moves it to the other list when
      // publish runs.
      room.invited = false;
      room.inviter.reset();
      room.synced = true;
      for (const Json& e : events_in(section, "state")) {
        check_stopping();
        apply_state(room, e);
      }
      // The gap's events are older than the timeline's, so they go first and last_message ends on
      // the newest.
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
        // Each typing event lists everyone typing now, so newcomers are found by comparison with
        // the last set: after {ann}, a report of {ann, bob} tells only bob. An empty list clears
        // the set.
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
          // The user's own typing is not told back to them.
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
      // Read before room_entry, which would create the entry. An invitation reported again is then
      // refreshed without being told twice.
      bool known = it != rooms_.end() && it->second.invited;
      Room* entry = room_entry(room_id);
      if (!entry) continue;
      // The details are rebuilt from scratch, keeping only seq so that the invitation holds its
      // place in the list.
      Room room;
      room.seq = entry->seq;
      room.invited = true;
      std::string inviter_id;
      for (const Json& e : events_in(section, "invite_state")) {
        check_stopping();
        apply_state(room, e);
        // The inviter is the sender of the membership event about this user. The name is looked up
        // after the loop, because the inviter's own member event may come later.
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
      // The ids are marked as reported although nothing is told, and the room then drops out of
      // the lists at the next publish.
      for (const Json& e : events_in(section, "timeline")) seen(str(e, "event_id"));
      rooms_.erase(room_id);
    }
  }
}

// ---- reading the cache ----

User Client::user_of(const Room& room, const std::string& user_id) const {
  auto it = room.members.find(user_id);
  // Someone without a display name, or past the member bound, goes by the local part of the id.
  if (it != room.members.end() && !it->second.displayname.empty()) return {user_id, it->second.displayname};
  return {user_id, local_part(user_id)};
}

std::optional<Message> Client::message_of(const Room& room, const Json& event) const {
  const Json* content = field(event, "content");
  if (!content || !content->is_object() || !field(*content, "msgtype")) return std::nullopt;  // redacted
  Message m;
  std::string sender = str(event, "sender");
  // Without a sender that starts with "@", the message keeps a default user.
  if (!sender.empty() && sender[0] == '@') m.user = user_of(room, sender);
  m.event_id = str(event, "event_id");
  m.timestamp = integer(event, "origin_server_ts");
  std::string emoji = str(*content, std::string(kEmojiKey).c_str());
  // A message fills either snoomoji or message, not both. An emoji name over 64 bytes is ignored
  // and the body is shown as ordinary text.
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
    // Those who left or were banned remain in the cache but are not listed.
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
    // The caller holds rooms_mutex_ and must handle null: at the bound, unknown rooms are refused
    // while known ones are still found.
    if (rooms_.size() >= kRoomsKept) return nullptr;
    it = rooms_.emplace(room_id, Room{}).first;
    it->second.seq = ++room_seq_;
  }
  // Marked on every lookup, since callers ask for the entry in order to change it; publish then
  // rebuilds its view.
  it->second.changed = true;
  return &it->second;
}

void Client::publish() {
  auto next = std::make_shared<Published>();
  for (auto& [id, room] : rooms_) {
    // Needs rooms_mutex_. Unchanged rooms pass the same Channel on to the next snapshot, so the
    // cost of copying follows the number of rooms changed. An entry that was replaced whole has no
    // view and is rebuilt too.
    if (room.changed || !room.view) {
      room.view = std::make_shared<const Channel>(channel_of(id, room));
      room.changed = false;
    }
    (room.invited ? next->invitations : next->channels).push_back(room.view);
  }
  // Invitations carry no times: the one learned of last comes first.
  auto newest_first = [](bool by_activity) {
    return [by_activity](const std::shared_ptr<const Channel>& a, const std::shared_ptr<const Channel>& b) {
      // Equal times fall back to seq, so the order does not depend on how rooms_ is walked.
      if (by_activity && a->last_activity != b->last_activity) return a->last_activity > b->last_activity;
      return a->seq > b->seq;
    };
  };
  std::sort(next->invitations.begin(), next->invitations.end(), newest_first(false));
  std::sort(next->channels.begin(), next->channels.end(), newest_first(true));
  std::shared_ptr<const Published> old;  // freed after the lock is let go
  {
    std::lock_guard lock(published_mutex_);
    // Readers take only published_mutex_, so they do not wait while a sync is applied, and a
    // snapshot already handed out stays alive until its last holder lets go.
    old = std::exchange(published_, std::move(next));
  }
}

std::shared_ptr<const Client::Published> Client::published() const {
  // Only the pointer is copied under the lock; the snapshot behind it is const and can be read
  // without one.
  std::lock_guard lock(published_mutex_);
  return published_;
}

std::vector<Channel> Client::invitations() const {
  // Holding the pointer keeps this snapshot alive while it is copied, even if publish swaps in
  // another meanwhile.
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

}  // namespace chat
