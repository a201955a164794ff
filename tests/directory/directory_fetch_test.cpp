// What the directory's screens gather on their workers, through the real
// client against the fake server: subscription and lookup rows, people,
// profiles and the profile settings. And the loaders' generation rule:
// lookups started one after another against a slow Reddit, where only the
// newest may reach the list, its rows and entries always in step (meant to
// run under ThreadSanitizer as well, QUORVA_TSAN).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "program/core/formatting.h"
#include "program/directory/directory_fetch.h"
#include "program/moderation/mod_fetch.h"
#include "program/moderation/mod_report.h"
#include "tests/reddit/fixture.h"
#include "tests/support/wait_limit.h"

namespace {

using reddit_test::FakeResponse;
using reddit_test::json;
using reddit_test::listing;
using testing_support::t2;
using testing_support::t5;
using namespace std::chrono_literals;

// Reduces rows to their shown text, so one vector comparison checks wording, order and count
// together. The entry behind a row is left out here, and the tests check it separately.
std::vector<std::string> texts(const std::vector<directory::SubredditRow>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.text);
  return out;
}

// The fixture brings the fake server and the session; this class adds only a way to turn a Reddit
// path into the kind of source the loaders take.
class DirectoryFetch : public reddit_test::SessionTest {
 protected:
  directory::Source listing_of(const std::string& path) {
    // The listing is held by a shared pointer that the returned function captures by value. It
    // therefore outlives this call, and copies of the function, such as the one a worker thread
    // takes, read from the same listing.
    auto l = std::make_shared<reddit::Listing>(session, path, reddit::ListingParams{.limit = 100});
    return [l] { return l->all(); };
  }
};

TEST_F(DirectoryFetch, SubscriptionsComeAfterTheFrontPageInCaseBlindOrder) {
  // The three names are served out of order and in mixed case. A plain byte comparison would put
  // "Banana" before "apple", since capital letters sort first, so the expected order holds only
  // when case is ignored.
  server.set_default("GET", "/subreddits/mine/subscriber",
                     FakeResponse::json(listing({t5("cherry", {{"subscribers", 5}}), t5("Banana", {{"subscribers", 1200}}),
                                                 t5("apple", {{"subscribers", nullptr}})})));
  // The second argument decides whether subscriber counts are added to the text. Here it is false,
  // so the rows are bare names.
  auto rows = directory::fetch_subscriptions(session, false);
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"Front Page.", "apple", "Banana", "cherry"}));
  EXPECT_EQ(rows[0].entry.title, "Front Page.");
  // The front page row has an entry like the others, but no subreddit stands behind it. A caller
  // of subreddit_of must expect null for it before using the result.
  EXPECT_EQ(directory::subreddit_of(rows[0].entry), nullptr) << "the front page is no subreddit";
  EXPECT_EQ(directory::subreddit_of(rows[2].entry)->display_name(), "Banana");
  // With counts on, apple was served with a null count and keeps its bare name, rather than
  // claiming 0 subscribers.
  EXPECT_EQ(texts(directory::fetch_subscriptions(session, true)),
            (std::vector<std::string>{"Front Page.", "apple", "Banana - 1200 subscribers.", "cherry - 5 subscribers."}));
  // Reddit pages its listings, and 100 is the largest page it gives, so asking for that many keeps
  // the number of requests low for long subscription lists.
  EXPECT_EQ(server.requests("GET", "/subreddits/mine/subscriber").back().param("limit"), "100");

  // A failed request reaches the caller as an exception. It is not turned into a list holding the
  // front page alone, which would look like an account without subscriptions.
  server.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::text("down", 503));
  EXPECT_THROW(directory::fetch_subscriptions(session, false), reddit::ServerError);
}

