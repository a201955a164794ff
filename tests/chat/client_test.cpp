// The chat client against the fake homeserver: what it sends, what it
// reads back, and how its sync loop reports events, loses the connection
// and comes back.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/chat/client.h"
#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "tests/support/channel_state.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_server.h"
#include "tests/support/nesting.h"
#include "tests/support/wait_limit.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeHomeserver;
using testing_support::member_state_name;
using Clock = std::chrono::steady_clock;

chat::Options options_for(const std::string& server) {
  chat::Options o;
  o.server = server;
  // A request's limit, not its pace: sanitizer builds on a loaded machine
  // take seconds to send a deep answer.
  o.timeout = 30s;
  o.sync_timeout = 10s;
  o.first_retry = 50ms;
  o.max_retry = 400ms;
  return o;
}

// What the callbacks of one client heard, in order, as "kind|channel|who|text".
class Recorder {
 public:
  void attach(chat::Client& c) {
    c.on_ready([this] { add("ready"); });
    c.on_message([this](const chat::MessageEvent& e) {
      add("message|" + e.channel_url + "|" + (e.user ? e.user->name() : "none") + "|" +
          (e.snoomoji ? "emoji " + *e.snoomoji : e.message));
    });
    c.on_invited([this](const chat::InviteEvent& e) {
      add("invited|" + e.channel_url + "|" + (e.inviter ? e.inviter->nickname : "none"));
    });
    c.on_user_joined([this](const chat::MemberEvent& e) { add("joined|" + e.channel_url + "|" + e.user.nickname); });
    c.on_user_left([this](const chat::MemberEvent& e) { add("left|" + e.channel_url + "|" + e.user.nickname); });
    c.on_typing([this](const chat::TypingEvent& e) { add("typing|" + e.channel_url + "|" + e.user.nickname); });
  }
  void add(std::string s) {
    std::lock_guard lock(m_);
    events_.push_back(std::move(s));
    times_.push_back(Clock::now());
    cv_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(m_);
    return events_;
  }
  // Waits until `n` events have come in all.
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = 30s) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::optional<Clock::time_point> time_of(const std::string& event) const {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i] == event) return times_[i];
    return std::nullopt;
  }
  bool wait_for(const std::string& event, std::chrono::milliseconds timeout = 30s) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout,
                        [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  void clear() {
    std::lock_guard lock(m_);
    events_.clear();
    times_.clear();
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<Clock::time_point> times_;
};

class ChatClient : public testing::Test {
 protected:
  void SetUp() override {
    hs_.add_user("alice", "secret-pw", "alice");
    hs_.add_user("bob", "bob-pw", "bob");
    hs_.add_user("carol", "carol-pw");
  }
  void TearDown() override { stop(); }

  // Alice signed in, her sync loop running, its first sync done.
  void start(bool reconnect = true) {
    chat::Options options = options_for(hs_.base_url());
    options.sync_timeout = sync_timeout_;
    std::string password = "secret-pw";
    client_ = chat::Client::login(options, "alice", password);
    recorder_.attach(*client_);
    thread_ = std::thread([this, reconnect] {
      try {
        client_->run_forever(reconnect);
      } catch (const std::exception& e) {
        std::lock_guard lock(failure_mutex_);
        failure_ = e.what();
        failed_signed_out_ = dynamic_cast<const chat::SignedOut*>(&e) != nullptr;
      }
      ended_ = true;
    });
    ASSERT_TRUE(recorder_.wait_for("ready"));
  }
  void stop() {
    if (client_) client_->stop();
    if (thread_.joinable()) thread_.join();
  }
  // The loop is back in a long poll, so whatever happens next is news.
  void idle() { ASSERT_TRUE(hs_.wait_for_waiting_syncs(1)); }

  FakeHomeserver hs_;
  std::chrono::milliseconds sync_timeout_ = 10s;  // of the client start() makes
  chat::ClientPtr client_;
  Recorder recorder_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::mutex failure_mutex_;
  std::string failure_;
  bool failed_signed_out_ = false;
};

// ---- login ----

TEST_F(ChatClient, LoginSendsThePasswordOnceAndWipesIt) {
  std::string password = "secret-pw";
  auto client = chat::Client::login(options_for(hs_.base_url()), "alice", password);
  EXPECT_EQ(client->user_id(), "@alice:quorva.test");
  EXPECT_TRUE(password.empty());
  auto sent = hs_.requests("POST", "/login");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["type"], "m.login.password");
  EXPECT_EQ(sent[0].body["identifier"], (nlohmann::json{{"type", "m.id.user"}, {"user", "alice"}}));
  EXPECT_EQ(sent[0].body["password"], "secret-pw");
  EXPECT_EQ(sent[0].token, "");
  EXPECT_EQ(hs_.sessions("alice"), 1);
}

