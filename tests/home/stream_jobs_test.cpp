// The three stream jobs through the real Reddit client against the fake
// server: the rows they queue, the cues they play and the toasts they show.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/stream.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "platform/toast/toast.h"
#include "program/home/stream_jobs.h"
#include "program/session/scheduler.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/paths.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t3;
using testing_support::t4;

// The user and multireddit name in this path must agree with the ones feed() passes to the client,
// or the requests miss the replies queued here.
constexpr const char* kFeed = "/user/tester/m/QuorvaForRedditFeed/new";
constexpr const char* kFriends = "/r/friends/new";
constexpr const char* kInbox = "/message/unread";
// 09:05:07 UTC on 2020-09-13.
constexpr double kMorning = 1599987907;

// Builds the relative path a played cue is recorded under. It fits the "default" pack that SetUp
// selects, so a test that switches packs cannot use it for the new one.
std::string cue_path(const std::string& event) { return "sounds/packs/default/" + event + ".ogg"; }

// Runs the jobs against a fake server while sounds and toasts are recorded to a temporary
// directory. Rows, followed threads and live streams sit in globals shared by all tests of the
// program, so they are cleared both before and after each test.
class StreamJobs : public testing::Test {
 public:
  void SetUp() override {
    // Inbox rows end in a clock time. Pinning the zone makes kMorning come out as 09:05:07 on any
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    dir_ = testing_support::make_temp_dir("stream-jobs");
    sound::select("record:" + (dir_ / "sound").string());
    toast::select("record:" + (dir_ / "toasts").string());
    // Saved before the change below, so that TearDown can return to it.
    old_cwd_ = std::filesystem::current_path();
    // Cue paths start at "sounds/", so the working directory has to be the data folder for them to
    // resolve.
    std::filesystem::current_path(testing_support::source_dir() / "data");
    // The two settings are remembered because the tests overwrite them in the program's globals.
    pack_ = g.pack.get();
    notes_ = g.show_windows_notes.get();
    g.pack.set("default");
    g.show_windows_notes.set(true);
    g.livethreads.clear();
    g.streamthreads.clear();
    boxes.second.clear();
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    // Nothing new unless a test queues it.
    server_.set_default("GET", kFeed, FakeResponse::json(listing({})));
    server_.set_default("GET", kFriends, FakeResponse::json(listing({})));
    // The inbox stream asks for 100 unread items; the count asks without a limit.
    server_.set_handler("GET", kInbox, [this](const testing_support::ReceivedRequest& r) {
      // Both requests go to the same path and differ in the limit parameter alone. Without this
      // split, a count request would use up a reply meant for the stream.
      if (r.param("limit") == "100") return next_inbox();
      return FakeResponse::json(listing(unread_));
    });
  }
  // Leaves the temporary directory's recorders before the directory is deleted at the end, and
  // puts back the settings and working directory that SetUp saved.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    sound::select("off");
    toast::select("off");
    g.pack.set(pack_);
    g.show_windows_notes.set(notes_);
    g.livethreads.clear();
    g.streamthreads.clear();
    boxes.second.clear();
    std::filesystem::remove_all(dir_);
  }

  // Hands out the queued replies in the order they were pushed, one per poll. Once they run out,
  // each further poll gets an empty listing, so a test need not queue replies for quiet polls.
  FakeResponse next_inbox() {
    if (inbox_.empty()) return FakeResponse::json(listing({}));
    FakeResponse r = inbox_.front();
    inbox_.erase(inbox_.begin());
    return r;
  }

  // Returns the queued rows oldest first, as the jobs appended them. Tests compare the whole list,
  // so an extra or misplaced row fails too.
  std::vector<std::string> rows() const {
    std::vector<std::string> texts;
    for (const auto& row : boxes.second.get()) texts.push_back(row.text);
    return texts;
  }
  // Reads the cues back from the recording in the order they were played. The recording spans the
  // whole test, so cues from several runs add up.
  std::vector<std::string> cues() const {
    std::vector<std::string> paths;
    for (const auto& played : sound::read_recording((dir_ / "sound").string())) paths.push_back(played.path);
    return paths;
  }
  std::vector<std::pair<std::string, std::string>> toasts() const {
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& t : toast::read_recording((dir_ / "toasts").string())) shown.emplace_back(t.title, t.body);
    return shown;
  }

  reddit::StreamPtr feed() { return session_->multireddit("tester", "QuorvaForRedditFeed")->stream_submissions(-1); }
  reddit::StreamPtr friends() { return session_->subreddit("friends")->stream_submissions(-1); }
  reddit::StreamPtr inbox() { return session_->inbox().stream(-1); }

  // Follows live thread `id` whose stream has already looked once (so the
  // updates there at opening are skipped) and will next see `updates`.
  void follow_live(const std::string& id, std::vector<json> updates) {
    std::string about = "/live/" + id + "/about";
    server_.set_default("GET", about, FakeResponse::json({{"kind", "LiveUpdateEvent"},
                                                          {"data", {{"id", id}, {"title", "Thread " + id}}}}));
    // Two replies are queued in order: the empty one answers the look made at opening, the second
    // holds the updates for the next run. Later polls fall through to the empty default.
    server_.enqueue("GET", "/live/" + id, FakeResponse::json(listing({})));
    server_.enqueue("GET", "/live/" + id, FakeResponse::json(listing(std::move(updates))));
    server_.set_default("GET", "/live/" + id, FakeResponse::json(listing({})));
    // The id must be on the followed list, because run_stream drops the stream of a thread that is
    // not there.
    g.livethreads.append(id);
    home::open_live_stream(session_, id);
    // open_live_stream has just appended the new stream, so the last entry is the one to drain.
    auto live = g.streamthreads.get().back();
    // Reading until null makes the stream take its first look now. Without it, the next run would
    // get the empty reply and the updates would stay queued.
    while (live->next()) {
    }
  }

  std::filesystem::path dir_, old_cwd_;
  std::string pack_;
  bool notes_ = false;
  FakeServer server_;
  reddit::RedditPtr session_;
  // Replies for the inbox stream, one per poll; next_inbox removes them from the front.
  std::vector<FakeResponse> inbox_;
  std::vector<json> unread_;
};