TEST_F(DirectoryFetch, LookupRowsAreSortedAndBareNamesFetched) {
  // The answer mixes in two odd items: a subreddit with an empty name, which is listed by its
  // title, and a post, which gets no row. Items that set no count show the 100 that the t5 helper
  // fills in.
  server.set_default("GET", "/subreddits/popular",
                     FakeResponse::json(listing({t5("zebra", {{"subscribers", 9}}), t5("", {{"title", "Untitled"}}),
                                                 testing_support::t3("p1"), t5("Aardvark", {{"user_is_subscriber", true}})})));
  // The last argument asks whether the lookup is still wanted. A result that holds rows means it
  // was; the assertion below must pass before the result is dereferenced.
  auto rows = directory::read_lookup(listing_of("/subreddits/popular"), true, [] { return true; });
  ASSERT_TRUE(rows);
  EXPECT_EQ(texts(*rows), (std::vector<std::string>{"Aardvark, 100 subscribers", "Untitled, 100 subscribers",
                                                    "zebra, 9 subscribers"}));
  // Subscription state comes from the data the listing already carried: Aardvark was served with
  // user_is_subscriber set to true, and zebra without it being set in this test.
  EXPECT_TRUE(directory::held_subscribed(*directory::subreddit_of((*rows)[0].entry)));
  EXPECT_FALSE(directory::held_subscribed(*directory::subreddit_of((*rows)[2].entry)));

  // Handles known by name only (random, recommended) are fetched on the
  // worker, so the list never asks Reddit for them on the UI thread.
  server.set_default("GET", "/r/golang/about", FakeResponse::json(t5("golang", {{"user_is_subscriber", true}, {"subscribers", 7}})));
  // The second handle cannot be read. One missing subreddit must not spoil the lookup, so its row
  // stays, under the name the handle was made with.
  server.set_default("GET", "/r/gone/about", FakeResponse::json({{"message", "Not Found"}}, 404));
  // This source hands back handles made from names instead of a listing's items. Counts are off,
  // so golang's row is its bare name although its about page gives 7 subscribers.
  auto named = directory::read_lookup(
      [this] { return std::vector<reddit::ThingPtr>{session->subreddit("golang"), session->subreddit("gone")}; }, false,
      [] { return true; });
  ASSERT_TRUE(named);
  EXPECT_EQ(texts(*named), (std::vector<std::string>{"golang", "gone"})) << "one Reddit cannot read is still listed";
  EXPECT_TRUE(directory::held_subscribed(*directory::subreddit_of((*named)[0].entry)));
  auto gone = directory::subreddit_of((*named)[1].entry);
  // The log is emptied after the lookup has done its fetching, so a request found below could only
  // come from held_subscribed. The handle whose fetch failed is the telling one, as reading it
  // might otherwise try again.
  server.clear_log();
  EXPECT_FALSE(directory::held_subscribed(*gone));
  EXPECT_TRUE(server.requests().empty()) << "what is held is read without a request";

  // No longer wanted: nothing comes back.
  EXPECT_FALSE(directory::read_lookup(listing_of("/subreddits/popular"), false, [] { return false; }));
  // Failure and abandonment are told apart: a lookup that is still wanted throws when Reddit
  // fails, while one no longer wanted returns an empty result.
  server.set_default("GET", "/subreddits/new", FakeResponse::text("down", 500));
  EXPECT_THROW(directory::read_lookup(listing_of("/subreddits/new"), false, [] { return true; }), reddit::ServerError);
}

TEST_F(DirectoryFetch, PeopleRowsNameProfilesByTitleAndRedditorsByName) {
  // A user listing can hold profiles (t5) as well as redditors (t2). A profile shows its title, or
  // its u_ name when the title is empty, as with u_blank; the post in the middle is dropped.
  server.set_default("GET", "/users/popular",
                     FakeResponse::json(listing({t5("u_zed", {{"title", "Zed's page"}}), t2("amy"),
                                                 t5("u_blank", {{"title", ""}}), testing_support::t3("p1"), t2("Bob")})));
  // The expected order again ignores case: "amy" comes before "Bob", and "u_blank" before "Zed's
  // page", where byte order would put both capitalised rows first.
  auto rows = directory::read_people(listing_of("/users/popular"));
  std::vector<std::string> got;
  for (auto& r : rows) got.push_back(r.text);
  EXPECT_EQ(got, (std::vector<std::string>{"amy", "Bob", "u_blank", "Zed's page"}));
  // A row keeps the object it was made from, with its own type, so code that opens a row can tell
  // a redditor from a profile by casting the item.
  EXPECT_TRUE(std::dynamic_pointer_cast<reddit::Redditor>(rows[0].item));
  EXPECT_TRUE(std::dynamic_pointer_cast<reddit::Subreddit>(rows[3].item));
}

