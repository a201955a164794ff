#pragma once
// A small chat homeserver on 127.0.0.1 speaking the Matrix client-server
// protocol, for tests that drive the real chat client. It keeps users,
// rooms, members, messages and typing state, answers /sync as a real long
// poll (held open until something for that user happens), and fails on
// demand: errors with a status and error code, and connections dropped
// without an answer (also a sync that is being held open).
//
//   testing_support::FakeHomeserver hs;
//   hs.add_user("alice", "pw");  hs.add_user("bob", "pw2");
//   std::string room = hs.create_room("bob", {"alice"});          // both joined
//   ... chat::Client::login({hs.base_url()}, "alice", password) ...
//   hs.post_message(room, "bob", "hi");                             // a waiting sync returns now
//   auto sent = hs.wait_for("PUT", "/rooms/");                       // what the client sent
//   hs.drop_waiting_syncs();                                         // cut the long poll
//   hs.answer_next_sync(huge_json, 4096);                            // sent slowly, held after 4 KiB
//
// Users are named by their local part ("alice"); their ids are
// "@alice:quorva.test". Tokens are "s<n>" for syncs and "t<n>" for paging.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/wait_limit.h"

namespace chat {
class Client;
}

namespace testing_support {

class FakeHomeserver {
 public:
  using Json = nlohmann::json;

  struct Request {
    std::string method;
    std::string path;  // decoded, without "/_matrix/client/v3" and the query
    std::map<std::string, std::string> query;
    Json body;                 // null when the body was empty or not JSON
    std::string token;         // the bearer token sent, "" for none
    std::string user;          // local part of the token's user, "" for none
    std::chrono::steady_clock::time_point received_at;
  };

  FakeHomeserver();
  ~FakeHomeserver();
  FakeHomeserver(const FakeHomeserver&) = delete;
  FakeHomeserver& operator=(const FakeHomeserver&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  // The real chat client signed in here as `user`, from a thread of its
  // own (signing in is a request: never on the UI thread). Throws what the
  // sign-in throws.
  std::shared_ptr<chat::Client> sign_in(const std::string& user, const std::string& password) const;
  static std::string server_name() { return "quorva.test"; }
  static std::string id(const std::string& user) { return "@" + user + ":" + server_name(); }

  // ---- the world, as other people change it ----
  void add_user(const std::string& user, const std::string& password, const std::string& displayname = "");
  // A room made by `creator` with `members` joined too; named when `name`
  // is not empty. Returns its id.
  std::string create_room(const std::string& creator, const std::vector<std::string>& members,
                          const std::string& name = "");
  void invite(const std::string& room, const std::string& inviter, const std::string& invitee);
  void join(const std::string& room, const std::string& user);
  void leave(const std::string& room, const std::string& user);
  // Returns the event id. `extra` fields are merged into the content.
  std::string post_message(const std::string& room, const std::string& sender, const std::string& text,
                           const Json& extra = Json::object());
  void set_typing(const std::string& room, const std::string& user, bool typing);

  // ---- what the server holds ----
  std::vector<std::string> rooms() const;  // every room id, oldest first
  std::string room_name(const std::string& room) const;
  // "join", "invite", "leave", "ban", or "" when never a member.
  std::string membership(const std::string& room, const std::string& user) const;
  // The contents of the room's messages, oldest first, with their senders.
  std::vector<std::pair<std::string, Json>> messages(const std::string& room) const;
  std::set<std::string> typing(const std::string& room) const;  // local parts
  // Whether `user` has a session that has not been logged out.
  int sessions(const std::string& user) const;

  // ---- failures on demand ----
  // Every sync held open now is cut without an answer.
  void drop_waiting_syncs();
  // The next `n` syncs are cut without an answer as they arrive.
  void drop_next_syncs(int n);
  // The next request whose method matches and whose path starts with
  // `path_prefix` gets this error instead of its answer.
  void fail_next(const std::string& method, const std::string& path_prefix, int status, const std::string& errcode,
                 const std::string& error = "", std::optional<long> retry_after_ms = std::nullopt);
  // Ends every session of `user`: its token answers M_UNKNOWN_TOKEN.
  void revoke_sessions(const std::string& user);
  // How many events a sync carries per room before it is cut (limited).
  void set_timeline_limit(int limit);
  // Requests whose method matches and whose path starts with `path_prefix`
  // wait, unanswered, until `release` of the same (or the server ends): a
  // test can leave a screen before the server answers, for sure.
  void hold(const std::string& method, const std::string& path_prefix);
  void release(const std::string& method, const std::string& path_prefix);
  // Waits until `n` requests wait on holds; false on time-out.
  bool wait_held(int n = 1, std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // The next sync answers `body` as it is (200, JSON) instead of its own
  // answer, as a server that sends it slowly would: after `held_after`
  // bytes the rest waits until `release_raw_sync` (or the server ends).
  void answer_next_sync(std::string body, std::size_t held_after = std::string::npos);
  void release_raw_sync();
  // Waits until such an answer has been sent up to where it is held.
  bool wait_raw_sync_held(std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // How many of them went out whole.
  int raw_syncs_finished() const;

  // ---- what was received ----
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& method, const std::string& path_prefix) const;
  std::optional<Request> wait_for(const std::string& method, const std::string& path_prefix,
                                  std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // Waits until `n` requests matching have arrived in all.
  bool wait_for_count(const std::string& method, const std::string& path_prefix, std::size_t n,
                      std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // How many syncs the server holds open right now; waiting for some.
  int waiting_syncs() const;
  bool wait_for_waiting_syncs(int n, std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  void clear_log();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
