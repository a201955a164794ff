// The inbox as data: pages as tree nodes with their store keys, where the
// next page starts, the message view's text and options, invitations, the
// moves through a conversation and the votes' rules. Pages come from hand
// written items and from Reddit's recorded answers.
#include <gtest/gtest.h>

#include <functional>

#include "platform/reddit/reddit.h"
#include "program/core/votes.h"
#include "program/inbox/inbox_model.h"
#include "tests/core/reddit_fixture.h"
#include "tests/support/recordings.h"

using namespace inbox;

namespace {

using nlohmann::json;
using testing_support::FakeResponse;
using testing_support::listing;
using testing_support::t1;
using testing_support::t4;

// One node as the tree holds it: its key, its parent's key (-1 at the top)
// and its text.
struct Row {
  int key;
  int parent;
  std::string text;
  // EXPECT_EQ on rows and on vectors of rows compares through this, so a node has to match in key,
  // parent and text together.
  bool operator==(const Row&) const = default;
};
// gtest prints a row through this when a check fails; without it the failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.key << ", " << r.parent << ", \"" << r.text << "\"}";
}

// Stores a planned page and reads it back as rows. store_page's keys run parallel to the plan,
// keys[i] belonging to plan[i], and the rows keep the plan's order.
std::vector<Row> build(appglobals::MessageStore& store, const std::vector<inbox::PlannedNode>& plan) {
  std::vector<int> keys = inbox::store_page(store, plan);
  std::vector<Row> rows;
  // A planned parent is an index into the plan, not a key, so it goes through keys. The two differ
  // once the store has held an earlier page: with keys starting at 26, parent index 0 becomes key
  // 26. A negative parent means the top level and becomes -1.
  for (std::size_t i = 0; i < plan.size(); ++i)
    rows.push_back({keys[i], plan[i].parent < 0 ? -1 : keys[static_cast<std::size_t>(plan[i].parent)], plan[i].text});
  return rows;
}

class InboxModel : public RedditObjects {
 protected:
  // Turns JSON into the object the session would make of a real answer, so a test works on the
  // same types as the program.
  reddit::ThingPtr item(const json& j) { return session_->objectify(j); }
  // A message that opens its own conversation. Replies default to an empty string because that is
  // what Reddit sends in place of a listing when there are none; otherwise pass a listing, oldest
  // reply first.
  json message(const std::string& id, const std::string& subject, const std::string& author, json replies = "") {
    return t4(id, {{"subject", subject}, {"author", author}, {"replies", replies}, {"type", "unknown"}});
  }
  // A reply within a conversation. It points at the opening message by full name, so opening "b"
  // becomes "t4_b", and it carries no replies of its own.
  json later(const std::string& id, const std::string& subject, const std::string& author, const std::string& opening) {
    return t4(id, {{"subject", subject}, {"author", author}, {"first_message_name", "t4_" + opening},
                   {"parent_id", "t4_" + opening}, {"type", "unknown"}});
  }
};

