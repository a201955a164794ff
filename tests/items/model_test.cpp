// The item menus' choice of items, the comment screen's facts and text, and
// the rows of the user-flair dialog.
#include <gtest/gtest.h>

#include "program/core/formatting.h"
#include "program/items/comment_model.h"
#include "program/items/menus.h"

using namespace items;

namespace {

using items::Action;

// Reduces a menu to its label texts in menu order, so one vector comparison checks wording, order
// and missing or extra items together. The actions are dropped here; the Menus test further down
// looks at those.
std::vector<std::string> labels(const std::vector<items::Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

// These three open the expected post menu in each case below, whoever reads it. "Edit post." is
// among them even when the post is someone else's, so ownership does not decide it.
const std::vector<std::string> kReaderPost = {"Crosspost to another subreddit", "Edit post.", "Save post."};
const std::vector<std::string> kPostTail = {"Report post.", "Enable inbox notifications.",
                                            "Disable inbox notifications."};

// Appends the parts in the order given, so a case spells its expected menu as blocks in menu
// order. An empty part adds nothing, and repeats are kept.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Compares whole menus, one set of facts per case. Two choices are made in the middle block: the
// subscription item, then "Delete post." for the author or "Award post." for others. Moderator
// items follow the common tail.
TEST(PostMenu, ItemsForReaderAuthorModeratorAndCollectionMode) {
  items::PostFacts reader{.subscribed = false, .own = false};
  items::PostFacts front{.front_page = true, .subscribed = true, .own = false};
  items::PostFacts author{.subscribed = true, .own = true};
  // The subscription flag is left at its default here, and the expected menu then has no
  // subscription item at all, while an explicit false in "reader" gives "Subscribe to Subreddit.".
  // Unset and false must therefore stay distinct. An unknown owner gets "Award post.", as a
  // non-owner does.
  items::PostFacts unknown{.own = std::nullopt};
  items::PostFacts mod{.subscribed = true, .own = false, .moderator = true};
  // Each copy adds one flag to the one before: no collections gives no collection item,
  // has_collections gives "Add to collection.", and collection_shown on top of that turns it into
  // "Remove from collection.".
  items::PostFacts mod_with_collections = mod;
  mod_with_collections.has_collections = true;
  items::PostFacts mod_in_collection = mod_with_collections;
  mod_in_collection.collection_shown = true;
  // Copied from the plain moderator, not from the collection variants, so the only differences
  // from that case are the six state flags and the labels they flip.
  items::PostFacts mod_all_set = mod;
  mod_all_set.distinguished = mod_all_set.locked = mod_all_set.over_18 = mod_all_set.original =
      mod_all_set.spoiler = mod_all_set.stickied = true;
  // The nine moderator items with all states off. "Ignore reports." and "Unignore reports." stand
  // side by side in both the off and the set lists, since none of the flags set here chooses
  // between them.
  const std::vector<std::string> mod_off = {"Distinguish.", "Ignore reports.", "Unignore reports.", "Lock.",
                                            "Mark as N&SFW.", "Remove.", "Mark as &original.", "S&poiler.", "S&ticky."};
  struct Case {
    const char* who;
    items::PostFacts facts;
    std::vector<std::string> items;
  };
  // The blocks add up in menu order: the subscribed author gets 3 + 2 + 3 = 8 labels, the plain
  // moderator 3 + 2 + 3 + 1 + 9 = 18. The front page case has subscribed set to true and still
  // expects no subscription item, so front_page wins over that flag.
  for (const Case& c : {
           Case{"reader, not subscribed", reader,
                join({kReaderPost, {"Subscribe to Subreddit.", "Award post."}, kPostTail})},
           Case{"front page: no subscription item", front, join({kReaderPost, {"Award post."}, kPostTail})},
           Case{"author, subscribed", author,
                join({kReaderPost, {"Unsubscribe from subreddit.", "Delete post."}, kPostTail})},
           Case{"no flag to read, author unknown", unknown, join({kReaderPost, {"Award post."}, kPostTail})},
           Case{"moderator, no collections", mod,
                join({kReaderPost, {"Unsubscribe from subreddit.", "Award post."}, kPostTail, {"Change flair."},
                      mod_off})},
           Case{"moderator, listing has collections", mod_with_collections,
                join({kReaderPost, {"Unsubscribe from subreddit.", "Award post."}, kPostTail,
                      {"Change flair.", "Add to collection."}, mod_off})},
           Case{"moderator in collection mode", mod_in_collection,
                join({kReaderPost, {"Unsubscribe from subreddit.", "Award post."}, kPostTail,
                      {"Change flair.", "Remove from collection."}, mod_off})},
           Case{"moderator, every state set", mod_all_set,
                join({kReaderPost, {"Unsubscribe from subreddit.", "Award post."}, kPostTail, {"Change flair."},
                      {"Undistinguish.", "Ignore reports.", "Unignore reports.", "Unlock.", "Mark as &Safe for work.",
                       "Remove.", "Mark as not &original.", "Uns&poiler.", "Uns&ticky."}})},
       }) {
    // Names the case in a failure message; without it, a mismatch inside the loop would not tell
    // which facts produced it.
    SCOPED_TRACE(c.who);
    EXPECT_EQ(labels(items::post_menu(c.facts)), c.items);
  }
}

// The flair item goes to the comment's author or to a moderator, and has_flair picks between
// "Assign" and "Delete". With no author there is neither a profile item nor a flair item, even for
// a moderator.
TEST(CommentMenu, ItemsForReaderAuthorModeratorAndDeletedAuthor) {
  const std::vector<std::string> tail = {"Report Comment.", "Enable inbox notifications.",
                                         "Disable inbox notifications."};
  const std::vector<std::string> mod = {"Distinguish.", "Ignore reports.", "Unignore reports.", "Lock.", "Remove."};
  struct Case {
    const char* who;
    items::CommentFacts facts;
    std::vector<std::string> items;
  };
  // Comparison is exact to the letter: with an author the expected label is "Award Comment.", with
  // a deleted author it is "Award comment.". A change of case in either label fails these cases.
  for (const Case& c : {
           Case{"reader", {.has_author = true, .own = false},
                join({{"View Comment Author.", "Edit comment.", "Award Comment."}, tail})},
           Case{"author without flair", {.has_author = true, .own = true},
                join({{"View Comment Author.", "Assign user flair.", "Edit comment.", "Delete comment."}, tail})},
           Case{"author with flair", {.has_author = true, .own = true, .has_flair = true},
                join({{"View Comment Author.", "Delete user flair.", "Edit comment.", "Delete comment."}, tail})},
           Case{"deleted author", {.has_author = false, .own = std::nullopt, .moderator = false},
                join({{"Edit comment.", "Award comment."}, tail})},
           Case{"deleted author, moderator", {.has_author = false, .own = std::nullopt, .moderator = true},
                join({{"Edit comment.", "Award comment."}, tail, mod})},
           Case{"moderator on a reader's comment",
                {.has_author = true, .own = false, .moderator = true, .has_flair = true, .distinguished = true,
                 .locked = true},
                join({{"View Comment Author.", "Delete user flair.", "Edit comment.", "Award Comment."}, tail,
                      {"Undistinguish.", "Ignore reports.", "Unignore reports.", "Unlock.", "Remove."}})},
       }) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(labels(items::comment_menu(c.facts)), c.items);
  }
}

// "Copy." comes first and the three base items are present in each case. The author block goes
// between them when there is an author, and one flair item comes last when the reader is the
// author or a moderator.
TEST(FactsMenu, ItemsByAuthorAndFlairRights) {
  const std::vector<std::string> base = {"View subreddit.", "Copy post link.", "Launch in browser."};
  const std::vector<std::string> author = {"View Author Profile.", "Message author.", "View author submissions."};
  struct Case {
    const char* who;
    items::FactsFacts facts;
    std::vector<std::string> items;
  };
  // The first case sets moderator and has_flair but no author, and expects just "Copy." and the
  // base items: has_author is decided before the flair rights are looked at.
  for (const Case& c : {
           Case{"deleted author, even for a moderator", {.has_author = false, .moderator = true, .has_flair = true},
                join({{"Copy."}, base})},
           Case{"someone else's post", {.has_author = true}, join({{"Copy."}, author, base})},
           Case{"moderator, author has flair", {.has_author = true, .moderator = true, .has_flair = true},
                join({{"Copy."}, author, base, {"Delete user flair."}})},
           Case{"moderator, author has none", {.has_author = true, .moderator = true},
                join({{"Copy."}, author, base, {"Assign user flair."}})},
           Case{"own post, no moderator", {.has_author = true, .own = true, .has_flair = true},
                join({{"Copy."}, author, base, {"Delete user flair."}})},
       }) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(labels(items::facts_menu(c.facts)), c.items);
  }
}

