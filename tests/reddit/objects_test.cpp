// Objects hold their JSON, fetch themselves once when a field they lack is
// read, and model who wrote or received an item.
#include <thread>

#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::more;
using testing_support::t1;
using testing_support::t2;
using testing_support::t3;
using testing_support::t4;

json post_page(const json& post, std::vector<json> comments) {
  return json::array({listing({post}), listing(std::move(comments))});
}

TEST_F(SessionTest, AnObjectFetchesItselfOnceOnTheFirstMissingField) {
  server.set_default("GET", "/comments/abc",
                     FakeResponse::json(post_page(t3("abc", {{"title", "Hello"}, {"num_comments", 7}}), {}))
                         .with_delay(std::chrono::milliseconds(200)));
  auto post = session->submission("abc");
  EXPECT_EQ(post->id(), "abc");
  EXPECT_EQ(server.request_count(), 0u);
  std::string titles[4];
  std::vector<std::thread> readers;
  for (auto& t : titles) readers.emplace_back([&post, &t] { t = post->title(); });
  for (auto& r : readers) r.join();
  for (auto& t : titles) EXPECT_EQ(t, "Hello");
  EXPECT_EQ(post->num_comments(), 7);
  EXPECT_EQ(server.request_count("GET", "/comments/abc"), 1u);
  // A field Reddit never sends stays missing without another request.
  EXPECT_TRUE(post->field("no_such_field").is_null());
  EXPECT_EQ(server.request_count("GET", "/comments/abc"), 1u);
}

