// fake-reddit RESOURCE_FOLDER [--no-account]
//
// Makes RESOURCE_FOLDER a portable copy of the build's resources whose data
// folder (accounts/) holds settings.conf pointing at this server and one
// account, "tester" (none with --no-account, for first use), then serves a small Reddit, and a chat server
// where "tester" logs in with "tester-pw", until it gets SIGINT or SIGTERM. Listen to the program against it:
//
//   build/fake-reddit /tmp/listen &
//   QUORVA_RESOURCES=/tmp/listen ../shared/tools/orca-listen build/quorva-for-reddit Return Down Down
//
// Each subsystem adds what its screens read to `serve_world`.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "program/session/account.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/paths.h"
#include "tests/support/realistic_items.h"
#include "tests/wiki/wiki_world.h"

namespace fs = std::filesystem;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;

namespace {

// Written by the signal handlers and polled by main's wait loop: `volatile sig_atomic_t` is a type
// a handler may portably write, and it makes the loop read the flag afresh on each turn.
volatile std::sig_atomic_t stop = 0;

// Fixes the owner to "tester", so the fixed list of multireddits and the live answer for the feed
// have the same shape.
json multi(const std::string& name, std::vector<std::string> subs) {
  return testing_support::labeled_multi("tester", name, subs);
}

// Subreddits, redditors and profiles: the profile of "tester", two friends
// ("amy", "zed"), subscriptions and the subreddit lookups.
void serve_directory(FakeServer& s) {
  using testing_support::t2;
  using testing_support::t5;
  // An empty error list is how this kind of call reports success; the POST routes near the end of
  // this function share it.
  auto ok = FakeResponse::json({{"json", {{"errors", json::array()}}}});
  auto trophies = FakeResponse::json(
      {{"kind", "TrophyList"}, {"data", {{"trophies", {{{"kind", "t6"}, {"data", {{"name", "Verified Email"}}}}}}}}});
  auto users = [](std::vector<std::string> names) {
    // Starts as an empty array rather than null, so a call with no names would still give
    // `children` as a list.
    json children = json::array();
    // The id is derived from the name: "zed" gives "t2_zed". The friends list in `serve_world`
    // numbers its ids instead (t2_1, t2_2), so the two do not match by id.
    for (auto& n : names) children.push_back({{"name", n}, {"id", "t2_" + n}});
    return FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", children}}}});
  };
  // One object feeds the user's own record, the public profile and the profile's edit settings, so
  // the three agree. The blank line and the Markdown link give the description more than one plain
  // paragraph to show.
  json profile = {{"display_name", "u_tester"},
                  {"title", "Tester's corner"},
                  {"public_description", "I test things.\n\n[My blog](https://example.com/blog)"}};
  // `serve_world` has already registered this path with just a name and an id before it calls this
  // function. The numbers here fit together: 12 link and 34 comment karma make the total of 46,
  // and the two friends are amy and zed.
  s.set_default("GET", "/api/v1/me",
                FakeResponse::json({{"name", "tester"}, {"id", "tester1"}, {"created", 1300000000.0},
                                    {"link_karma", 12}, {"comment_karma", 34}, {"total_karma", 46}, {"coins", 0},
                                    {"num_friends", 2}, {"has_verified_email", true}, {"is_employee", false},
                                    {"is_friend", false}, {"is_mod", false}, {"is_gold", false}, {"over_18", false},
                                    {"subreddit", profile}}));
  s.set_default("GET", "/user/tester/about", FakeResponse::json(t2("tester", {{"subreddit", profile}})));
  // Title and description are copied from `profile`, so an edit form starts from the text the
  // profile shows. Change them there, not here.
  s.set_default("GET", "/r/u_tester/about/edit",
                FakeResponse::json({{"kind", "subreddit_settings"},
                                    {"data", {{"subreddit_id", "t5_tester"}, {"subreddit_type", "user"},
                                              {"title", profile["title"]},
                                              {"public_description", profile["public_description"]}}}}));
  for (const char* who : {"tester", "amy", "zed"}) {
    s.set_default("GET", std::string("/api/v1/user/") + who + "/trophies", trophies);
    s.set_default("GET", std::string("/user/") + who + "/moderated_subreddits", FakeResponse::json({{"data", json::array()}}));
  }
  s.set_default("GET", "/user/amy/about",
                FakeResponse::json(t2("amy", {{"is_friend", true},
                                              {"subreddit", {{"title", "Amy's page"}, {"public_description", "Hello!"}}}})));
  // Empty title and description, against amy's filled ones, cover a profile whose owner wrote
  // nothing. Unlike amy's, this record also has no `is_friend`, although the friends list names
  // zed.
  s.set_default("GET", "/user/zed/about",
                FakeResponse::json(t2("zed", {{"subreddit", {{"title", ""}, {"public_description", ""}}}})));
  s.set_default("GET", "/prefs/trusted", users({"zed"}));
  // A second registration of this path, after the shorter list in `serve_world`. The moderator
  // flags on books and cats have to agree with the moderation and wiki data served for those two.
  s.set_default("GET", "/subreddits/mine/subscriber",
                FakeResponse::json(listing({t5("cpp", {{"user_is_subscriber", true}, {"subscribers", 300000}}),
                                            t5("books", {{"user_is_subscriber", true}, {"subscribers", 1200}, {"user_is_moderator", true}}),
                                            t5("AskScience", {{"user_is_subscriber", true}, {"subscribers", 25000000}}),
                                            t5("cats", {{"user_is_subscriber", true}, {"subscribers", 4000}, {"user_is_moderator", true}})})));
  // One prepared result serves the five listings below, so a search finds these four whatever was
  // typed. It mixes subscribed, moderated and plain subreddits to give the lists different states
  // to show.
  auto found = FakeResponse::json(listing({t5("python", {{"subscribers", 1100000}}), t5("books", {{"user_is_subscriber", true}}),
                                           t5("Art", {{"subscribers", 22000000}}), t5("cats", {{"subscribers", 4000}, {"user_is_moderator", true}})}));
  for (const char* p : {"/subreddits/default", "/subreddits/popular", "/subreddits/premium", "/subreddits/search",
                        "/subreddits/mine/moderator"})
    s.set_default("GET", p, found);
  // Both recommended names also get an about page and moderators below, so a recommendation can be
  // opened. A new name here needs the same entries.
  s.set_default("GET", "/api/recommend/sr/cpp", FakeResponse::json(json::array({{{"sr_name", "rust"}}, {{"sr_name", "golang"}}})));
  s.set_default("GET", "/r/random", FakeResponse::redirect("/r/books/"));
  // books is left out because it gets a longer description of its own just below.
  for (const char* name : {"rust", "golang", "python", "Art", "AskScience", "cpp"})
    s.set_default("GET", std::string("/r/") + name + "/about", FakeResponse::json(t5(name, {{"description", "A place for " + std::string(name) + "."}})));
  s.set_default("GET", "/r/books/about",
                FakeResponse::json(t5("books", {{"user_is_subscriber", true},
                                                {"description", "# Rules\n\n1. Be kind.\n2. No spoilers.\n\nSee [the wiki](https://www.reddit.com/r/books/wiki)"}})));
  for (const char* name : {"books", "cpp", "python", "Art", "AskScience", "rust", "golang"})
    s.set_default("GET", std::string("/r/") + name + "/about/moderators", users({"zed", "amy"}));
  // Deliberately of two kinds: amy comes as her profile subreddit (t5, "u_amy") and zed as a user
  // (t2), so a reader of this list has to take both.
  s.set_default("GET", "/users/popular", FakeResponse::json(listing({t5("u_amy", {{"title", "Amy's page"}}), t2("zed")})));
  s.set_default("GET", "/users/search", FakeResponse::json(listing({t2("amy"), t2("Alan")})));
  // These calls report success but record nothing: after a subscribe or a block, the lists served
  // above read as before.
  for (const char* p : {"/api/site_admin", "/api/subscribe", "/api/compose", "/api/add_whitelisted",
                        "/api/remove_whitelisted", "/api/block_user", "/r/all/api/unfriend"})
    s.set_default("POST", p, ok);
  // Adding a friend answers 201 with the name, removing one answers 204 with an empty body.
  // Neither changes the friends list, which is a fixed answer.
  for (const char* who : {"amy", "zed"}) {
    s.set_default("PUT", std::string("/api/v1/me/friends/") + who, FakeResponse::json({{"name", who}}, 201));
    s.set_default("DELETE", std::string("/api/v1/me/friends/") + who, FakeResponse::text("", 204));
  }
}

// Fills the server before main publishes its address. Most answers are fixed; the stream's members
// and the web preferences change with requests. Some paths are registered more than once, by this
// function and by the helpers it calls, so the order of the calls is part of the result: keep it
// when adding a subsystem.
void serve_world(FakeServer& s) {
  testing_support::serve_tokens(s);
  auto empty = FakeResponse::json(listing({}));
  // Login and the home screen.
  s.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "tester"}, {"id", "t2_tester"}}));
  // A fixed answer: it goes on naming cpp alone after the stream's members change. The current
  // members come from the handler on the feed's own path.
  s.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array({multi("QuorvaForRedditFeed", {"cpp"})})));
  s.set_default("GET", "/user/tester/m/QuorvaForRedditFeed/new", empty);
  s.set_default("GET", "/message/unread", empty);
  s.set_default("GET", "/r/friends/new", empty);
  s.set_default("GET", "/api/v1/me/friends",
                FakeResponse::json({{"kind", "UserList"},
                                    {"data", {{"children", {{{"name", "amy"}, {"id", "t2_1"}},
                                                            {{"name", "zed"}, {"id", "t2_2"}}}}}}}));
  // The settings: subscriptions, the stream multireddit's members (which
  // Enter on the stream list changes) and the web preferences.
  s.set_default("GET", "/subreddits/mine/subscriber",
                FakeResponse::json(listing({testing_support::t5("cpp"), testing_support::t5("python"),
                                            testing_support::t5("blind"), testing_support::t5("cats")})));
  // Static, because the handlers below use these three after this function has returned, while
  // main just sleeps. The mutex guards both the member list and the preferences, so hold it for
  // any read or write of either.
  static std::mutex world_mutex;
  static std::vector<std::string> on_stream = {"cpp"};
  static json prefs = {{"lang", "en"}, {"over_18", false}, {"num_comments", 200}, {"media", "subreddit"}};
  const std::string feed = "/api/multi/user/tester/m/QuorvaForRedditFeed";
  // Builds its answer at the time of the request, so it shows earlier changes: from [cpp], a PUT
  // of python gives [cpp, python], and a DELETE of cpp then leaves [python].
  s.set_handler("GET", feed, [](const testing_support::ReceivedRequest&) {
    std::lock_guard lock(world_mutex);
    return FakeResponse::json(multi("QuorvaForRedditFeed", on_stream));
  });
  // Members can be added or removed just for these five names, since each name gets its own pair
  // of routes. A subreddit newly offered in the subscriptions needs its name here too.
  for (const char* sub : {"cpp", "python", "blind", "cats", "quorva4reddit"}) {
    std::string name = sub;
    // `name` is captured by value: the handler outlives this turn of the loop.
    s.set_handler("PUT", feed + "/r/" + name, [name](const testing_support::ReceivedRequest&) {
      std::lock_guard lock(world_mutex);
      // A repeated PUT leaves one entry and still answers 201.
      if (std::find(on_stream.begin(), on_stream.end(), name) == on_stream.end()) on_stream.push_back(name);
      return FakeResponse::json({{"name", name}}, 201);
    });
    s.set_handler("DELETE", feed + "/r/" + name, [name](const testing_support::ReceivedRequest&) {
      std::lock_guard lock(world_mutex);
      // A name that is not on the stream leaves the list as it was, and the answer is still 200.
      on_stream.erase(std::remove(on_stream.begin(), on_stream.end(), name), on_stream.end());
      return FakeResponse::text("", 200);
    });
  }
  s.set_handler("GET", "/api/v1/me/prefs", [](const testing_support::ReceivedRequest&) {
    std::lock_guard lock(world_mutex);
    return FakeResponse::json(prefs);
  });
  s.set_handler("PATCH", "/api/v1/me/prefs", [](const testing_support::ReceivedRequest& r) {
    std::lock_guard lock(world_mutex);
    // With exceptions turned off, a malformed body parses to a discarded value, which is no
    // object: the preferences then stay as they are and are still sent back.
    json change = json::parse(r.form_value("json"), nullptr, false);
    // Merges by top-level key: {"over_18": true} changes that one and keeps `lang`, `num_comments`
    // and `media`. A key not yet there is added.
    if (change.is_object()) prefs.update(change);
    return FakeResponse::json(prefs);
  });
  s.set_default("GET", "/api/v1/drafts",
                FakeResponse::json({{"drafts",
                                     {{{"id", "d1"}, {"title", "A draft about cats"}, {"body", "Cats."}},
                                      {{"id", "d2"}, {"title", "Another draft"}, {"body", "More."}}}},
                                    {"subreddits", json::array()}}));
  serve_directory(s);
  // r/books, which the user moderates (the subscriptions say so, as
  // Reddit's do): its posts and its moderation screen, after the directory
  // so that its own page says so too.
  testing_support::serve_moderation(s, "books");
  auto books = FakeResponse::json(
      listing({testing_support::t3("b1", {{"title", "What are you reading this week?"}, {"author", "amy"},
                                          {"subreddit", "books"}, {"num_comments", 0}}),
               testing_support::t3("b2", {{"title", "Free ebooks, click here"}, {"author", "spammer1"},
                                          {"subreddit", "books"}, {"num_comments", 0}})}));
  // The four sort orders share one answer, so changing the order on r/books does not move its
  // posts.
  for (const char* p : {"/r/books", "/r/books/hot", "/r/books/new", "/r/books/top"}) s.set_default("GET", p, books);
  // The first post opens with two comments (F5 reads it again).
  s.set_default("GET", "/comments/b1",
                FakeResponse::json(json::array(
                    {listing({testing_support::t3("b1", {{"title", "What are you reading this week?"}, {"author", "amy"},
                                                         {"subreddit", "books"}, {"num_comments", 2},
                                                         {"selftext", "Tell us about your book."}})}),
                     listing({testing_support::t1("c1", {{"author", "zed"}, {"body", "A long novel."},
                                                         {"link_id", "t3_b1"}, {"parent_id", "t3_b1"},
                                                         {"subreddit", "books"}}),
                              testing_support::t1("c2", {{"author", "amy"}, {"body", "Poems."}, {"link_id", "t3_b1"},
                                                         {"parent_id", "t3_b1"}, {"subreddit", "books"}})})})));
  // Queued items as Reddit lists them, with the moderators' reports, and
  // what their reports read about the author.
  s.set_default("GET", "/r/books/about/modqueue",
                FakeResponse::json(listing({testing_support::t3(
                    "b2", {{"title", "Free ebooks, click here"}, {"author", "amy"}, {"subreddit", "books"},
                           {"selftext", "Click [here](https://example.com/free) for free books."},
                           {"mod_reports", json::array({json::array({"Looks like spam", "modbob"})})},
                           {"user_reports", json::array()}})})));
  // The note is about amy because the queued post b2 names her as its author there; in the plain
  // listing of r/books the same post is by spammer1. The operator is the moderator who reported
  // it.
  s.set_default("GET", "/api/mod/notes",
                FakeResponse::json({{"mod_notes",
                                     json::array({{{"id", "n1"}, {"subreddit", "books"}, {"user", "amy"},
                                                   {"operator", "modbob"}, {"created_at", 1600000000},
                                                   {"type", "NOTE"},
                                                   {"user_note_data", {{"note", "Posted links twice"},
                                                                       {"label", "SPAM_WATCH"}}}}})}}));
  // The front page and r/cpp as a reader meets a busy listing
  // (key_to_speech.sh walks it): 25 posts with every field Reddit sends;
  // the first opens with 30 comments, every third with a reply.
  std::vector<json> posts;
  for (int i = 0; i < 25; ++i) posts.push_back(testing_support::realistic_post(i));
  auto busy = FakeResponse::json(listing(posts));
  // The front page's orders and r/cpp's all give the same 25 posts in the same sequence.
  for (const char* p : {"/hot", "/best", "/new", "/top", "/r/cpp", "/r/cpp/hot", "/r/cpp/new", "/r/cpp/top"})
    s.set_default("GET", p, busy);
  std::vector<json> comments;
  const char* bodies[] = {"I have been using this for a year and it holds up well.",
                          "Could you say more about how you measured that?",
                          "This is the clearest write-up of the problem I have read.",
                          "Same here, the second part lost me though."};
  // Authors cycle through reader0 to reader8, texts through the four above, and scores fall from
  // 40 to 11. For i = 10 that is k10 by reader1 with the third text and score 30, without a reply,
  // as 10 % 3 is 1.
  for (int i = 0; i < 30; ++i) {
    std::string id = "k" + std::to_string(i);
    json c = testing_support::t1(id, {{"author", "reader" + std::to_string(i % 9)}, {"body", bodies[i % 4]},
                                      {"link_id", "t3_b100000"}, {"parent_id", "t3_b100000"}, {"subreddit", "bench"},
                                      {"score", 40 - i}});
    // Ten comments get a reply (0, 3, up to 27), so the thread holds 40 in all. The reply's parent
    // is the comment (t1_k3 for r3), while the comment's own parent is the post.
    if (i % 3 == 0)
      c["data"]["replies"] = listing({testing_support::t1(
          "r" + std::to_string(i), {{"author", "writer1"}, {"body", "Thanks, that helps."}, {"link_id", "t3_b100000"},
                                    {"parent_id", "t1_" + id}, {"subreddit", "bench"}})});
    // Stores a copy, so the reply has to be attached before this.
    comments.push_back(c);
  }
  // A thread is a pair: a listing with the post, then one with its comments. The id in the path
  // has to be that of `realistic_post(0)` and match the comments' `link_id`.
  s.set_default("GET", "/comments/b100000",
                FakeResponse::json(json::array({listing({testing_support::realistic_post(0)}), listing(comments)})));
  // What the moderator does to them: approve, remove, ban.
  auto done = FakeResponse::json({{"json", {{"errors", json::array()}}}});
  // Fixed successes: approving or removing a queued item does not take it out of the queue answer
  // set above.
  for (const char* p : {"/api/approve", "/api/remove", "/r/books/api/friend"}) s.set_default("POST", p, done);
  // The wiki: r/cats (moderated by the user), r/dogs, r/empty.
  testing_support::serve_wiki_world(s);
}

}  // namespace

