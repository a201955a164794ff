// The report and ban facts of the moderation screen's detail screens, read
// by the real client from a fake Reddit: the lines for a post, a comment and
// a log entry, the author's moderator notes, the ban lines, what the actions
// then act on, and what Reddit was asked (a ban note that is not a Reddit
// post's address is never fetched).

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/things.h"
#include "program/core/formatting.h"
#include "program/moderation/mod_report.h"
#include "tests/reddit/fixture.h"
#include "tests/support/fake_moderation.h"

using namespace moderation;

namespace reddit_test {
namespace {

using appglobals::g;
using Lines = std::vector<std::string>;

// The moderation screen's categories whose items open the report.
bool opens_report(CategoryKind category) { return enter_action(category, false) == EnterAction::open_report; }
using testing_support::t1;
using testing_support::t2;
using testing_support::t3;

// Builds one note in the nesting the client reads: the moderator and time at the top, the text and
// label inside user_note_data. The fixed time shows in no expected line, since a note's line
// carries its category, moderator and text.
json note(const std::string& moderator, const json& label, const std::string& text) {
  return {{"operator", moderator}, {"created_at", 1700000000}, {"user_note_data", {{"note", text}, {"label", label}}}};
}

// Runs read_report, read_ban and get_notes against the fake server, whose answers for notes and
// profiles are set up here. A test changes what an author's notes are through notes_, and checks
// what the client asked for through paths() or the server's own request log.
class Reports : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Each user's profile and notes; a user without notes gets none.
    server.set_handler("GET", "/api/mod/notes", [this](const ReceivedRequest& r) {
      // The lookup runs on each request, not at setup, so a test may still add to notes_ before it
      // reads a report. It goes by user alone and ignores the subreddit, which is why a separate
      // test checks that parameter.
      auto it = notes_.find(r.param("user"));
      return FakeResponse::json({{"mod_notes", it == notes_.end() ? json::array() : it->second}});
    });
    // amy is the one user without a verified email, hence "Verified: False" in her lines. The
    // std::string around "amy" makes the comparison go by content; two plain char pointers would
    // compare addresses.
    for (const char* user : {"bob", "amy", "carol", "troll2"})
      server.set_default("GET", std::string("/user/") + user + "/about",
                         FakeResponse::json(t2(user, {{"total_karma", 1234}, {"has_verified_email", user != std::string("amy")}})));
  }
  // Goes through the session's objectify so that read_report gets an item built from JSON by the
  // client's own code, not one assembled by hand in the test.
  reddit::ThingPtr thing(const json& j) { return session->objectify(reddit::Value(j)); }
  // Gives the logged API requests in order as "METHOD path", for example "GET /comments/abc12".
  // Tests compare the whole list, so an extra request fails as surely as a missing one.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : api_requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  // bob's second note has an empty text on purpose: its line must still be written and then ends
  // in "modbob: " with the trailing space.
  std::map<std::string, json> notes_ = {
      {"bob", json::array({note("modamy", "SPAM_WATCH", "links to a shop"), note("modbob", "SOLID_CONTRIBUTOR", "")})},
  };
};

// Computed with nice_date rather than spelled out, so the expected lines follow its format. SetUp
// names no creation time for the profiles, so this number has to match the one t2 supplies.
const std::string kCreated = nice_date(1300000000);

// A post by bob with two moderator reports, which the other cases vary through extra. Each report
// is a pair of reason and moderator, and the report prints them the other way round: ["spam",
// "modamy"] reads "modamy: spam".
json reported_post(json extra = json::object()) {
  json fields = {{"title", "Buy cheap books now"},
                 {"author", "bob"},
                 {"subreddit", "books"},
                 {"ups", 7},
                 {"downs", 2},
                 {"selftext", "Visit my **shop**."},
                 {"mod_reports", json::array({json::array({"spam", "modamy"}), json::array({"rule 2", "modbob"})})}};
  // Has to come after the defaults, since update overwrites keys already there. A value is
  // replaced whole: passing an empty mod_reports leaves no reports, it does not append to the two
  // above.
  fields.update(extra);
  return t3("q1", fields);
}

// Takes a field out altogether, which passing extra fields cannot do because they can only add or
// replace. The item is taken by value, so the caller's JSON stays as it was.
json without(json item, const std::string& field) {
  item["data"].erase(field);
  return item;
}