// Reddit's /api/info may answer with other things than the one asked for
// (or besides it): an object takes only its own, by name or by kind and id.
TEST_F(SessionTest, AnObjectFetchedByFullnameTakesOnlyItself) {
  auto other = t1("zzz", {{"body", "someone else"}});
  auto own = t1("abc", {{"body", "mine"}});
  json own_without_name = t1("abc", {{"body", "mine, by id"}});
  own_without_name["data"].erase("name");
  struct Case {
    const char* name;
    std::vector<json> answer;
    std::optional<std::string> body;  // nothing: not found
  };
  for (const Case& c : {Case{"only another", {other}, std::nullopt}, Case{"another first", {other, own}, "mine"},
                        Case{"by kind and id", {t3("abc"), own_without_name}, "mine, by id"}, Case{"none", {}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    server.enqueue("GET", "/api/info", FakeResponse::json(listing(c.answer)));
    auto comment = std::make_shared<reddit::Comment>(session, reddit::Value(reddit::Json{{"id", "abc"}}), false);
    if (c.body) {
      EXPECT_EQ(comment->body(), *c.body);
    } else {
      EXPECT_THROW(comment->body(), reddit::NotFound);
    }
    EXPECT_EQ(comment->id(), "abc");
    EXPECT_EQ(comment->fullname(), "t1_abc");
    EXPECT_EQ(server.requests("GET", "/api/info").at(0).param("id"), "t1_abc");
  }
  server.enqueue("GET", "/api/info",
                 FakeResponse::json(listing({testing_support::t5("other", {{"id", "o1"}, {"name", "t5_o1"}}),
                                             testing_support::t5("wanted", {{"id", "w1"}, {"name", "t5_w1"}})})));
  auto sub = std::make_shared<reddit::Subreddit>(session, reddit::Value(reddit::Json{{"id", "w1"}}), false);
  EXPECT_EQ(sub->title(), "wanted");
}

TEST_F(SessionTest, ItemsFromAListingReadTheirFieldsWithoutRequests) {
  server.set_default("GET", "/r/test/hot",
                     FakeResponse::json(listing({t3("a", {{"link_flair_text", "News"}, {"distinguished", "moderator"},
                                                          {"locked", true}, {"stickied", true}, {"score", -3}})})));
  auto post = std::dynamic_pointer_cast<reddit::Submission>(session->subreddit("test")->hot()->next());
  ASSERT_TRUE(post);
  EXPECT_EQ(post->title(), "post a");
  EXPECT_EQ(post->link_flair_text(), "News");
  EXPECT_EQ(post->distinguished(), "moderator");
  EXPECT_TRUE(post->locked());
  EXPECT_TRUE(post->stickied());
  EXPECT_EQ(post->score(), -3);
  EXPECT_EQ(post->author_flair_text(), std::nullopt);
  EXPECT_EQ(post->created_utc(), 1600000000.0);
  EXPECT_EQ(post->subreddit()->display_name(), "test");
  EXPECT_EQ(post->permalink(), "/r/test/comments/a/post/");
  EXPECT_EQ(api_requests().size(), 1u);
}

TEST_F(SessionTest, AuthorsAreAbsentABareNameARedditorOrASubreddit) {
  server.set_default("GET", "/message/unread",
                     FakeResponse::json(listing({
                         t4("m1", {{"author", nullptr}, {"subreddit", "modsub"}, {"dest", "alice"}}),
                         t4("m2", {{"author", "bob"}, {"dest", "#helpdesk"}}),
                         t1("c1", {{"author", "[deleted]"}}),
                     })));
  server.set_default("GET", "/r/test/new", FakeResponse::json(listing({t3("p", {{"author", "carol"}, {"author_fullname", "t2_9z"}})})));
  auto items = session->inbox().unread()->all();
  auto from_mods = std::dynamic_pointer_cast<reddit::Message>(items[0]);
  auto to_sub = std::dynamic_pointer_cast<reddit::Message>(items[1]);
  auto deleted = std::dynamic_pointer_cast<reddit::Comment>(items[2]);
  ASSERT_TRUE(from_mods && to_sub && deleted);

  EXPECT_TRUE(from_mods->author().absent());
  ASSERT_TRUE(from_mods->subreddit());
  EXPECT_EQ(from_mods->subreddit()->display_name(), "modsub");
  EXPECT_EQ(from_mods->dest().redditor()->name(), "alice");

  EXPECT_EQ(to_sub->author().redditor()->name(), "bob");
  EXPECT_EQ(to_sub->subreddit(), nullptr);
  ASSERT_TRUE(to_sub->dest().is_subreddit());
  EXPECT_EQ(to_sub->dest().subreddit()->display_name(), "helpdesk");

  EXPECT_TRUE(deleted->author().absent());

  auto post = std::dynamic_pointer_cast<reddit::Submission>(session->subreddit("test")->new_()->next());
  auto author = post->author();
  ASSERT_TRUE(author.is_redditor());
  EXPECT_EQ(author.redditor()->name(), "carol");
  EXPECT_EQ(author.redditor()->fullname(), "t2_9z");
  EXPECT_EQ(api_requests().size(), 2u) << "authors are made from the item, not fetched";
}

TEST_F(SessionTest, ASubjectCanBeRewrittenLocally) {
  server.set_default("GET", "/message/unread",
                     FakeResponse::json(listing({t1("c1", {{"subject", "comment reply"}, {"link_title", "Cats"}})})));
  auto item = std::dynamic_pointer_cast<reddit::Comment>(session->inbox().unread()->next());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->subject(), "comment reply");
  EXPECT_EQ(item->link_title(), "Cats");
  item->set_subject("comment reply to Cats");
  EXPECT_EQ(item->subject(), "comment reply to Cats");
  EXPECT_EQ(api_requests().size(), 1u);
}

TEST_F(SessionTest, ACommentTreeHoldsEachCommentsDirectRepliesAndMoreNodes) {
  json grandchild = t1("g1", {{"parent_id", "t1_k1"}});
  json child = t1("k1", {{"parent_id", "t1_c1"}, {"replies", listing({grandchild})}});
  json top = t1("c1", {{"replies", listing({child, more("t1_c1", {"m1", "m2", "m3"})})}});
  server.set_default("GET", "/comments/abc",
                     FakeResponse::json(post_page(t3("abc"), {top, t1("c2"), more("t3_abc", {"x1", "x2"})})));
  auto post = session->submission("abc");
  post->set_comment_sort("new");
  auto comments = post->comments();
  ASSERT_EQ(comments.size(), 3u);
  auto c1 = std::dynamic_pointer_cast<reddit::Comment>(comments[0]);
  ASSERT_TRUE(c1);
  auto replies = c1->replies();
  ASSERT_EQ(replies.size(), 2u) << "a reply and a more node";
  EXPECT_STREQ(replies[0]->type_name(), "Comment");
  auto m = std::dynamic_pointer_cast<reddit::MoreComments>(replies[1]);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->children(), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(m->count(), 3);
  auto k1 = std::dynamic_pointer_cast<reddit::Comment>(replies[0]);
  EXPECT_EQ(k1->replies().size(), 1u);
  EXPECT_FALSE(c1->has("replies")) << "each comment holds only its own fields";
  EXPECT_STREQ(comments[2]->type_name(), "MoreComments");
  EXPECT_TRUE(std::dynamic_pointer_cast<reddit::Comment>(comments[1])->replies().empty());
  EXPECT_EQ(post->title(), "post abc") << "the post's fields came with its comments";
  auto reqs = server.requests("GET", "/comments/abc");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].param("sort"), "new");
  EXPECT_EQ(c1->submission()->id(), "post1");
}