TEST_F(ChatClient, LoginFailuresAreTheirOwnKinds) {
  // A port nothing listens on.
  std::string closed;
  {
    testing_support::FakeServer gone;
    closed = gone.base_url();
  }
  testing_support::FakeServer self_signed(testing_support::FakeServer::Tls::self_signed);
  self_signed.set_default("POST", "/_matrix/client/v3/login",
                          testing_support::FakeResponse::json({{"access_token", "x"}, {"user_id", "@alice:x"}}));
  struct Case {
    std::string server, user, password;
    std::function<bool(const std::exception&)> is;
    const char* what;
  };
  auto wrong = [](const std::exception& e) { return dynamic_cast<const chat::WrongCredentials*>(&e) != nullptr; };
  auto transport = [](const std::exception& e) { return dynamic_cast<const chat::TransportError*>(&e) != nullptr; };
  auto address = [](const std::exception& e) { return dynamic_cast<const chat::InvalidAddress*>(&e) != nullptr; };
  std::vector<Case> cases{
      {hs_.base_url(), "alice", "not-it", wrong, "wrong password"},
      {hs_.base_url(), "nobody", "secret-pw", wrong, "unknown user"},
      {hs_.base_url(), "", "secret-pw", wrong, "empty user"},
      {hs_.base_url(), "alice", "", wrong, "empty password"},
      {closed, "alice", "secret-pw", transport, "unreachable"},
      {self_signed.base_url(), "alice", "secret-pw", transport, "a certificate nobody vouches for"},
      {"", "alice", "secret-pw", address, "no server set"},
      {"http://chat.example.org", "alice", "secret-pw", address, "plain http to another machine"},
      {"ftp://127.0.0.1", "alice", "secret-pw", address, "not http"},
  };
  for (const Case& c : cases) {
    std::string password = c.password;
    try {
      chat::Client::login(options_for(c.server), c.user, password);
      ADD_FAILURE() << c.what << ": logged in";
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.is(e)) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret-pw"), std::string::npos) << c.what;
    }
    EXPECT_TRUE(password.empty()) << c.what;
  }
  // Nothing reached the self-signed server: the handshake failed first.
  EXPECT_EQ(self_signed.request_count(), 0u);
}

// ---- channels ----

TEST_F(ChatClient, ChannelsAndInvitationsFromTheFirstSync) {
  std::string named = hs_.create_room("bob", {"alice", "carol"}, "Book club");
  std::string direct = hs_.create_room("bob", {"alice"});
  hs_.post_message(direct, "bob", "newest activity");
  std::string pending = hs_.create_room("carol", {}, "Carol's place");
  hs_.invite(pending, "carol", "alice");
  std::string elsewhere = hs_.create_room("bob", {"carol"}, "Not Alice's");
  ASSERT_NO_FATAL_FAILURE(start());

  auto channels = client_->channels();
  ASSERT_EQ(channels.size(), 2u);
  // Most recently active first.
  EXPECT_EQ(channels[0].channel_url, direct);
  EXPECT_EQ(channels[0].name, "");
  std::vector<std::string> nicks;
  for (const auto& m : channels[0].members) nicks.push_back(m.nickname);
  EXPECT_EQ(nicks, (std::vector<std::string>{"bob", "alice"}));
  EXPECT_EQ(member_state_name(channels[0]), "joined");
  ASSERT_TRUE(channels[0].last_message);
  EXPECT_EQ(channels[0].last_message->message, "newest activity");
  EXPECT_EQ(channels[1].channel_url, named);
  EXPECT_EQ(channels[1].name, "Book club");
  EXPECT_EQ(channels[1].members.size(), 3u);

  auto invites = client_->invitations();
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].channel_url, pending);
  EXPECT_EQ(member_state_name(invites[0]), "invited");
  EXPECT_EQ(invites[0].name, "Carol's place");
  ASSERT_TRUE(invites[0].inviter);
  EXPECT_EQ(invites[0].inviter->nickname, "carol");
  (void)elsewhere;
  // The first sync is the past: nothing in it is announced.
  EXPECT_EQ(recorder_.events(), std::vector<std::string>{"ready"});
}

TEST_F(ChatClient, AcceptingAndDecliningInvitations) {
  std::string one = hs_.create_room("bob", {}, "One");
  std::string two = hs_.create_room("carol", {});
  hs_.invite(one, "bob", "alice");
  hs_.invite(two, "carol", "alice");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(client_->invitations().size(), 2u);

  chat::Channel joined = client_->accept_invitation(one);
  EXPECT_EQ(joined.channel_url, one);
  EXPECT_EQ(member_state_name(joined), "joined");
  EXPECT_EQ(joined.name, "One");
  EXPECT_EQ(hs_.membership(one, "alice"), "join");

  client_->decline_invitation(two);
  EXPECT_EQ(hs_.membership(two, "alice"), "leave");
  EXPECT_TRUE(client_->invitations().empty());
  ASSERT_EQ(client_->channels().size(), 1u);
  EXPECT_EQ(client_->channels()[0].channel_url, one);

  // Accepting what was never offered is the server's refusal.
  std::string closed = hs_.create_room("bob", {});
  EXPECT_THROW(client_->accept_invitation(closed), chat::ServerError);
}

TEST_F(ChatClient, HistoryIsNewestFirstWithNamesAndEmoji) {
  std::string room = hs_.create_room("bob", {"alice"});
  hs_.post_message(room, "bob", "first");
  hs_.post_message(room, "alice", "second");
  hs_.post_message(room, "bob", ":cake:", {{"org.quorva.snoomoji", "CAKE"}});
  hs_.post_message(room, "carol", "never here");  // carol is no member: the fake still stores it
  ASSERT_NO_FATAL_FAILURE(start());
  auto messages = client_->history(room);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].user->nickname, "carol");
  EXPECT_EQ(messages[1].message, "");
  EXPECT_EQ(messages[1].snoomoji, std::optional<std::string>("CAKE"));
  EXPECT_EQ(messages[2].message, "second");
  EXPECT_EQ(messages[2].user->nickname, "alice");
  EXPECT_EQ(messages[3].message, "first");
  EXPECT_EQ(messages[3].user->id, "@bob:quorva.test");
  auto asked = hs_.requests("GET", "/rooms/" + room + "/messages");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query["dir"], "b");
  EXPECT_EQ(asked[0].query["limit"], "50");
  EXPECT_EQ(client_->history(hs_.create_room("bob", {"alice"})), std::vector<chat::Message>{});
  EXPECT_THROW(client_->history("!unknown:quorva.test"), chat::ServerError);
  EXPECT_THROW(client_->history("not a room"), chat::InvalidName);
}