// Prepares the folder, starts both servers, writes their addresses into the settings, and
// announces itself last, so whoever reads the output finds everything in place.
int main(int argc, char** argv) {
  // False just for exactly two arguments with the flag second. Three words with another flag leave
  // it true, and the count check below then prints the usage and returns 2, as it does with no
  // argument.
  bool account = !(argc == 3 && std::string(argv[2]) == "--no-account");
  if (argc != 2 && account) {
    std::fprintf(stderr, "usage: fake-reddit RESOURCE_FOLDER [--no-account]\n");
    return 2;
  }
  fs::path root = argv[1];
  // Deletes whatever is at the given path, with its contents, so the argument must name a folder
  // that can go. A path that does not exist is no error.
  fs::remove_all(root);
  // The build's resource folder sits beside this program.
  fs::path resources = fs::canonical("/proc/self/exe").parent_path() / "data";
  // Relies on the removal above: with these options the copy fails on a file that already exists.
  // The source is found from the executable's real path, so the working directory does not matter.
  fs::copy(resources, root, fs::copy_options::recursive);
  fs::path data = root / "accounts";
  fs::create_directories(data);
  // Replaces the mode with 0700: the folder holds a client secret and the account's login.
  fs::permissions(data, fs::perms::owner_all);

  FakeServer server;
  serve_world(server);
  // Chat: "tester" logs in with the password "tester-pw" and finds a
  // conversation with bob.
  testing_support::FakeHomeserver chat;
  chat.add_user("tester", "tester-pw", "tester");
  chat.add_user("bob", "bob-pw", "bob");
  // Both users are added before the room that joins them. The room is made first, as the inner
  // call, and its id tells where bob's message goes.
  chat.post_message(chat.create_room("bob", {"tester"}), "bob", "Hello there!");
  // Needs both servers running, since their addresses go into the file. The temporary stream
  // closes at the end of the statement, so the file is complete before the address is printed.
  std::ofstream(data / "settings.conf") << "client_id = listen-client\nclient_secret = listen-secret\n"
                                        << "redirect_uri = https://example.invalid/redirect\n"
                                        << "reddit_www = " << server.base_url() << "\n"
                                        << "reddit_oauth = " << server.base_url() << "\n"
                                        << "chat_server = " << chat.base_url() << "\n";
  // Without an account the data folder holds settings.conf alone, which is the state of a first
  // use.
  if (account) {
    session::AccountRecord record = session::new_account_record(session::compress_token("refresh-1"));
    record.known_help = true;  // the one-time boxes are heard in their own tests
    record.log_asked = true;
    record.msp = true;         // information boxes are spoken
    // The name has to be "tester": the routes for the user's profile, feed and multireddits are
    // built on it.
    session::save_account(data, "tester", record, nullptr);
  }

  // Installed before the address is printed, so a script that reads it and signals at once still
  // gets the orderly end. The handlers do nothing but set the flag; the loop notices within about
  // 200 ms.
  std::signal(SIGINT, [](int) { stop = 1; });
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::printf("QUORVA_RESOURCES=%s\n%s\n", fs::absolute(root).c_str(), server.base_url().c_str());
  // Output to a pipe or a file is buffered in blocks: without the flush a waiting script would not
  // see the lines while the server runs.
  std::fflush(stdout);
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Returning destroys the chat server and then the Reddit one; the resource folder stays on disk
  // until the next run on the same path replaces it.
  return 0;
}