TEST_F(DirectoryFetch, ProfileFactsAndTheirFailures) {
  // An empty title must read as "Not set." and not as a blank line, while the public description
  // is the last line of the profile.
  server.set_default("GET", "/user/amy/about",
                     FakeResponse::json(t2("amy", {{"is_friend", true}, {"is_blocked", false},
                                                   {"subreddit", {{"title", ""}, {"public_description", "Hi"}}}})));
  server.set_default("GET", "/api/v1/user/amy/trophies",
                     FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  // The trusted list spells the name in capitals. The relation must still be found, because Reddit
  // treats names that differ only in case as the same account.
  server.set_default("GET", "/prefs/trusted",
                     FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", {{{"name", "AMY"}, {"id", "t2_1"}}}}}}}));
  auto facts = directory::gather_profile(session, session->redditor("amy"));
  // A fatal assertion, since the lines below index into the vector and would read past its end if
  // the profile came back short.
  ASSERT_GE(facts.lines.size(), 3u);
  EXPECT_EQ(facts.lines[0], "Name: amy.");
  EXPECT_EQ(facts.lines[1], "Title: Not set.");
  EXPECT_EQ(facts.lines.back(), "Hi");
  EXPECT_TRUE(facts.is_friend);
  EXPECT_TRUE(facts.trusted) << "names compare without case";
  EXPECT_FALSE(facts.blocked);

  // A profile Reddit cannot give now: the one line, relations as not held.
  server.set_default("GET", "/user/ghost/about", FakeResponse::text("down", 503));
  // The trusted list fails as well, so nothing can supply a relation for this account. The profile
  // must then be a single line with every relation false, and no exception.
  server.set_default("GET", "/prefs/trusted", FakeResponse::text("down", 503));
  auto ghost = directory::gather_profile(session, session->redditor("ghost"));
  EXPECT_FALSE(ghost.deleted) << "a failure is no proof the account is gone";
  EXPECT_EQ(ghost.lines, std::vector<std::string>{"Unable to retrieve profile."});
  EXPECT_FALSE(ghost.is_friend || ghost.trusted || ghost.blocked);
}

// The four counts are read as one group: the first that cannot be read ends
// it, and the rest of the profile shows whatever Reddit left out.
TEST_F(DirectoryFetch, TheKarmaGroupEndsAtItsFirstUnreadableCountAndTheRestShows) {
  // Builds an answer for amy from the helper's full account, adds the extra fields, then removes
  // the named keys. A removed key is absent altogether, which is different from a key that is
  // present with null.
  auto without = [](std::vector<std::string> keys, json extra = json::object()) {
    json answer = t2("amy", extra);
    answer["data"]["subreddit"] = nullptr;  // a profile never made
    for (const std::string& k : keys) answer["data"].erase(k);
    return answer;
  };
  // These lines close the profile in every case below. Keeping them identical shows that an
  // unreadable count cuts short the karma group alone and not what follows it. The trophy heading
  // has nothing under it because the list is served empty.
  const std::vector<std::string> tail = {"Verified email: no.", "Reddit employee: no.", "Is your friend: no.",
                                         "Moderates subreddits: no.", "Premium reddit status: no.", "  Trophies:",
                                         "Public Description:", "None set."};
  const json plain = {{"has_verified_email", false}, {"num_friends", 4}};
  // The date goes through the program's own formatter, so the test checks that the line is there
  // for this timestamp and does not depend on how a date is spelled.
  const std::string created = "Created on: " + nice_date(1300000000.0) + ".";
  // Each case pairs an answer with the lines it should lead to. Without a total, the sum stands
  // in: 20 + 10 gives 30. Without total and link karma there is no sum, so the group ends before
  // its first line. Without comment karma the total 30 still shows, but link karma 10 and the 4
  // friends are dropped although Reddit gave them. The text "many" counts as unreadable, just like
  // a missing key.
  struct Case {
    const char* name;
    json answer;
    std::vector<std::string> head;  // the lines before "Verified email:"
  } cases[] = {
      {"every count", without({}, plain),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30.",
        "Comment Karma: 20.", "Link karma: 10.", "Number of friends: 4."}},
      {"no total: the sum", without({"total_karma"}, plain),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30.",
        "Comment Karma: 20.", "Link karma: 10.", "Number of friends: 4."}},
      {"no comment karma", without({"comment_karma"}, plain),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30."}},
      {"no link karma", without({"link_karma"}, plain),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30.",
        "Comment Karma: 20."}},
      {"no friends count", without({}, {{"has_verified_email", false}}),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30.",
        "Comment Karma: 20.", "Link karma: 10."}},
      {"a count that is no number", without({}, {{"has_verified_email", false}, {"comment_karma", "many"}}),
       {"Name: amy.", "Title: Not set.", created, "Total Karma: 30."}},
      {"no total and no link karma", without({"total_karma", "link_karma"}, plain),
       {"Name: amy.", "Title: Not set.", created}},
  };
  // Trophies and trusted users are answered with empty lists, so neither adds lines or flags and
  // the cases differ only in the about page.
  server.set_default("GET", "/api/v1/user/amy/trophies",
                     FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  server.set_default("GET", "/prefs/trusted",
                     FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", json::array()}}}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new answer replaces the previous case's for the same path, and it must be in place
    // before the profile is gathered.
    server.set_default("GET", "/user/amy/about", FakeResponse::json(c.answer));
    std::vector<std::string> expected = c.head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    auto facts = directory::gather_profile(session, session->redditor("amy"));
    EXPECT_EQ(facts.lines, expected);
    EXPECT_FALSE(facts.is_friend || facts.blocked || facts.trusted);
  }
}

