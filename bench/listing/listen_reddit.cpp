// A fake Reddit and an account to listen to the post list with a screen
// reader: it prepares a resource folder with one logged-out account whose
// home list opens post lists, serves that account's Reddit on 127.0.0.1,
// writes a script that starts the program against it, and waits.
//
//   build/listing_listen_reddit /tmp/listen &          # prints the script's path
//   /work/shared/tools/orca-listen /tmp/listen/run.sh Return Return Down Down ctrl+Up Escape

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program/session/account.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

namespace fs = std::filesystem;
using testing_support::FakeResponse;
using testing_support::json;

// The order matters: the server is started before the script is written, because the script
// carries its address, and the path is printed last, when the answers are already in place.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [SECONDS]\n", argv[0]);
    return 2;
  }
  // Made absolute because the script holds paths under this folder and may be started from another
  // working directory.
  fs::path folder = fs::absolute(argv[1]);
  // atoi gives 0 for text that is not a number, so the wait would then end at once.
  int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
  // The link resolves to the running binary itself, so "data" and the program are looked for
  // beside it, whatever the working directory.
  fs::path build = fs::canonical("/proc/self/exe").parent_path();
  fs::path resources = folder / "resources";
  // Everything already in FOLDER is deleted, so each run starts with a fresh account; name a
  // folder with nothing worth keeping.
  fs::remove_all(folder);
  fs::create_directories(resources);
  fs::copy(build / "data", resources, fs::copy_options::recursive);
  fs::create_directories(resources / "accounts");

  session::AccountRecord record;
  record.token = session::compress_token("listen-refresh");
  record.homelist = {"Front Page.", "r/all", "My Saved Posts.", "Logout."};
  record.known_help = true;
  record.log_asked = true;
  record.log_ok = false;
  record.greeting = false;
  record.hasmore1 = true;
  // "listener" is also the name /api/v1/me answers with and part of the multireddit's path below;
  // change them together.
  session::save_account(resources / "accounts", "listener", record, nullptr);

  testing_support::FakeServer server;
  testing_support::serve_tokens(server);
  server.set_fallback(FakeResponse::json(json::object()));
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "listener"}}));
  server.set_default("GET", "/api/multi/mine",
                     FakeResponse::json({{{"kind", "LabeledMulti"},
                                          {"data",
                                           {{"name", "QuorvaForRedditFeed"},
                                            {"display_name", "QuorvaForRedditFeed"},
                                            {"subreddits", {{{"name", "quorva4reddit"}}}},
                                            {"path", "/user/listener/m/QuorvaForRedditFeed"}}}}}));
  // Fields in `extra` are written last, so they add to the defaults or replace them: "a2" gets
  // author "someone_a2", 4 comments and likes = true.
  auto post = [](const std::string& id, const std::string& sub, const std::string& title, json extra) {
    json data = {{"title", title}, {"author", "someone_" + id}, {"subreddit", sub}, {"num_comments", 4}};
    for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
    return testing_support::t3(id, data);
  };
  // Three kinds of row to hear: one with flair, one already upvoted and one plain.
  json front = testing_support::listing(
      {post("a1", "cats", "A cat that learned to open doors", {{"link_flair_text", "Video"}}),
       post("a2", "books", "What are you reading this week?", {{"likes", true}}),
       post("a3", "linux", "Screen readers on the desktop, a review", json::object())});
  server.set_default("GET", "/new", FakeResponse::json(front));
  server.set_default("GET", "/hot", FakeResponse::json(front));
  server.set_default("GET", "/r/all/new", FakeResponse::json(front));
  for (const char* empty : {"/message/unread", "/r/friends/new", "/user/listener/m/QuorvaForRedditFeed/new"})
    server.set_default("GET", empty, FakeResponse::json(testing_support::listing({})));
  // What the listener's keys sent, to read beside what Orca said.
  server.set_handler("POST", "/api/vote", [](const testing_support::ReceivedRequest& r) {
    std::printf("vote %s %s\n", r.form_value("id").c_str(), r.form_value("dir").c_str());
    // Output to a pipe or file is buffered in blocks; without the flush a vote would show up long
    // after its key.
    std::fflush(stdout);
    return FakeResponse::json(json::object());
  });

  fs::path script = folder / "run.sh";
  std::ofstream out(script);
  // The single quotes keep a path with spaces in one piece, and exec puts the program in the
  // shell's place, under the same process id.
  out << "#!/bin/sh\n"
      << "export QUORVA_RESOURCES='" << resources.string() << "'\n"
      << "export QUORVA_REDDIT_WWW='" << server.base_url() << "'\n"
      << "export QUORVA_REDDIT_OAUTH='" << server.base_url() << "'\n"
      << "export QUORVA_CLIENT_ID='listen-client'\n"
      << "export QUORVA_CLIENT_SECRET='listen-secret'\n"
      << "export QUORVA_REDIRECT_URI='https://example.invalid/redirect'\n"
      << "export SDL_AUDIODRIVER=dummy\n"
      << "exec '" << (build / "quorva-for-reddit").string() << "'\n";
  // Closing writes out what is still buffered, so the script is whole before its path is
  // announced.
  out.close();
  // A file made by ofstream has no execute permission.
  fs::permissions(script, fs::perms::owner_all);
  std::printf("%s\n", script.string().c_str());
  std::fflush(stdout);
  // `server` lives in this scope, so the sleep is what keeps it answering.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