// ---- one run of each job, per kind of item ----

struct RunCase {
  // Becomes part of the gtest test name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* name;
  // Queues its replies and then runs one job. It gets the fixture because the streams must be
  // opened on that test's own session and server.
  std::function<StreamJobState(StreamJobs&, FakeServer&)> run;
  std::vector<std::string> rows;
  std::vector<std::string> cues;
  std::vector<std::pair<std::string, std::string>> toasts;
};

// Makes gtest name the case in its output; otherwise it would print the struct as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter on top of the fixture, so the plain TEST_F tests can go on
// using StreamJobs without one.
class StreamJobRuns : public StreamJobs, public testing::WithParamInterface<RunCase> {
 public:
  static std::vector<RunCase> cases();
};

// Comparing all three lists in full also proves absence: a case with empty lists fails if the job
// queues, plays or shows anything.
TEST_P(StreamJobRuns, RowsCuesAndToasts) {
  const RunCase& c = GetParam();
  c.run(*this, server_);
  EXPECT_EQ(rows(), c.rows);
  EXPECT_EQ(cues(), c.cues);
  EXPECT_EQ(toasts(), c.toasts);
}

// A post row reads "subreddit, title by author"; t3("a") supplies the subreddit test, the title
// "post a" and the author poster.
const std::string kPostA = "test, post a by poster";
const std::string kPostB = "test, post b by poster";
const std::string kPostC = "test, post c by poster";

