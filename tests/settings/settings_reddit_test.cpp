// What the settings send to Reddit, through the real client against the
// fake server: one preference at a time with its value's own type, every
// page of the subscriptions, and the stream multireddit's members added
// and removed.

#include <gtest/gtest.h>

#include "platform/reddit/preferences.h"
#include "program/settings/stream_choices.h"
#include "tests/reddit/fixture.h"
#include "tests/support/recordings.h"

using namespace settings_ui;

namespace {

using reddit_test::Caught;
using reddit_test::catch_reddit;
using reddit_test::expect_request;
using reddit_test::SessionTest;
using testing_support::FakeResponse;
using testing_support::json;
using testing_support::listing;
using testing_support::ReceivedRequest;
using testing_support::t5;
using settings_ui::StreamChoice;
using settings_ui::StreamToggleError;

// The path carries the same user and multireddit name that the tests pass to session->multireddit,
// so a change to either has to be made in both places.
constexpr const char* kPrefs = "/api/v1/me/prefs";
constexpr const char* kMultiPath = "/api/multi/user/tester/m/QuorvaForRedditFeed";

json multi(std::vector<std::string> subs) {
  return testing_support::labeled_multi("tester", "QuorvaForRedditFeed", subs);
}

// The value's type picks the JSON form that is sent, and body is compared as exact text, so it has
// to be written compactly, without spaces.
struct PrefCase {
  std::string key;
  reddit::PreferenceValue value;
  std::string body;  // the "json" field sent
};

class UpdatePreference : public SessionTest, public testing::WithParamInterface<PrefCase> {};

TEST_P(UpdatePreference, SendsOneKeyWithItsValuesType) {
  const PrefCase& c = GetParam();
  json answer = {{"lang", "en"}, {"over_18", true}};
  // The reply is a set of preferences with the changed one written over it: for over_18 the true
  // above becomes false, so the check on now[c.key] can't pass on the old value. The lang entry
  // stands for a preference that was not sent and must still come back.
  answer[c.key] = reddit::preference_json(c.value);
  server.enqueue("PATCH", kPrefs, FakeResponse::json(answer));
  json now = reddit::update_preference(*session, c.key, c.value);
  expect_request(last_api_request(), {"PATCH", kPrefs, {}, {{"api_type", "json"}, {"json", c.body}}});
  EXPECT_EQ(json::parse(last_api_request().form_value("json")).size(), 1u);
  EXPECT_EQ(now[c.key], reddit::preference_json(c.value));
  EXPECT_EQ(now["lang"], "en");
}

// Values are spelled with their exact types, as 200LL and std::string(...), so that a number is
// sent as a number and text as a quoted string.
INSTANTIATE_TEST_SUITE_P(
    Values, UpdatePreference,
    testing::Values(PrefCase{"over_18", false, R"({"over_18":false})"},
                    PrefCase{"label_nsfw", true, R"({"label_nsfw":true})"},
                    PrefCase{"num_comments", 200LL, R"({"num_comments":200})"},
                    PrefCase{"default_comment_sort", std::string("qa"), R"({"default_comment_sort":"qa"})"},
                    // A value is sent as data, never as more of the request.
                    PrefCase{"media", std::string("off&json={}"), R"({"media":"off&json={}"})"}));

TEST_F(SessionTest, ARefusedPreferenceIsAnError) {
  server.enqueue("PATCH", kPrefs,
                 FakeResponse::json({{"explanation", "that is not a valid choice"}, {"reason", "BAD_SR_NAME"}}, 400));
  Caught got = catch_reddit([&] { reddit::update_preference(*session, "media", std::string("sideways")); });
  EXPECT_EQ(got.kind, "BadRequest");
  // Fatal on purpose: the next line dereferences the response.
  ASSERT_TRUE(got.response);
  EXPECT_EQ(got.response->status_code, 400);
  EXPECT_EQ(catch_reddit([&] { reddit::update_preference(*session, "", true); }).kind, "ClientException");
  // Still one request, the refused one above: the empty key was turned down by the client before
  // anything was sent.
  EXPECT_EQ(server.request_count("PATCH", kPrefs), 1u);
  // An answer without a body is no failure.
  server.enqueue("PATCH", kPrefs, FakeResponse::text("", 200, "application/json"));
  EXPECT_EQ(reddit::update_preference(*session, "over_18", true), json::object());
}

TEST_F(SessionTest, MultiredditMembersAddedAndRemoved) {
  server.enqueue("GET", kMultiPath, FakeResponse::json(multi({"cpp", "Rust"})));
  auto stream = session->multireddit("tester", "QuorvaForRedditFeed");
  ASSERT_EQ(stream->subreddits().size(), 2u);
  // The multireddit holds "Rust" but the caller says "rust". The request path keeps the caller's
  // spelling, while the held list is matched without regard to case.
  server.enqueue("DELETE", std::string(kMultiPath) + "/r/rust", FakeResponse::text("", 200));
  stream->remove("rust");
  expect_request(last_api_request(), {"DELETE", std::string(kMultiPath) + "/r/rust"});
  // The held list follows, whatever the letter case.
  ASSERT_EQ(stream->subreddits().size(), 1u);
  EXPECT_EQ(stream->subreddits()[0]->display_name(), "cpp");
  server.enqueue("PUT", std::string(kMultiPath) + "/r/python", FakeResponse::json({{"name", "python"}}, 201));
  stream->add("python");
  expect_request(last_api_request(), {"PUT", std::string(kMultiPath) + "/r/python", {}, {{"model", R"({"name":"python"})"}}});
  // One member was left after the removal, so adding python makes two without another read being
  // queued.
  EXPECT_EQ(stream->subreddits().size(), 2u);
  // A name is one path segment.
  server.set_fallback(FakeResponse::text("", 200));
  stream->remove("a/../b");
  // The slashes must arrive as %2F, or the name would spread over several segments and point at
  // another path. Finding the text exactly at the length of kMultiPath shows that the encoded name
  // directly follows the multireddit's own path.
  EXPECT_EQ(last_api_request().target.find("/r/a%2F..%2Fb"), std::string(kMultiPath).size());
  // This queued refusal has to win over the fallback set above, which would answer the removal
  // with a 200.
  server.enqueue("DELETE", std::string(kMultiPath) + "/r/cpp", FakeResponse::json({{"message", "Forbidden"}}, 403));
  EXPECT_EQ(catch_reddit([&] { stream->remove("cpp"); }).kind, "Forbidden");
}

// ---- the stream list ----

TEST(StreamChoices, SubscriptionsFirstThenTheStreamsOthers) {
  // "Python" on the stream matches the subscription "python", so it selects that row and adds
  // none: three subscriptions and one stream-only name make four rows. The row keeps the
  // subscription's spelling.
  auto rows = settings_ui::merge_stream_choices({"cpp", "python", "cats"}, {"Python", "quorva4reddit"});
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> labels;
  for (const auto& r : rows) labels.push_back(settings_ui::stream_row_label(r));
  EXPECT_EQ(labels, (std::vector<std::string>{"Deselected - cpp", "Selected - python", "Deselected - cats",
                                              "Selected - quorva4reddit"}));
  EXPECT_EQ(settings_ui::toggled_row_label({"cpp", true}), "Selected cpp");
  EXPECT_EQ(settings_ui::toggled_row_label({"cpp", false}), "Deselected cpp");
  EXPECT_TRUE(settings_ui::merge_stream_choices({}, {}).empty());
  // Names that differ only in case also collapse within the stream's own list.
  auto only_stream = settings_ui::merge_stream_choices({}, {"a", "A"});
  ASSERT_EQ(only_stream.size(), 1u);
}

class StreamWork : public SessionTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the next line uses the session.
    SessionTest::SetUp();
    // Making the object sends no request. The toggle tests rely on this when they count only the
    // read and the change.
    stream = session->multireddit("tester", "QuorvaForRedditFeed");
  }
  reddit::MultiredditPtr stream;
};