// Only the moderator's marks of a post carry a mnemonic letter ("&" before
// it, once, never last); every other label is plain.
TEST(Menus, OnlyThePostMarksCarryAMnemonicAndEveryActionHasItsOwnCommand) {
  // Two post menus are pooled, one with the four marks off and one with them on, because a single
  // menu shows one label of each pair: "S&poiler." comes from the first, "Uns&poiler." from the
  // second.
  items::PostFacts all{.subscribed = true, .own = true, .moderator = true, .has_collections = true};
  items::PostFacts all_set = all;
  all_set.over_18 = all_set.original = all_set.spoiler = all_set.stickied = true;
  // The variable has the same name as the namespace. Calls such as items::post_menu still compile
  // after it, because a name in front of :: is looked up among namespaces and types, not
  // variables.
  std::vector<items::Item> items = items::post_menu(all);
  for (auto more : {items::post_menu(all_set), items::comment_menu({.has_author = true, .own = true, .moderator = true}),
                    items::facts_menu({.has_author = true, .own = true})})
    items.insert(items.end(), more.begin(), more.end());
  std::set<std::string> names;
  std::set<std::string> with_mnemonic;
  for (const auto& item : items) {
    // For "Mark as N&SFW." the mark is at index 9 of 14 characters, so the second search starts at
    // 10 and finds nothing, and 10 < 14 shows that a letter position follows it. A label ending in
    // "&" would give amp + 1 equal to the size and fail.
    std::size_t amp = item.label.find('&');
    if (amp != std::string::npos) {
      with_mnemonic.insert(item.label);
      EXPECT_EQ(item.label.find('&', amp + 1), std::string::npos) << item.label;
      EXPECT_LT(amp + 1, item.label.size()) << item.label;
    }
    EXPECT_FALSE(item.label.empty());
    names.insert(items::command_name(item.action));
  }
  // An exact set, so it fails both when one of these eight labels loses its mark and when some
  // other pooled label gains one.
  EXPECT_EQ(with_mnemonic, (std::set<std::string>{"Mark as N&SFW.", "Mark as &Safe for work.", "Mark as &original.",
                                                  "Mark as not &original.", "S&poiler.", "Uns&poiler.", "S&ticky.",
                                                  "Uns&ticky."}));
  // Both sets drop repeats, so an action found in several menus counts once. If two different
  // actions shared a command name, names would be smaller than actions. Only actions present in
  // the pooled menus are covered.
  std::set<Action> actions;
  for (const auto& item : items) actions.insert(item.action);
  EXPECT_EQ(names.size(), actions.size());
}