// Listings are written newest first, as Reddit sends them, while the expected rows run oldest
// first. However many items of a kind arrive in one run, they give one cue and one toast.
std::vector<RunCase> StreamJobRuns::cases() {
  return {
      {"friends_three_posts",
       [](StreamJobs& t, FakeServer& s) {
         // Sent as c, b, a and queued as a, b, c. The single toast carries the last row, which is
         // the newest post.
         s.enqueue("GET", kFriends, FakeResponse::json(listing({t3("c"), t3("b"), t3("a")})));
         return home::run_friends_stream(StreamJobState{t.friends(), {}});
       },
       {kPostA, kPostB, kPostC},
       {cue_path("new_submission")},
       {{"New Post by a friend", kPostC}}},
      {"friends_nothing_new",
       [](StreamJobs& t, FakeServer& s) {
         s.enqueue("GET", kFriends, FakeResponse::json(listing({})));
         return home::run_friends_stream(StreamJobState{t.friends(), {}});
       },
       {},
       {},
       {}},
      {"inbox_message_then_comment",
       [](StreamJobs& t, FakeServer&) {
         // The message is a minute older, so its row and cue come first. Both toasts carry the
         // text of the last row, the comment, even the one titled "New Message". The ampersand and
         // angle brackets must come through unchanged.
         t.inbox_.push_back(FakeResponse::json(listing(
             {t1("c1", {{"was_comment", true}, {"link_title", "Cats & <dogs>"}, {"created_utc", kMorning + 60}}),
              t4("m1", {{"created_utc", kMorning}}) })));
         return home::run_inbox(StreamJobState{t.inbox(), {}}, [] {});
       },
       {"Message from sender, - 09:05:07", "Comment on Cats & <dogs>, - 09:06:07"},
       {cue_path("new_message"), cue_path("new_comment")},
       {{"New Message", "Comment on Cats & <dogs>, - 09:06:07"},
        {"New comment", "Comment on Cats & <dogs>, - 09:06:07"}}},
      {"inbox_message_from_moderators",
       [](StreamJobs& t, FakeServer&) {
         // A message with a null author is shown as coming from its subreddit, here modsub.
         t.inbox_.push_back(FakeResponse::json(
             listing({t4("m2", {{"author", nullptr}, {"subreddit", "modsub"}, {"created_utc", kMorning}})})));
         return home::run_inbox(StreamJobState{t.inbox(), {}}, [] {});
       },
       {"Message from modsub, - 09:05:07"},
       {cue_path("new_message")},
       {{"New Message", "Message from modsub, - 09:05:07"}}},
      {"stream_live_updates_before_posts",
       [](StreamJobs& t, FakeServer& s) {
         // The updates are also listed newest first, u2 before u1, and come out as first, then
         // second. Live rows go ahead of post rows, and each of the two kinds has its own cue and
         // toast.
         t.follow_live("lt1", {testing_support::live_update("u2", "second"), testing_support::live_update("u1", "first")});
         s.enqueue("GET", kFeed, FakeResponse::json(listing({t3("b"), t3("a")})));
         return home::run_stream(StreamJobState{t.feed(), {}});
       },
       {"Comment on thread Thread lt1: first", "Comment on thread Thread lt1: second", kPostA, kPostB},
       {cue_path("new_comment"), cue_path("new_submission")},
       {{"New comment", "Comment on thread Thread lt1: second"}, {"New Post", kPostB}}},
      {"stream_skips_announced_posts",
       [](StreamJobs& t, FakeServer& s) {
         // t3_b is passed in as already announced, so the newest-first c, b, a leaves a and c. The
         // skipped post in the middle does not stop the ones after it.
         s.enqueue("GET", kFeed, FakeResponse::json(listing({t3("c"), t3("b"), t3("a")})));
         return home::run_stream(StreamJobState{t.feed(), {"t3_b"}});
       },
       {kPostA, kPostC},
       {cue_path("new_submission")},
       {{"New Post", kPostC}}},
      {"stream_only_announced_posts",
       [](StreamJobs& t, FakeServer& s) {
         // When all posts are known already, the run must stay silent: a cue or toast needs at
         // least one new row.
         s.enqueue("GET", kFeed, FakeResponse::json(listing({t3("a")})));
         return home::run_stream(StreamJobState{t.feed(), {"t3_a"}});
       },
       {},
       {},
       {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamJobRuns, testing::ValuesIn(StreamJobRuns::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the announced ids, the arguments handed back ----

TEST_F(StreamJobs, AnnouncedIdsKeepTheLast150) {
  std::vector<std::string> ids;
  // Starts with a full list, t3_old0 to t3_old149, so that each id added must push out an old one.
  for (int i = 0; i < 150; ++i) ids.push_back("t3_old" + std::to_string(i));
  // Two posts are new and old149 is known. 150 + 2 gives 152 ids, so the two oldest, old0 and
  // old1, go and old2 becomes the first. The new ids take places 148 and 149, oldest first.
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("new2"), t3("new1"), t3("old149")})));
  reddit::StreamPtr ist = feed();
  StreamJobState next = home::run_stream(StreamJobState{ist, ids});
  // The job hands back the same stream it was given, which the next run needs in order to carry on
  // from there.
  EXPECT_EQ(next.stream, ist);
  std::vector<std::string> kept = next.ids;
  ASSERT_EQ(kept.size(), 150u);
  EXPECT_EQ(kept.front(), "t3_old2");
  EXPECT_EQ(kept[147], "t3_old149");
  EXPECT_EQ(kept[148], "t3_new1");
  EXPECT_EQ(kept.back(), "t3_new2");
  EXPECT_EQ(rows(), (std::vector<std::string>{"test, post new1 by poster", "test, post new2 by poster"}));
}

// Every job knows what it showed by fullname: a message and a comment may
// share an id, a post shown before is not shown again.
TEST_F(StreamJobs, EveryJobKeepsTheFullnamesItShowedAndSkipsThem) {
  server_.enqueue("GET", kFriends, FakeResponse::json(listing({t3("b"), t3("a")})));
  // "x" matches nothing in the listing and is kept all the same: ids are carried over in order and
  // new ones are added at the end.
  auto next = home::run_friends_stream(StreamJobState{friends(), {"x", "t3_a"}});
  EXPECT_EQ(next.ids, (std::vector<std::string>{"x", "t3_a", "t3_b"}));
  EXPECT_EQ(rows(), std::vector<std::string>{kPostB});

  boxes.second.clear();
  // Read from the oldest, this gives t4_m9, which is skipped as announced, then t4_k1 and t1_k1.
  // The last two share the bare id k1, so comparing without the prefix would lose the comment.
  inbox_.push_back(FakeResponse::json(listing({t1("k1", {{"was_comment", true}, {"link_title", "T"}, {"created_utc", kMorning}}),
                                               t4("k1", {{"created_utc", kMorning}}), t4("m9", {{"created_utc", kMorning}})})));
  int refreshed = 0;
  next = home::run_inbox(StreamJobState{inbox(), {"t4_m9"}}, [&] { ++refreshed; });
  EXPECT_EQ(next.ids, (std::vector<std::string>{"t4_m9", "t4_k1", "t1_k1"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Message from sender, - 09:05:07", "Comment on T, - 09:05:07"}));
  EXPECT_EQ(refreshed, 1);
  // No reply is queued for this poll, so it gets an empty listing.
  next = home::run_inbox(next, [&] { ++refreshed; });
  EXPECT_EQ(refreshed, 2);  // also when nothing came
}

// ---- followed live threads ----

TEST_F(StreamJobs, UnfollowedThreadsStreamIsDroppedUnread) {
  follow_live("lt1", {testing_support::live_update("u1", "kept")});
  follow_live("lt2", {testing_support::live_update("u9", "never")});
  g.livethreads.remove_first("lt2");  // the user stopped following lt2
  // Opening the streams has already made requests to both threads; clearing the log leaves just
  // those of the run to be counted.
  server_.clear_log();
  home::run_stream(StreamJobState{feed(), {}});
  EXPECT_EQ(rows(), std::vector<std::string>{"Comment on thread Thread lt1: kept"});
  ASSERT_EQ(g.streamthreads.size(), 1u);
  EXPECT_EQ(g.streamthreads.at(0).value()->thread()->id(), "lt1");
  // Zero requests shows that the stream was dropped before being read, not read and then ignored.
  EXPECT_EQ(server_.request_count("GET", "/live/lt2"), 0u);
  EXPECT_EQ(server_.request_count("GET", kFeed), 1u);  // the posts are still read
}

TEST_F(StreamJobs, OneStreamPerFollowedThread) {
  follow_live("lt1", {testing_support::live_update("u1", "once")});
  // Following again (or a new login) opens nothing more.
  home::open_live_stream(session_, "lt1");
  EXPECT_EQ(g.streamthreads.size(), 1u);
  // A second stream of the same thread that got in anyway is dropped
  // before it can announce the update again.
  auto twin = session_->live("lt1")->stream_updates(-1, false);
  // Gives the twin something to announce. If it were kept and read, the same update would appear
  // as a second row and play a second cue.
  server_.enqueue("GET", "/live/lt1", FakeResponse::json(listing({testing_support::live_update("u1", "once")})));
  g.streamthreads.append(twin);
  home::run_stream(StreamJobState{feed(), {}});
  EXPECT_EQ(rows(), std::vector<std::string>{"Comment on thread Thread lt1: once"});
  EXPECT_EQ(g.streamthreads.size(), 1u);
  EXPECT_EQ(cues(), std::vector<std::string>{cue_path("new_comment")});
}

// ---- failures ----

TEST_F(StreamJobs, MissingCueFailsNeitherTheRunNorItsToast) {
  // A pack name with no sounds behind it, so the cue cannot be played when the job asks for it.
  g.pack.set("nosuchpack");
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("a")})));
  // The second poll lists post a again along with b, so a repeated announcement would show up as a
  // third row.
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("b"), t3("a")})));
  reddit::StreamPtr ist = feed();
  StreamJobState next;
  ASSERT_NO_THROW(next = home::run_stream(StreamJobState{ist, {}}));
  ASSERT_NO_THROW(next = home::run_stream(next));
  // The same stream goes on, so nothing is announced twice.
  EXPECT_EQ(next.stream, ist);
  EXPECT_EQ(rows(), (std::vector<std::string>{kPostA, kPostB}));
  EXPECT_TRUE(cues().empty());
  // Two toasts because there were two runs with one new post each; the missing sound holds back
  // neither.
  EXPECT_EQ(toasts(), (std::vector<std::pair<std::string, std::string>>{{"New Post", kPostA}, {"New Post", kPostB}}));
}

