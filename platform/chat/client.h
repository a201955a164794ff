#pragma once
// Our chat client: a client of the Matrix client-server protocol. A
// channel is a room, and its `channel_url` is the room id.
//
//   chat::Options options{settings.chat_server};
//   auto client = chat::Client::login(options, "alice", password);   // wipes `password`
//   client->on_message([](const chat::MessageEvent& e) { ... });      // before run_forever
//   std::thread([client] { client->run_forever(); }).detach();        // the chat thread
//   ... once on_ready fired:
//   auto rows = client->invitations();  rows += client->channels();
//   client->send_message("hello", rows[0].channel_url);               // a worker, never the UI thread
//   ...
//   client->stop();                       // any thread: run_forever returns at once
//   client->logout();                     // a worker: the session ends on the server
//
// run_forever long-polls /sync: the server holds each request open until
// something happens, so an event reaches its callback as soon as the
// server has it. A failed sync is retried after a short pause that doubles
// up to `max_retry`; the sync token is kept, so nothing is lost or told
// twice across a reconnection, and the ready callback fires again once a
// sync succeeds after a failure. Callbacks run on the thread of
// run_forever, one at a time, in the order the server reported.
//
// Every other call blocks its thread until the server answers, throws a
// kind of errors.h, and may be made from any thread at once. Nothing is
// ever logged of a password, a token or a message text; the token is known
// to the secret scrubber for the client's life, the password while login
// runs, and neither is in an error the server's answer made.
//
// A server is trusted with nothing: answers nested deeper than kMaxDepth,
// longer than kMaxBody (kMaxSyncBody for a sync) or of more than
// kMaxValues values are refused, at most kRoomsKept rooms and kMembersKept
// members a room are kept, a sync fetches at most kGapPagesPerSync pages of
// history, and channels() and invitations() read a copy the sync loop
// publishes, so they never wait while it works. The log holds a failed
// sync's status and error code, never the server's words.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/chat/emoji.h"
#include "platform/chat/errors.h"
#include "platform/chat/types.h"

namespace chat {

namespace detail {
class Http;
class LongPoll;
enum class Verb;
}  // namespace detail

struct Options {
  std::string server;  // the homeserver's base address: "https://matrix.example.org"
  std::string user_agent = "QuorvaForReddit";
  std::string device_name = "Quorva For Reddit";
  std::chrono::milliseconds timeout{30000};       // each call
  std::chrono::milliseconds sync_timeout{30000};  // how long the server may hold a sync open
  std::chrono::milliseconds first_retry{250};     // pause after the first failed sync
  std::chrono::milliseconds max_retry{4000};      // longest pause between tries
  int history_limit = 50;                         // messages history() asks for
  int timeline_limit = 50;                        // events per room a sync may carry before it is cut
};

// What a server can make the client keep, at most.
inline constexpr std::size_t kMaxDepth = 512;         // levels of JSON nesting in an answer
inline constexpr std::size_t kRoomsKept = 2000;       // rooms and invitations
inline constexpr std::size_t kMembersKept = 1000;     // members of one room known by name
inline constexpr std::size_t kTypingKept = 20;        // people told as typing in one room
inline constexpr int kGapPagesPerSync = 5;            // history pages fetched for cut timelines, all rooms
inline constexpr std::size_t kMaxBody = 32u << 20;    // bytes of an answer
inline constexpr std::size_t kMaxSyncBody = 4u << 20; // bytes of a sync's answer
// Values (strings, numbers, literals, arrays and objects, keys counted) of
// one answer, counted as it arrives: some 15,000 events, far more than a
// sync brings, and a tree that is built and freed in a fraction of a
// second, so nothing a server sends holds the sync loop or stop() longer.
inline constexpr std::size_t kMaxValues = 250000;

// Splits a comma-separated list of names: each piece trimmed of white
// space, empty pieces dropped.
std::vector<std::string> split_names(const std::string& names);

class Client {
 public:
  // Signs in with a user name and a password; `password` is overwritten
  // before this returns, whatever happens. Throws WrongCredentials when the
  // server refuses them, InvalidAddress when `options.server` is empty or
  // neither https nor http to this machine.
  static std::shared_ptr<Client> login(Options options, const std::string& user, std::string& password);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& user_id() const { return user_id_; }
  const std::string& device_id() const { return device_id_; }

  // ---- events: set before run_forever ----
  void on_ready(std::function<void()> fn);
  void on_message(std::function<void(const MessageEvent&)> fn);
  void on_invited(std::function<void(const InviteEvent&)> fn);
  void on_user_joined(std::function<void(const MemberEvent&)> fn);
  void on_user_left(std::function<void(const MemberEvent&)> fn);
  void on_typing(std::function<void(const TypingEvent&)> fn);

  // ---- the sync loop ----
  // Blocks until `stop`. With `reconnect` false the first failure ends it
  // with that failure; with it true only SignedOut does (the session is
  // gone: a new login is needed).
  void run_forever(bool reconnect = true);
  // Any thread, never blocks: run_forever returns soon (its request is
  // cut short), and a run_forever started later returns at once.
  void stop();
  // Waits until no run_forever is running; false on time-out.
  bool wait_stopped(std::chrono::milliseconds timeout);
  // How many syncs have succeeded (0 until the first).
  long syncs() const { return syncs_.load(); }

  // ---- channels: as the last sync left them; no network ----
  // Unanswered invitations, newest first.
  std::vector<Channel> invitations() const;
  // The rooms the user is in, most recently active first.
  std::vector<Channel> channels() const;