// ---- acting in a channel ----

TEST_F(ChatClient, SendingTypingLeavingAndInviting) {
  std::string room = hs_.create_room("bob", {"alice"});
  ASSERT_NO_FATAL_FAILURE(start());
  client_->send_message("  hello there ", room);
  client_->send_message("", room);
  client_->send_emoji(chat::Emoji::SNOO_HUG, room);
  auto sent = hs_.messages(room);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "alice");
  EXPECT_EQ(sent[0].second, (nlohmann::json{{"msgtype", "m.text"}, {"body", "  hello there "}}));
  EXPECT_EQ(sent[1].second["body"], "");
  EXPECT_EQ(sent[2].second,
            (nlohmann::json{{"msgtype", "m.text"}, {"body", ":snoo_hug:"}, {"org.quorva.snoomoji", "SNOO_HUG"}}));
  // Each message has its own transaction id, so none is taken for a retry.
  auto puts = hs_.requests("PUT", "/rooms/" + room + "/send/m.room.message/");
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_NE(puts[0].path, puts[1].path);

  client_->start_typing(room);
  EXPECT_EQ(hs_.typing(room), std::set<std::string>{"alice"});
  auto typing = hs_.requests("PUT", "/rooms/" + room + "/typing/@alice:quorva.test");
  ASSERT_EQ(typing.size(), 1u);
  EXPECT_EQ(typing[0].body["typing"], true);
  client_->stop_typing(room);
  EXPECT_EQ(hs_.typing(room), std::set<std::string>{});

  client_->invite(room, " carol ,, ");
  EXPECT_EQ(hs_.membership(room, "carol"), "invite");
  EXPECT_THROW(client_->invite(room, "@bob:quorva.test"), chat::ServerError);  // already there
  EXPECT_THROW(client_->invite(room, "nobody"), chat::ServerError);
  EXPECT_THROW(client_->invite(room, " , "), chat::InvalidName);

  client_->leave(room);
  EXPECT_EQ(hs_.membership(room, "alice"), "leave");
  EXPECT_TRUE(client_->channels().empty());
  EXPECT_THROW(client_->send_message("after", room), chat::ServerError);
}

TEST_F(ChatClient, CreatingDirectAndGroupChats) {
  hs_.add_user("dave", "pw", "DaveB");
  ASSERT_NO_FATAL_FAILURE(start());
  chat::Channel direct = client_->create_direct("bob");
  EXPECT_EQ(hs_.membership(direct.channel_url, "alice"), "join");
  EXPECT_EQ(hs_.membership(direct.channel_url, "bob"), "invite");
  EXPECT_EQ(direct.name, "");
  ASSERT_EQ(direct.members.size(), 2u);
  EXPECT_EQ(direct.members[1].nickname, "bob");
  auto made = hs_.requests("POST", "/createRoom");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].body["is_direct"], true);
  EXPECT_EQ(made[0].body["invite"], nlohmann::json::array({"@bob:quorva.test"}));

  // A display name finds its user through the directory.
  chat::Channel group = client_->create_group({"carol", "DaveB"}, " Friends ");
  EXPECT_EQ(group.name, " Friends ");
  EXPECT_EQ(hs_.room_name(group.channel_url), " Friends ");
  EXPECT_EQ(hs_.membership(group.channel_url, "carol"), "invite");
  EXPECT_EQ(hs_.membership(group.channel_url, "dave"), "invite");
  // Both are in the channel list at once.
  EXPECT_EQ(client_->channels().size(), 2u);

  struct Bad {
    std::string name;
    bool invalid;  // refused before anything is sent
  };
  for (const Bad& b : std::vector<Bad>{{"", true}, {"bob, carol", true}, {"bob\t", true}, {"nobody", false}}) {
    std::size_t before = hs_.requests("POST", "/createRoom").size();
    if (b.invalid) {
      EXPECT_THROW(client_->create_direct(b.name), chat::InvalidName) << b.name;
      EXPECT_EQ(hs_.requests("POST", "/createRoom").size(), before) << b.name;
    } else {
      EXPECT_THROW(client_->create_direct(b.name), chat::ServerError) << b.name;
    }
  }
}

// ---- the sync loop ----