TEST_F(StreamJobs, AThreadThatCannotBeReadKeepsNeitherTheOthersNorThePostsBack) {
  follow_live("lt1", {});
  follow_live("lt2", {testing_support::live_update("u2", "still here")});
  server_.set_default("GET", "/live/lt1", FakeResponse::text("gone", 403));
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("a")})));
  ASSERT_NO_THROW(home::run_stream(StreamJobState{feed(), {}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"Comment on thread Thread lt2: still here", kPostA}));
  EXPECT_EQ(g.streamthreads.size(), 2u);  // lt1 is tried again next time
}

TEST_F(StreamJobs, AFailedInboxCountFailsNotTheRun) {
  inbox_.push_back(FakeResponse::json(listing({t4("m1", {{"created_utc", kMorning}})})));
  StreamJobState next;
  // The callback that refreshes the count throws, yet run_inbox must still return its state. If
  // the exception escaped, the message's row would be queued but its id lost with the returned
  // state.
  ASSERT_NO_THROW(next = home::run_inbox(StreamJobState{inbox(), {}}, [] { throw std::runtime_error("count"); }));
  EXPECT_NE(next.stream, nullptr);
  EXPECT_EQ(rows(), std::vector<std::string>{"Message from sender, - 09:05:07"});
  EXPECT_EQ(cues(), std::vector<std::string>{cue_path("new_message")});
}

