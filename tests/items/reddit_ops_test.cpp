// The Reddit operations of the item menus and the comment screen, through
// the real client against the fake server: what each sends and what it
// makes of the answer.
#include <algorithm>

#include "platform/reddit/item_edits.h"
#include "platform/reddit/things.h"
#include "program/items/comment_model.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::more;
using testing_support::t1;
using testing_support::t3;
using testing_support::t5;

// Builds an item from its JSON through the session and casts it to the kind the test needs. The
// cast gives null when the JSON is of another kind, and callers here dereference the result
// directly, so T must match the JSON passed in.
template <class T>
std::shared_ptr<T> make(reddit::Reddit& session, const json& item) {
  return std::dynamic_pointer_cast<T>(session.objectify(reddit::Value(item)));
}

// The envelope of a successful answer: an empty error list and the items under json.data.things.
// Both the edit test and the held-back comment tests use it.
json things_answer(std::vector<json> things) {
  return {{"json", {{"errors", json::array()}, {"data", {{"things", std::move(things)}}}}}};
}

// Flattens one level of a comment list into comparable strings. A load-more node is shown by its
// parent, as in "more:t1_up", which tells it apart from a comment and also checks where it hangs.
std::vector<std::string> ids_of(const std::vector<reddit::ThingPtr>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (auto m = std::dynamic_pointer_cast<reddit::MoreComments>(item))
      out.push_back("more:" + m->parent_id());
    else
      out.push_back(item->id());
  }
  return out;
}

// Gives an empty list for anything that is not a comment, so a load-more node can be passed in as
// well.
std::vector<reddit::ThingPtr> replies_of(const reddit::ThingPtr& item) {
  auto c = std::dynamic_pointer_cast<reddit::Comment>(item);
  return c ? c->replies() : std::vector<reddit::ThingPtr>{};
}

// A comment as Reddit gives an old one: no "permalink". The comment screen
// still reads it, with a permanent link made from its post and id.
TEST_F(SessionTest, TheCommentScreenReadsACommentWithoutAPermalink) {
  json old = t1("cklhv0f", {{"author", "bboe"}, {"subreddit", "redditdev"}, {"link_id", "t3_2gmzqe"},
                            {"parent_id", "t1_cklfmye"}, {"body", "Yes it does."}, {"edited", false},
                            {"ups", 1}, {"downs", 0}, {"gilded", 0}, {"created_utc", 1411010034.0}});
  // Removing the key, not blanking it, makes the field absent from the answer, which is the
  // situation under test.
  old["data"].erase("permalink");
  server.set_default("GET", "/api/info", FakeResponse::json(listing({old})));
  // The comment starts with nothing but its id, so the body, author and link parts checked below
  // have to come from the /api/info answer.
  auto comment = std::make_shared<reddit::Comment>(session, reddit::Value(reddit::Json{{"id", "cklhv0f"}}), false);
  items::Facts f;
  ASSERT_NO_THROW(f = items::read_comment(comment));
  // The link is put together from the subreddit, the post id without its "t3_" prefix, "_" where
  // the title would be, and the comment id.
  EXPECT_EQ(f.permalink, "/r/redditdev/comments/2gmzqe/_/cklhv0f/");
  EXPECT_EQ(f.body, "Yes it does.");
  EXPECT_EQ(f.author, "bboe");
  std::vector<std::string> rows = items::facts_rows(f);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Permanent link: /r/redditdev/comments/2gmzqe/_/cklhv0f/"), rows.end());
  // Reddit's own link is taken when it gives one.
  json listed = t1("c2", {{"permalink", "/r/x/comments/p/slug/c2/"}});
  // The given link has "slug" where a constructed one has "_", so building the link anew would be
  // noticed here.
  EXPECT_EQ(items::permalink_of(make<reddit::Comment>(*session, listed)), "/r/x/comments/p/slug/c2/");
}