TEST(CommentFacts, RowsAndTextWithAndWithoutFlairAwardsAndDistinction) {
  // The second column is the id that gildings refer to, and the first is the name that gets
  // printed.
  std::vector<AwardRow> table = {{"Silver", "gid_1", "", "100"}, {"Gold", "gid_2", "", "500"}};
  items::Facts plain{.author = "alice", .created = 1600000000, .replies = 3, .permalink = "/r/t/comments/p/_/c/",
                           .ups = 5, .downs = 1, .subreddit = "t", .body = "Hello **there**"};
  items::Facts rich = plain;
  rich.author_flair = "Helper";
  rich.edited = true;
  rich.stickied = true;
  rich.distinguished = "moderator";
  // One award is in the table and one is not: gid_2 twice becomes "2 Gold", and gid_9 is left out
  // of the line without spoiling the rest.
  rich.gildings = {{"gid_2", 2}, {"gid_9", 1}};
  items::Facts unknown_award = plain;
  unknown_award.gildings = {{"gid_9", 1}};

  // The expected date is made by the same function the rows are expected to use, so this test does
  // not pin down the date format.
  const std::string date = nice_date(1600000000);
  EXPECT_EQ(items::facts_rows(plain),
            (std::vector<std::string>{"Author: alice", "Posted on: " + date, "Replies: 3",
                                      "Permanent link: /r/t/comments/p/_/c/", "Upvotes: 5", "Downvotes: 1",
                                      "Subreddit: t", "Edited since creation: no", "Stickied: no"}));
  std::vector<std::string> rich_rows = items::facts_rows(rich);
  // Nine rows plus one for the flair. The flair goes in at index 1 and pushes the later rows down,
  // so "Edited" moves from 7 to 8 and "Stickied" from 8 to 9. Distinction and awards add no rows.
  // The assertion stops the test before a short vector is indexed.
  ASSERT_EQ(rich_rows.size(), 10u);
  EXPECT_EQ(rich_rows[1], "Author flair: Helper");
  EXPECT_EQ(rich_rows[8], "Edited since creation: yes");
  EXPECT_EQ(rich_rows[9], "Stickied: yes");

  struct Case {
    const char* what;
    items::Facts facts;
    std::string text;
  };
  // Optional parts leave no blank line behind: the awards line comes first, the flair joins the
  // author's line, and the distinction goes above the body. The body's markdown stays as written.
  // The edited and stickied flags of "rich" do not show in this text.
  for (const Case& c : {
           Case{"plain", plain, "alice:\nHello **there**\n------------\nUpvotes: 5\nDownvotes: 1\n"},
           Case{"flair, distinction, awards", rich,
                "Awarded: 2 Gold.\nalice, Helper:\nComment distinction: moderator\nHello **there**\n------------\n"
                "Upvotes: 5\nDownvotes: 1\n"},
           Case{"an award the table does not know: no awards line", unknown_award,
                "alice:\nHello **there**\n------------\nUpvotes: 5\nDownvotes: 1\n"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(items::comment_text(c.facts, table), c.text);
  }
}

// What a load-more node says it brought: the comments that came, in words
// that fit the count; none is said as a post list's Load More says it.
TEST(RetrievedText, SaysHowManyCommentsCameInWordsThatFitTheCount) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "No more comments."},
      {1, "1 comment retrieved."},
      {2, "2 comments retrieved."},
      {500, "500 comments retrieved."},
  };
  // The count is added to the message because these cases have no trace of their own.
  for (const auto& [count, text] : cases) EXPECT_EQ(items::retrieved_text(count), text) << count;
}