TEST_F(SessionTest, CommentsAreFetchedOnceForManyReaders) {
  server.set_default("GET", "/comments/abc",
                     FakeResponse::json(post_page(t3("abc"), {t1("c1"), t1("c2")})).with_delay(std::chrono::milliseconds(200)));
  auto post = session->submission("abc");
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> readers;
  for (auto& n : counts) readers.emplace_back([&post, &n] { n = post->comments().size(); });
  for (auto& r : readers) r.join();
  for (auto n : counts) EXPECT_EQ(n, 2u);
  EXPECT_EQ(post->title(), "post abc");
  EXPECT_EQ(server.request_count("GET", "/comments/abc"), 1u);
}

TEST_F(SessionTest, ModeratorLogEntriesNameTheirActionAndModerator) {
  server.set_default("GET", "/r/test/about/log",
                     FakeResponse::json(listing({{{"kind", "modaction"},
                                                  {"data",
                                                   {{"id", "ModAction_1"}, {"action", "removelink"}, {"mod", "mod_alice"},
                                                    {"mod_id36", "abc"}, {"details", "spam"}, {"description", nullptr},
                                                    {"target_fullname", "t3_x"}, {"created_utc", 1.6e9}}}},
                                                 {{"kind", "modaction"},
                                                  {"data", {{"id", "ModAction_2"}, {"action", "banuser"}, {"mod", "[deleted]"},
                                                            {"created_utc", 1.7e9}}}}})));
  auto items = reddit::Listing(session, "/r/test/about/log", {}).all();
  ASSERT_EQ(items.size(), 2u);
  auto first = std::dynamic_pointer_cast<reddit::ModAction>(items[0]);
  auto second = std::dynamic_pointer_cast<reddit::ModAction>(items[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->action(), "removelink");
  EXPECT_EQ(first->mod().redditor()->name(), "mod_alice");
  EXPECT_EQ(first->mod().redditor()->fullname(), "t2_abc");
  EXPECT_EQ(first->details(), "spam");
  EXPECT_EQ(first->description(), std::nullopt);
  EXPECT_EQ(first->target_fullname(), "t3_x");
  EXPECT_TRUE(second->mod().absent());
  EXPECT_EQ(second->details(), std::nullopt) << "log entries are whole as listed; nothing is fetched";
  EXPECT_EQ(api_requests().size(), 1u);
}

TEST_F(SessionTest, TheSignedInUsersProfileJoinsBothAnswers) {
  server.set_default("GET", "/api/v1/me",
                     FakeResponse::json({{"name", "alice"}, {"coins", 40}, {"num_friends", 3}, {"over_18", true},
                                         {"total_karma", 9}, {"link_karma", 4}, {"comment_karma", 5}, {"created", 1.5e9},
                                         {"is_gold", false}, {"is_mod", true}, {"is_employee", false},
                                         {"has_verified_email", true},
                                         {"subreddit", {{"title", "Alice's page"}, {"public_description", "Hi"}}}}));
  server.set_default("GET", "/user/alice/about", FakeResponse::json(t2("alice", {{"is_friend", false}})));
  server.set_default("GET", "/user/alice/moderated_subreddits",
                     FakeResponse::json({{"kind", "ModeratedList"},
                                         {"data", {{{"sr", "pics"}, {"name", "t5_1"}}, {{"sr", "aww"}, {"name", "t5_2"}}}}}));
  server.set_default("GET", "/api/v1/user/alice/trophies",
                     FakeResponse::json({{"kind", "TrophyList"},
                                         {"data", {{"trophies", {{{"kind", "t6"}, {"data", {{"name", "Verified Email"}}}},
                                                                 {{"kind", "t6"}, {"data", {{"name", "Five-Year Club"}}}}}}}}}));
  auto me = session->user().me();
  EXPECT_EQ(me->coins(), 40);
  EXPECT_EQ(me->num_friends(), 3);
  EXPECT_EQ(me->over_18(), true);
  EXPECT_EQ(me->total_karma(), 9);
  EXPECT_EQ(me->is_mod(), true);
  EXPECT_EQ(me->subreddit()->title(), "Alice's page");
  EXPECT_EQ(me->subreddit()->public_description(), "Hi");
  EXPECT_EQ(server.request_count("GET", "/user/alice/about"), 0u);
  EXPECT_EQ(me->is_friend(), false);  // not in /api/v1/me: read from the about page
  EXPECT_EQ(server.request_count("GET", "/user/alice/about"), 1u);
  EXPECT_EQ(me->coins(), 40) << "the about page adds to what was held";

  auto mods = me->moderated();
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[1]->display_name(), "aww");
  auto trophies = me->trophies();
  ASSERT_EQ(trophies.size(), 2u);
  EXPECT_EQ(trophies[0].name, "Verified Email");
}