TEST_F(StreamJobs, SoundsOffAndToastsOff) {
  // This exact text is the setting that turns cues off. The row is queued regardless, since
  // neither setting affects the list.
  g.pack.set("No sounds.");
  g.show_windows_notes.set(false);
  server_.enqueue("GET", kFriends, FakeResponse::json(listing({t3("a")})));
  home::run_friends_stream(StreamJobState{friends(), {}});
  EXPECT_EQ(rows(), std::vector<std::string>{kPostA});
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(toasts().empty());
}

// A failure mid-run keeps the rows already queued, skips the cues, toasts
// and count, and goes to the scheduler, which reopens the stream and keeps
// the announced ids; the next run announces only what is new.
TEST_F(StreamJobs, FailureMidRunAndTheRestart) {
  follow_live("lt1", {testing_support::live_update("u1", "live news")});
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("a")})));
  server_.enqueue("GET", kFeed, FakeResponse::text("down", 503));
  // The fresh stream sees a and b again; only b is new.
  server_.enqueue("GET", kFeed, FakeResponse::json(listing({t3("b"), t3("a")})));

  // A simulated clock: the hooks read it by reference, so adding 30 makes the job due again
  // without waiting.
  double clock = 1000;
  JobTable table;
  reddit::StreamPtr first = feed();
  // The job is first due at 1000 and repeats every 30. Its last argument builds the state to go on
  // with after a failure: a fresh stream from the first one's opener, with the failed state's ids.
  // Without those ids the fresh stream would announce old posts again.
  auto job = std::make_shared<StreamJob>(
      clock, 30, StreamJobState{first, {}}, [](const StreamJobState& s) { return home::run_stream(s); },
      [open = first->opener()](const StreamJobState& failed) { return StreamJobState{open(-1), failed.ids}; });
  table.replace({job});
  session::SchedulerHooks hooks;
  hooks.now = [&clock] { return clock; };
  hooks.sleep = [](double) {};
  hooks.describe = [](std::exception_ptr) { return std::string("error"); };
  hooks.error_output = [](const std::string&) {};
  hooks.after_pass = [] {};

  session::run_pass(table, hooks);  // live news and a
  EXPECT_EQ(rows(), (std::vector<std::string>{"Comment on thread Thread lt1: live news", kPostA}));
  // Only the post's fullname is kept; the live update does not enter this list.
  EXPECT_EQ(job->state().ids, std::vector<std::string>{"t3_a"});

  clock += 30;
  session::run_pass(table, hooks);  // the feed fails: a fresh stream, same ids
  // The first stream is still held by the local pointer, so its address cannot be reused and the
  // comparison is sound.
  EXPECT_NE(job->state().stream, first);
  EXPECT_EQ(job->state().ids, std::vector<std::string>{"t3_a"});
  // A failed run keeps the normal spacing: it ran at 1030 and is due again at 1060.
  EXPECT_EQ(table.due(job), clock + 30);

  clock += 30;
  session::run_pass(table, hooks);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Comment on thread Thread lt1: live news", kPostA, kPostB}));
  // The first pass gives a comment cue and a post cue, the failed pass none, and the third pass
  // one for post b.
  EXPECT_EQ(cues(), (std::vector<std::string>{cue_path("new_comment"), cue_path("new_submission"),
                                              cue_path("new_submission")}));
  EXPECT_EQ(toasts(), (std::vector<std::pair<std::string, std::string>>{
                          {"New comment", "Comment on thread Thread lt1: live news"},
                          {"New Post", kPostA},
                          {"New Post", kPostB}}));
}

