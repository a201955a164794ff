// The real program, logged in with its scheduler running, ended by the
// window's close command or by a signal (kill, Ctrl+C, the desktop session
// ending): the account is saved and the process ends with exit code 1
// without waiting for the scheduler. On the account screen nothing is saved.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program/session/account.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/file_text.h"

using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFeed = "/user/alice/m/QuorvaForRedditFeed/new";

void serve_session(FakeServer& server) {
  testing_support::serve_tokens(server);
  auto empty = FakeResponse::json(testing_support::listing({}));
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  server.set_default(
      "GET", "/api/multi/mine",
      FakeResponse::json(json::array({{{"kind", "LabeledMulti"},
                                       {"data",
                                        {{"name", "QuorvaForRedditFeed"},
                                         {"owner", "alice"},
                                         {"path", "/user/alice/m/QuorvaForRedditFeed"},
                                         {"subreddits", json::array({{{"name", "cpp"}}})}}}}})));
  // The first stream is held back (see below): the exit must not wait for it.
  server.set_default("GET", kFeed, FakeResponse::json(testing_support::listing({})));
  server.set_default("GET", "/message/unread", empty);
  server.set_default("GET", "/r/friends/new", empty);
}

using test_text::read_bytes;

}  // namespace

TEST(SessionExit, TheCloseCommandAndTheExitSignalsSaveTheAccountAndEnd) {
  FakeServer server;
  serve_session(server);
  struct Case {
    const char* name;
    bool log_in;
    std::function<void(gui_test::Process&)> end;
  };
  auto signal = [](int sig) { return [sig](gui_test::Process& p) { ::kill(p.pid, sig); }; };
  const Case cases[] = {
      {"the window's close command", true, [](gui_test::Process&) { gui_test::press(WXK_F4, wxMOD_ALT); }},
      {"SIGTERM", true, signal(SIGTERM)},
      {"SIGINT", true, signal(SIGINT)},
      {"SIGHUP", true, signal(SIGHUP)},
      {"SIGTERM on the account screen", false, signal(SIGTERM)},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path home = gui_test::scratch_folder() / ("exit-home-" + std::to_string(++run));
    fs::path data = home / ".local" / "share" / "Quorva for Reddit";
    fs::create_directories(data);
    session::AccountRecord r = session::new_account_record(session::compress_token("refresh-alice"));
    r.known_help = true;
    r.log_asked = true;
    r.greeting = false;
    session::save_account(data, "alice", r, nullptr);
    const std::string written = read_bytes(data / "alice.dat");
    // Released by the test: a process that waits for it is killed at the
    // limit of its wait below.
    testing_support::HeldRoute feed(server, "GET", kFeed, 10min);
    std::size_t streamed = server.request_count("GET", kFeed);

    gui_test::Process p = gui_test::launch({.resources = {},
                                            .home = home,
                                            .env = {{"QUORVA_CLIENT_ID", "test-client-id"},
                                                    {"QUORVA_CLIENT_SECRET", "test-client-secret"},
                                                    {"QUORVA_REDIRECT_URI", "https://example.invalid/redirect"},
                                                    {"QUORVA_REDDIT_WWW", server.base_url()},
                                                    {"QUORVA_REDDIT_OAUTH", server.base_url()},
                                                    {"QUORVA_SPEECH", "off"}}});
    // Its account screen, with the keyboard.
    fs::path xdo_log = gui_test::scratch_folder() / "xdotool.txt";
    std::string find = "timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(p.pid) +
                       " --name Quorva windowactivate --sync >" + xdo_log.string() + " 2>&1";
    ASSERT_EQ(std::system(find.c_str()), 0)
        << std::ifstream(xdo_log).rdbuf() << "running: " << p.running() << "\n" << p.err();
    if (c.log_in) {
      gui_test::press(WXK_RETURN);
      ASSERT_TRUE(gui_test::pump_until([&] { return server.request_count("GET", kFeed) > streamed; }))
          << "logged in and the scheduler started";
      ASSERT_TRUE(server.wait_held(1, gui_test::kLimit));
    }

    c.end(p);
    auto rc = p.wait(gui_test::kLimit);
    if (!rc) p.kill_now();
    ASSERT_TRUE(rc.has_value()) << "the process did not end";
    EXPECT_EQ(*rc, 1) << p.err();
    if (c.log_in) {
      EXPECT_GE(server.held(), 1u) << "the exit waited for the scheduler";
    }

    if (!c.log_in) {
      EXPECT_EQ(read_bytes(data / "alice.dat"), written) << "nothing is saved from the account screen";
      continue;
    }
    // What login changed is in the file: the home list's "Logout." and the
    // sort as a pair; the reserved notification slot is saved empty.
    auto d = session::load_account(data, "alice", nullptr);
    ASSERT_EQ(d.slots, session::kSlots);
    EXPECT_EQ(d.record.homelist.back(), "Logout.");
    EXPECT_EQ(d.record.sort_preference, appglobals::SortPreference(appglobals::SortChoice{"new", std::nullopt}));
    EXPECT_TRUE(d.record.notifications.empty());
    EXPECT_EQ(d.record.token, session::TokenSlot(session::compress_token("refresh-alice")));
  }
}