TEST_F(ChatClient, EventsOfOtherPeopleAndOfTheUser) {
  std::string room = hs_.create_room("bob", {"alice"});
  std::string other = hs_.create_room("carol", {}, "Later");
  ASSERT_NO_FATAL_FAILURE(start());
  recorder_.clear();
  idle();
  hs_.post_message(room, "bob", "hi alice");
  ASSERT_TRUE(recorder_.wait_count(1));
  idle();
  client_->send_message("hi bob", room);
  ASSERT_TRUE(recorder_.wait_count(2));
  idle();
  hs_.post_message(room, "bob", "", {{"org.quorva.snoomoji", "DOGE"}});
  ASSERT_TRUE(recorder_.wait_count(3));
  idle();
  hs_.set_typing(room, "bob", true);
  ASSERT_TRUE(recorder_.wait_count(4));
  idle();
  // Bob typing on, still typing: said once. Alice's own typing is not news.
  hs_.set_typing(room, "alice", true);
  idle();
  hs_.join(room, "carol");
  ASSERT_TRUE(recorder_.wait_count(5));
  idle();
  hs_.leave(room, "carol");
  ASSERT_TRUE(recorder_.wait_count(6));
  idle();
  hs_.invite(other, "carol", "alice");
  ASSERT_TRUE(recorder_.wait_count(7));
  EXPECT_EQ(recorder_.events(), (std::vector<std::string>{
                                    "message|" + room + "|bob|hi alice",
                                    "message|" + room + "|alice|hi bob",
                                    "message|" + room + "|bob|emoji DOGE",
                                    "typing|" + room + "|bob",
                                    "joined|" + room + "|carol",
                                    "left|" + room + "|carol",
                                    "invited|" + other + "|carol",
                                }));
  // The invitation is in the list before its callback runs.
  EXPECT_EQ(client_->invitations().size(), 1u);
}

TEST_F(ChatClient, AMessageArrivesAsSoonAsTheServerHasIt) {
  std::string room = hs_.create_room("bob", {"alice"});
  ASSERT_NO_FATAL_FAILURE(start());
  // Each comes with the answer to the sync the server held open when it
  // was posted, not with a later one (how soon is the bench's figure).
  for (int i = 0; i < 20; ++i) {
    idle();
    std::size_t asked = hs_.requests("GET", "/sync").size();
    std::string text = "m" + std::to_string(i);
    hs_.post_message(room, "bob", text);
    ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|" + text));
    EXPECT_LE(hs_.requests("GET", "/sync").size(), asked + 1) << text << " waited for a later sync";
  }
}

TEST_F(ChatClient, ADroppedSyncResumesWithoutLosingOrRepeating) {
  std::string room = hs_.create_room("bob", {"alice"});
  ASSERT_NO_FATAL_FAILURE(start());
  recorder_.clear();
  idle();
  // The held sync is cut, and the next two as well: the server is "down".
  hs_.drop_next_syncs(2);
  hs_.drop_waiting_syncs();
  hs_.post_message(room, "bob", "while away 1");
  hs_.post_message(room, "bob", "while away 2");
  // How soon it is back is the bench's figure.
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|while away 2"));
  idle();
  hs_.post_message(room, "bob", "after");
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|after"));
  EXPECT_EQ(recorder_.events(), (std::vector<std::string>{
                                    "ready",
                                    "message|" + room + "|bob|while away 1",
                                    "message|" + room + "|bob|while away 2",
                                    "message|" + room + "|bob|after",
                                }));
  // The sync after the drop went on from the kept token.
  auto syncs = hs_.requests("GET", "/sync");
  ASSERT_GE(syncs.size(), 4u);
  EXPECT_EQ(syncs[syncs.size() - 2].query.count("since"), 1u);
}

TEST_F(ChatClient, AGapTheServerLeftOutIsFetched) {
  hs_.set_timeline_limit(2);
  std::string room = hs_.create_room("bob", {"alice"});
  ASSERT_NO_FATAL_FAILURE(start());
  recorder_.clear();
  idle();
  // The server errs for a while; meanwhile six messages come.
  for (int i = 0; i < 3; ++i) hs_.fail_next("GET", "/sync", 502, "", "bad gateway");
  hs_.drop_waiting_syncs();
  std::vector<std::string> expected{"ready"};
  for (int i = 1; i <= 6; ++i) {
    hs_.post_message(room, "bob", "n" + std::to_string(i));
    expected.push_back("message|" + room + "|bob|n" + std::to_string(i));
  }
  ASSERT_TRUE(recorder_.wait_count(expected.size()));
  idle();
  EXPECT_EQ(recorder_.events(), expected);
  EXPECT_FALSE(hs_.requests("GET", "/rooms/" + room + "/messages").empty());
}

TEST_F(ChatClient, StopEndsTheLoopAtOnceAndASignedOutSessionEndsIt) {
  // The server holds the sync open for the common limit of a wait: the
  // loop ends while it still does (a loop that waited for the answer would
  // end only after it).
  sync_timeout_ = 30s;
  ASSERT_NO_FATAL_FAILURE(start());
  idle();
  client_->stop();
  thread_.join();
  EXPECT_GE(hs_.waiting_syncs(), 1) << "the loop waited for the sync's answer";
  sync_timeout_ = 10s;
  EXPECT_TRUE(client_->wait_stopped(0ms));
  EXPECT_EQ(failure_, "");
  // A loop started after stop returns at once.
  client_->run_forever();

  client_.reset();
  recorder_.clear();
  ASSERT_NO_FATAL_FAILURE(start());
  idle();
  hs_.revoke_sessions("alice");
  ASSERT_TRUE(thread_.joinable());
  thread_.join();
  EXPECT_TRUE(failed_signed_out_) << failure_;
  EXPECT_THROW(client_->send_message("x", "!room1:quorva.test"), chat::SignedOut);
}