// A network blip: the poll between two good ones fails. It adds nothing,
// the scheduler opens a fresh stream that sees every item again, and the
// next good poll adds only the one item that is new. Logged once.
struct BlipCase {
  const char* name;
  const char* path;
  // Opens the first stream; later ones come from that stream's opener.
  std::function<reddit::StreamPtr(StreamJobs&)> open;
  StreamJob::Work run;
  // Makes the JSON for one item from a short id. It must agree with the row function below, which
  // gives the text expected for the same id.
  std::function<json(const std::string&)> item;
  std::function<std::string(const std::string&)> row;
  // The event name alone; cue_path adds the folder and extension.
  const char* cue;
};

void PrintTo(const BlipCase& c, std::ostream* os) { *os << c.name; }

class StreamJobBlips : public StreamJobs, public testing::WithParamInterface<BlipCase> {
 public:
  // Inbox replies have to go through inbox_, because the handler for that path also answers count
  // requests. The other two paths use the server's own queue.
  void serve(const BlipCase& c, FakeResponse r) {
    if (std::string(c.path) == kInbox)
      inbox_.push_back(std::move(r));
    else
      server_.enqueue("GET", c.path, std::move(r));
  }
};

TEST_P(StreamJobBlips, AFailedPollAddsNothingAndTheNextAddsOnlyWhatIsNew) {
  const BlipCase& c = GetParam();
  std::vector<std::string> logged;
  // The callback holds a reference to the local list, so it has to be removed before the test
  // ends.
  logging::set_error_output_for_tests([&](std::string_view line) { logged.emplace_back(line); });
  // One reply per pass: a and b are new, then a failure, then c is new on a fresh stream, then the
  // same listing again, which must add nothing.
  serve(c, FakeResponse::json(listing({c.item("b"), c.item("a")})));
  serve(c, FakeResponse::text("down", 503));
  serve(c, FakeResponse::json(listing({c.item("c"), c.item("b"), c.item("a")})));
  serve(c, FakeResponse::json(listing({c.item("c"), c.item("b"), c.item("a")})));

  double clock = 1000;
  reddit::StreamPtr first = c.open(*this);
  auto job = std::make_shared<StreamJob>(
      clock, 30, StreamJobState{first, {}}, c.run,
      [open = first->opener()](const StreamJobState& failed) { return StreamJobState{open(-1), failed.ids}; });
  JobTable table;
  table.replace({job});
  session::SchedulerHooks hooks;
  hooks.now = [&clock] { return clock; };
  hooks.sleep = [](double) {};
  hooks.describe = [](std::exception_ptr) { return std::string("Service Unavailable"); };
  hooks.error_output = [](const std::string&) {};
  // Passes run at 1000, 1030, 1060 and 1090, so the job is due in each of them.
  for (int pass = 0; pass < 4; ++pass, clock += 30) session::run_pass(table, hooks);
  logging::set_error_output_for_tests(nullptr);

  EXPECT_NE(job->state().stream, first);
  EXPECT_EQ(rows(), (std::vector<std::string>{c.row("a"), c.row("b"), c.row("c")}));
  // Two cues for three rows: a and b arrived in the same pass and share one, and c has its own.
  // The toasts are counted the same way.
  EXPECT_EQ(cues(), (std::vector<std::string>{cue_path(c.cue), cue_path(c.cue)}));
  EXPECT_EQ(toasts().size(), 2u);
  // Exactly one line: the three good passes, including the last with nothing new, must not log
  // anything.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("warn: a stream poll failed and added nothing"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("Service Unavailable"), std::string::npos) << logged[0];
}