// Runs the same edit on a comment and on a post, because the text is kept under different keys:
// "body" for the one, "selftext" for the other. The request is alike for both, apart from the full
// name in thing_id.
TEST_F(SessionTest, EditSendsTheNewTextAndTheItemReadsWhatRedditKept) {
  struct Case {
    const char* what;
    json item;
    const char* key;
    std::string fullname;
  };
  for (const Case& c : {Case{"comment", t1("c1"), "body", "t1_c1"}, Case{"post", t3("p1"), "selftext", "t3_p1"}}) {
    SCOPED_TRACE(c.what);
    // The answer is a copy of the item with the new text and an edit time. The time is not part of
    // the request, so the check on "edited" below looks at what the item took over from the
    // answer.
    json kept = c.item;
    kept["data"][c.key] = "New *text*";
    kept["data"]["edited"] = 1700000000.0;
    server.enqueue("POST", "/api/editusertext", FakeResponse::json(things_answer({kept})));
    reddit::ThingPtr item = session->objectify(reddit::Value(c.item));
    reddit::edit(*item, "New *text*");
    expect_request(last_api_request(), {"POST", "/api/editusertext", {},
                                        {{"thing_id", c.fullname}, {"text", "New *text*"}, {"api_type", "json"}}});
    EXPECT_EQ(item->field(c.key).str(), "New *text*");
    EXPECT_TRUE(item->field("edited").is_number());
  }
}