TEST_F(ChatClient, RateLimitsAndServerErrorsAreWaitedOut) {
  std::string room = hs_.create_room("bob", {"alice"});
  ASSERT_NO_FATAL_FAILURE(start());
  recorder_.clear();
  idle();
  hs_.fail_next("GET", "/sync", 429, "M_LIMIT_EXCEEDED", "slow down", 300);
  hs_.drop_waiting_syncs();
  auto t0 = Clock::now();
  hs_.post_message(room, "bob", "patience");
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|patience"));
  double waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  EXPECT_GE(waited_ms, 250.0);
  EXPECT_EQ(recorder_.events().front(), "ready");  // said again once back
}

TEST_F(ChatClient, WithoutReconnectTheFirstFailureEndsTheLoop) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  idle();
  // libcurl asks again once on a fresh connection when a reused one dies
  // unanswered: the second is cut too.
  hs_.drop_next_syncs(1);
  hs_.drop_waiting_syncs();
  thread_.join();
  EXPECT_NE(failure_, "");
  EXPECT_FALSE(failed_signed_out_);
}

TEST_F(ChatClient, LogoutEndsTheSessionOnTheServer) {
  ASSERT_NO_FATAL_FAILURE(start());
  stop();
  EXPECT_EQ(hs_.sessions("alice"), 1);
  client_->logout();
  EXPECT_EQ(hs_.sessions("alice"), 0);
  EXPECT_THROW(client_->history("!room1:quorva.test"), chat::SignedOut);
  client_->logout();  // twice is harmless
  EXPECT_EQ(hs_.requests("POST", "/logout").size(), 1u);
}

TEST_F(ChatClient, TheTokenGoesOnlyAsAHeaderAndNothingSecretIsLogged) {
  std::string room = hs_.create_room("bob", {"alice"});
  testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(start());
  idle();
  hs_.fail_next("GET", "/sync", 500, "M_UNKNOWN", "boom");
  hs_.drop_waiting_syncs();
  client_->send_message("a private text", room);
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|alice|a private text"));
  stop();
  std::string err = testing::internal::GetCapturedStderr();
  auto all = hs_.requests();
  std::string token = all.back().token;
  ASSERT_FALSE(token.empty());
  for (const auto& r : all) {
    for (const auto& [k, v] : r.query) EXPECT_EQ(v.find(token), std::string::npos) << r.path;
  }
  for (const std::string& secret : {token, std::string("secret-pw"), std::string("a private text")}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}

// A failed sync whose words echo the password of the login, or whose
// error code is not one: the log line says the status and a code of the
// protocol's form, and nothing else of what the server said.
TEST_F(ChatClient, ASyncErrorIsLoggedByItsStatusAndCodeOnly) {
  struct Case {
    int status;
    std::string errcode, error;
    std::string logged;  // what the line says of the failure
  };
  const Case cases[] = {
      {403, "M_FORBIDDEN", "remember your password secret-pw?", "HTTP 403 M_FORBIDDEN"},
      {400, "secret-pw", "M_BAD_JSON", "HTTP 400"},
      {502, "M_secret-pw", "", "HTTP 502"},
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;
  logging::set_error_output_for_tests([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
    cv.notify_all();
  });
  ASSERT_NO_FATAL_FAILURE(start());
  for (const Case& c : cases) {
    idle();
    hs_.fail_next("GET", "/sync", c.status, c.errcode, c.error);
    hs_.drop_waiting_syncs();
    std::string line;
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, test_support::kWaitLimit, [&] {
        for (const std::string& l : lines)
          if (l.find("HTTP " + std::to_string(c.status)) != std::string::npos) line = l;
        return !line.empty();
      })) << c.status;
    }
    EXPECT_NE(line.find("sync failed"), std::string::npos) << line;
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    for (const char* word : {"secret-pw", "remember", "BAD_JSON"}) EXPECT_EQ(line.find(word), std::string::npos) << line;
  }
  stop();
  logging::set_error_output_for_tests(nullptr);
}

// ---- a server that means harm ----

// A homeserver that answers as the test says: a login, then each sync in
// turn; once the script is done, empty syncs a little apart.
class HostileHomeserver {
 public:
  using Json = nlohmann::json;
  static constexpr const char* kLogin = "/_matrix/client/v3/login";
  static constexpr const char* kSync = "/_matrix/client/v3/sync";

  explicit HostileHomeserver(std::string token = "hostile-token-4711") : token_(std::move(token)) {
    login_answer(Json{{"access_token", token_}, {"user_id", "@alice:x"}, {"device_id", "D1"}}.dump());
    server.set_handler("GET", kSync, [this](const testing_support::ReceivedRequest&) {
      std::lock_guard lock(m_);
      ++served_;
      if (!syncs_.empty()) {
        auto out = std::move(syncs_.front());
        syncs_.pop_front();
        return out;
      }
      return testing_support::FakeResponse::json({{"next_batch", "n" + std::to_string(served_)}})
          .with_delay(std::chrono::milliseconds(50));
    });
  }
  void login_answer(std::string body, int status = 200) {
    server.set_default("POST", kLogin, testing_support::FakeResponse::text(std::move(body), status, "application/json"));
  }
  void then_sync(std::string body, int status = 200) {
    std::lock_guard lock(m_);
    syncs_.push_back(testing_support::FakeResponse::text(std::move(body), status, "application/json"));
  }
  void then_sync(const Json& body) { then_sync(body.dump(), 200); }
  chat::ClientPtr login(std::string password = "alice-password") {
    return chat::Client::login(options_for(server.base_url()), "alice", password);
  }
  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::mutex m_;
  std::deque<testing_support::FakeResponse> syncs_;
  long served_ = 0;