TEST_F(SessionTest, AnotherUsersProfileLacksTheOwnUserFields) {
  server.set_default("GET", "/user/bob/about", FakeResponse::json(t2("bob")));
  auto bob = session->redditor("bob");
  EXPECT_EQ(bob->link_karma(), 10);
  EXPECT_EQ(bob->coins(), std::nullopt);
  EXPECT_EQ(bob->num_friends(), std::nullopt);
  EXPECT_EQ(bob->over_18(), std::nullopt);
  EXPECT_EQ(bob->subreddit(), nullptr);
  EXPECT_EQ(server.request_count("GET", "/user/bob/about"), 1u);
}

TEST_F(SessionTest, AFailedFetchIsTriedAgainAfterARefresh) {
  // libcurl itself sends once more when a reused connection is dropped.
  server.enqueue("GET", "/user/bob/about", FakeResponse::dropped());
  server.enqueue("GET", "/user/bob/about", FakeResponse::dropped());
  server.enqueue("GET", "/user/bob/about", FakeResponse::json(t2("bob")));
  auto bob = session->redditor("bob");
  EXPECT_EQ(catch_reddit([&] { bob->link_karma(); }).kind, "RequestException");
  std::size_t sent = server.request_count("GET", "/user/bob/about");
  EXPECT_EQ(catch_reddit([&] { bob->comment_karma(); }).kind, "RequestException") << "the failure is remembered";
  EXPECT_EQ(server.request_count("GET", "/user/bob/about"), sent);
  bob->refresh();
  EXPECT_EQ(bob->link_karma(), 10);
  EXPECT_EQ(server.request_count("GET", "/user/bob/about"), sent + 1);
}