TEST(FlairRows, ModeratedSubredditsAndTheListingsSortedWithTheListingPreselected) {
  // Builds rows with null subreddit pointers, so the function under test has to work from the
  // names alone.
  auto rows = [](std::vector<std::string> names) {
    Routes::SubredditRows out;
    for (auto& n : names) out.emplace_back(nullptr, n);
    return out;
  };
  using Listing = std::optional<std::pair<reddit::SubredditPtr, std::string>>;
  struct Case {
    const char* what;
    std::vector<std::string> moderated;
    Listing listing;
    std::vector<std::string> shown;
    int which;
  };
  // A listing subreddit that is not moderated is added and sorted in: "delta" lands between
  // "Alpha" and "zeta", index 1. "Pics" and "pics" count as two different names. Without a listing
  // the rows keep the order they came in, and the index is 0.
  for (const Case& c : {
           Case{"listing among them", {"beta", "Alpha", "gamma"}, Listing{{nullptr, "gamma"}}, {"Alpha", "beta", "gamma"}, 2},
           Case{"listing not moderated", {"Alpha", "zeta"}, Listing{{nullptr, "delta"}}, {"Alpha", "delta", "zeta"}, 1},
           Case{"moderates nothing", {}, Listing{{nullptr, "pics"}}, {"pics"}, 0},
           Case{"names differ in case only", {"Pics"}, Listing{{nullptr, "pics"}}, {"Pics", "pics"}, 1},
           Case{"no listing subreddit", {"zeta", "Alpha"}, std::nullopt, {"zeta", "Alpha"}, 0},
           Case{"nothing at all", {}, std::nullopt, {}, 0},
       }) {
    SCOPED_TRACE(c.what);
    items::FlairRows got = items::flair_rows(rows(c.moderated), c.listing);
    std::vector<std::string> shown;
    for (const auto& r : got.rows) shown.push_back(r.second);
    EXPECT_EQ(shown, c.shown);
    // The index is 0 for an empty list too, so a 0 alone does not tell that there is a row to
    // select.
    EXPECT_EQ(got.which, c.which);
  }
}

}  // namespace