TEST_F(StreamWork, GathersEveryPageOfSubscriptionsAndTheStreamAsRedditHoldsIt) {
  std::vector<json> first, second;
  // A full page of 100, matching the limit asked for. Its listing names t5_sub99 as the place to
  // go on from; the second listing names none, which ends the paging.
  for (int i = 0; i < 100; ++i) first.push_back(t5("sub" + std::to_string(i)));
  second.push_back(t5("cpp"));
  server.enqueue("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing(first, "t5_sub99")));
  server.enqueue("GET", "/subreddits/mine/subscriber", FakeResponse::json(listing(second)));
  server.enqueue("GET", kMultiPath, FakeResponse::json(multi({"CPP", "quorva4reddit"})));
  auto rows = settings_ui::gather_stream_choices(session, stream);
  // 100 rows from the first page, cpp from the second, and quorva4reddit, which is only on the
  // stream. "CPP" on the stream marks the cpp row at index 100 and gets no row of its own.
  ASSERT_EQ(rows.size(), 102u);
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(rows[100].name, "cpp");
  EXPECT_TRUE(rows[100].selected);
  EXPECT_EQ(rows[101].name, "quorva4reddit");
  EXPECT_TRUE(rows[101].selected);
  auto pages = server.requests("GET", "/subreddits/mine/subscriber");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].param("limit"), "100");
  EXPECT_EQ(pages[1].param("after"), "t5_sub99");
  EXPECT_EQ(server.request_count("GET", kMultiPath), 1u);
}

TEST_F(StreamWork, AFailedFetchReachesTheCaller) {
  server.enqueue("GET", "/subreddits/mine/subscriber", FakeResponse::json({{"message", "Server Error"}}, 500));
  // The client's own error comes through with its kind intact, not as a shorter list of rows.
  EXPECT_EQ(catch_reddit([&] { settings_ui::gather_stream_choices(session, stream); }).kind, "ServerError");
  EXPECT_THROW(settings_ui::gather_stream_choices(session, nullptr), reddit::ClientException);
}

// The name is what the user's row says and may differ in case from on_stream; on_after is what the
// toggle must return.
struct ToggleCase {
  std::string name;
  std::vector<std::string> on_stream;  // as Reddit holds it at the toggle
  std::string method;                  // of the change sent
  bool on_after;
};