// Replies arrive oldest first under their opening message, and the tree turns them round: the
// newest becomes the top-level node and the rest follow as its children, going back in time to the
// opening message. With b1, b2 and b3 under b, the order is b3, b2, b1, b. Lone items stay at the
// top level, and a "Load More." node closes each page, even an empty one.
TEST_F(InboxModel, APageThreadsConversationsUnderTheirNewestMessage) {
  json b = message("b", "B", "bea", listing({later("b1", "re: B", "ann", "b"), later("b2", "re: B", "bea", "b"),
                                            later("b3", "re: B again", "cal", "b")}));
  json one = message("d", "D", "dan", listing({later("d1", "re: D", "eve", "d")}));
  appglobals::MessageStore store;
  // Captures the store by reference, so a page lands in whatever state the store has at the time
  // of the call.
  auto page = [&](std::vector<json> items) {
    std::vector<reddit::ThingPtr> things;
    for (auto& j : items) things.push_back(item(j));
    return build(store, inbox::plan_page(things));
  };
  struct Case {
    const char* name;
    std::vector<json> items;
    std::vector<Row> rows;
    // The key the store would hand out next. Keys start at 0 here, so it equals the number of
    // rows: keys 0 to 6 leave 7.
    int next_key;
  } cases[] = {
      {"a conversation between two lone items",
       {message("a", "A", "amy"), b, message("c", "C", "cy")},
       {{0, -1, "A, from amy"},
        {1, -1, "re: B again, from cal"},
        {2, 1, "re: B, from bea"},
        {3, 1, "re: B, from ann"},
        {4, 1, "B, from bea"},
        {5, -1, "C, from cy"},
        {6, -1, "Load More."}},
       7},
      {"a conversation of one reply", {one}, {{0, -1, "re: D, from eve"}, {1, 0, "D, from dan"}, {2, -1, "Load More."}}, 3},
      {"an empty page", {}, {{0, -1, "Load More."}}, 1},
      {"comment replies read with their post's title",
       {t1("c1", {{"subject", "comment reply"}, {"link_title", "Cats"}, {"author", "zed"}}),
        t1("c2", {{"subject", "post reply"}, {"link_title", "Dogs"}, {"author", "yan"}}),
        t1("c3", {{"subject", "Comment reply"}, {"link_title", "x"}, {"author", "x"}}),
        t1("c4", {{"subject", "comment reply "}, {"link_title", "x"}, {"author", "x"}}),
        t1("c5", {{"subject", "username mention"}, {"link_title", "x"}, {"author", nullptr}})},
       {{0, -1, "comment reply to Cats, from zed"},
        {1, -1, "post reply to Dogs, from yan"},
        {2, -1, "Comment reply, from x"},
        {3, -1, "comment reply , from x"},
        {4, -1, "username mention, from Deleted."},
        {5, -1, "Load More."}},
       6},
      {"a moderators' message reads as from its subreddit",
       {t4("s1", {{"subject", "Modmail message"}, {"author", nullptr}, {"subreddit", "cats"}})},
       {{0, -1, "Modmail message, from cats"}, {1, -1, "Load More."}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store restarts the keys at 0. Without this the second case would begin at 7 and none
    // of its expected rows would match.
    store = {};
    EXPECT_EQ(page(c.items), c.rows);
    EXPECT_EQ(store.id, c.next_key);
    // Only "Load More." keys lead to nothing.
    for (const Row& r : c.rows) EXPECT_EQ(store.entries.at(r.key) == nullptr, r.text == "Load More.") << r;
  }
  // Read after the loop, so the count covers all the cases: the replies shown in the tree come
  // from the items' own JSON.
  EXPECT_EQ(fetches(), 0u) << "building a page fetches nothing";
}

// One store serves successive pages, so a key given out on an earlier page keeps leading to its
// item. The pages here take keys 0 to 25, then 26 and 27, then 28.
TEST_F(InboxModel, KeysKeepRisingAcrossPagesAndTheStoreLeadsToEachNodesItem) {
  appglobals::MessageStore store;
  std::vector<reddit::ThingPtr> first;
  for (int i = 0; i < 25; ++i) first.push_back(item(message("m" + std::to_string(i), "S", "amy")));
  auto rows = build(store, inbox::plan_page(first));
  // An assertion rather than an expectation, since the literal keys in the rest of the test count
  // on this page ending at 25.
  ASSERT_EQ(rows.back(), (Row{25, -1, "Load More."}));
  // The next page starts after the page's last item.
  EXPECT_EQ(inbox::cursor_item(store, 25)->fullname(), "t4_m24");
  auto second = build(store, inbox::plan_page({item(message("n0", "T", "bob"))}));
  EXPECT_EQ(second.front(), (Row{26, -1, "T, from bob"}));
  EXPECT_EQ(second.back(), (Row{27, -1, "Load More."}));
  // An empty page after it: the cursor stays the last item there was.
  auto empty = build(store, inbox::plan_page({}));
  EXPECT_EQ(empty, (std::vector<Row>{{28, -1, "Load More."}}));
  // Going back from 28, the search has to pass over 27, the previous page's "Load More.", which
  // leads to no item, and stop at 26.
  EXPECT_EQ(inbox::cursor_item(store, 28)->fullname(), "t4_n0");
  // On an empty first page there is none.
  appglobals::MessageStore fresh;
  build(fresh, inbox::plan_page({}));
  EXPECT_EQ(inbox::cursor_item(fresh, 0), nullptr);
}

// The listing gave only the opening message, its replies being nested inside it, so that message
// marks the place to continue from. Were a reply stored last, the next page would be asked for
// after something the listing never held as an item.
TEST_F(InboxModel, ThePageOfAConversationContinuesAfterItsOpeningMessage) {
  appglobals::MessageStore store;
  json b = message("b", "B", "bea", listing({later("b1", "re: B", "ann", "b")}));
  build(store, inbox::plan_page({item(b)}));
  // The opening message is stored last, just before "Load More.".
  EXPECT_EQ(inbox::cursor_item(store, 2)->fullname(), "t4_b");
  struct Case {
    const char* name;
    json item;
    std::optional<std::string> opening;
  } cases[] = {
      {"an opening message", message("x", "X", "amy"), std::nullopt},
      {"a later message listed on its own", later("x2", "re: X", "amy", "x1"), "x1"},
      {"a comment", t1("c1", {{"first_message_name", nullptr}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id comes back without its type prefix: a first message name of "t4_x1" gives "x1". A
    // name that is null or absent gives no id.
    EXPECT_EQ(inbox::opening_message_id(item(c.item)), c.opening);
  }
}

// The comparison is of whole vectors, so the menu's rows must cover the listings in the same
// order, with none left out or added.
TEST_F(InboxModel, CategoriesNameTheirListings) {
  std::vector<std::string> names;
  for (const std::string& row : inbox::categories()) names.push_back(inbox::listing_name(row));
  EXPECT_EQ(names, reddit::Inbox::listing_names());
  EXPECT_EQ(inbox::categories().front(), "unread");
  // A row is worded for the reader; its listing name has an underscore where the row has a space.
  EXPECT_EQ(inbox::listing_name("submission replies"), "submission_replies");
}

// ---- recorded pages ----

class RecordedPages : public InboxModel {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the base fixture is not set up, and gtest then
    // leaves out the test body.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    InboxModel::SetUp();
  }
};

// Checks each page twice: against numbers written down for the recording, and against counts
// worked out from the items themselves, which also hold where no number is given.
TEST_F(RecordedPages, EachPageBuildsAsItsItemsSay) {
  struct Case {
    const char* recording;
    const char* listing;
    int limit;
    // 0 means no fixed number is given; the total worked out from the items is checked either way.
    std::size_t nodes;          // "Load More." included
    std::size_t conversations;  // top-level nodes with children
    std::size_t sample;         // a node and its text
    std::string text;
  } cases[] = {
      {"Inbox.test_unread", "unread", 64, 65, 0, 0, "comment reply to Test post pls ignore, from Lil_SpazTest"},
      {"Inbox.test_comment_replies", "comment_replies", 64, 65, 0, 1,
       "comment reply to Test post pls ignore, from Lil_SpazBot"},
      {"Inbox.test_mentions", "mentions", 16, 17, 0, 0, "username mention, from 2Botter2Loop"},
      {"Message.test_attributes", "messages", 100, 0, 40, 0, "test message, from <USERNAME>"},
      {"Inbox.test_mark_all_read", "all", 2, 3, 0, 1, "Modmail message, from <USERNAME>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording);
    // Routes and log are emptied for each case so that one recording can't answer for another and
    // the single fetch expected at the end is this case's own. The tokens are served after the
    // clearing, which would otherwise drop them.
    server_.clear_routes();
    server_.clear_log();
    testing_support::serve_tokens(server_);
    ASSERT_TRUE(testing_support::replay_recording(server_, c.recording));
    std::vector<reddit::ThingPtr> items = session_->inbox().listing(c.listing, {.limit = c.limit})->all();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(c.limit));
    std::vector<inbox::PlannedNode> plan = inbox::plan_page(items);
    appglobals::MessageStore store;
    std::vector<Row> rows = build(store, plan);

    // Every item, and every later message of a conversation, has one node.
    std::size_t expected_nodes = 1, conversations = 0;
    for (const auto& it : items) {
      // Comments fail this cast and count as having no later messages.
      auto m = std::dynamic_pointer_cast<reddit::Message>(it);
      std::size_t later = m ? m->replies().size() : 0;
      // One node for the item and one for each later message, on top of the 1 for "Load More."
      // that the total starts with. 64 comments give 65; an opening message with 3 replies adds 4.
      expected_nodes += 1 + later;
      if (later) {
        // The conversation's node shows its newest message; the opening one is its last child.
        ++conversations;
        std::string newest = m->replies().back()->fullname();
        // The "Load More." node has no item, so the pointer is tested before its name is read.
        auto at = std::find_if(plan.begin(), plan.end(), [&](auto& n) { return n.item && n.item->fullname() == newest; });
        ASSERT_NE(at, plan.end());
        EXPECT_TRUE(at->conversation);
        EXPECT_EQ(at->parent, -1);
        auto opening = std::find_if(plan.begin(), plan.end(), [&](auto& n) { return n.item == it; });
        ASSERT_NE(opening, plan.end());
        // Both sides are positions in the plan. No keys are involved, so this doesn't depend on
        // where the store's numbering began.
        EXPECT_EQ(opening->parent, at - plan.begin());
        // The conversation's nodes sit together, so the distance equals the number of replies.
        // With 3 replies and the newest at position 1, the opening message is at 4.
        EXPECT_EQ(opening - at, static_cast<long>(later));
      }
    }
    if (c.nodes) {
      EXPECT_EQ(rows.size(), c.nodes);
    }
    EXPECT_EQ(rows.size(), expected_nodes);
    EXPECT_EQ(conversations, c.conversations);
    EXPECT_EQ(rows[c.sample].text, c.text);
    EXPECT_EQ(rows.back(), (Row{static_cast<int>(rows.size()) - 1, -1, "Load More."}));
    // The next page starts after the last item the listing gave.
    EXPECT_EQ(inbox::cursor_item(store, rows.back().key), items.back());
    // The two conditions must differ: an item's row contains ", from " and isn't "Load More.",
    // while the "Load More." row lacks it.
    for (const Row& r : rows) EXPECT_NE(r.text.find(", from ") == std::string::npos, r.text != "Load More.") << r;
    EXPECT_EQ(fetches(), 1u) << "the page and nothing more";
  }
}

TEST_F(RecordedPages, ALaterMessageListedAloneNamesItsOpeningMessage) {
  ASSERT_TRUE(testing_support::replay_recording(server_, "Inbox.test_mark_all_read"));
  auto items = session_->inbox().all({.limit = 2})->all();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(inbox::opening_message_id(items[0]), "30ryob3");
  EXPECT_EQ(inbox::opening_message_id(items[1]), std::nullopt);
}

// ---- the message view ----

inbox::MessageFacts facts(const std::string& type, bool opens, bool later, bool invitation = false) {
  // The fields not set here keep their defaults; the option cases need only these four, and the
  // text test fills in the rest itself.
  inbox::MessageFacts f;
  f.type = type;
  f.opens_conversation = opens;
  f.has_later = later;
  f.invitation = invitation;
  return f;
}

// Order matters as much as content. "Reply." leads for an opening message, with "Next in thread."
// after it, but moves behind the thread moves on a later reply and behind "Accept invite." on an
// invitation. "View Submission." comes last, for replies to posts and for mentions.
TEST(MessageView, OptionsFollowWhatTheItemIs) {
  using R = std::vector<std::string>;
  struct Case {
    const char* name;
    inbox::MessageFacts facts;
    R rows;
  } cases[] = {
      {"a lone message", facts("unknown", true, false), {"Reply.", "View sender.", "Block sender.", "Mark as unread."}},
      {"the opening of a conversation", facts("unknown", true, true),
       {"Reply.", "Next in thread.", "View sender.", "Block sender.", "Mark as unread."}},
      {"a reply in the middle", facts("unknown", false, true),
       {"Previous in thread.", "Next in thread.", "Reply.", "View sender.", "Block sender.", "Mark as unread."}},
      {"the last reply", facts("unknown", false, false),
       {"Previous in thread.", "Reply.", "View sender.", "Block sender.", "Mark as unread."}},
      {"an invitation", facts("unknown", true, false, true),
       {"Accept invite.", "Reply.", "View sender.", "Block sender.", "Mark as unread."}},
      {"an invitation with replies", facts("unknown", true, true, true),
       {"Accept invite.", "Next in thread.", "Reply.", "View sender.", "Block sender.", "Mark as unread."}},
      {"a reply to a post", facts("post_reply", true, false),
       {"Reply.", "View sender.", "Block sender.", "Mark as unread.", "View Submission."}},
      {"a mention", facts("username_mention", true, false),
       {"Reply.", "View sender.", "Block sender.", "Mark as unread.", "View Submission."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    for (inbox::MessageOption o : inbox::options(c.facts)) rows.push_back(inbox::option_label(o));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(MessageView, TheTextHasItsHeaderBodyAndContext) {
  // The expected clock time is a local one, so the zone has to be fixed before the text is
  // composed; otherwise the result would vary with the machine.
  use_test_time_zone();
  inbox::MessageFacts f = facts("comment_reply", true, false);
  f.from = "amy";
  f.to = "me";
  f.created = kJune9;
  f.body = "Nice *one*";
  f.context = {"--- Your comment appears below: ---", "my comment"};
  EXPECT_EQ(inbox::compose_text(f),
            "From: amy\nTo: me\nReceived on: June 9, 2021 at 04:26:40\nMessage:\t\t\t\t\nNice *one*\n"
            "--- Your comment appears below: ---\nmy comment\n");
  // With no context the text ends at the body's own line break, with no blank line or heading left
  // behind.
  f.context.clear();
  EXPECT_EQ(inbox::compose_text(f), "From: amy\nTo: me\nReceived on: June 9, 2021 at 04:26:40\nMessage:\t\t\t\t\nNice *one*\n");
}

// An invitation counts only when the subject begins with the set words and a name, the item is a
// message, and the subreddit it came from is the one named. Case is ignored for names: "cats"
// matches "Cats", and an author "Me" is the user "me", whose own sent invitation is turned down.
TEST(MessageView, OnlyAnInvitationItsSubredditSentCanBeAccepted) {
  const std::string invite = "invitation to moderate /r/Cats";
  struct Case {
    const char* name;
    std::string type, subject;
    std::optional<std::string> from_subreddit;
    std::string author;
    bool acceptable;
  } cases[] = {
      {"from the subreddit it names", "unknown", invite, "cats", "modbob", true},
      {"from the subreddit, no author", "unknown", invite, "Cats", "", true},
      {"from another subreddit", "unknown", invite, "dogs", "modbob", false},
      {"from no subreddit", "unknown", invite, std::nullopt, "prankster", false},
      {"one the user sent", "unknown", invite, "cats", "Me", false},
      {"the words later in the subject", "unknown", "re: invitation to moderate /r/Cats", "cats", "bob", false},
      {"a comment", "comment_reply", invite, "cats", "bob", false},
      {"no name after the words", "unknown", "invitation to moderate /r/", "cats", "bob", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inbox::is_acceptable_invitation(c.type, c.subject, c.from_subreddit, c.author, "me"), c.acceptable);
  }
  EXPECT_EQ(inbox::invited_subreddit("invitation to moderate /r/Cats"), "Cats");
  // The name ends at the first space, so words after it don't become part of the subreddit.
  EXPECT_EQ(inbox::invited_subreddit("invitation to moderate /r/Cats now"), "Cats");
}

TEST_F(InboxModel, MovesFindTheNeighbourAndSayWhereThereIsNone) {
  // The replies are held oldest first, so the thread reads o, r1, r2, r3. Next steps right along
  // it and previous steps left, with the opening message standing before r1.
  auto opening = std::dynamic_pointer_cast<reddit::Message>(
      item(message("o", "O", "amy", listing({later("r1", "re", "bob", "o"), later("r2", "re", "amy", "o"),
                                             later("r3", "re", "bob", "o")}))));
  auto alone = std::dynamic_pointer_cast<reddit::Message>(item(message("a", "A", "amy")));
  using K = inbox::Move::Kind;
  struct Case {
    const char* name;
    bool forward;
    reddit::MessagePtr opening;
    std::string shown;
    K kind;
    // Empty when the move leads nowhere. at_end means the shown message is in the thread but has
    // no neighbour on that side; not_found means it isn't in the thread, or there is no thread.
    std::string target;
  } cases[] = {
      {"next from the opening message", true, opening, "t4_o", K::found, "t4_r1"},
      {"next from a middle reply", true, opening, "t4_r2", K::found, "t4_r3"},
      {"next from the newest reply", true, opening, "t4_r3", K::at_end, ""},
      {"next from a lone message", true, alone, "t4_a", K::at_end, ""},
      {"next from a message not there", true, opening, "t4_zz", K::not_found, ""},
      {"previous from the oldest reply", false, opening, "t4_r1", K::found, "t4_o"},
      {"previous from a later reply", false, opening, "t4_r3", K::found, "t4_r2"},
      {"previous from the opening message", false, opening, "t4_o", K::at_end, ""},
      {"previous from a message not there", false, opening, "t4_zz", K::not_found, ""},
      {"no conversation at all", false, nullptr, "t4_r1", K::not_found, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inbox::Move m = c.forward ? inbox::next_in_thread(c.opening, c.shown) : inbox::previous_in_thread(c.opening, c.shown);
    EXPECT_EQ(m.kind, c.kind);
    // A move without a neighbour has a null target, so it is tested before its name is read.
    EXPECT_EQ(m.target ? m.target->fullname() : "", c.target);
  }
}

// Lets the cases write votes as 1, 0 and -1, which the cast turns into the enum's values for up,
// clear and down.
const votes::VoteRule& inbox_rule(int direction) {
  return votes::vote_rule(static_cast<votes::Vote>(direction), votes::Target::inbox);
}

// A vote is refused when it would change nothing: up on something already upvoted, down on
// something already downvoted, clear where there is no vote. Switching straight from one direction
// to the other is allowed, so 1 passes when likes is false.
TEST(MessageVotes, RulesOfTheThreeKeys) {
  struct Case {
    int direction;
    // True is an upvote, false a downvote, and no value means no vote, so false and empty must not
    // be treated alike.
    std::optional<bool> likes;
    bool refused;
  } cases[] = {
      {1, true, true},     {1, false, false},   {1, std::nullopt, false},  {-1, false, true},  {-1, true, false},
      {0, std::nullopt, true}, {0, true, false}, {0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction));
    EXPECT_EQ(votes::refused(inbox_rule(c.direction), c.likes), c.refused);
  }
  // These texts are C strings, and STREQ compares their characters where EXPECT_EQ would compare
  // addresses.
  EXPECT_STREQ(inbox_rule(1).refusal, "You already upvoted this.");
  EXPECT_STREQ(inbox_rule(-1).cue, "downvote");
  EXPECT_STREQ(inbox_rule(0).failure, "I couldn't clear the vote.");
  // Whether votes apply is decided by the item's type alone: the two kinds of reply take them,
  // while mentions and private messages, whose type is "unknown", don't.
  EXPECT_TRUE(inbox::takes_votes("post_reply"));
  EXPECT_TRUE(inbox::takes_votes("comment_reply"));
  EXPECT_FALSE(inbox::takes_votes("username_mention"));
  EXPECT_FALSE(inbox::takes_votes("unknown"));
}

}  // namespace
