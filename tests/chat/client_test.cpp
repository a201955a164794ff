// The chat client against the fake homeserver: what it sends, what it
// reads back, and how its sync loop reports events, loses the connection
// and comes back.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/chat/client.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeHomeserver;
using Clock = std::chrono::steady_clock;

chat::Options options_for(const std::string& server) {
  chat::Options o;
  o.server = server;
  o.timeout = 5s;
  o.sync_timeout = 10s;
  o.first_retry = 50ms;
  o.max_retry = 400ms;
  return o;
}

chat::ClientPtr login(const FakeHomeserver& hs, const std::string& user, std::string password) {
  return chat::Client::login(options_for(hs.base_url()), user, password);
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
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = 5s) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::optional<Clock::time_point> time_of(const std::string& event) const {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i] == event) return times_[i];
    return std::nullopt;
  }
  bool wait_for(const std::string& event, std::chrono::milliseconds timeout = 5s) const {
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
    client_ = login(hs_, "alice", "secret-pw");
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
  start();

  auto channels = client_->channels();
  ASSERT_EQ(channels.size(), 2u);
  // Most recently active first.
  EXPECT_EQ(channels[0].channel_url, direct);
  EXPECT_EQ(channels[0].name, "");
  std::vector<std::string> nicks;
  for (const auto& m : channels[0].members) nicks.push_back(m.nickname);
  EXPECT_EQ(nicks, (std::vector<std::string>{"bob", "alice"}));
  EXPECT_EQ(channels[0].member_state_name(), "joined");
  ASSERT_TRUE(channels[0].last_message);
  EXPECT_EQ(channels[0].last_message->message, "newest activity");
  EXPECT_EQ(channels[1].channel_url, named);
  EXPECT_EQ(channels[1].name, "Book club");
  EXPECT_EQ(channels[1].members.size(), 3u);

  auto invites = client_->invitations();
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].channel_url, pending);
  EXPECT_EQ(invites[0].member_state_name(), "invited");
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
  start();
  ASSERT_EQ(client_->invitations().size(), 2u);

  chat::Channel joined = client_->accept_invitation(one);
  EXPECT_EQ(joined.channel_url, one);
  EXPECT_EQ(joined.member_state_name(), "joined");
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
  start();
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
  start();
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
  start();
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
  start();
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
  start();
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    idle();
    std::string text = "m" + std::to_string(i);
    auto posted = Clock::now();
    hs_.post_message(room, "bob", text);
    ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|" + text));
    ms.push_back(std::chrono::duration<double, std::milli>(*recorder_.time_of("message|" + room + "|bob|" + text) -
                                                           posted)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("chat: message to callback, median %.1f ms, worst %.1f ms\n", ms[ms.size() / 2], ms.back());
  EXPECT_LT(ms.back(), 200.0);
}

TEST_F(ChatClient, ADroppedSyncResumesWithoutLosingOrRepeating) {
  std::string room = hs_.create_room("bob", {"alice"});
  start();
  recorder_.clear();
  idle();
  // The held sync is cut, and the next two as well: the server is "down".
  hs_.drop_next_syncs(2);
  auto dropped = Clock::now();
  hs_.drop_waiting_syncs();
  hs_.post_message(room, "bob", "while away 1");
  hs_.post_message(room, "bob", "while away 2");
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|while away 2"));
  auto back = Clock::now();
  idle();
  hs_.post_message(room, "bob", "after");
  ASSERT_TRUE(recorder_.wait_for("message|" + room + "|bob|after"));
  EXPECT_EQ(recorder_.events(), (std::vector<std::string>{
                                    "ready",
                                    "message|" + room + "|bob|while away 1",
                                    "message|" + room + "|bob|while away 2",
                                    "message|" + room + "|bob|after",
                                }));
  double seconds = std::chrono::duration<double>(back - dropped).count();
  std::printf("chat: back after a dropped sync in %.3f s\n", seconds);
  EXPECT_LT(seconds, 5.0);
  // The sync after the drop went on from the kept token.
  auto syncs = hs_.requests("GET", "/sync");
  ASSERT_GE(syncs.size(), 4u);
  EXPECT_EQ(syncs[syncs.size() - 2].query.count("since"), 1u);
}

TEST_F(ChatClient, AGapTheServerLeftOutIsFetched) {
  hs_.set_timeline_limit(2);
  std::string room = hs_.create_room("bob", {"alice"});
  start();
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
  start();
  idle();
  auto asked = Clock::now();
  client_->stop();
  thread_.join();
  double stopped_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  EXPECT_LT(stopped_ms, 500.0);
  EXPECT_TRUE(client_->wait_stopped(0ms));
  EXPECT_EQ(failure_, "");
  // A loop started after stop returns at once.
  client_->run_forever();

  client_.reset();
  recorder_.clear();
  start();
  idle();
  hs_.revoke_sessions("alice");
  ASSERT_TRUE(thread_.joinable());
  thread_.join();
  EXPECT_TRUE(failed_signed_out_) << failure_;
  EXPECT_THROW(client_->send_message("x", "!room1:quorva.test"), chat::SignedOut);
}

TEST_F(ChatClient, RateLimitsAndServerErrorsAreWaitedOut) {
  std::string room = hs_.create_room("bob", {"alice"});
  start();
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
  start(false);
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
  start();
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
  start();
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