// Reddit answers for a suspended account with its name and little else (no
// id, no dates, no karma but a total, no icon), and a list names such an
// account or one since deleted with as little. Every place that reads a
// redditor shows what Reddit gave and leaves out what it did not: no date
// of 1970, no count of 0, no text of an error inside the program.
TEST_F(DirectoryFetch, SuspendedAndDeletedAccountsAreReadWhereverARedditorIsRead) {
  // The account has a name, a total of 12 and a few flags, but no is_friend. The profile therefore
  // has to learn of the friendship from elsewhere, and has no comment or link karma to show.
  const json suspended = {{"kind", "t2"},
                          {"data",
                           {{"name", "amy"}, {"is_suspended", true}, {"awardee_karma", 0}, {"awarder_karma", 0},
                            {"is_blocked", false}, {"total_karma", 12}}}};
  const json by_name = {{"name", "amy"}};  // a list's entry: no id, no date
  const json empty_users = {{"kind", "UserList"}, {"data", {{"children", json::array()}}}};
  server.set_default("GET", "/user/amy/about", FakeResponse::json(suspended));
  server.set_default("GET", "/user/gone/about", FakeResponse::json({{"message", "Not Found"}}, 404));
  server.set_default("GET", "/api/v1/user/amy/trophies",
                     FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  server.set_default("GET", "/prefs/trusted", FakeResponse::json(empty_users));
  // The friends list names amy, which is where the "Is your friend: yes." line expected below
  // comes from.
  server.set_default("GET", "/api/v1/me/friends", FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", json::array({by_name})}}}}));
  server.set_default("GET", "/r/books/about/moderators",
                     FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", json::array({by_name})}}}}));
  // No invitations are pending, so the moderators' category has amy as its only row.
  server.set_default("GET", "/api/v1/books/moderators_invited",
                     FakeResponse::json({{"moderators", json::object()}, {"moderatorIds", json::array()}}));
  // Both lists give the same bare entry. For the ban, that means neither a note nor a number of
  // days, and a ban without days reads as permanent.
  for (const char* list : {"banned", "contributors"})
    server.set_default("GET", std::string("/r/books/about/") + list,
                       FakeResponse::json({{"kind", "Listing"}, {"data", {{"children", json::array({by_name})}}}}));
  server.set_default("GET", "/api/mod/notes", FakeResponse::json({{"mod_notes", json::array()}}));
  // The search also returns an account with an empty name. It has nothing to show or open, so the
  // expected result lists amy alone.
  server.set_default("GET", "/users/search",
                     FakeResponse::json(listing({suspended, json{{"kind", "t2"}, {"data", {{"name", ""}}}}})));

  // Only what Reddit gave: the friendship from the friends list, which
  // names amy.
  const std::vector<std::string> profile = {"Name: amy.", "This account is suspended.", "Total Karma: 12.",
                                            "Is your friend: yes.", "  Trophies:"};
  // Joins a case's own first lines to a shared ending. The head is taken by value, so appending to
  // it leaves the shared vectors unchanged for the next case.
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  auto names = [](const auto& people) {
    std::vector<std::string> out;
    for (const auto& p : people) out.push_back(p->name());
    return out;
  };
  auto rows = [](const std::vector<directory::PersonRow>& people) {
    std::vector<std::string> out;
    for (const auto& p : people) out.push_back(p.text);
    return out;
  };
  auto books = [this] { return session->subreddit("books"); };
  // As a moderator's queue lists it: without a permalink, its post named.
  auto comment_by = [this](const std::string& author) {
    json c = testing_support::t1("c7", {{"author", author}, {"subreddit", "books"}, {"body", "Spam?"}, {"ups", 1},
                                        {"downs", 0}, {"link_id", "t3_q1"}, {"parent_id", "t3_q1"},
                                        {"link_title", "Old thread"}, {"link_author", "carol"},
                                        {"mod_reports", json::array()}});
    c["data"].erase("permalink");
    return session->objectify(reddit::Value(c));
  };
  // The report's ending is the same whether the author is suspended or gone, so what is missing
  // about the author may change only the author's own lines. With no reports served, the
  // "Reports:" heading stands last.
  const std::vector<std::string> report_tail = {"Upvotes: 1", "Downvotes: 0", "Comment: Spam?", "------------",
                                                "Responding to carol's submission titled Old thread", "Reports:"};
  // A case stores its reading as a function so that it runs inside the loop, where a failure is
  // caught and traced to the case's name. The functions refer to this test's local variables,
  // which outlive them.
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> read;
    std::vector<std::string> lines;
  } cases[] = {
      {"the friends list and a friend's profile",
       [&] {
         // The profile is opened with the handle the friends list produced, and not with one made
         // from the name, because the two start with different data.
         auto friends = session->user().friends();
         return with(names(friends), directory::gather_profile(session, friends.at(0)).lines);
       },
       with({"amy"}, profile)},
      {"a subreddit's moderators, from its menu",
       [&] {
         // The moderators are read first, and the source captures that list by value, so
         // read_people is given people who came from a list entry with nothing but a name.
         auto mods = reddit::SubredditPage(books()).moderators();
         return rows(directory::read_people([mods] { return std::vector<reddit::ThingPtr>(mods.begin(), mods.end()); }));
       },
       {"amy"}},
      {"the moderators, banned and approved users of the moderation screen",
       [&] {
         std::vector<std::string> out;
         // Each category makes its own rows from the same bare entry. Only the banned one puts a
         // sentence around the name, which is why the middle row differs.
         for (auto kind : {moderation::CategoryKind::moderators, moderation::CategoryKind::bans,
                           moderation::CategoryKind::contributors})
           for (const std::string& row : moderation::list_category(books(), kind).rows) out.push_back(row);
         return out;
       },
       {"amy", "amy was banned permanently.", "amy"}},
      {"a ban's facts",
       [&] {
         // Entries run in step with rows, so the first entry is the ban shown in the first row.
         // Its missing note is shown as an empty value after "Note: ".
         auto bans = moderation::list_category(books(), moderation::CategoryKind::bans);
         return moderation::read_ban(session, bans.entries.at(0), "books").lines;
       },
       {"User: amy", "Status: permanent.", "Note: "}},
      {"a message's sender and the sender's profile",
       [&] {
         // The message carries its author as a plain name. The handle taken from it must lead to
         // the same profile as the one from the friends list.
         auto message = session->objectify(reddit::Value(
             json{{"kind", "t4"}, {"data", {{"id", "m1"}, {"author", "amy"}, {"subject", "Hi"}, {"body", "Hello"}}}}));
         reddit::RedditorPtr sender = message->author().redditor();
         return with({format_author(message)}, directory::gather_profile(session, sender).lines);
       },
       with({"amy"}, profile)},
      {"a comment's author in a moderator's report",
       [&] { return moderation::read_report(session, comment_by("amy"), appglobals::g.actions).lines; },
       with({"Comment:", "Author: amy", "  Author Karma: 12", "  Suspended: True"}, report_tail)},
      {"a comment whose author's account is gone",
       [&] { return moderation::read_report(session, comment_by("[deleted]"), appglobals::g.actions).lines; },
       with({"Comment:", "Author: Deleted."}, report_tail)},
      {"a deleted account's profile, opened from its name",
       [&] {
         // The flag is written out as a first line so that one comparison covers it together with
         // the profile's lines, which must be empty for an account that answers 404.
         auto facts = directory::gather_profile(session, session->redditor("gone"));
         return with({facts.deleted ? "deleted" : "not deleted"}, facts.lines);
       },
       {"deleted"}},
      {"a redditor search that finds a suspended account",
       [&] { return rows(directory::read_people([&] { return session->redditors().search("amy", {.limit = 100})->all(); })); },
       {"amy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // An exception leaving the loop would end the whole test at the first broken case. Catching it
    // here records which case failed and lets the others run.
    try {
      lines = c.read();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "failed: " << e.what();
      // The case is already marked as failed; comparing the empty lines would only report the same
      // trouble twice.
      continue;
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// A profile tells the friendship Reddit gave. A suspended account's answer
// says nothing of it: a friend taken from the user's friends list stays
// one, and an account known by its name is looked for in that list (names
// compare without case); when the list cannot be read either, nothing is
// said. An account Reddit no longer has is deleted: no profile, no
// relation asked, and a name no account has is never sent.
TEST_F(DirectoryFetch, AFriendshipIsWhatRedditSaidAndADeletedAccountHasNoProfile) {
  const json suspended = {{"kind", "t2"},
                          {"data", {{"name", "amy"}, {"is_suspended", true}, {"is_blocked", false}, {"total_karma", 12}}}};
  // Builds a friends or trusted list from names alone. The ids are filler made from the first
  // letter, so "amy" gets "t2_a"; the cases turn on the names.
  auto friends = [](std::vector<std::string> names) {
    json children = json::array();
    for (const std::string& n : names) children.push_back({{"name", n}, {"id", "t2_" + n.substr(0, 1)}});
    return FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", children}}}});
  };
  const FakeResponse down = FakeResponse::text("down", 503);
  server.set_default("GET", "/api/v1/user/amy/trophies",
                     FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  server.set_default("GET", "/prefs/trusted", friends({}));
  // Two ways to reach the account. The first asks for the friends list the moment it is called, so
  // the handle comes from that list; the second makes a handle from the name and knows nothing of
  // a friendship.
  auto from_list = [this] { return session->user().friends().at(0); };
  auto by_name = [this] { return session->redditor("amy"); };
  // The request counts add up as follows: about page, trophies and trusted list make 3, and
  // looking the name up in the friends list makes 4. An account found to be gone stops after the
  // about page, at 1, and one already named "[deleted]" is not asked for at all, at 0.
  struct Case {
    const char* name;
    FakeResponse about;
    FakeResponse friends_list;
    std::function<reddit::RedditorPtr()> who;
    bool deleted;
    std::optional<std::string> friend_line;  // the profile's "Is your friend" line, if any
    std::size_t lists_asked;                 // friends lists asked for the profile
    std::size_t requests;                    // every request the profile made
  } cases[] = {
      {"a suspended friend from the friends list", FakeResponse::json(suspended), friends({"amy"}), from_list, false,
       "Is your friend: yes.", 0, 3},
      {"a suspended friend known by name", FakeResponse::json(suspended), friends({"bob", "AMY"}), by_name, false,
       "Is your friend: yes.", 1, 4},
      {"a suspended account that is no friend", FakeResponse::json(suspended), friends({"bob"}), by_name, false,
       "Is your friend: no.", 1, 4},
      {"a suspended account when the friends list is down", FakeResponse::json(suspended), down, by_name, false,
       std::nullopt, 1, 4},
      {"an answer that says", FakeResponse::json(t2("amy", {{"is_friend", true}})), down, by_name, false,
       "Is your friend: yes.", 0, 3},
      {"an account Reddit has not", FakeResponse::json({{"message", "Not Found"}}, 404), friends({"amy"}), by_name, true,
       std::nullopt, 0, 1},
      {"an answer that names nobody", FakeResponse::json({{"kind", "t2"}, {"data", json::object()}}), friends({"amy"}),
       by_name, true, std::nullopt, 0, 1},
      {"a deleted friend from the friends list", FakeResponse::json(suspended), friends({"[deleted]"}), from_list, true,
       std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_default("GET", "/user/amy/about", c.about);
    // The friends list has to be set before the handle is made, since one of the two ways reads it
    // at once.
    server.set_default("GET", "/api/v1/me/friends", c.friends_list);
    reddit::RedditorPtr who = c.who();
    // Cleared between making the handle and gathering the profile, so the friends list read by
    // from_list does not count as one of the profile's requests.
    server.clear_log();
    directory::ProfileFacts facts = directory::gather_profile(session, who);
    EXPECT_EQ(facts.deleted, c.deleted);
    // All matching lines are collected, not just the first, so a friendship stated twice fails the
    // comparison as surely as a missing one.
    std::vector<std::string> friend_lines;
    for (const std::string& line : facts.lines)
      if (line.rfind("Is your friend: ", 0) == 0) friend_lines.push_back(line);
    EXPECT_EQ(friend_lines, c.friend_line ? std::vector<std::string>{*c.friend_line} : std::vector<std::string>{});
    // An empty optional is not equal to any text, so a profile that says nothing of friendship
    // must also have the flag false.
    EXPECT_EQ(facts.is_friend, c.friend_line == "Is your friend: yes.");
    if (c.deleted) {
      EXPECT_TRUE(facts.lines.empty());
      EXPECT_FALSE(facts.trusted || facts.blocked);
    }
    EXPECT_EQ(server.request_count("GET", "/api/v1/me/friends"), c.lists_asked);
    std::vector<std::string> sent;
    // Token requests belong to signing in and not to the profile, and counting them would make the
    // totals depend on when a token was fetched.
    for (const auto& r : server.requests())
      if (r.path != testing_support::kTokenPath) sent.push_back(r.path);
    EXPECT_EQ(sent.size(), c.requests) << testing::PrintToString(sent);
  }
}

// The trophies and the moderated subreddits come from requests of their
// own: when one fails, the profile shows everything else and says which
// part it could not fetch.
TEST_F(DirectoryFetch, AProfilePartThatCannotBeFetchedIsSaidInItsPlace) {
  const FakeResponse down = FakeResponse::json({{"message", "Internal Server Error"}}, 500);
  // The trophy has a name and no description, and is expected as the name followed by a comma.
  const FakeResponse trophies =
      FakeResponse::json({{"kind", "TrophyList"},
                          {"data", {{"trophies", {{{"kind", "t6"}, {"data", {{"name", "Verified Email"}}}}}}}}});
  const FakeResponse moderated = FakeResponse::json({{"data", {{{"sr", "cats"}, {"name", "t5_c"}}}}});
  // The two flags choose between a good answer and a failure for each request, so either part can
  // fail while the other is read. The message for a failed part takes the place of its content,
  // and the headings stay.
  struct Case {
    const char* name;
    bool trophies, moderated;  // read, or failing
    std::string moderated_line;
    std::vector<std::string> trophy_lines;  // from "  Trophies:" to "Public Description:"
  } cases[] = {
      {"both read", true, true, "Subreddits moderated: cats", {"  Trophies:", "Verified Email,", "Public Description:"}},
      {"no trophies", false, true, "Subreddits moderated: cats",
       {"  Trophies:", "Unable to retrieve trophies.", "Public Description:"}},
      {"no moderated subreddits", true, false, "Subreddits moderated: Unable to retrieve them.",
       {"  Trophies:", "Verified Email,", "Public Description:"}},
  };
  // The is_mod flag is set so that the profile has moderated subreddits to list, which brings the
  // second request into play.
  server.set_default("GET", "/user/amy/about",
                     FakeResponse::json(t2("amy", {{"is_mod", true},
                                                   {"subreddit", {{"title", ""}, {"public_description", "Hi"}}}})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_default("GET", "/api/v1/user/amy/trophies", c.trophies ? trophies : down);
    server.set_default("GET", "/user/amy/moderated_subreddits", c.moderated ? moderated : down);
    auto facts = directory::gather_profile(session, session->redditor("amy"));
    ASSERT_GE(facts.lines.size(), 3u) << testing::PrintToString(facts.lines);
    EXPECT_EQ(facts.lines[0], "Name: amy.");
    EXPECT_EQ(facts.lines.back(), "Hi");
    // This line may stand anywhere in the profile, as only its wording matters here.
    EXPECT_NE(std::find(facts.lines.begin(), facts.lines.end(), c.moderated_line), facts.lines.end())
        << testing::PrintToString(facts.lines);
    // Looks for the trophy lines as one unbroken run. Since the run includes the next heading, a
    // stray or missing line between the two headings makes the search fail.
    auto at = std::search(facts.lines.begin(), facts.lines.end(), c.trophy_lines.begin(), c.trophy_lines.end());
    EXPECT_NE(at, facts.lines.end()) << testing::PrintToString(facts.lines);
  }
}

TEST_F(DirectoryFetch, OwnProfileIsFetchedAnewAndItsSettingsChangeOneAtATime) {
  // The account's own record, kept as a variable so that its title can be changed later and the
  // record served again.
  json me = {{"name", "me"}, {"id", "4cixf"}, {"created", 1.3e9}, {"link_karma", 1}, {"comment_karma", 2},
             {"subreddit", {{"display_name", "u_me"}, {"title", "Old"}, {"public_description", ""}}}};
  server.set_default("GET", "/api/v1/me", FakeResponse::json(me));
  // What /api/v1/me leaves out comes from the about page.
  server.set_default("GET", "/user/me/about", FakeResponse::json(t2("me", {{"subreddit", me["subreddit"]}})));
  server.set_default("GET", "/user/me/moderated_subreddits", FakeResponse::json({{"data", json::array()}}));
  server.set_default("GET", "/api/v1/user/me/trophies",
                     FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  auto own = directory::gather_own_profile(session);
  ASSERT_TRUE(own.me);
  ASSERT_GE(own.lines.size(), 2u);
  EXPECT_EQ(own.lines[1], "Title: Old");
  // Only the title changes between the two openings. A profile built from data kept since the
  // first would still say "Old".
  me["subreddit"]["title"] = "New";
  server.set_default("GET", "/api/v1/me", FakeResponse::json(me));
  auto again = directory::gather_own_profile(session);
  ASSERT_GE(again.lines.size(), 2u);
  EXPECT_EQ(again.lines[1], "Title: New") << "each opening asks again";

  // The settings come from the edit page of the user's profile subreddit, u_me, whose subreddit_id
  // is the value the later write must send back as sr.
  server.set_default("GET", "/r/u_me/about/edit",
                     FakeResponse::json({{"kind", "subreddit_settings"},
                                         {"data", {{"subreddit_id", "t5_1"}, {"title", "New"}, {"public_description", "Me"}}}}));
  server.set_default("POST", "/api/site_admin", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  EXPECT_EQ(directory::read_profile_setting(session, "title"), "New");
  EXPECT_EQ(directory::read_profile_setting(session, "public_description"), "Me");
  // Clears one setting by writing empty text. The form that goes out must also carry the title as
  // it was read, "New", because the settings are posted together and not singly.
  directory::write_profile_setting(session, "public_description", "");
  auto sent = server.requests("POST", "/api/site_admin").back();
  EXPECT_EQ(sent.form_value("sr"), "t5_1");
  EXPECT_EQ(sent.form_value("title"), "New");
  // Presence is checked apart from the value: an empty description must be sent as an empty field,
  // and a comparison with empty text alone might not tell that from a field left out.
  EXPECT_TRUE(sent.has_form("public_description"));
  EXPECT_EQ(sent.form_value("public_description"), "");

  // When the account itself cannot be read there is no handle to act on, so me is null and callers
  // must check it before offering the settings.
  server.set_default("GET", "/api/v1/me", FakeResponse::text("down", 503));
  auto failed = directory::gather_own_profile(session);
  EXPECT_EQ(failed.me, nullptr);
  EXPECT_EQ(failed.lines, std::vector<std::string>{"Unable to retrieve profile."});
}

// The protocol of a subreddit list's loads, as the screen runs it: each
// lookup takes a new generation; its worker reads and sorts, then hands the
// rows over tagged with its generation; the UI thread (here the test's own
// thread) adds entries and rows together, and only for the current one.
TEST_F(DirectoryFetch, OnlyTheNewestLookupReachesTheListAndRowsMatchEntries) {
  // The first lookup gets 30 rows and a delay of 150 ms, the second two rows and 20 ms. The later
  // lookup therefore overtakes the earlier one, which is still waiting when it has become
  // outdated.
  std::vector<json> many;
  for (int i = 0; i < 30; ++i) many.push_back(t5("sub" + std::to_string(i)));
  server.set_default("GET", "/subreddits/popular", FakeResponse::json(listing(many)).with_delay(150ms));
  server.set_default("GET", "/subreddits/default",
                     FakeResponse::json(listing({t5("b"), t5("A")})).with_delay(20ms));

  // The number of the newest lookup. The test's thread raises it while workers compare against it,
  // so it has to be atomic.
  std::atomic<long> current{0};
  // The mutex guards the mailbox, the one container both sides touch. The shown rows and the
  // record belong to the test's thread alone and need no lock.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<long, std::vector<directory::SubredditRow>>> mailbox;
  std::vector<std::thread> workers;
  auto start = [&](const std::string& path) {
    // The first lookup gets generation 1 and the second 2, and from that moment the first one's
    // check fails.
    long generation = ++current;
    directory::Source source = listing_of(path);
    // The generation and the source are copied into the thread because they are locals of this
    // function and gone when it returns. The rest is captured by reference, which holds because
    // the workers are joined before those variables go away.
    workers.emplace_back([&, generation, source] {
      auto rows = directory::read_lookup(source, false, [&] { return current.load() == generation; });
      // An outdated lookup ends here without touching the mailbox: when the slow answer arrives,
      // generation 1 is compared with 2 and no rows come back.
      if (!rows) return;
      std::lock_guard lock(mutex);
      mailbox.emplace_back(generation, std::move(*rows));
      ready.notify_one();
    });
  };
  start("/subreddits/popular");
  // The first is out before the second starts.
  EXPECT_TRUE(server.wait_for("GET", "/subreddits/popular")) << "the first lookup never went out";
  start("/subreddits/default");

  appglobals::SubredditList record;
  // The list ends with a fixed "Back." item, so rows are inserted before it and the last position
  // stays taken.
  std::vector<std::string> shown = {"Back."};
  // A limit on the wait, so that a lookup that delivers nothing ends in failed expectations
  // instead of a test that hangs.
  auto deadline = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while (record.entries.empty() && std::chrono::steady_clock::now() < deadline) {
    std::unique_lock lock(mutex);
    // Waits at most 20 ms at a time, so the loop gets back to its deadline even without a
    // notification. The condition also covers a notification sent before the wait began.
    ready.wait_for(lock, 20ms, [&] { return !mailbox.empty(); });
    while (!mailbox.empty()) {
      // The pair is moved out before the front is removed, as names bound to the element itself
      // would refer to a destroyed object after pop_front.
      auto [generation, rows] = std::move(mailbox.front());
      mailbox.pop_front();
      // The worker's check is not enough by itself: a newer lookup can start after rows were
      // posted and before they are taken. Comparing again on the thread that starts lookups closes
      // that gap.
      if (generation != current.load()) continue;
      for (auto& r : rows) {
        // Inserting before the last element keeps the order of arrival: "Back." becomes "A",
        // "Back." and then "A", "b", "Back.". The entry is added in the same step, so index i
        // means the same subreddit in both lists.
        shown.insert(shown.end() - 1, r.text);
        record.entries.push_back(r.entry);
      }
    }
  }
  // Joining waits for the slow lookup too, so the checks below see everything it could have done.
  // A thread still joinable when destroyed would also terminate the program.
  for (auto& t : workers) t.join();
  EXPECT_EQ(shown, (std::vector<std::string>{"A", "b", "Back."}));
  // There is one more shown row than entries because of "Back.". The check is fatal since the loop
  // below uses the same index for both.
  ASSERT_EQ(record.entries.size() + 1, shown.size());
  for (std::size_t i = 0; i < record.entries.size(); ++i)
    EXPECT_EQ(directory::subreddit_of(record.entries[i])->display_name(), shown[i]);
  std::lock_guard lock(mutex);
  // The reading loop has ended by now, so rows posted late by the first lookup would still be
  // lying here.
  EXPECT_TRUE(mailbox.empty()) << "the superseded lookup handed nothing over";
}

}  // namespace