class StreamToggle : public StreamWork, public testing::WithParamInterface<ToggleCase> {};

// Whatever the row says, Reddit's list decides: Enter does the opposite of
// what the multireddit holds now.
TEST_P(StreamToggle, DoesTheOppositeOfWhatRedditHolds) {
  const ToggleCase& c = GetParam();
  server.enqueue("GET", kMultiPath, FakeResponse::json(multi(c.on_stream)));
  // Only the expected method is given an answer on this path, and the path uses the row's
  // spelling: "CPP" against a held "cpp" gives DELETE on /r/CPP.
  server.set_default(c.method, std::string(kMultiPath) + "/r/" + c.name, FakeResponse::json({{"name", c.name}}));
  EXPECT_EQ(settings_ui::toggle_stream_subreddit(stream, c.name), c.on_after);
  auto api = api_requests();
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[0].method, "GET");
  EXPECT_EQ(api[1].method, c.method);
  EXPECT_EQ(api[1].path, std::string(kMultiPath) + "/r/" + c.name);
}

// A name that is held, in either case, is removed and returns false; one that is missing, even
// from an empty multireddit, is added and returns true.
INSTANTIATE_TEST_SUITE_P(Cases, StreamToggle,
                         testing::Values(ToggleCase{"cpp", {"cpp", "rust"}, "DELETE", false},
                                         ToggleCase{"CPP", {"cpp"}, "DELETE", false},
                                         ToggleCase{"python", {"cpp"}, "PUT", true},
                                         ToggleCase{"python", {}, "PUT", true}));

// The toggled name is always cpp, so on_stream decides which change is tried: with cpp held it is
// DELETE, with only rust it is PUT. For a failing read the list is not used.
struct ToggleFailure {
  std::string failing_method;  // GET: the read
  std::vector<std::string> on_stream;
  StreamToggleError::Step step;
  std::string sentence;
};

class StreamToggleFails : public StreamWork, public testing::WithParamInterface<ToggleFailure> {};

TEST_P(StreamToggleFails, SaysWhichStepFailed) {
  const ToggleFailure& c = GetParam();
  auto refusal = FakeResponse::json({{"message", "Forbidden"}}, 403);
  if (c.failing_method == "GET") {
    server.enqueue("GET", kMultiPath, refusal);
  } else {
    server.enqueue("GET", kMultiPath, FakeResponse::json(multi(c.on_stream)));
    server.enqueue(c.failing_method, std::string(kMultiPath) + "/r/cpp", refusal);
  }
  try {
    settings_ui::toggle_stream_subreddit(stream, "cpp");
    // Without this line a toggle that throws nothing would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const StreamToggleError& e) {
    EXPECT_EQ(e.step(), c.step);
    EXPECT_EQ(e.sentence(), c.sentence);
    // The step error carries the client's original exception, and rethrowing it shows that its
    // kind survives the wrapping.
    EXPECT_EQ(catch_reddit([&] { std::rethrow_exception(e.error()); }).kind, "Forbidden");
  }
  // A failed read changes nothing on Reddit.
  if (c.failing_method == "GET") {
    EXPECT_EQ(api_requests().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StreamToggleFails,
    testing::Values(
        ToggleFailure{"GET", {}, StreamToggleError::Step::reading,
                      "Something went wrong while reading the subreddits on your stream. Please try again."},
        ToggleFailure{"DELETE", {"cpp"}, StreamToggleError::Step::removing,
                      "Something went wrong while removing this item from the stream. Please try again."},
        ToggleFailure{"PUT", {"rust"}, StreamToggleError::Step::adding,
                      "Something went wrong while adding this item to the stream. Please try again."}));

// ---- Reddit's own answers ----

class Recorded : public SessionTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base set-up does not run and gtest leaves out the test
    // body.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    SessionTest::SetUp();
  }
};

TEST_F(Recorded, PreferenceUpdatesAnswerWithThePreferences) {
  ASSERT_TRUE(testing_support::replay_recording(server, "Preferences.test_update"));
  // The recording's first answer is to an empty change; ours are to one key.
  json first = reddit::update_preference(*session, "over_18", false);
  EXPECT_TRUE(first.contains("threaded_messages"));
  json second = reddit::update_preference(*session, "min_comment_score", 1LL);
  EXPECT_EQ(second["min_comment_score"], 1);
}

TEST_F(Recorded, SubscriptionsAreSubreddits) {
  ASSERT_TRUE(testing_support::replay_recording(server, "User.test_subreddits"));
  // The stream is answered as empty, so each row must come from the recorded subscriptions and
  // none may be selected.
  server.set_default("GET", "/api/multi/user/tester/m/QuorvaForRedditFeed", FakeResponse::json(multi({})));
  auto rows = settings_ui::gather_stream_choices(session, session->multireddit("tester", "QuorvaForRedditFeed"));
  // An empty list would let the loop below pass without checking a single row.
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_FALSE(r.name.empty());
    EXPECT_FALSE(r.selected);
  }
}

}  // namespace