// A subreddit has no text to edit. The empty request log shows that the kind is checked before the
// network is used.
TEST_F(SessionTest, EditOfSomethingElseIsRefusedBeforeAnythingIsSent) {
  auto sub = make<reddit::Subreddit>(*session, t5("pics"));
  EXPECT_EQ(catch_reddit([&] { reddit::edit(*sub, "x"); }).kind, "ClientException");
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(SessionTest, InboxRepliesAreSwitchedByState) {
  // A default answer serves all four requests of the loop. It is replaced further down to make the
  // next call fail.
  server.set_default("POST", "/api/sendreplies", FakeResponse::json(json::object()));
  struct Case {
    json item;
    bool on;
    const char* id;
    const char* state;
  };
  // The full name's prefix tells comment from post, and the switch travels as the word "true" or
  // "false" in the form.
  for (const Case& c : {Case{t1("c1"), true, "t1_c1", "true"}, Case{t1("c2"), false, "t1_c2", "false"},
                        Case{t3("p1"), true, "t3_p1", "true"}, Case{t3("p2"), false, "t3_p2", "false"}}) {
    reddit::set_inbox_replies(*session->objectify(reddit::Value(c.item)), c.on);
    expect_request(last_api_request(), {"POST", "/api/sendreplies", {}, {{"id", c.id}, {"state", c.state}}});
  }
  // A refusal by the server has to reach the caller as an exception. Its exact kind is left open;
  // "none" is what the helper reports when nothing was thrown.
  server.set_default("POST", "/api/sendreplies", FakeResponse::json({{"message", "Forbidden"}}, 403));
  EXPECT_NE(catch_reddit([&] { reddit::set_inbox_replies(*make<reddit::Comment>(*session, t1("c3")), true); }).kind,
            "none");
}

TEST_F(SessionTest, SavedIsAskedOfRedditNotOfWhatIsHeld) {
  // The held copy says not saved while the server says saved, so reading the local field would
  // give the wrong result.
  auto comment = make<reddit::Comment>(*session, t1("c1", {{"saved", false}}));
  server.enqueue("GET", "/api/info", FakeResponse::json(listing({t1("c1", {{"saved", true}})})));
  EXPECT_TRUE(reddit::saved_now(*comment));
  expect_request(last_api_request(), {"GET", "/api/info", {{"id", "t1_c1"}}});
  // The second answer is the opposite of the first, so a result remembered from the earlier call
  // would fail here. Each call has to ask again.
  server.enqueue("GET", "/api/info", FakeResponse::json(listing({t1("c1", {{"saved", false}})})));
  EXPECT_FALSE(reddit::saved_now(*comment));
}

TEST_F(SessionTest, DeletingAUserFlairNamesTheRedditorInTheSubreddit) {
  server.enqueue("POST", "/r/pics/api/deleteflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  reddit::delete_user_flair(*session, "pics", "alice");
  expect_request(last_api_request(), {"POST", "/r/pics/api/deleteflair", {}, {{"name", "alice"}, {"api_type", "json"}}});

  // Here the refusal comes in the errors list, as code, message and field, and has to surface as
  // an APIException instead of passing for success.
  server.enqueue("POST", "/r/pics/api/deleteflair",
                 FakeResponse::json({{"json", {{"errors", {{"USER_DOESNT_EXIST", "that user doesn't exist", "name"}}}}}}));
  EXPECT_EQ(catch_reddit([&] { reddit::delete_user_flair(*session, "pics", "ghost"); }).kind, "APIException");
  // No subreddit (a listing that is none): nothing is sent.
  std::size_t sent = api_requests().size();
  // The subreddit name is part of the request path, so an empty one is refused beforehand. The
  // count is compared with the one taken just above because the log already holds the two earlier
  // requests.
  EXPECT_EQ(catch_reddit([&] { reddit::delete_user_flair(*session, "", "alice"); }).kind, "ClientException");
  EXPECT_EQ(api_requests().size(), sent);
}

// The answer is a flat list, and the tree is rebuilt from each item's parent_id. Items whose
// parent is the node's own parent become the result, and the others go under the comment they
// name. This must work alike for a post and for a comment as parent.
TEST_F(SessionTest, HeldBackCommentsTakeTheNodesPlaceInOrderWithTheirRepliesUnderThem) {
  struct Case {
    const char* what;
    std::string parent;  // the node's parent
  };
  for (const Case& c : {Case{"top level", "t3_post1"}, Case{"under a comment", "t1_up"}}) {
    SCOPED_TRACE(c.what);
    // In this answer a1r goes under a1 and a1rr under a1r, two levels down. The stray comment
    // names a parent that is not in the answer and is dropped. One load-more node belongs at the
    // top, the other under a2.
    server.enqueue("POST", "/api/morechildren",
                   FakeResponse::json(things_answer({
                       t1("a1", {{"parent_id", c.parent}}),
                       t1("a1r", {{"parent_id", "t1_a1"}}),
                       t1("a1rr", {{"parent_id", "t1_a1r"}}),
                       t1("a2", {{"parent_id", c.parent}}),
                       t1("stray", {{"parent_id", "t1_elsewhere"}}),
                       more(c.parent, {"z9", "z8"}),
                       more("t1_a2", {"y1"}),
                   })));
    // Three ids are asked for, but b7 does not come back. It leaves no gap and no placeholder in
    // the result.
    auto node = make<reddit::MoreComments>(*session, more(c.parent, {"a1", "a2", "b7"}));
    reddit::MoreChildren got = reddit::more_children(*node, "t3_post1", "new");
    // The ids are joined by commas in the node's order. link_id names the post even when the node
    // hangs under a comment.
    expect_request(last_api_request(), {"POST", "/api/morechildren", {},
                                        {{"children", "a1,a2,b7"}, {"link_id", "t3_post1"}, {"sort", "new"},
                                         {"api_type", "json"}}});
    EXPECT_EQ(ids_of(got.nodes), (std::vector<std::string>{"a1", "a2", "more:" + c.parent}));
    EXPECT_EQ(got.count, 4u) << "a1, its reply, the reply's reply and a2; neither the stray comment nor a node";
    // An assertion, because the next line indexes the first reply and would read past the end of
    // an empty list.
    ASSERT_EQ(ids_of(replies_of(got.nodes[0])), std::vector<std::string>{"a1r"});
    EXPECT_EQ(ids_of(replies_of(replies_of(got.nodes[0])[0])), std::vector<std::string>{"a1rr"});
    EXPECT_EQ(ids_of(replies_of(got.nodes[1])), std::vector<std::string>{"more:t1_a2"});
    // The node Reddit sent for the same parent is kept as the last entry with its ids in the order
    // they came, so it can be fetched in its turn.
    auto further = std::dynamic_pointer_cast<reddit::MoreComments>(got.nodes[2]);
    ASSERT_TRUE(further);
    EXPECT_EQ(further->children(), (std::vector<std::string>{"z9", "z8"}));
  }
}

// What "N comments retrieved." counts: the comments that take the node's
// place and the replies under them, never a node, nor a comment whose
// parent is not there to hold it.
TEST_F(SessionTest, TheCountIsOfTheCommentsThatAppear) {
  std::vector<json> hundred;
  std::vector<std::string> hundred_ids;
  // A hundred ids fill exactly one batch, so no node is made for a remainder. The 101st entry
  // expected below is the node that was part of the answer.
  for (int i = 0; i < 100; ++i) {
    hundred_ids.push_back("h" + std::to_string(i));
    hundred.push_back(t1(hundred_ids.back(), {{"parent_id", "t1_up"}}));
  }
  std::vector<json> hundred_and_node = hundred;
  hundred_and_node.push_back(more("t1_up", {"z1", "z2"}));
  // The two numbers measure different things: nodes is the length of the top level, load-more
  // nodes included, while count takes in comments at all depths. A chain a1, a1r, a1rr with a node
  // at its end gives nodes 1 and count 3.
  struct Case {
    const char* what;
    std::vector<std::string> asked;  // the node's ids
    std::vector<json> things;        // what Reddit sent
    std::size_t nodes, count;
  } cases[] = {
      {"a node whose only id is itself, sent back", {"x1"}, {more("t1_up", {"x1"})}, 1, 0},
      {"a comment answering one that is not here", {"x1"}, {t1("x1", {{"parent_id", "t1_gone"}})}, 0, 0},
      {"nothing", {"x1"}, {}, 0, 0},
      {"one comment", {"x1"}, {t1("x1", {{"parent_id", "t1_up"}})}, 1, 1},
      {"a hundred comments and a node for more", hundred_ids, hundred_and_node, 101, 100},
      {"replies at every depth",
       {"a1"},
       {t1("a1", {{"parent_id", "t1_up"}}), t1("a1r", {{"parent_id", "t1_a1"}}), t1("a1rr", {{"parent_id", "t1_a1r"}}),
        more("t1_a1rr", {"deep"})},
       1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One answer is queued for the one request of each pass, including the passes where nothing
    // usable comes back.
    server.enqueue("POST", "/api/morechildren", FakeResponse::json(things_answer(c.things)));
    auto node = make<reddit::MoreComments>(*session, more("t1_up", c.asked));
    reddit::MoreChildren got = reddit::more_children(*node, "t3_post1", "new");
    EXPECT_EQ(got.nodes.size(), c.nodes);
    EXPECT_EQ(got.count, c.count);
  }
}

// A node of many ids is fetched a batch at a time: one request of the
// first batch, and a node of the same parent for the rest, which fetches
// the next batch in its turn, until none are left.
TEST_F(SessionTest, ANodeOfManyIdsIsFetchedInBatches) {
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back("b" + std::to_string(i));
  auto node = make<reddit::MoreComments>(*session, more("t1_up", ids));
  std::size_t from = 0;
  // The 250 ids split into 100, 100 and 50. Each pass asks through the node that the pass before
  // left behind.
  for (std::size_t want : {std::size_t{100}, std::size_t{100}, std::size_t{50}}) {
    SCOPED_TRACE(from);
    std::vector<json> things;
    std::string list;
    for (std::size_t i = from; i < from + want; ++i) {
      things.push_back(t1(ids[i], {{"parent_id", "t1_up"}}));
      list += (list.empty() ? "" : ",") + ids[i];
    }
    server.enqueue("POST", "/api/morechildren", FakeResponse::json(things_answer(things)));
    reddit::MoreChildren got = reddit::more_children(*node, "t3_post1", "new");
    // Only this batch's ids may be in the request, joined in order; the ids still waiting must not
    // be sent along.
    EXPECT_EQ(last_api_request().form_value("children"), list);
    // Ties the sizes written in the loop to the constant: if the batch is made smaller than 100,
    // this fails and the sizes above have to change with it.
    EXPECT_LE(want, reddit::kMoreBatch);
    from += want;
    // After the first pass from is 100, so 101 entries are expected: the comments and one node.
    // The same holds at 200. At 250 nothing is left, so the last pass expects exactly 50 and ends
    // the loop.
    const bool rest = from < ids.size();
    ASSERT_EQ(got.nodes.size(), want + (rest ? 1 : 0));
    // from has already moved on, so from - want is the start of the batch just fetched: 0, 100 and
    // 200 in the three passes.
    EXPECT_EQ(got.nodes.front()->id(), ids[from - want]);
    if (!rest) break;
    node = std::dynamic_pointer_cast<reddit::MoreComments>(got.nodes.back());
    ASSERT_TRUE(node) << "the rest waits behind a node";
    EXPECT_EQ(node->parent_id(), "t1_up");
    // The new node holds just the ids not yet asked for, in their old order: 150 after the first
    // pass, 50 after the second.
    EXPECT_EQ(node->children(), std::vector<std::string>(ids.begin() + static_cast<long>(from), ids.end()));
  }
  EXPECT_EQ(from, ids.size());
}

// A node without ids has nothing to list in a morechildren request. The thread is read from the
// parent comment's own page instead, and the replies found under that comment are the result.
TEST_F(SessionTest, ContinueThisThreadFetchesTheThreadBelowTheParent) {
  json parent = t1("up", {{"parent_id", "t1_grand"},
                          {"replies", listing({t1("r1", {{"parent_id", "t1_up"}}),
                                               t1("r2", {{"parent_id", "t1_up"},
                                                         {"replies", listing({t1("r2a", {{"parent_id", "t1_r2"}})})}})})}});
  // A thread page is an array of two listings, the post and then the comments. The parent comment
  // is the root of the second and is not part of the result itself.
  server.enqueue("GET", "/comments/post1/_/up",
                 FakeResponse::json(json::array({listing({t3("post1")}), listing({parent})})));
  auto node = make<reddit::MoreComments>(*session, more("t1_up", {}));
  reddit::MoreChildren got = reddit::more_children(*node, "t3_post1", "top");
  expect_request(last_api_request(), {"GET", "/comments/post1/_/up", {{"sort", "top"}}});
  EXPECT_EQ(ids_of(got.nodes), (std::vector<std::string>{"r1", "r2"}));
  // Three comments for two entries: r1, r2 and the nested r2a are all counted.
  EXPECT_EQ(got.count, 3u) << "r2's reply came with it";
  EXPECT_EQ(ids_of(replies_of(got.nodes[1])), std::vector<std::string>{"r2a"});

  // Reddit sent some other comment: nothing to put in the node's place.
  server.enqueue("GET", "/comments/post1/_/up",
                 FakeResponse::json(json::array({listing({t3("post1")}), listing({t1("other")})})));
  // The page came back well formed, but its root is "other" and not "up", so the call fails
  // instead of showing an unrelated comment's replies.
  EXPECT_EQ(catch_reddit([&] { reddit::more_children(*node, "t3_post1", "top"); }).kind, "NotFound");
}

TEST_F(SessionTest, HeldBackCommentsThatCannotBeFetchedOrNamedFail) {
  auto node = make<reddit::MoreComments>(*session, more("t3_post1", {"a1"}));
  server.enqueue("POST", "/api/morechildren", FakeResponse::json({{"message", "oops"}}, 500));
  EXPECT_NE(catch_reddit([&] { reddit::more_children(*node, "t3_post1", "new"); }).kind, "none");
  // A well-formed answer with no errors but no data either is a failure of its own kind. It must
  // not be taken for "no more comments", which is an empty things list.
  server.enqueue("POST", "/api/morechildren", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  EXPECT_EQ(catch_reddit([&] { reddit::more_children(*node, "t3_post1", "new"); }).kind, "BadJSON");

  // Ids from the answer go into a request only when they are ids.
  std::size_t sent = api_requests().size();
  // One malformed id is enough to refuse the whole request, though "a1" beside it is fine.
  auto bad = make<reddit::MoreComments>(*session, more("t3_post1", {"a1", "../x"}));
  EXPECT_EQ(catch_reddit([&] { reddit::more_children(*bad, "t3_post1", "new"); }).kind, "InvalidId");
  // With no ids this node takes the thread-page route, where the parent's id becomes part of the
  // path. The slash in it would change that path, so it is refused as well.
  auto bad_parent = make<reddit::MoreComments>(*session, more("t1_a/b", {}));
  EXPECT_EQ(catch_reddit([&] { reddit::more_children(*bad_parent, "t3_post1", "new"); }).kind, "InvalidId");
  // Both refusals happen before sending: the count is still the one taken after the two failed
  // fetches above.
  EXPECT_EQ(api_requests().size(), sent);
}

}  // namespace
}  // namespace reddit_test