TEST_F(SessionTest, ARefreshReplacesWhatRedditSendsAgainAndKeepsTheRest) {
  server.enqueue("GET", "/user/bob/about", FakeResponse::json(t2("bob")));
  server.enqueue("GET", "/user/bob/about",
                 FakeResponse::json({{"kind", "t2"}, {"data", {{"name", "bob"}, {"link_karma", 2}, {"is_gold", nullptr}}}}));
  auto bob = session->redditor("bob");
  EXPECT_EQ(bob->link_karma(), 10);
  bob->set_field("note", json("local"));
  bob->set_field("link_karma", json(100));
  EXPECT_EQ(bob->link_karma(), 100) << "a local change reads back";
  bob->refresh();
  EXPECT_EQ(bob->link_karma(), 2) << "Reddit's new value replaces the local one";
  EXPECT_EQ(bob->field("note").str(), "local") << "a field Reddit did not send again stays";
  EXPECT_EQ(bob->comment_karma(), 20) << "as does one only the first answer had";
  EXPECT_TRUE(bob->has("is_gold")) << "a field sent as null is held";
  EXPECT_TRUE(bob->field("is_gold").is_null());
  json all = bob->json();
  EXPECT_EQ(all["link_karma"], 2);
  EXPECT_EQ(all["note"], "local");
  EXPECT_EQ(all["comment_karma"], 20);
  EXPECT_EQ(server.request_count("GET", "/user/bob/about"), 2u);
}

// A suspended account's answer holds its name and little else: the counts
// and the creation time read as not given, after one fetch, never as a
// failure.
TEST_F(SessionTest, ASuspendedUsersMissingFieldsReadAsNotGiven) {
  server.set_default("GET", "/user/gone/about",
                     FakeResponse::json({{"kind", "t2"}, {"data", {{"name", "gone"}, {"is_suspended", true}}}}));
  auto gone = session->redditor("gone");
  Caught c = catch_reddit([&] { EXPECT_EQ(gone->link_karma(), std::nullopt); });
  EXPECT_EQ(c.kind, "none");
  EXPECT_EQ(gone->comment_karma(), std::nullopt);
  EXPECT_EQ(gone->total_karma(), std::nullopt) << "no sum of counts it does not have";
  EXPECT_EQ(gone->created(), std::nullopt);
  EXPECT_TRUE(gone->is_suspended());
  for (auto flag : {&reddit::Redditor::has_verified_email, &reddit::Redditor::is_employee, &reddit::Redditor::is_friend,
                    &reddit::Redditor::is_mod, &reddit::Redditor::is_gold})
    EXPECT_EQ(((*gone).*flag)(), std::nullopt) << "not said, so not false";
  EXPECT_EQ(server.request_count("GET", "/user/gone/about"), 1u);
}

// An account Reddit does not have fails its fetch with NotFound: a 404, an
// answer that names nobody, and a name no account can have (Reddit's
// "[deleted]"), which is never sent at all.
TEST_F(SessionTest, AnAccountRedditHasNotIsNotFoundAndANameOfNoneIsNeverSent) {
  server.set_default("GET", "/user/gone/about", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  server.set_default("GET", "/user/nobody/about", FakeResponse::json({{"kind", "t2"}, {"data", json::object()}}));
  struct Case {
    const char* name;
    std::size_t requests;
  } cases[] = {{"gone", 1}, {"nobody", 1}, {"[deleted]", 0}, {"[removed]", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    auto who = session->redditor(c.name);
    EXPECT_EQ(catch_reddit([&] { who->fetch(); }).kind, "NotFound");
    EXPECT_EQ(catch_reddit([&] { (void)who->total_karma(); }).kind, "NotFound") << "remembered, not asked again";
    std::size_t asked = 0;
    for (const auto& r : server.requests()) asked += r.path != testing_support::kTokenPath;
    EXPECT_EQ(asked, c.requests);
  }
}

}  // namespace
}  // namespace reddit_test
