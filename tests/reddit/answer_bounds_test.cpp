// Answers that claim more than was asked for, name a key twice, carry a
// header too large to read or hold items without an id, through the real
// client: each is cut, read by one rule or refused with its own message.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/document.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"
#include "tests/support/realistic_items.h"
#include "tests/support/recordings.h"
#include "tests/support/rich_thread.h"
#include "tests/support/wide_json.h"

namespace reddit_test {
namespace {

using testing_support::empty_items;
using testing_support::t1;
using testing_support::t3;
using testing_support::wide_object;
using testing_support::zeros;

// "10000,10000,...": `n` numbers of five digits, the inside of a list.
std::string numbers(std::size_t n) {
  std::string s;
  s.reserve(6 * n);
  for (std::size_t i = 0; i < n; ++i) s += i ? ",10000" : "10000";
  return s;
}

std::string post_page(int children) {
  std::vector<json> items;
  items.reserve(children);
  for (int i = 0; i < children; ++i) items.push_back(t3("p" + std::to_string(i)));
  return listing(items).dump();
}

// A listing of /r/test/new whose objects are counted as they are made.
reddit::ListingPtr counted_listing(reddit::RedditPtr session, int limit, std::atomic<int>& made) {
  auto r = session;
  return std::make_shared<reddit::Listing>(session, "/r/test/new", reddit::ListingParams{.limit = limit},
                                           [r, &made](const reddit::Value& child) {
                                             ++made;
                                             return r->objectify(child);
                                           });
}

// Reddit's cursor points past the last child it sent, so a page is kept
// whole; only one far bigger than asked is refused, before its objects are
// made.
TEST_F(SessionTest, APageIsKeptWholeAndFarMoreThanAskedIsRefusedBeforeItsObjectsAreMade) {
  struct Case {
    const char* name;
    int limit, served;
    std::size_t items;  // yielded
    int made;           // objects made
  } cases[] = {
      {"a full page, as asked", 100, 100, 100, 100},
      {"more than asked", 100, 150, 150, 150},
      {"a small limit", 5, 60, 60, 60},
      {"far more than asked is refused, nothing made", 100, 201, 0, 0},
      {"far more than a small limit", 5, 106, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("GET", "/r/test/new", FakeResponse::text(post_page(c.served), 200, "application/json"));
    std::atomic<int> made{0};
    auto listing = counted_listing(session, c.limit, made);
    std::vector<reddit::ThingPtr> items;
    Caught caught = catch_reddit([&] { items = listing->all(); });
    EXPECT_EQ(items.size(), c.items);
    EXPECT_EQ(made.load(), c.made);
    if (c.items == 0) {
      EXPECT_EQ(caught.kind, "BadJSON");
      ASSERT_TRUE(caught.message);
      // Refused at the first item past the allowance, before the rest is read.
      EXPECT_EQ(*caught.message, "Reddit sent a page of more than " + std::to_string(c.limit + 100) +
                                     " items where at most " + std::to_string(c.limit) + " were asked for");
    } else {
      EXPECT_EQ(caught.kind, "none");
      ASSERT_FALSE(items.empty());  // a failed page must not crash the test
      EXPECT_EQ(items.back()->id(), "p" + std::to_string(c.items - 1));
    }
  }
}

TEST_F(SessionTest, AHugePageOfEmptyItemsIsRefused) {
  // Two million {} are 4 MB of JSON and a few KB gzipped on the wire.
  std::string page = R"({"kind":"Listing","data":{"after":null,"children":[{})";
  page.reserve(4'000'100);
  for (int i = 1; i < 2'000'000; ++i) page += ",{}";
  page += "]}}";
  server.set_default("GET", "/r/test/new", FakeResponse::text(std::move(page), 200, "application/json"));
  Caught c = catch_reddit([&] { session->subreddit("test")->new_({.limit = 100})->all(); });
  EXPECT_EQ(c.kind, "BadJSON");
  ASSERT_TRUE(c.message);
  // Cut off as it arrives: more values than a page of 100 can hold.
  EXPECT_EQ(*c.message, "Reddit sent a page of more than 835584 values where at most 100 items were asked for");
}

// ---- answers of too many values ----

// A comment with the fields Reddit sends with one.
json full_comment(const std::string& id, const std::string& parent, json replies) {
  return t1(id, {{"parent_id", parent},
                 {"link_id", "t3_abc"},
                 {"body", "A reply of a few words, as most are: " + id},
                 {"body_html", "<div class=\"md\"><p>A reply of a few words, as most are: " + id + "</p></div>"},
                 {"author_fullname", "t2_abc12"},
                 {"all_awardings", json::array()},
                 {"awarders", json::array()},
                 {"gildings", json::object()},
                 {"author_flair_richtext", json::array()},
                 {"author_flair_type", "text"},
                 {"treatment_tags", json::array()},
                 {"user_reports", json::array()},
                 {"mod_reports", json::array()},
                 {"edited", false},
                 {"saved", false},
                 {"archived", false},
                 {"no_follow", true},
                 {"can_gild", true},
                 {"send_replies", true},
                 {"is_submitter", false},
                 {"collapsed", false},
                 {"collapsed_reason", nullptr},
                 {"score_hidden", false},
                 {"controversiality", 0},
                 {"depth", parent.rfind("t3_", 0) == 0 ? 0 : 1},
                 {"total_awards_received", 0},
                 {"subreddit_id", "t5_2qh1i"},
                 {"subreddit_name_prefixed", "r/test"},
                 {"subreddit_type", "public"},
                 {"created", 1600000000.0},
                 {"replies", std::move(replies)}});
}

// A post and 5,000 comments: 1,000 top-level ones of four replies each.
std::string five_thousand_comments() {
  std::vector<json> tops;
  for (int i = 0; i < 1000; ++i) {
    std::string id = "c" + std::to_string(i);
    std::vector<json> replies;
    for (int j = 0; j < 4; ++j) replies.push_back(full_comment(id + "r" + std::to_string(j), "t1_" + id, ""));
    tops.push_back(full_comment(id, "t3_abc", listing(replies)));
  }
  return json::array({listing({testing_support::realistic_post(1)}), listing(tops)}).dump();
}

// How many comments a forest holds, replies of replies too.
std::size_t comments_in(const std::vector<reddit::ThingPtr>& forest) {
  std::size_t n = 0;
  std::vector<reddit::ThingPtr> todo = forest;
  while (!todo.empty()) {
    auto c = std::dynamic_pointer_cast<reddit::Comment>(todo.back());
    todo.pop_back();
    if (!c) continue;
    ++n;
    for (auto& r : c->replies()) todo.push_back(r);
  }
  return n;
}

// Answers under the size cap that would cost many times their size once
// parsed are refused as they arrive, or at the item that passes the page's
// allowance, with the error the program tells; answers of Reddit's own
// shapes and sizes are read whole. The fake server gzips what it sends, as
// Reddit does, unless the answer is cut short.
TEST_F(SessionTest, AnswersOfTooManyValuesAreRefusedAsTheyArrive) {
  constexpr std::size_t kAny = reddit::AnswerBudget::kValues;  // values any answer may hold
  const std::string too_many = "Reddit's answer held more than " + std::to_string(kAny) + " values";
  auto page_of_100 = [](reddit::RedditPtr s) { return s->subreddit("test")->new_({.limit = 100})->all().size(); };
  auto page_of_1 = [](reddit::RedditPtr s) { return s->subreddit("test")->new_({.limit = 1})->all().size(); };
  auto any = [](reddit::RedditPtr s) { return s->get("/api/answer").size(); };
  auto thread = [](reddit::RedditPtr s) { return comments_in(s->submission("abc")->comments()); };
  std::vector<json> full_posts;
  for (int i = 0; i < 100; ++i) full_posts.push_back(testing_support::realistic_post(i));
  FakeResponse cut_short = FakeResponse::text("[" + zeros(5 * kAny / 2) + "]", 200, "application/json");
  cut_short.failure = FakeResponse::Failure::truncate;  // half of it, then the connection closes
  FakeResponse deep_cut_short =
      FakeResponse::text(std::string(1'000'000, '[') + std::string(1'000'000, ']'), 200, "application/json");
  deep_cut_short.failure = FakeResponse::Failure::truncate;

  struct Case {
    const char* name;
    std::string path;
    FakeResponse answer;
    std::function<std::size_t(reddit::RedditPtr)> ask;
    std::string kind;     // of the error; "none" when read
    std::string message;  // of the error; what was read otherwise
  } cases[] = {
      {"a page of 2,000,000 empty items", "/r/test/new", FakeResponse::text(empty_items(2'000'000), 200, "application/json"),
       page_of_100, "BadJSON", "Reddit sent a page of more than 835584 values where at most 100 items were asked for"},
      {"a page of 300 empty items", "/r/test/new", FakeResponse::text(empty_items(300), 200, "application/json"),
       page_of_100, "BadJSON", "Reddit sent a page of more than 200 items where at most 100 were asked for"},
      {"a page of one item of 30,000 members", "/r/test/new",
       FakeResponse::text(R"({"kind":"Listing","data":{"children":[{"kind":"t3","data":)" + wide_object(30'000) + "}]}}",
                          200, "application/json"),
       page_of_1, "BadJSON", "Reddit sent a page of more than 24576 values where at most 1 item was asked for"},
      {"an object of more members than any answer may hold", "/api/answer",
       FakeResponse::text(wide_object(kAny + 100'000), 200, "application/json"), any, "BadJSON", too_many},
      {"a list of more numbers than any answer may hold", "/api/answer",
       FakeResponse::text("[" + zeros(kAny + 100'000) + "]", 200, "application/json"), any, "BadJSON", too_many},
      {"too many values, refused before the answer is whole", "/api/answer", cut_short, any, "BadJSON", too_many},
      {"nesting a million deep, refused before the answer is whole", "/api/answer", deep_cut_short, any, "BadJSON",
       "Reddit's answer was not valid JSON (nested deeper than 1024 levels)"},
      {"a refusal of too many values stays a refusal", "/api/answer",
       FakeResponse::text("[" + zeros(kAny + 100'000) + "]", 503, "application/json"), any, "ServerError", ""},
      {"a list of as many values as any answer may hold", "/api/answer",
       FakeResponse::text("[" + numbers(kAny - 1) + "]", 200, "application/json"), any, "none",
       std::to_string(kAny - 1)},
      {"a page of 100 posts with every field", "/r/test/new", FakeResponse::json(listing(full_posts)), page_of_100,
       "none", "100"},
      {"a thread of 5,000 comments with every field", "/comments/abc",
       FakeResponse::text(five_thousand_comments(), 200, "application/json"), thread, "none", "5000"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("GET", c.path, c.answer);
    std::size_t read = 0;
    Caught caught = catch_reddit([&] { read = c.ask(session); });
    EXPECT_EQ(caught.kind, c.kind);
    if (c.kind == "none") {
      EXPECT_EQ(std::to_string(read), c.message);
    } else if (c.kind == "BadJSON") {
      EXPECT_EQ(caught.message.value_or(""), c.message);
    }
    if (c.kind != "none") {
      EXPECT_EQ(caught.response ? caught.response->status_code : 0, c.kind == "ServerError" ? 503 : 200)
          << "the answer's status goes with its error";
    }
  }
  // The session goes on.
  server.enqueue("GET", "/api/answer", FakeResponse::json({{"fine", true}}));
  EXPECT_TRUE(session->get("/api/answer")["fine"].boolean());
}

// An object of `n` members whose keys differ only in their middle:
// "aaaaaaaa1000000bbbbbbbb", "aaaaaaaa1000001bbbbbbbb"...
std::string keys_alike_but_their_middle(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"aaaaaaaa" : "\"aaaaaaaa") + std::to_string(1000000 + i) + "bbbbbbbb\":0";
  return s + "}";
}

// One object of `n` different keys of `length` bytes each, numbered at
// their end.
std::string long_keys(std::size_t n, std::size_t length) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) {
    std::string number = std::to_string(i);
    s += (i ? ",\"" : "\"") + std::string(length - number.size(), 'k') + number + "\":0";
  }
  return s + "}";
}

// A list of `n` objects of one member, {"k<i % distinct>":0}.
std::string one_key_objects(std::size_t n, std::size_t distinct) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",{\"k" : "{\"k") + std::to_string(i % distinct) + "\":0}";
  return s + "]";
}

// Answers that name more different keys than Reddit ever would, or would
// cost many times their size to read, are refused with the error the
// program tells, whichever objects name the keys; as many keys as allowed,
// however alike, are read.
TEST_F(SessionTest, AnswersOfTooManyKeysOrCostingPastTheirSizeAreRefused) {
  constexpr std::size_t kKeys = reddit::AnswerBudget::kKeys;
  const std::string too_many_keys = "Reddit's answer named more than " + std::to_string(kKeys) + " different keys";
  const std::string too_long_keys = "Reddit's answer named different keys of more than " +
                                    std::to_string(reddit::AnswerBudget::kKeyBytes) + " bytes in all";
  const std::string dense = "[" + zeros(reddit::AnswerBudget::kValues - 1) + "]";
  std::string empty_objects = "[{}";
  for (int i = 1; i < 1'000'000; ++i) empty_objects += ",{}";
  empty_objects += "]";
  struct Case {
    const char* name;
    std::string answer;
    std::string refusal;  // empty when it is read
    std::size_t size;     // of what is read
  } cases[] = {
      {"as many keys as any answer may name", wide_object(kKeys), "", kKeys},
      {"one key more", wide_object(kKeys + 1), too_many_keys, 0},
      {"as many keys alike but for their middle", keys_alike_but_their_middle(kKeys), "", kKeys},
      {"one more of them", keys_alike_but_their_middle(kKeys + 1), too_many_keys, 0},
      {"one key more over many objects", one_key_objects(kKeys + 1, kKeys + 1), too_many_keys, 0},
      {"keys of as many bytes as allowed", long_keys(256, reddit::AnswerBudget::kKeyBytes / 256), "", 256},
      {"one byte more", "[" + long_keys(256, reddit::AnswerBudget::kKeyBytes / 256) + R"(,{"k":0}])", too_long_keys, 0},
      {"many objects naming the same few keys", one_key_objects(300'000, 10), "", 300'000},
      {"a list of as many values as any answer may hold, as dense as JSON is", dense,
       reddit::AnswerBudget::too_costly(dense.size()), 0},
      {"a million empty objects", empty_objects, reddit::AnswerBudget::too_costly(empty_objects.size()), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("GET", "/api/answer", FakeResponse::text(c.answer, 200, "application/json"));
    std::size_t read = 0;
    Caught caught = catch_reddit([&] { read = session->get("/api/answer").size(); });
    if (c.refusal.empty()) {
      EXPECT_EQ(caught.kind, "none") << caught.message.value_or("");
      EXPECT_EQ(read, c.size);
      continue;
    }
    EXPECT_EQ(caught.kind, "BadJSON");
    EXPECT_EQ(caught.message.value_or(""), c.refusal);
    EXPECT_EQ(caught.response ? caught.response->status_code : 0, 200) << "the answer's status goes with its error";
  }
  // The session goes on.
  server.enqueue("GET", "/api/answer", FakeResponse::json({{"fine", true}}));
  EXPECT_TRUE(session->get("/api/answer")["fine"].boolean());
}

// The largest answer of Reddit's own kind: a post's comments, as many as
// the client builds from one answer (Comment::kBudget), each a copy of the
// richest comment made here or of the richest Reddit was recorded sending,
// flat or as threads. Each loads whole.
TEST_F(SessionTest, AThreadOfAsManyOfTheRichestCommentsAsTheClientBuildsLoads) {
  constexpr int kComments = static_cast<int>(reddit::Comment::kBudget);
  std::vector<std::pair<std::string, json>> models = {{"the richest comment made here", testing_support::rich_comment()}};
  if (std::optional<json> recorded = testing_support::richest_recorded_comment()) {
    EXPECT_GE(testing_support::values_in(models[0].second), testing_support::values_in(*recorded))
        << "a recorded comment is richer than the one made here";
    models.emplace_back("the richest recorded comment", *recorded);
  }
  struct Shape {
    const char* name;
    int top, replies;
  } shapes[] = {{"flat", kComments, 0}, {"100 threads of 100", 100, kComments / 100 - 1}};
  for (const auto& [what, model] : models) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(what + ", " + shape.name);
      server.enqueue("GET", "/comments/abc",
                     FakeResponse::text(testing_support::rich_thread(model, shape.top, shape.replies), 200,
                                        "application/json"));
      std::size_t read = 0;
      Caught caught = catch_reddit([&] { read = comments_in(session->submission("abc")->comments()); });
      EXPECT_EQ(caught.kind, "none") << caught.message.value_or("");
      EXPECT_EQ(read, static_cast<std::size_t>(kComments));
    }
  }
}

TEST_F(SessionTest, AStreamsPageIsKeptWholeAndFarMoreThanItAsksIsRefused) {
  server.enqueue("GET", "/r/test/new", FakeResponse::text(post_page(150), 200, "application/json"));
  server.enqueue("GET", "/r/test/new", FakeResponse::text(post_page(201), 200, "application/json"));
  auto stream = session->subreddit("test")->stream_submissions();
  std::vector<std::string> got;
  while (auto item = stream->next()) got.push_back(item->id());
  ASSERT_EQ(got.size(), 150u);
  EXPECT_EQ(got.front(), "p149") << "oldest first";
  EXPECT_EQ(server.requests("GET", "/r/test/new").at(0).param("limit"), "100");
  Caught c = catch_reddit([&] { stream->next(); });
  EXPECT_EQ(c.kind, "BadJSON");
  ASSERT_TRUE(c.message);
  EXPECT_EQ(*c.message, "Reddit sent a page of more than 200 items where at most 100 were asked for");
}

// A post page with `top` top-level comments c0, c1...
std::string thread_page(int top) {
  std::vector<json> comments;
  comments.reserve(top);
  for (int i = 0; i < top; ++i) comments.push_back(t1("c" + std::to_string(i), {{"parent_id", "t3_abc"}}));
  return json::array({listing({t3("abc")}), listing(comments)}).dump();
}

// The "more comments" node standing for what a cut list left out.
reddit::MoreCommentsPtr more_at_end(const std::vector<reddit::ThingPtr>& items) {
  return items.empty() ? nullptr : std::dynamic_pointer_cast<reddit::MoreComments>(items.back());
}

std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST_F(SessionTest, AThreadIsCutToTheCommentBudgetAndFarMoreIsRefused) {
  constexpr int kBudget = static_cast<int>(reddit::Comment::kBudget);
  server.enqueue("GET", "/comments/abc", FakeResponse::text(thread_page(kBudget + 500), 200, "application/json"));
  auto post = session->submission("abc");
  auto comments = post->comments();
  ASSERT_EQ(comments.size(), reddit::Comment::kBudget + 1) << "the budget's comments, then the node for the rest";
  EXPECT_EQ(comments[kBudget - 1]->id(), "c" + std::to_string(kBudget - 1));
  auto more = more_at_end(comments);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->children(), numbered("c", kBudget, kBudget + 500));
  EXPECT_EQ(more->parent_id(), "t3_abc");

  server.enqueue("GET", "/comments/abc", FakeResponse::text(thread_page(2 * kBudget + 1), 200, "application/json"));
  Caught c = catch_reddit([&] { session->submission("abc")->comments(); });
  EXPECT_EQ(c.kind, "BadJSON");
  ASSERT_TRUE(c.message);
  EXPECT_EQ(*c.message, "Reddit sent 20001 comments in one list, far more than it ever sends");
}

TEST_F(SessionTest, TheBudgetCountsRepliesAtEveryDepth) {
  // One top-level comment with the budget's worth of replies under it.
  constexpr int kBudget = static_cast<int>(reddit::Comment::kBudget);
  std::vector<json> replies;
  for (int i = 0; i < kBudget; ++i) replies.push_back(t1("r" + std::to_string(i), {{"parent_id", "t1_top"}}));
  json top = t1("top", {{"replies", listing(replies)}});
  server.enqueue("GET", "/comments/abc",
                 FakeResponse::text(json::array({listing({t3("abc")}), listing({top})}).dump(), 200,
                                    "application/json"));
  auto comments = session->submission("abc")->comments();
  ASSERT_EQ(comments.size(), 1u);
  auto first = std::dynamic_pointer_cast<reddit::Comment>(comments[0]);
  ASSERT_TRUE(first);
  auto got = first->replies();
  ASSERT_EQ(got.size(), reddit::Comment::kBudget) << "the top-level comment took one; a node stands for the last";
  auto more = more_at_end(got);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->children(), std::vector<std::string>{"r" + std::to_string(kBudget - 1)});
  EXPECT_EQ(more->parent_id(), "t1_top");
}

// A thread far larger than the budget: every top-level comment keeps its
// place and gets its replies before any deeper level is built, and each
// list of replies that was cut ends with the node that fetches the rest.
TEST_F(SessionTest, ACutThreadEndsEachCutListWithTheNodeThatFetchesTheRest) {
  constexpr int kBudget = static_cast<int>(reddit::Comment::kBudget);
  constexpr int kTop = 100, kReplies = 200;
  std::vector<json> tops;
  for (int i = 0; i < kTop; ++i) {
    std::string id = "c" + std::to_string(i);
    std::vector<json> replies;
    for (int j = 0; j < kReplies; ++j) {
      std::string reply = id + "r" + std::to_string(j);
      json deeper = listing({json{{"kind", "t1"}, {"data", {{"id", "d" + reply}, {"parent_id", "t1_" + reply}}}}});
      replies.push_back(t1(reply, {{"parent_id", "t1_" + id}, {"replies", deeper}}));
    }
    tops.push_back(t1(id, {{"parent_id", "t3_abc"}, {"replies", listing(replies)}}));
  }
  server.enqueue("GET", "/comments/abc",
                 FakeResponse::text(json::array({listing({t3("abc")}), listing(tops)}).dump(), 200,
                                    "application/json"));
  auto comments = session->submission("abc")->comments();
  ASSERT_EQ(comments.size(), static_cast<std::size_t>(kTop)) << "the top level is whole";

  int built = 0;
  int whole = 0;  // top-level comments with every reply built
  for (int i = 0; i < kTop; ++i) {
    SCOPED_TRACE("c" + std::to_string(i));
    auto top = std::dynamic_pointer_cast<reddit::Comment>(comments[i]);
    ASSERT_TRUE(top);
    ++built;
    auto replies = top->replies();
    ASSERT_FALSE(replies.empty()) << "every top-level comment shows replies or the row that loads them";
    int here = 0;
    for (auto& r : replies)
      if (auto reply = std::dynamic_pointer_cast<reddit::Comment>(r)) {
        ++here;
        // Levels go in order: no reply's own replies were built while a
        // top-level comment still waited for its first.
        EXPECT_TRUE(reply->replies().empty() || more_at_end(reply->replies()));
      }
    built += here;
    if (here == kReplies) {
      ++whole;
      EXPECT_FALSE(more_at_end(replies));
      continue;
    }
    auto more = more_at_end(replies);
    ASSERT_TRUE(more) << "a cut list ends with the node for the rest";
    EXPECT_EQ(more->children(), numbered("c" + std::to_string(i) + "r", here, kReplies));
    EXPECT_EQ(more->parent_id(), "t1_c" + std::to_string(i));
  }
  EXPECT_EQ(built, kBudget);
  EXPECT_EQ(whole, (kBudget - kTop) / kReplies);

  // "Load more comments." on the last node asks Reddit for exactly those.
  server.set_default("POST", "/api/morechildren",
                     FakeResponse::json({{"json", {{"data", {{"things", {t1("c99r0", {{"parent_id", "t1_c99"}})}}}}}}}));
  auto last = more_at_end(std::dynamic_pointer_cast<reddit::Comment>(comments.back())->replies());
  ASSERT_TRUE(last);
  reddit::MoreChildren got = reddit::more_children(*last, "t3_abc", "confidence");
  auto asked = server.requests("POST", "/api/morechildren");
  ASSERT_EQ(asked.size(), 1u);
  // The first batch of them; a node of the same parent holds the rest.
  const int batch = static_cast<int>(reddit::kMoreBatch);
  std::string ids;
  for (const auto& id : numbered("c99r", 0, batch)) ids += (ids.empty() ? "" : ",") + id;
  EXPECT_EQ(asked[0].form_value("children"), ids);
  EXPECT_EQ(asked[0].form_value("link_id"), "t3_abc");
  ASSERT_EQ(got.nodes.size(), 2u);
  EXPECT_EQ(got.nodes[0]->id(), "c99r0");
  auto rest = std::dynamic_pointer_cast<reddit::MoreComments>(got.nodes[1]);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->children(), numbered("c99r", batch, kReplies));
  EXPECT_EQ(rest->parent_id(), "t1_c99");
}

// What stands past the cut of a list, and the node made of it.
TEST_F(SessionTest, TheNodeForACutListTakesTheIdsOfWhatWasLeftOut) {
  constexpr int kBudget = static_cast<int>(reddit::Comment::kBudget);
  struct Case {
    const char* name;
    std::vector<json> rest;  // past the budget's comments
    std::vector<std::string> children;  // of the node at the end; none: no node
    bool continue_thread;               // the node is Reddit's own "continue this thread"
  } cases[] = {
      {"comments and Reddit's own node are merged",
       {testing_support::more("t3_abc", {"x1", "x2"}), t1("z", {{"parent_id", "t3_abc"}})},
       {"x1", "x2", "z"},
       false},
      {"only a thread continued below", {testing_support::more("t3_abc", {})}, {}, true},
      {"nothing that can be fetched", {json{{"kind", "t1"}, {"data", {{"parent_id", "t3_abc"}}}}, json{{"kind", "t9"}}},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<json> all;
    for (int i = 0; i < kBudget; ++i) all.push_back(t1("c" + std::to_string(i), {{"parent_id", "t3_abc"}}));
    for (const json& r : c.rest) all.push_back(r);
    server.enqueue("GET", "/comments/abc",
                   FakeResponse::text(json::array({listing({t3("abc")}), listing(all)}).dump(), 200,
                                      "application/json"));
    auto comments = session->submission("abc")->comments();
    auto more = more_at_end(comments);
    if (c.children.empty() && !c.continue_thread) {
      EXPECT_EQ(comments.size(), reddit::Comment::kBudget);
      EXPECT_FALSE(more);
      continue;
    }
    ASSERT_EQ(comments.size(), reddit::Comment::kBudget + 1);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->children(), c.children);
    EXPECT_EQ(more->parent_id(), "t3_abc");
  }
}

TEST_F(SessionTest, AFailedFetchIsRememberedUntilARefresh) {
  struct Case {
    const char* name;
    FakeResponse failure;
    const char* kind;
  } cases[] = {
      {"not found", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404), "NotFound"},
      {"a server error", FakeResponse::json({{"message", "Service Unavailable"}}, 503), "ServerError"},
      {"not JSON", FakeResponse::html("<html>busy</html>"), "BadJSON"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    server.enqueue("GET", "/comments/abc", c.failure);
    auto post = session->submission("abc");
    std::vector<std::function<void()>> reads = {
        [&] { post->title(); },        [&] { post->selftext(); },     [&] { post->score(); },
        [&] { post->num_comments(); }, [&] { post->permalink(); },    [&] { post->url(); },
        [&] { post->created_utc(); },  [&] { post->author(); },       [&] { post->subreddit(); },
        [&] { post->comments(); },
    };
    for (auto& read : reads) EXPECT_EQ(catch_reddit(read).kind, c.kind);
    EXPECT_EQ(server.request_count("GET", "/comments/abc"), 1u) << "ten reads, one request";
    server.enqueue("GET", "/comments/abc",
                   FakeResponse::json(json::array({listing({t3("abc", {{"title", "back"}})}), listing({t1("c1")})})));
    post->refresh();
    EXPECT_EQ(post->title(), "back");
    EXPECT_EQ(post->comments().size(), 1u);
    EXPECT_EQ(server.request_count("GET", "/comments/abc"), 2u);
  }
}

// An answer of a page's size arrives into a huge page the transport keeps
// for the next ones, and is built from there; one that outgrows it moves
// to the heap whole. Each reads as it was sent, to its last item.
TEST_F(SessionTest, PageSizedAnswersReadWholeWhateverBufferTheyArriveIn) {
  auto answer = [](int n, int items) {
    json list = json::array();
    for (int i = 0; i < items; ++i)
      list.push_back({{"id", std::to_string(n) + "-" + std::to_string(i) + std::string(40, static_cast<char>('a' + i % 26))},
                      {"v", i}});
    return json{{"n", n}, {"list", list}};
  };
  // About 0.7 MB, then 3.5 MB (past a huge page), then 0.7 MB twice.
  const int items[] = {12000, 60000, 12000, 12000};
  for (int n = 0; n < 4; ++n) server.enqueue("GET", "/api/big", FakeResponse::json(answer(n, items[n])));
  std::vector<reddit::Value> held;
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    held.push_back(session->get("/api/big"));
  }
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const reddit::Value& v = held[static_cast<std::size_t>(n)];
    EXPECT_EQ(v["n"].integer(), n);
    ASSERT_EQ(v["list"].size(), static_cast<std::size_t>(items[n]));
    for (int i : {0, items[n] / 2, items[n] - 1}) {
      reddit::Value item = v["list"].at(static_cast<std::size_t>(i));
      EXPECT_EQ(item["id"].str(), std::to_string(n) + "-" + std::to_string(i) + std::string(40, static_cast<char>('a' + i % 26)));
      EXPECT_EQ(item["v"].integer(), i);
    }
  }
}

// A page-sized answer's token index is filled after its text in the
// huge page it arrived in, with room for as many tokens as its text can
// hold; one of nearly a token a byte reaches past that page. Each reads
// whole, and so do the ordinary answers that arrive into the same buffer
// after it.
TEST_F(SessionTest, PageSizedAnswersOfAnyTokenDensityReadWhole) {
  struct Case {
    const char* what;
    int items;
    bool dense;  // [0,1,0,...]: a token every two bytes
  } cases[] = {
      {"ordinary", 12000, false},
      {"a token every two bytes", 380000, true},
      {"ordinary after it", 12000, false},
      {"dense again", 300000, true},
  };
  auto answer = [](const Case& c) {
    if (c.dense) {
      json list = json::array();
      for (int i = 0; i < c.items; ++i) list.push_back(i % 2);
      return list;
    }
    json list = json::array();
    for (int i = 0; i < c.items; ++i) list.push_back({{"id", "x" + std::to_string(i) + std::string(40, 'y')}, {"v", i}});
    return json{{"list", list}};
  };
  for (const Case& c : cases) server.enqueue("GET", "/api/dense", FakeResponse::json(answer(c)));
  std::vector<reddit::Value> held;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    held.push_back(session->get("/api/dense"));
  }
  for (std::size_t n = 0; n < held.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    reddit::Value list = c.dense ? held[n] : held[n]["list"];
    ASSERT_EQ(list.size(), static_cast<std::size_t>(c.items));
    for (int i : {0, 1, c.items / 2 + 1, c.items - 1}) {
      reddit::Value item = list.at(static_cast<std::size_t>(i));
      if (c.dense) {
        EXPECT_EQ(item.integer(-1), i % 2) << i;
      } else {
        EXPECT_EQ(item["id"].str(), "x" + std::to_string(i) + std::string(40, 'y'));
        EXPECT_EQ(item["v"].integer(), i);
      }
    }
  }
}

TEST(Value, AKeyNamedTwiceHoldsItsLastValueInEveryRead) {
  struct Case {
    const char* text;
    const char* key;
    const char* reads;  // the member's value
    std::size_t members;
    const char* whole;  // to_json of the object
  } cases[] = {
      {R"({"k":1,"k":2})", "k", "2", 1, R"({"k":2})"},
      {R"({"k":1,"k":2,"k":3})", "k", "3", 1, R"({"k":3})"},
      {R"({"k":"first","k":"second"})", "k", R"("second")", 1, R"({"k":"second"})"},
      {R"({"k":{"deep":[1,2]},"k":null,"z":0})", "k", "null", 2, R"({"k":null,"z":0})"},
      // A nested object uses the same key between the two.
      {R"({"k":1,"x":{"k":9},"k":3})", "k", "3", 2, R"({"k":3,"x":{"k":9}})"},
      {R"({"k":1,"x":{"k":2,"y":{"k":3}},"k":4})", "k", "4", 2, R"({"k":4,"x":{"k":2,"y":{"k":3}}})"},
      {R"({"x":{"k":1},"k":2,"k":5})", "k", "5", 2, R"({"x":{"k":1},"k":5})"},
      {R"({"a":1,"x":[{"a":2,"a":4}],"a":5})", "a", "5", 2, R"({"a":5,"x":[{"a":4}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    reddit::Value v = reddit::Value::parse(c.text);
    json whole = json::parse(c.whole);
    EXPECT_EQ(v[c.key].to_json(), json::parse(c.reads));
    EXPECT_EQ(v.size(), c.members);
    std::size_t walked = 0;
    for (const auto& m : v.members()) {
      ++walked;
      EXPECT_EQ(m.value.to_json(), whole.at(std::string(m.key))) << m.key;
    }
    EXPECT_EQ(walked, c.members);
    EXPECT_EQ(v.to_json(), whole);
  }
  reddit::Value list = reddit::Value::parse(R"([{"a":1,"a":2},{"a":3}])");
  EXPECT_EQ(list.at(0)["a"].integer(), 2);
  EXPECT_EQ(list.at(1)["a"].integer(), 3);
}

TEST_F(SessionTest, TypedReadsAndJsonAgreeOnAKeyNamedTwice) {
  std::string page =
      R"({"kind":"Listing","data":{"after":null,"children":[{"kind":"t3","data":{"id":"p1","title":"first",)"
      R"("score":1,"author":"alice","title":"last","score":7,"gildings":{"gid_1":1,"gid_1":3},"author":"bob"}}]}})";
  server.enqueue("GET", "/r/test/new", FakeResponse::text(page, 200, "application/json"));
  auto post = std::dynamic_pointer_cast<reddit::Submission>(session->subreddit("test")->new_()->next());
  ASSERT_TRUE(post);
  EXPECT_EQ(post->title(), "last");
  EXPECT_EQ(post->score(), 7);
  EXPECT_EQ(post->author().redditor()->name(), "bob");
  auto gildings = post->gildings();
  ASSERT_EQ(gildings.size(), 1u);
  EXPECT_EQ(gildings[0].second, 3);
  json all = post->json();
  EXPECT_EQ(all["title"], "last");
  EXPECT_EQ(all["score"], 7);
  EXPECT_EQ(all["author"], "bob");
  EXPECT_EQ(all["gildings"], json({{"gid_1", 3}}));
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 1u) << "all of it was held";
}

TEST_F(SessionTest, AHeaderTooLargeToReadIsItsOwnError) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"one line of 1 MiB", {{"X-Big", std::string(1 << 20, 'a')}}},
      {"many lines, 3 MB in all", {}},
  };
  for (int i = 0; i < 60; ++i) cases[1].headers.emplace_back("X-H" + std::to_string(i), std::string(50'000, 'b'));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResponse r = FakeResponse::json({{"name", "alice"}});
    for (auto& [k, v] : c.headers) r.with_header(k, v);
    server.enqueue("GET", "/api/v1/me", r);
    Caught caught = catch_reddit([&] { session->user().me(); });
    EXPECT_EQ(caught.kind, "RequestException");
    ASSERT_TRUE(caught.message);
    EXPECT_EQ(*caught.message, "Reddit's answer came with a header too large to read");
  }
  // The session goes on.
  server.enqueue("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  EXPECT_EQ(session->user().me()->name(), "alice");
}

TEST_F(SessionTest, AnItemWithoutAnIdIsLeftOutOfListingsAndStreams) {
  const json all_null = {{"kind", "t3"},
                         {"data", {{"id", nullptr}, {"name", nullptr}, {"title", nullptr}, {"author", nullptr}}}};
  const json empty_id = {{"kind", "t3"}, {"data", {{"id", ""}, {"title", "empty id"}}}};
  const json no_id = {{"kind", "t3"}, {"data", {{"title", "no id"}}}};
  json page = listing({t3("b"), all_null, empty_id, no_id, t3("a")});
  server.set_default("GET", "/r/test/new", FakeResponse::json(page));

  std::vector<std::string> listed;
  for (auto& item : reddit::items(session->subreddit("test")->new_({.limit = 10}))) listed.push_back(item->fullname());
  EXPECT_EQ(listed, (std::vector<std::string>{"t3_b", "t3_a"}));

  std::vector<std::string> streamed;
  auto stream = session->subreddit("test")->stream_submissions();
  while (auto item = stream->next()) streamed.push_back(item->fullname());
  EXPECT_EQ(streamed, (std::vector<std::string>{"t3_a", "t3_b"}));
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 2u) << "no item was fetched to find its id";
}

}  // namespace
}  // namespace reddit_test