 public:
  // Last, so it stops (and its handlers end) before the script they read
  // is destroyed.
  testing_support::FakeServer server;
};

nlohmann::json message_event(const std::string& id, const std::string& text = "x") {
  return {{"type", "m.room.message"},
          {"event_id", id},
          {"sender", "@bob:x"},
          {"origin_server_ts", 1},
          {"content", {{"msgtype", "m.text"}, {"body", text}}}};
}

nlohmann::json member_event(const std::string& who) {
  return {{"type", "m.room.member"}, {"state_key", who}, {"sender", who}, {"content", {{"membership", "join"}}}};
}

// The sync loop on its own thread; what it ended with.
struct Loop {
  explicit Loop(chat::ClientPtr c, bool reconnect = true) : client(std::move(c)) {
    thread = std::thread([this, reconnect] {
      try {
        client->run_forever(reconnect);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  }
  ~Loop() {
    client->stop();
    if (thread.joinable()) thread.join();
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
  chat::ClientPtr client;
  std::thread thread;
  std::exception_ptr failure;
};

template <class E>
bool is(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// However deep a server nests an answer, it is refused before it is
// parsed: nothing follows the nesting, nothing copies the tree.
TEST(ChatHostileServer, NestedAnswersAreRefusedWhereverTheyCome) {
  for (const auto& c : testing_support::json_nesting_cases()) {
    {
      HostileHomeserver hs;
      hs.login_answer(c.text);
      EXPECT_THROW(hs.login(), chat::BadResponse) << "login answer, " << c.name;
    }
    {
      HostileHomeserver hs;
      hs.login_answer(R"({"errcode":"M_FORBIDDEN","error":"no","detail":)" + c.text + "}", 400);
      EXPECT_THROW(hs.login(), chat::ServerError) << "login refusal, " << c.name;
    }
    {
      HostileHomeserver hs;
      hs.then_sync(R"({"next_batch":"b","rooms":)" + c.text + "}");
      Loop loop(hs.login(), false);
      loop.join();
      EXPECT_TRUE(is<chat::BadResponse>(loop.failure)) << "sync answer, " << c.name;
    }
  }
}

// A token goes into a header line as it is: one with a line break or any
// other control character, or a blank, is a bad answer and is never sent.
TEST(ChatHostileServer, ATokenThatCannotBeSentIsABadAnswer) {
  const std::string tokens[] = {"tok\r\nX-Injected: yes", "tok\nX-Injected: yes", "tok\rmore", "tok en",
                                "tok\ten", std::string("tok\0en", 6), "tok\x7f", "tok\x01", std::string(5000, 't')};
  for (const std::string& token : tokens) {
    HostileHomeserver hs(token);
    EXPECT_THROW(hs.login(), chat::BadResponse) << token.size();
    // Nothing but the login ever went out.
    EXPECT_EQ(hs.server.request_count(), 1u) << token.size();
  }
}

// What a server echoes of the password or the token is not in the errors
// it makes, whatever the length of the secret and wherever the echo sits.
TEST(ChatHostileServer, EchoedSecretsAreNotInItsErrors) {
  struct Case {
    std::string password, errcode, error;
  };
  const std::string longer = "correct-horse-battery";
  const std::string shorter = "pw12";
  const std::vector<Case> cases{
      {longer, "M_UNKNOWN", "no such user, you typed " + longer},
      {longer, "M_UNKNOWN", std::string(190, 'x') + longer},  // across the cut to 200 characters
      {shorter, "M_UNKNOWN", "no such user, you typed " + shorter},
      {shorter, shorter, "bad"},
      {longer, "M_UNKNOWN", std::string(400, 'x') + longer},
  };
  for (const Case& c : cases) {
    HostileHomeserver hs;
    hs.login_answer(nlohmann::json{{"errcode", c.errcode}, {"error", c.error}}.dump(), 400);
    try {
      hs.login(c.password);
      ADD_FAILURE() << c.error << ": logged in";
    } catch (const chat::Error& e) {
      std::string what = e.what();
      EXPECT_EQ(what.find(c.password.substr(0, 6)), std::string::npos) << what;
    }
  }
  // The password is known to the scrubber only while login runs.
  EXPECT_EQ(scrub::secrets("later: " + longer), "later: " + longer);
}

// A sync refused with the token in the server's words: the log line of
// every retry holds none of it, long token or short.
TEST(ChatHostileServer, ATokenEchoedInASyncErrorIsNotLogged) {
  for (const std::string token : {"syt_long-session-token-4711", "t0k"}) {
    std::mutex m;
    std::vector<std::string> lines;
    logging::set_error_output_for_tests([&](std::string_view line) {
      std::lock_guard lock(m);
      lines.emplace_back(line);
    });
    HostileHomeserver hs(token);
    hs.then_sync(std::string(R"({"next_batch":"b"})"));
    for (int i = 0; i < 3; ++i)
      hs.then_sync(nlohmann::json{{"errcode", "M_UNKNOWN"}, {"error", "token " + token + " is odd"}}.dump(), 500);
    {
      Loop loop(hs.login());
      auto deadline = Clock::now() + test_support::kWaitLimit;
      while (Clock::now() < deadline && loop.client->syncs() < 2) std::this_thread::sleep_for(10ms);
      EXPECT_GE(loop.client->syncs(), 2) << token;
    }
    logging::set_error_output_for_tests(nullptr);
    std::lock_guard lock(m);
    int retries = 0;
    for (const std::string& line : lines) {
      if (line.find("sync failed") == std::string::npos) continue;
      ++retries;
      EXPECT_EQ(line.find(token), std::string::npos) << line;
      EXPECT_NE(line.find("HTTP 500 M_UNKNOWN"), std::string::npos) << line;
    }
    EXPECT_EQ(retries, 3) << token;
  }
}

// A sync answer of JSON values without end: `values` empty objects.
std::string sync_of_values(std::size_t values) {
  std::string s = R"({"next_batch":"b1","rooms":{},"junk":[)";
  s.reserve(s.size() + 3 * values + 2);
  for (std::size_t i = 0; i < values; ++i) s += i ? ",{}" : "{}";
  return s + "]}";
}

// The sync loop on its own thread, waited for with the common limit.
struct TimedLoop {
  explicit TimedLoop(chat::ClientPtr c, bool reconnect) : client(std::move(c)) {
    thread = std::thread([this, reconnect] {
      try {
        client->run_forever(reconnect);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(m);
      ended = true;
      cv.notify_all();
    });
  }
  ~TimedLoop() {
    client->stop();
    thread.join();
  }
  bool wait_ended() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, test_support::kWaitLimit, [&] { return ended; });
  }
  chat::ClientPtr client;
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  std::exception_ptr failure;
};

// A sync answer of too many values, or too many bytes for a sync, though
// under the cap of any other answer, is refused as it arrives: the server
// is still sending it (held short of its end, it never finishes), nothing
// of it is parsed. One within both bounds is taken.
TEST(ChatHostileServer, AHugeSyncAnswerIsRefusedBeforeItIsWhole) {
  struct Case {
    const char* name;
    std::string body;
    bool (*refused_as)(const std::exception_ptr&);  // null: taken
  };
  const Case cases[] = {
      {"within both bounds", sync_of_values(chat::kMaxValues / 2), nullptr},
      {"too many values in a few megabytes", sync_of_values(2 * chat::kMaxValues), is<chat::BadResponse>},
      {"too long for a sync, few values",
       R"({"next_batch":"b1","junk":")" + std::string(chat::kMaxSyncBody, 'x') + R"("})", is<chat::TransportError>},
  };
  for (const Case& c : cases) {
    FakeHomeserver hs;
    hs.add_user("alice", "pw");
    hs.answer_next_sync(c.body, c.refused_as ? c.body.size() - 16 : std::string::npos);
    std::string password = "pw";
    chat::ClientPtr client = chat::Client::login(options_for(hs.base_url()), "alice", password);
    TimedLoop loop(client, false);
    if (!c.refused_as) {
      // Taken: the loop goes on to the next sync.
      EXPECT_TRUE(hs.wait_for_count("GET", "/sync", 2)) << c.name;
      EXPECT_EQ(client->syncs(), 1) << c.name;
      continue;
    }
    EXPECT_TRUE(loop.wait_ended()) << c.name << ": the client waited for the rest of the answer";
    EXPECT_TRUE(c.refused_as(loop.failure)) << c.name;
    EXPECT_EQ(client->syncs(), 0) << c.name;
    EXPECT_EQ(hs.raw_syncs_finished(), 0) << c.name;
    hs.release_raw_sync();
  }
}

// The same huge answer on every sync, as a hostile server sends it: each is
// given up while the server still sends it, and stop() returns while the
// server is sending the next, none of them ever sent whole.
TEST(ChatHostileServer, StopReturnsWhileAServerSendsHugeAnswersAgainAndAgain) {
  FakeHomeserver hs;
  hs.add_user("alice", "pw");
  const std::string huge = sync_of_values(10'000'000);  // under the cap of any answer but a sync
  ASSERT_LT(huge.size(), chat::kMaxBody);
  hs.answer_next_sync(huge);
  hs.answer_next_sync(huge, 64 << 10);  // the second is held once begun
  std::string password = "pw";
  chat::ClientPtr client = chat::Client::login(options_for(hs.base_url()), "alice", password);
  TimedLoop loop(client, true);
  ASSERT_TRUE(hs.wait_raw_sync_held());
  client->stop();
  EXPECT_TRUE(loop.wait_ended()) << "stop() waited for the answer";
  EXPECT_EQ(loop.failure, nullptr);
  EXPECT_EQ(hs.raw_syncs_finished(), 0);
  EXPECT_EQ(client->syncs(), 0);
  hs.release_raw_sync();
}

// Rooms, members and typing people beyond their bounds are not kept, so a
// server cannot grow the client without end.
TEST(ChatHostileServer, AFloodOfRoomsMembersAndTypingIsBounded) {
  HostileHomeserver hs;
  nlohmann::json state = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i) state.push_back(member_event("@m" + std::to_string(i) + ":x"));
  nlohmann::json invites = nlohmann::json::object();
  for (int i = 0; i < 2500; ++i) invites["!i" + std::to_string(i) + ":x"] = nlohmann::json::object();
  hs.then_sync({{"next_batch", "b1"},
                {"rooms", {{"join", {{"!big:x", {{"state", {{"events", state}}}}}}}, {"invite", invites}}}});
  nlohmann::json typing = nlohmann::json::array();
  for (int i = 0; i < 100; ++i) typing.push_back("@m" + std::to_string(i) + ":x");
  hs.then_sync({{"next_batch", "b2"},
                {"rooms",
                 {{"join",
                   {{"!big:x",
                     {{"ephemeral", {{"events", {{{"type", "m.typing"}, {"content", {{"user_ids", typing}}}}}}}}}}}}}}});
  std::atomic<int> typed{0};
  chat::ClientPtr client = hs.login();
  client->on_typing([&](const chat::TypingEvent&) { ++typed; });
  {
    Loop loop(client);
    // A sync's events are told before the next sync begins.
    auto deadline = Clock::now() + test_support::kWaitLimit;
    while (Clock::now() < deadline && client->syncs() < 3) std::this_thread::sleep_for(10ms);
    ASSERT_GE(client->syncs(), 3);
  }
  auto channels = client->channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].members.size(), chat::kMembersKept);
  EXPECT_EQ(client->invitations().size(), chat::kRoomsKept - 1);
  EXPECT_EQ(typed.load(), static_cast<int>(chat::kTypingKept));
}

// A server that cuts every room's timeline each sync gets a bounded number
// of history requests per sync, not a page run per room.
TEST(ChatHostileServer, HistoryBackFillIsBoundedPerSync) {
  HostileHomeserver hs;
  constexpr int kRooms = 50;
  nlohmann::json joined = nlohmann::json::object(), cut = nlohmann::json::object();
  std::atomic<int> pages{0};
  for (int r = 0; r < kRooms; ++r) {
    std::string id = "!r" + std::to_string(r) + ":x";
    joined[id] = nlohmann::json::object();
    cut[id] = {{"timeline", {{"limited", true}, {"prev_batch", "p"}, {"events", nlohmann::json::array()}}}};
    hs.server.set_handler("GET", "/_matrix/client/v3/rooms/" + id + "/messages",
                          [&pages, id](const testing_support::ReceivedRequest&) {
                            int n = ++pages;
                            nlohmann::json chunk = nlohmann::json::array();
                            for (int i = 0; i < 100; ++i)
                              chunk.push_back(message_event("$" + id + std::to_string(n) + "-" + std::to_string(i)));
                            return testing_support::FakeResponse::json({{"chunk", chunk}, {"end", "e" + std::to_string(n)}});
                          });
  }
  hs.then_sync({{"next_batch", "b1"}, {"rooms", {{"join", joined}}}});
  hs.then_sync({{"next_batch", "b2"}, {"rooms", {{"join", cut}}}});
  hs.then_sync({{"next_batch", "b3"}, {"rooms", {{"join", cut}}}});
  chat::ClientPtr client = hs.login();
  {
    Loop loop(client);
    auto deadline = Clock::now() + test_support::kWaitLimit;
    while (Clock::now() < deadline && client->syncs() < 3) std::this_thread::sleep_for(10ms);
    ASSERT_GE(client->syncs(), 3);
  }
  EXPECT_GT(pages.load(), 0);
  EXPECT_LE(pages.load(), 2 * chat::kGapPagesPerSync);
}

// stop() while a sync's events are being told: the rest of them are not.
TEST(ChatHostileServer, StopEndsTheTellingOfASyncAtOnce) {
  HostileHomeserver hs;
  hs.then_sync({{"next_batch", "b1"}, {"rooms", {{"join", {{"!r:x", nlohmann::json::object()}}}}}});
  nlohmann::json events = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i) events.push_back(message_event("$m" + std::to_string(i)));
  hs.then_sync({{"next_batch", "b2"}, {"rooms", {{"join", {{"!r:x", {{"timeline", {{"events", events}}}}}}}}}});
  chat::ClientPtr client = hs.login();
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, released = false;
  int told = 0;
  client->on_message([&](const chat::MessageEvent&) {
    std::unique_lock lock(m);
    if (++told > 1) return;
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  Loop loop(client);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, test_support::kWaitLimit, [&] { return inside; }));
  }
  client->stop();
  {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  EXPECT_TRUE(client->wait_stopped(test_support::kWaitLimit));  // a hang guard
  std::lock_guard lock(m);
  EXPECT_EQ(told, 1);
}