// All three jobs must behave alike here, so they share one test body. The inbox case puts the id
// into the author's name, since a message row shows its sender and not a title.
INSTANTIATE_TEST_SUITE_P(
    Jobs, StreamJobBlips,
    testing::Values(
        BlipCase{"stream", kFeed, [](StreamJobs& t) { return t.feed(); },
                 [](const StreamJobState& s) { return home::run_stream(s); }, [](const std::string& id) { return t3(id); },
                 [](const std::string& id) { return "test, post " + id + " by poster"; }, "new_submission"},
        BlipCase{"friends", kFriends, [](StreamJobs& t) { return t.friends(); },
                 [](const StreamJobState& s) { return home::run_friends_stream(s); },
                 [](const std::string& id) { return t3(id); },
                 [](const std::string& id) { return "test, post " + id + " by poster"; }, "new_submission"},
        BlipCase{"inbox", kInbox, [](StreamJobs& t) { return t.inbox(); },
                 [](const StreamJobState& s) { return home::run_inbox(s, [] {}); },
                 [](const std::string& id) { return t4(id, {{"author", "amy" + id}, {"created_utc", kMorning}}); },
                 [](const std::string& id) { return "Message from amy" + id + ", - 09:05:07"; }, "new_message"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows must be held back until all items of the poll have been turned into text. Were they queued
// one by one, the message's row would stay after the failure and appear again on the retry.
TEST_F(StreamJobs, AnInboxPollThatFailsPartWayAddsNothing) {
  // The second reply names its post only by link and the post cannot be
  // fetched: the run fails after making the first row.
  inbox_.push_back(FakeResponse::json(listing(
      {t1("c2", {{"was_comment", true}, {"link_id", "t3_gone"}, {"created_utc", kMorning}}),
       t4("m1", {{"created_utc", kMorning}})})));
  // The post is made to fail under both paths, so neither way of fetching it can supply the
  // missing title.
  server_.set_default("GET", "/comments/gone", FakeResponse::text("down", 500));
  server_.set_default("GET", "/by_id/t3_gone", FakeResponse::text("down", 500));
  int refreshed = 0;
  // Here the exception must leave run_inbox, unlike one thrown by the count callback, so that the
  // scheduler can reopen the stream. The count is not refreshed either.
  EXPECT_ANY_THROW(home::run_inbox(StreamJobState{inbox(), {}}, [&] { ++refreshed; }));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(refreshed, 0);
}

}  // namespace