// A log entry whose optional fields are present but null. Such a null must give no line: with
// nothing filled in, the report is just the action, the moderator and the time.
json modlog(json fields) {
  json data = {{"action", "removelink"},   {"mod", "modbob"},          {"mod_id36", "7s22u"},
               {"id", "ModAction_1"},      {"created_utc", 1479069111.0}, {"subreddit", "books"},
               {"target_fullname", nullptr}, {"target_author", nullptr}, {"target_title", nullptr},
               {"target_permalink", nullptr}, {"target_body", nullptr},   {"description", nullptr},
               {"details", nullptr}};
  // modlog({}) passes a null JSON value, not an empty object, and update throws on anything that
  // is not an object. The check lets that call mean "no fields".
  if (fields.is_object()) data.update(fields);
  return {{"kind", "modaction"}, {"data", data}};
}

// Compares the complete list of lines for each item, so a line that is missing, added or out of
// order fails. The cases also fix how far a failure reaches: some cost a few lines, others replace
// the whole report.
TEST_F(Reports, EachKindOfItemReadsAsItsLines) {
  // If the table lacked this code, "?" would make the cases fail rather than pass by accident,
  // because read_report prints an unknown code as it stands.
  const std::string phrase = g.actions.find("removelink").value_or("?");
  // The same time as created_utc in modlog; the two have to change together.
  const std::string acted = nice_date(1479069111.0);
  struct Case {
    std::string name;
    json item;
    Lines lines;
    // Sets up answers that one case needs beyond those of SetUp. Left null where the defaults are
    // enough.
    std::function<void(FakeServer&)> serve = nullptr;
  };
  const std::vector<Case> cases = {
      {"a reported post with notes on its author",
       reported_post(),
       {"Submission:", "Subject: Buy cheap books now", "Author: bob",
        "Note 1: Category: Spam Watch, Moderator: modamy: links to a shop",
        "Note 2: Category: Solid Contributor, Moderator: modbob: ", "  Author Karma: 1234", "  Verified: True",
        "  Created: " + kCreated, "Upvotes: 7", "Downvotes: 2", "Reports:", "modamy: spam", "modbob: rule 2", "------------", "Submission text:", "Visit my **shop**."}},
      {"a link post without reports, by an author without notes",
       reported_post({{"author", "amy"}, {"selftext", ""}, {"mod_reports", json::array()}}),
       {"Submission:", "Subject: Buy cheap books now", "Author: amy", "  Author Karma: 1234", "  Verified: False",
        "  Created: " + kCreated, "Upvotes: 7", "Downvotes: 2", "Reports:", "------------", "Submission text:", ""}},
      {"a post whose author is gone",
       reported_post({{"author", "[deleted]"}, {"mod_reports", json::array()}}),
       {"Submission:", "Subject: Buy cheap books now", "Author: Deleted.", "Upvotes: 7", "Downvotes: 2", "Reports:",
        "------------", "Submission text:", "Visit my **shop**."}},
      {"a note outside the categories ends the author block",
       reported_post({{"author", "carol"}, {"mod_reports", json::array()}}),
       {"Submission:", "Subject: Buy cheap books now", "Author: carol", "Upvotes: 7", "Downvotes: 2", "Reports:",
        "------------", "Submission text:", "Visit my **shop**."}},
      {"a comment answering a post",
       t1("c9", {{"author", "amy"}, {"subreddit", "books"}, {"body", "Great list!"}, {"ups", 3}, {"downs", 1},
                 {"link_id", "t3_q1"}, {"parent_id", "t3_q1"}, {"link_title", "Buy cheap books now"},
                 {"link_author", "bob"}, {"mod_reports", json::array({json::array({"rude", "modbob"})})}}),
       {"Comment:", "Author: amy", "  Author Karma: 1234", "  Verified: False", "  Created: " + kCreated, "Upvotes: 3",
        "Downvotes: 1", "Comment: Great list!", "------------",
        "Responding to bob's submission titled Buy cheap books now", "Reports:", "modbob: rude"},
       [](FakeServer& s) {
         // The answer for a post's page is a pair of listings: the post itself, then its comments,
         // here none. The cases share one server, so this answer stays in place for those that
         // follow.
         s.set_default("GET", "/comments/q1", FakeResponse::json(json::array({listing({reported_post()}), listing({})})));
       }},
      {"a queued comment as Reddit lists it, without a permalink: its post is not fetched",
       without(t1("c7", {{"author", "amy"}, {"subreddit", "books"}, {"body", "Spam?"}, {"ups", 1}, {"downs", 0},
                         {"link_id", "t3_gone1"}, {"parent_id", "t3_gone1"}, {"link_title", "Old thread"},
                         {"link_author", "carol"}, {"mod_reports", json::array({json::array({"test", "modbob"})})}}),
               "permalink"),
       {"Comment:", "Author: amy", "  Author Karma: 1234", "  Verified: False", "  Created: " + kCreated, "Upvotes: 1",
        "Downvotes: 0", "Comment: Spam?", "------------", "Responding to carol's submission titled Old thread",
        "Reports:", "modbob: test"}},
      {"a comment whose parent Reddit will not give: the rest is read",
       t1("c6", {{"author", "amy"}, {"subreddit", "books"}, {"body", "Hm"}, {"ups", 2}, {"downs", 0},
                 {"link_id", "t3_q1"}, {"parent_id", "t1_c5"}, {"mod_reports", json::array()}}),
       {"Comment:", "Author: amy", "  Author Karma: 1234", "  Verified: False", "  Created: " + kCreated, "Upvotes: 2",
        "Downvotes: 0", "Comment: Hm", "------------", "Reports:"},
       [](FakeServer& s) { s.enqueue("GET", "/api/info", FakeResponse::text("gone", 404)); }},
      {"a comment answering a comment",
       t1("c9", {{"author", "[deleted]"}, {"subreddit", "books"}, {"body", "Me too"}, {"ups", 1}, {"downs", 0},
                 {"link_id", "t3_q1"}, {"parent_id", "t1_c8"}, {"mod_reports", json::array()}}),
       {"Comment:", "Author: Deleted.", "Upvotes: 1", "Downvotes: 0", "Comment: Me too", "------------",
        "Responding to bob's comment of I love books", "Reports:"},
       [](FakeServer& s) {
         // The parent is a comment (t1_), so it is looked up by its fullname here, and the line
         // quotes its author and body instead of a submission's title.
         s.set_default("GET", "/api/info",
                       FakeResponse::json(listing({t1("c8", {{"author", "bob"}, {"body", "I love books"}})})));
       }},
      {"a log entry with every field, on an author with notes",
       modlog({{"target_fullname", "t3_q1"}, {"target_author", "bob"}, {"target_title", "Buy cheap books now"},
               {"target_permalink", "/r/books/comments/q1/buy/"}, {"target_body", "Visit"}, {"description", "spam"},
               {"details", "remove"}}),
       {"Mod action: " + phrase, "Moderator: modbob", "Action taken: " + acted,
        "Note 1: Category: Spam Watch, Moderator: modamy: links to a shop",
        "Note 2: Category: Solid Contributor, Moderator: modbob: ", "Target Title: Buy cheap books now",
        "Target Permalink: /r/books/comments/q1/buy/", "Target Author: bob", "Target Body: Visit", "Description: spam",
        "Details: remove"}},
      {"a log entry without fields", modlog({}), {"Mod action: " + phrase, "Moderator: modbob", "Action taken: " + acted}},
      {"a log entry whose code the table lacks reads the code",
       modlog({{"action", "somethingnew"}}),
       {"Mod action: somethingnew", "Moderator: modbob", "Action taken: " + acted}},
      {"a log entry with a note outside the categories",
       modlog({{"target_author", "carol"}}),
       {"An error occurred while fetching the report."}},
      {"a log field that is not text", modlog({{"details", 3}}), {"An error occurred while fetching the report."}},
  };
  // NEW_KIND is outside the known categories, and the effect depends on the item. For carol's post
  // the author block stops after "Author: carol", with no notes, karma or creation date, and the
  // rest follows. For the log entry on her, the failure line replaces the whole report.
  notes_["carol"] = json::array({note("modbob", "NEW_KIND", "?")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must run before read_report, which sends its requests while it builds the lines.
    if (c.serve) c.serve(server);
    moderation::Report r = moderation::read_report(session, thing(c.item), g.actions);
    EXPECT_EQ(r.lines, c.lines);
  }
}

// Each line gets its own newline, the last one included, so an empty last line still shows as an
// empty line in the text.
TEST_F(Reports, TheTextEndsEveryLineAndALinkPostEndsOnAnEmptyLine) {
  EXPECT_EQ(moderation::report_text({"a", "b"}), "a\nb\n");
  moderation::Report r = moderation::read_report(
      session, thing(reported_post({{"author", "[deleted]"}, {"selftext", ""}, {"mod_reports", json::array()}})),
      g.actions);
  std::string text = moderation::report_text(r.lines);
  // The last two lines are "Submission text:" and "", and each is followed by a newline, which
  // gives the two newlines in a row at the end.
  const std::string end = "\nSubmission text:\n\n";
  // Stops the test if the text is too short. The subtraction below is unsigned and would wrap to a
  // huge position, on which substr throws.
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // Nobody to ask about: no profile and no notes were read.
  EXPECT_EQ(paths(), std::vector<std::string>{});
}

// Notes belong to a user within a subreddit, so both must come from the item. One report must cost
// exactly one notes request, however many notes come back.
TEST_F(Reports, NotesAreAskedForTheAuthorInTheItemsSubreddit) {
  // The report itself is dropped; what counts here is the request it leaves in the server's log.
  moderation::read_report(session, thing(reported_post()), g.actions);
  auto asked = server.requests("GET", "/api/mod/notes");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("user"), "bob");
  EXPECT_EQ(asked[0].param("subreddit"), "books");
  // An empty user must return before any request is sent, which the unchanged count of one on the
  // next check confirms.
  EXPECT_EQ(moderation::get_notes(session, "", "books"), Lines{}) << "no user, nothing asked";
  EXPECT_EQ(server.requests("GET", "/api/mod/notes").size(), 1u);
  // A server error must reach the caller as an exception. If get_notes returned an empty list
  // instead, a failed read would look like an author without notes.
  server.enqueue("GET", "/api/mod/notes", FakeResponse::text("down", 500));
  EXPECT_ANY_THROW(moderation::get_notes(session, "bob", "books"));
}