// ---- pure pieces ----

TEST(ChatNames, SplittingATypedList) {
  struct Case {
    std::string typed;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {" , ,", {}},
           {"alice", {"alice"}},
           {" alice , bob,,carol ", {"alice", "bob", "carol"}},
           {"alice,alice", {"alice", "alice"}},
           {"\talice\t", {"alice"}},
       }) {
    EXPECT_EQ(chat::split_names(c.typed), c.names) << c.typed;
  }
}

TEST(ChatEmoji, FortyInPickerOrderEachFoundByItsName) {
  const auto& table = chat::emoji_table();
  ASSERT_EQ(table.size(), 40u);
  EXPECT_EQ(table[0].name, "CAKE");
  EXPECT_EQ(table[0].label, "cake");
  EXPECT_EQ(table[15].label, "Snoo");
  EXPECT_EQ(table[16].name, "SNOO_ANGRY");
  EXPECT_EQ(table[16].label, "angry");
  EXPECT_EQ(table[39].name, "UPVOTE_PRIDE");
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].emoji), i) << table[i].name;
    EXPECT_EQ(chat::emoji_named(table[i].name), table[i].emoji);
    EXPECT_EQ(&chat::emoji_info(table[i].emoji), &table[i]);
    names.insert(table[i].name);
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(chat::emoji_named("cake"), std::nullopt);
  EXPECT_EQ(chat::emoji_named(""), std::nullopt);
}

}  // namespace