  // ---- calls ----
  Channel create_group(const std::vector<std::string>& names, const std::string& group_name);
  Channel create_direct(const std::string& name);
  Channel accept_invitation(const std::string& channel_url);
  void decline_invitation(const std::string& channel_url);
  // Up to `history_limit` messages, newest first.
  std::vector<Message> history(const std::string& channel_url);
  void send_message(const std::string& text, const std::string& channel_url);
  void send_emoji(Emoji emoji, const std::string& channel_url);
  void start_typing(const std::string& channel_url);
  void stop_typing(const std::string& channel_url);
  void leave(const std::string& channel_url);
  // `names` as the user typed them: comma-separated names.
  void invite(const std::string& channel_url, const std::string& names);
  // Ends the session on the server. Every later call throws SignedOut.
  void logout();

  // The user id a typed name stands for: "@x:server" as it is; otherwise
  // the user the server's directory knows by that name, else the name on
  // this server. Throws InvalidName for a name no user can have.
  std::string user_id_for(const std::string& name);

 private:
  struct Tag {};

 public:
  Client(Tag, Options options, std::string user_id, std::string token, std::string device_id);

 private:
  struct Member {
    std::string displayname;
    std::string membership;  // join, invite, leave, ban
  };
  struct Room {
    std::string name;
    bool invited = false;
    std::unordered_map<std::string, Member> members;
    std::vector<std::string> order;  // user ids in the order first seen
    std::optional<User> inviter;
    std::optional<Message> last_message;
    std::int64_t last_activity = 0;
    std::unordered_set<std::string> typing;
    // Reported by a sync as a room the user is in. The first such sync is
    // the room's history, told to nobody.
    bool synced = false;
    long seq = 0;  // when the client first learned of the room
    // The room as channels() tells it; made again when `changed`.
    std::shared_ptr<const Channel> view;
    bool changed = true;
  };
  struct Callbacks {
    std::function<void()> ready;
    std::function<void(const MessageEvent&)> message;
    std::function<void(const InviteEvent&)> invited;
    std::function<void(const MemberEvent&)> joined;
    std::function<void(const MemberEvent&)> left;
    std::function<void(const TypingEvent&)> typing;
  };
  // What channels() and invitations() read: made by whoever changed the
  // rooms, swapped in whole.
  struct Published {
    std::vector<std::shared_ptr<const Channel>> invitations;  // newest first
    std::vector<std::shared_ptr<const Channel>> channels;     // most recently active first
  };
  using Json = nlohmann::json;
  using Fire = std::function<void(const Callbacks&)>;

  Json call(detail::Verb verb, const std::string& path, const Json* body, bool on_sync_lane = false,
            std::optional<std::chrono::milliseconds> timeout = std::nullopt, std::size_t max_body = kMaxBody);
  std::string room_path(const std::string& channel_url, const std::string& rest = "") const;
  std::string next_txn();
  // Throws Stopped once stop was called: long work on an answer ends soon.
  void check_stopping() const;

  // One sync; what its events call, in order.
  std::vector<Fire> sync_once(bool initial);
  // Events of a timeline gap the server left out, oldest first; at most
  // `pages` requests, less what they used.
  std::vector<Json> fetch_gap(const std::string& room_id, const std::string& prev_batch, int& pages);
  void apply_sync(const Json& body, bool initial, std::map<std::string, std::vector<Json>>& gaps,
                  std::vector<Fire>& fire);
  void apply_state(Room& room, const Json& event);
  void apply_timeline_event(const std::string& room_id, Room& room, const Json& event, bool initial,
                            std::vector<Fire>& fire);
  bool seen(const std::string& event_id);
  Channel load_channel(const std::string& room_id);

  User user_of(const Room& room, const std::string& user_id) const;
  std::optional<Message> message_of(const Room& room, const Json& event) const;
  Channel channel_of(const std::string& room_id, const Room& room) const;
  Callbacks callbacks() const;
  // Makes what channels() reads from the rooms as they are. rooms_mutex_ held.
  void publish();

  const Options options_;
  const std::string base_;
  const std::string user_id_;
  const std::string domain_;
  std::string token_;  // written only by the constructor and the destructor
  const std::string device_id_;
  std::unique_ptr<detail::Http> http_;
  std::unique_ptr<detail::LongPoll> lane_;

  std::atomic<bool> signed_out_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<long> syncs_{0};
  std::atomic<long> txn_{0};
  std::mutex run_mutex_;
  std::condition_variable run_done_;
  int running_ = 0;
  std::string since_;  // the sync token; chat thread only

  mutable std::mutex callbacks_mutex_;
  Callbacks callbacks_;

  // The sync loop and the calls of workers; never the UI thread.
  mutable std::mutex rooms_mutex_;
  std::unordered_map<std::string, Room> rooms_;
  long room_seq_ = 0;
  // The room's entry, made when first heard of; null when kRoomsKept rooms
  // are kept already. rooms_mutex_ held.
  Room* room_entry(const std::string& room_id);
  std::unordered_set<std::string> seen_ids_;
  std::deque<std::string> seen_order_;

  // Under a plain lock, not std::atomic<std::shared_ptr>: this library's
  // atomic load lets go of its inner lock with a relaxed order, so a read of
  // the snapshot is not ordered before the next publish's write.
  std::shared_ptr<const Published> published() const;
  mutable std::mutex published_mutex_;
  std::shared_ptr<const Published> published_;
};

using ClientPtr = std::shared_ptr<Client>;

}  // namespace chat