// Calls note_line directly, without a server, to pin down how a label turns into words and what
// stands in for a missing moderator or label.
TEST_F(Reports, NoteLinesNameTheirCategoryAndModerator) {
  struct Case {
    reddit::ModNote note;
    std::string line;  // "" when the label is outside the categories
  };
  // The fields of a note are moderator, label, text and time. SPAM_WATCH becomes "Spam Watch", an
  // empty label becomes "No Category", and an empty moderator is replaced by the subreddit, here
  // books. Labels match by exact case, so spam_watch counts as unknown.
  const std::vector<Case> cases = {
      {{"M", "SPAM_WATCH", "T", 0}, "Note 1: Category: Spam Watch, Moderator: M: T"},
      {{"M", "ABUSE_WARNING", "x", 0}, "Note 1: Category: Abuse Warning, Moderator: M: x"},
      {{"M", "SOLID_CONTRIBUTOR", "good", 0}, "Note 1: Category: Solid Contributor, Moderator: M: good"},
      {{"M", "", "plain", 0}, "Note 1: Category: No Category, Moderator: M: plain"},
      {{"", "BAN", "old", 0}, "Note 1: Category: Ban, Moderator: books: old"},
      {{"M", "spam_watch", "T", 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note.label);
    // An empty expected line can serve as the mark for a throw because a real note line is never
    // empty: it begins with its number.
    if (c.line.empty()) {
      EXPECT_THROW(moderation::note_line(1, c.note, "books"), std::out_of_range);
    } else {
      EXPECT_EQ(moderation::note_line(1, c.note, "books"), c.line);
    }
  }
}

// Checks the target that the approve, remove, ban and similar rows work on, not the lines. A wrong
// target would still show a correct report but act on something else.
TEST_F(Reports, TheActionsActOnTheItemShown) {
  // Comments need their post as well: c9 names it in link_id, and the log entry on c9 through its
  // permalink. Both must end up at t3_q1.
  server.set_default("GET", "/comments/q1", FakeResponse::json(json::array({listing({reported_post()}), listing({})})));
  struct Case {
    std::string name;
    json item;
    // An empty string means the target must hold nothing there. A log entry on a user (t2_) keeps
    // the author but has no item or submission, and "[deleted]" must give an empty author so that
    // no action names it as a user.
    std::string fullname, author, submission, subreddit;
    bool is_comment;
  };
  const std::vector<Case> cases = {
      {"post", reported_post(), "t3_q1", "bob", "t3_q1", "books", false},
      {"comment", t1("c9", {{"author", "amy"}, {"subreddit", "books"}, {"link_id", "t3_q1"}, {"mod_reports", json::array()}}),
       "t1_c9", "amy", "t3_q1", "books", true},
      {"log entry on a post", modlog({{"target_fullname", "t3_q1"}, {"target_author", "bob"}}), "t3_q1", "bob", "t3_q1",
       "books", false},
      {"log entry on a comment",
       modlog({{"target_fullname", "t1_c9"}, {"target_author", "amy"},
               {"target_permalink", "/r/books/comments/q1/buy/c9/"}}),
       "t1_c9", "amy", "t3_q1", "books", true},
      {"log entry on a user", modlog({{"action", "banuser"}, {"target_fullname", "t2_abc"}, {"target_author", "troll2"}}),
       "", "troll2", "", "books", false},
      {"log entry on a deleted author", modlog({{"target_fullname", "t3_q1"}, {"target_author", "[deleted]"}}), "t3_q1",
       "", "t3_q1", "books", false},
      {"unreadable", json::object(), "", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty object stands for an item that could not be read and is passed as a null pointer.
    // read_report must accept that and return a target with every field empty.
    moderation::Report r =
        moderation::read_report(session, c.item.empty() ? nullptr : thing(c.item), g.actions);
    const moderation::ModTarget& t = r.target;
    EXPECT_EQ(t.fullname, c.fullname);
    // The item and its fullname must agree: either both are there and name the same thing, or the
    // item is null and the name is empty.
    EXPECT_EQ(t.item ? t.item->fullname() : "", c.fullname);
    EXPECT_EQ(t.author, c.author);
    EXPECT_EQ(t.submission ? t.submission->fullname() : "", c.submission);
    EXPECT_EQ(t.subreddit, c.subreddit);
    EXPECT_EQ(t.is_comment, c.is_comment);
    // What the removal dialog reads of the item is held: nothing to fetch
    // on the UI thread.
    if (t.item) {
      EXPECT_TRUE(t.item->has("subreddit"));
    }
  }
}

// A ban note is free text, so it decides whether a request goes out. Each case checks the lines
// together with the exact requests made, since a note could read correctly and still have been
// fetched.
TEST_F(Reports, BanLinesAndTheOnlyPostANoteMayFetch) {
  const std::string date = nice_date(1600000000);
  server.set_default("GET", "/comments/abc12",
                     FakeResponse::json(json::array(
                         {listing({t3("abc12", {{"title", "Spam post"}, {"selftext", "Buy now"}})}), listing({})})));
  // The address is valid but the post cannot be read. The request is made, and the report then
  // falls back to showing the note as plain text with nothing attached.
  server.set_default("GET", "/comments/gone1", FakeResponse::text("not found", 404));
  struct Case {
    std::string name;
    json extra;  // over {name, date}
    Lines lines;
    bool attached;
    std::vector<std::string> asked;
  };
  // A ban without days_left reads as permanent, and days_left 3 as "3 days remaining." A post is
  // fetched when the whole note is its address on a Reddit host: the same path on another host, or
  // an address with words before it, stays plain text and sends nothing.
  const std::vector<Case> cases = {
      {"permanent, plain note", {{"note", "spam"}}, {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Note: spam"},
       false, {}},
      {"three days, empty note", {{"days_left", 3}, {"note", ""}},
       {"User: spammer1", "Date Banned: " + date, "Status: 3 days remaining.", "Note: "}, false, {}},
      {"no note at all", json::object(), {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Note: "}, false,
       {}},
      {"a readable post's address",
       {{"note", "https://www.reddit.com/r/books/comments/abc12/spam_post/"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Submission attached:", "Title: Spam post",
        "body: Buy now"},
       true, {"GET /comments/abc12"}},
      {"a short post address", {{"note", "https://redd.it/abc12"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Submission attached:", "Title: Spam post",
        "body: Buy now"},
       true, {"GET /comments/abc12"}},
      {"a post that cannot be read", {{"note", "https://www.reddit.com/comments/gone1"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Note: https://www.reddit.com/comments/gone1"},
       false, {"GET /comments/gone1"}},
      {"another site's address is never fetched",
       {{"note", "https://evil.example.com/r/books/comments/abc12/spam_post/"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.",
        "Note: https://evil.example.com/r/books/comments/abc12/spam_post/"},
       false, {}},
      {"the fake server's own address is not Reddit's either",
       {{"note", server.base_url() + "/comments/abc12"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Note: " + server.base_url() + "/comments/abc12"},
       false, {}},
      {"words around an address", {{"note", "see https://www.reddit.com/comments/abc12"}},
       {"User: spammer1", "Date Banned: " + date, "Status: permanent.", "Note: see https://www.reddit.com/comments/abc12"},
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, so without this paths() would also list the requests of the bans
    // before and the comparison with c.asked would fail.
    server.clear_log();
    json entry = testing_support::listed_user("spammer1", 1600000000, c.extra);
    // A ban as the "Bans" category keeps it.
    reddit::ThingPtr ban = std::make_shared<reddit::RelatedUser>(session, reddit::Value(entry), true);
    moderation::Report r = moderation::read_ban(session, ban, "books");
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.target.submission != nullptr, c.attached);
    EXPECT_EQ(r.target.author, "spammer1");
    EXPECT_EQ(r.target.subreddit, "books");
    EXPECT_EQ(r.target.item, nullptr);
    EXPECT_EQ(paths(), c.asked);
    // With a submission attached there are three rows, otherwise just one, so a row's position
    // depends on whether a post was found.
    EXPECT_EQ(moderation::ban_actions(c.attached).size(), c.attached ? 3u : 1u);
  }
  // What is not a ban reads as the failure line, with nothing attached.
  moderation::Report r = moderation::read_ban(session, thing(reported_post()), "books");
  EXPECT_EQ(r.lines, Lines{"An error occurred while fetching the ban information."});
  EXPECT_EQ(r.target.submission, nullptr);
  EXPECT_EQ(moderation::ban_actions(true), (Lines{"Unban", "Open submission", "add user note"}));
}

// Fixes the text and order of the rows, which other code relies on: detail_action_of goes by the
// text and kLockRow by the position.
TEST(ReportRows, TheActionRowsAndTheCategoriesThatOpenAReport) {
  EXPECT_EQ(moderation::report_actions(), (Lines{"Approve", "Remove", "Open submission", "ignore reports",
                                                 "unignore reports", "lock", "Ban author", "add user note"}));
  // The lock row is found by its index, 5 when counting from zero. Adding or moving a row above it
  // means changing kLockRow too.
  EXPECT_EQ(moderation::report_actions()[moderation::kLockRow], "lock");
  // Texts as the categories spell them, with their mixed capitals and full stops, because the
  // comparison is exact. The loop goes over every category, so a new one that opens a report has
  // to be added here.
  const std::vector<std::string_view> opening = {"Queue.", "Reports.", "Edited", "Unmoderated", "spam", "Log."};
  for (const moderation::Category& c : moderation::categories()) {
    const bool opens = std::find(opening.begin(), opening.end(), c.text) != opening.end();
    EXPECT_EQ(opens_report(c.kind), opens) << c.text;
  }
}

// Takes each row from text to action and back to text. A row that is renamed in the list but not
// in the mapping fails here, instead of doing nothing when chosen.
TEST(ReportRows, EachActionRowReadsBackAsWhatItDoes) {
  Lines rows = moderation::report_actions();
  rows.push_back("unlock");  // what the lock row reads once locked
  for (const std::string& row : moderation::ban_actions(true)) rows.push_back(row);
  for (const std::string& row : rows) {
    std::optional<moderation::DetailAction> action = moderation::detail_action_of(row);
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // on an empty one.
    ASSERT_TRUE(action.has_value()) << row;
    EXPECT_EQ(moderation::label_of(*action), row);
  }
  EXPECT_NE(moderation::detail_action_of("lock"), moderation::detail_action_of("unlock"));
  // Matching is exact: a different capital, a trailing space or full stop, or an empty text must
  // give no action rather than the nearest one.
  for (const char* near : {"Lock", "lock.", "approve", "Approve ", "", "Unban."})
    EXPECT_FALSE(moderation::detail_action_of(near).has_value()) << near;
}

}  // namespace
}  // namespace reddit_test
