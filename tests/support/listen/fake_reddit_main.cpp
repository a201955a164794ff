// fake-reddit RESOURCE_FOLDER [--no-account]
//
// Makes RESOURCE_FOLDER a portable copy of the build's resources whose data
// folder (accounts/) holds settings.conf pointing at this server and one
// account, "tester" (none with --no-account, for first use), then serves a small Reddit until it gets SIGINT or
// SIGTERM. Listen to the program against it:
//
//   build/fake-reddit /tmp/listen &
//   QUORVA_RESOURCES=/tmp/listen ../shared/tools/orca-listen build/quorva-for-reddit Return Down Down
//
// Each subsystem adds what its screens read to `serve_world`.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program/session/account.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;

namespace {

volatile std::sig_atomic_t stop = 0;

json multi(const std::string& name, std::vector<std::string> subs) {
  json s = json::array();
  for (auto& n : subs) s.push_back({{"name", n}});
  return {{"kind", "LabeledMulti"},
          {"data", {{"name", name}, {"owner", "tester"}, {"path", "/user/tester/m/" + name}, {"subreddits", s}}}};
}

void serve_world(FakeServer& s) {
  testing_support::serve_tokens(s);
  auto empty = FakeResponse::json(listing({}));
  // Login and the home screen.
  s.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "tester"}, {"id", "t2_tester"}}));
  s.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"lang", "en"}}));
  s.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array({multi("QuorvaForRedditFeed", {"cpp"})})));
  s.set_default("GET", "/user/tester/m/QuorvaForRedditFeed/new", empty);
  s.set_default("GET", "/message/unread", empty);
  s.set_default("GET", "/r/friends/new", empty);
  s.set_default("GET", "/api/v1/me/friends",
                FakeResponse::json({{"kind", "UserList"},
                                    {"data", {{"children", {{{"name", "amy"}, {"id", "t2_1"}},
                                                            {{"name", "zed"}, {"id", "t2_2"}}}}}}}));
  s.set_default("GET", "/api/v1/drafts",
                FakeResponse::json({{"drafts",
                                     {{{"id", "d1"}, {"title", "A draft about cats"}, {"body", "Cats."}},
                                      {{"id", "d2"}, {"title", "Another draft"}, {"body", "More."}}}},
                                    {"subreddits", json::array()}}));
  // r/books, which the user moderates: its moderation screen.
  testing_support::serve_moderation(s, "books");
}

}  // namespace

int main(int argc, char** argv) {
  bool account = !(argc == 3 && std::string(argv[2]) == "--no-account");
  if (argc != 2 && account) {
    std::fprintf(stderr, "usage: fake-reddit RESOURCE_FOLDER [--no-account]\n");
    return 2;
  }
  fs::path root = argv[1];
  fs::remove_all(root);
  // The build's resource folder sits beside this program.
  fs::path resources = fs::canonical("/proc/self/exe").parent_path() / "data";
  fs::copy(resources, root, fs::copy_options::recursive);
  fs::path data = root / "accounts";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);

  FakeServer server;
  serve_world(server);
  std::ofstream(data / "settings.conf") << "client_id = listen-client\nclient_secret = listen-secret\n"
                                        << "redirect_uri = https://example.invalid/redirect\n"
                                        << "reddit_www = " << server.base_url() << "\n"
                                        << "reddit_oauth = " << server.base_url() << "\n";
  if (account) {
    session::AccountRecord record = session::new_account_record(session::compress_token("refresh-1"));
    record.known_help = true;  // the one-time boxes are heard in their own tests
    record.log_asked = true;
    record.msp = true;         // information boxes are spoken
    session::save_account(data, "tester", record, nullptr);
  }

  std::signal(SIGINT, [](int) { stop = 1; });
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::printf("QUORVA_RESOURCES=%s\n%s\n", fs::absolute(root).c_str(), server.base_url().c_str());
  std::fflush(stdout);
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}
