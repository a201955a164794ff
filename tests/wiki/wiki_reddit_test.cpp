// A subreddit's wiki through the real client against the fake server: what
// each operation sends, what it makes of the answer, and what it refuses
// before sending anything.

#include <optional>

#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"
#include "tests/support/recordings.h"

namespace reddit_test {
namespace {

using testing_support::t2;

// Builds a complete page answer, then lays extra over its data. A key in extra replaces the
// default of the same name, so {"revision_by", nullptr} turns the author into null instead of
// adding a second field.
json wikipage(const std::string& md, json extra = json::object()) {
  json data = {{"content_md", md}, {"may_revise", true}, {"revision_date", 1623193000.0},
               {"revision_by", t2("amy")}, {"content_html", "<p>ignored</p>"}};
  data.update(extra);
  return {{"kind", "wikipage"}, {"data", data}};
}

// The reason and author are json rather than strings, so a test can pass null, which the client
// must tell apart from an empty string.
json revision(const std::string& id, json reason, json author = t2("amy"), double when = 1623193000) {
  return {{"id", id}, {"reason", reason}, {"timestamp", when}, {"author", author}, {"page", "index"}};
}

class Wiki : public SessionTest {
 protected:
  reddit::SubredditWiki wiki() { return session->subreddit("pics")->wiki(); }
  // Tests compare this count before and after a call to show that nothing was sent, or that a
  // value came from what the handle already held.
  std::size_t api_count() const { return api_requests().size(); }
};

TEST_F(Wiki, APageIsFetchedOnceByItsNameWhenAFieldIsFirstRead) {
  server.set_default("GET", "/r/pics/wiki/index", FakeResponse::json(wikipage("# Welcome\nRead the rules.")));
  reddit::WikiPagePtr page = wiki().page("index");
  // Making the handle and asking its name need no request. The first field read fetches the page,
  // and the four fields after it are answered from that one fetch, so the count ends at 1.
  EXPECT_EQ(api_count(), 0u) << "a handle is made without a request";
  EXPECT_EQ(page->name(), "index");
  EXPECT_EQ(page->content_md(), "# Welcome\nRead the rules.");
  EXPECT_TRUE(page->may_revise());
  EXPECT_EQ(page->revision_date(), 1623193000.0);
  ASSERT_TRUE(page->revision_by());
  EXPECT_EQ(page->revision_by()->name(), "amy");
  EXPECT_EQ(api_count(), 1u);
  expect_request(last_api_request(), {"GET", "/r/pics/wiki/index", {}, {}, {"v"}});
}

TEST_F(Wiki, PageNamesKeepTheirSlashesAsSeparatorsAndRevisionsGoInTheQuery) {
  server.set_default("GET", "/r/pics/wiki/config/sidebar", FakeResponse::json(wikipage("Side")));
  // The name is lowered to config/sidebar and its slash stays a real path separator instead of
  // being escaped. The 28 characters compared run up to and including the question mark, so
  // nothing can follow the name in the path.
  EXPECT_EQ(wiki().page("Config/Sidebar")->content_md(), "Side");
  EXPECT_EQ(last_api_request().target.substr(0, 28), "/r/pics/wiki/config/sidebar?");

  // A revision handle keeps the page's path and adds its id as the v parameter.
  auto old = wiki().page("config/sidebar")->revision("73994740-aa38-11e6-9831-127a043f2fb8");
  EXPECT_EQ(old->revision_id(), "73994740-aa38-11e6-9831-127a043f2fb8");
  old->content_md();
  expect_request(last_api_request(),
                 {"GET", "/r/pics/wiki/config/sidebar", {{"v", "73994740-aa38-11e6-9831-127a043f2fb8"}}});
  // Going back to the latest version gives a handle without a revision id, so its reads are no
  // longer tied to the old one.
  EXPECT_FALSE(old->latest()->revision_id());
}

TEST_F(Wiki, AnAnswerWithoutTheRevisionsAuthorReadsAsNobody) {
  // The null author replaces the default one in the helper's data. It must read as a null pointer
  // and not as an error, so callers have to test revision_by() before using it.
  server.set_default("GET", "/r/pics/wiki/faq", FakeResponse::json(wikipage("Text", {{"revision_by", nullptr},
                                                                                      {"may_revise", false}})));
  auto page = wiki().page("faq");
  EXPECT_EQ(page->revision_by(), nullptr);
  EXPECT_FALSE(page->may_revise());
}

TEST_F(Wiki, FailingReadsAreTypedErrors) {
  struct Case {
    const char* what;
    FakeResponse answer;
    std::string kind;
  };
  // The first two and the last case fail by HTTP status. The two in between arrive as successful
  // answers: a listing where a wikipage belongs is BadJSON, while the right kind without
  // content_md is MissingField.
  for (const Case& c : {Case{"missing page", FakeResponse::json({{"reason", "PAGE_NOT_FOUND"}, {"message", "Not Found"}}, 404), "NotFound"},
                        Case{"not allowed", FakeResponse::json({{"reason", "MAY_NOT_VIEW"}, {"message", "Forbidden"}}, 403), "Forbidden"},
                        Case{"another kind of answer", FakeResponse::json(testing_support::listing({})), "BadJSON"},
                        Case{"a page without its text", FakeResponse::json({{"kind", "wikipage"}, {"data", {{"may_revise", true}}}}), "MissingField"},
                        Case{"server down", FakeResponse::text("down", 503), "ServerError"}}) {
    // One answer is queued per case, and content_md() is what triggers the request, since making
    // the handle sends nothing.
    server.enqueue("GET", "/r/pics/wiki/gone", c.answer);
    EXPECT_EQ(catch_reddit([&] { wiki().page("gone")->content_md(); }).kind, c.kind) << c.what;
  }
}

TEST_F(Wiki, ThePageListGivesHandlesInRedditsOrder) {
  // The listing's data is a bare array of names, not of objects, so a handle can be built from
  // each entry without fetching its page.
  server.set_default("GET", "/r/pics/wiki/pages",
                     FakeResponse::json({{"kind", "wikipagelisting"}, {"data", {"index", "config/sidebar", "faq"}}}));
  auto pages = wiki().pages();
  ASSERT_EQ(pages.pages.size(), 3u);
  EXPECT_EQ(pages.pages[0]->name(), "index");
  EXPECT_EQ(pages.pages[1]->name(), "config/sidebar");
  EXPECT_EQ(pages.pages[2]->name(), "faq");
  EXPECT_EQ(pages.left_out, 0u);
  EXPECT_EQ(api_count(), 1u) << "no page is fetched by listing it";

  // When data is not an array the whole call fails with BadJSON. This differs from a bad entry
  // inside an array, which is merely skipped and counted.
  server.set_default("GET", "/r/pics/wiki/pages", FakeResponse::json({{"kind", "wikipagelisting"}, {"data", "index"}}));
  EXPECT_EQ(catch_reddit([&] { wiki().pages(); }).kind, "BadJSON");
  server.set_default("GET", "/r/pics/wiki/pages", FakeResponse::json({{"reason", "WIKI_DISABLED"}}, 403));
  EXPECT_EQ(catch_reddit([&] { wiki().pages(); }).kind, "Forbidden");
}

// An entry that names no page Reddit could mean is left out and counted;
// the pages around it stay, in Reddit's order.
TEST_F(Wiki, ThePageListLeavesOutOnlyTheEntriesWithoutAPageName) {
  struct Case {
    const char* name;
    json data;
    std::vector<std::string> pages;
    std::size_t left_out;
  };
  // In each case the kept names and the count of skipped ones add up to the entries sent: five
  // entries with null, 7 and {} among them give two pages and left_out 3. The length limit falls
  // between 256 characters, kept, and 257, skipped. "a b" is skipped here, whereas create() turns
  // a space into an underscore.
  const Case cases[] = {
      {"a name that climbs out", {"index", "../secret", "faq"}, {"index", "faq"}, 1},
      {"no name at all", {"index", nullptr, 7, json::object(), "faq"}, {"index", "faq"}, 3},
      {"an empty name and an empty part", {"", "config//sidebar", "config/sidebar"}, {"config/sidebar"}, 2},
      {"a name too long", {std::string(257, 'a'), std::string(256, 'a')}, {std::string(256, 'a')}, 1},
      {"capitals are read as Reddit keeps them", {"Config/Sidebar", "a b"}, {"config/sidebar"}, 1},
      {"every entry bad", {"..", "."}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default answer is replaced on each turn, so every case lists its own data.
    server.set_default("GET", "/r/pics/wiki/pages", FakeResponse::json({{"kind", "wikipagelisting"}, {"data", c.data}}));
    reddit::WikiPages listed = wiki().pages();
    std::vector<std::string> names;
    for (const auto& p : listed.pages) names.push_back(p->name());
    EXPECT_EQ(names, c.pages);
    EXPECT_EQ(listed.left_out, c.left_out);
  }
}

TEST_F(Wiki, CreatingAPageSendsItsNormalisedNameTextAndReason) {
  server.set_default("POST", "/r/pics/api/wiki/edit", FakeResponse::json(json::object()));
  // A title typed by a person is made into a page name before sending: capitals are lowered and
  // the space becomes an underscore, so "House Rules" is sent, and named afterwards, as
  // house_rules.
  auto made = wiki().create("House Rules", "Be kind.", "Original Creation");
  EXPECT_EQ(made->name(), "house_rules");
  expect_request(last_api_request(), {"POST",
                                      "/r/pics/api/wiki/edit",
                                      {},
                                      {{"page", "house_rules"}, {"content", "Be kind."}, {"reason", "Original Creation"}}});
  // The server's answer is an empty object, so this text can only come from what was passed to
  // create(). The count staying at 1 confirms that no GET followed.
  EXPECT_EQ(made->content_md(), "Be kind.");
  EXPECT_EQ(api_count(), 1u) << "the new page holds its text";
}

TEST_F(Wiki, NamesRedditCouldNotMeanAreRefusedBeforeAnythingIsSent) {
  // Empty parts, dot parts, characters such as ? and % that have a meaning of their own in a URL,
  // non-ASCII letters, control characters and 257 characters are all refused. create() and page()
  // both check, so a bad name fails when the handle is made and not at a later read.
  for (const std::string& name : std::vector<std::string>{"", "a//b", "/index", "index/", "../index", "a/./b", "a?b", "a%2Fb", "über",
                                  "tab\tname", std::string(257, 'a')}) {
    EXPECT_EQ(catch_reddit([&] { wiki().create(name, "Body", "why"); }).kind, "ClientException") << name;
    EXPECT_EQ(catch_reddit([&] { wiki().page(name); }).kind, "ClientException") << name;
  }
  // Checked once after the loop: the total is still zero, so none of the refused names caused a
  // request.
  EXPECT_EQ(api_count(), 0u);
}

TEST_F(Wiki, EditingSendsTheReasonOnlyWhenThereIsOneAndKeepsTheNewText) {
  server.set_default("GET", "/r/pics/wiki/faq", FakeResponse::json(wikipage("Old text")));
  server.set_default("POST", "/r/pics/api/wiki/edit", FakeResponse::json(json::object()));
  auto page = wiki().page("faq");
  // Reading first puts the old text into the handle. Without this the later check could not show
  // that edit() replaces text already held.
  EXPECT_EQ(page->content_md(), "Old text");
  // A reason of three spaces counts as a reason and is sent unchanged. Only the empty string makes
  // the form leave the field out, as the next edit shows.
  page->edit("New text", "   ");
  expect_request(last_api_request(),
                 {"POST", "/r/pics/api/wiki/edit", {}, {{"page", "faq"}, {"content", "New text"}, {"reason", "   "}}});
  EXPECT_EQ(page->content_md(), "New text");
  page->edit("Newer", "");
  EXPECT_FALSE(last_api_request().has_form("reason"));

  // The server now refuses the edit with 409. The handle must take the new text only after
  // success, so it still holds "Newer" and not "Mine".
  server.set_default("POST", "/r/pics/api/wiki/edit",
                     FakeResponse::json({{"reason", "EDIT_CONFLICT"}, {"message", "Conflict"}}, 409));
  EXPECT_EQ(catch_reddit([&] { page->edit("Mine", "Because"); }).kind, "Conflict");
  EXPECT_EQ(page->content_md(), "Newer") << "a refused edit changes nothing";
}

TEST_F(Wiki, SettingsAreReadAndUpdatedWithBothValues) {
  server.set_default("GET", "/r/pics/wiki/settings/faq",
                     FakeResponse::json({{"kind", "wikipagesettings"},
                                         {"data", {{"permlevel", 1}, {"listed", true},
                                                   {"editors", {t2("amy"), t2("bob")}}}}}));
  server.set_default("POST", "/r/pics/wiki/settings/faq", FakeResponse::json(json::object()));
  auto page = wiki().page("faq");
  // Settings come from a path of their own, apart from the page's text. The editors stay as raw
  // values, and editor_name() takes the name out of one at a time.
  reddit::WikiPageSettings s = page->mod().settings();
  EXPECT_TRUE(s.listed);
  EXPECT_EQ(s.permlevel, 1);
  ASSERT_EQ(s.editors.size(), 2u);
  EXPECT_EQ(reddit::editor_name(s.editors[0]), "amy");
  EXPECT_EQ(reddit::editor_name(s.editors[1]), "bob");
  // An editor entry without a name raises MissingField when its name is asked for, which lets a
  // caller keep the names it read before that entry.
  EXPECT_EQ(catch_reddit([] { reddit::editor_name(reddit::Value(json{{"kind", "t2"}, {"data", {{"id", "x"}}}})); }).kind,
            "MissingField");
}

TEST_F(Wiki, SettingsUpdatesAndTheirFailures) {
  server.set_default("POST", "/r/pics/wiki/settings/faq", FakeResponse::json(json::object()));
  // Each update sends both values, so a caller changing only one must pass the present value of
  // the other. The flag travels as the word "false" and the level as the text "2".
  wiki().page("faq")->mod().update(false, 2);
  expect_request(last_api_request(),
                 {"POST", "/r/pics/wiki/settings/faq", {}, {{"listed", "false"}, {"permlevel", "2"}}});
  wiki().page("faq")->mod().update(true, 0);
  EXPECT_EQ(last_api_request().form_value("listed"), "true");

  // This answer lacks listed and editors. It is refused as BadJSON instead of being filled with
  // defaults, which a later update could write back as if they were the real settings.
  server.set_default("GET", "/r/pics/wiki/settings/faq", FakeResponse::json({{"kind", "wikipagesettings"}, {"data", {{"permlevel", 0}}}}));
  EXPECT_EQ(catch_reddit([&] { wiki().page("faq")->mod().settings(); }).kind, "BadJSON");
  server.set_default("POST", "/r/pics/wiki/settings/faq", FakeResponse::json({{"message", "Forbidden"}}, 403));
  EXPECT_EQ(catch_reddit([&] { wiki().page("faq")->mod().update(true, 0); }).kind, "Forbidden");
}

TEST_F(Wiki, EditorsAreAddedAndRemovedByCheckedName) {
  server.set_default("POST", "/r/pics/api/wiki/alloweditor/add", FakeResponse::json(json::object()));
  server.set_default("POST", "/r/pics/api/wiki/alloweditor/del", FakeResponse::json(json::object()));
  auto page = wiki().page("faq");
  struct Case {
    std::string typed;
    std::optional<std::string> sent;  // nothing: refused
  };
  // Surrounding spaces and a leading u/ or /u/ in either case are removed, and the rest keeps its
  // capitals: "  Bob_99 " is sent as Bob_99 and "U/Erin" as Erin. What is left must be a
  // well-formed name, so "u/" alone, inner spaces, other punctuation and 21 letters are refused.
  for (const Case& c : {Case{"alice", "alice"}, Case{"  Bob_99 ", "Bob_99"}, Case{"u/carol", "carol"},
                        Case{"/u/dave-x", "dave-x"}, Case{"U/Erin", "Erin"}, Case{"two words", std::nullopt},
                        Case{"", std::nullopt}, Case{"u/", std::nullopt}, Case{"amy&admin=1", std::nullopt},
                        Case{"../x", std::nullopt}, Case{std::string(21, 'a'), std::nullopt}}) {
    // Adding and removing follow the same name rules, so each typed name goes through both and
    // only the path may differ.
    for (bool adding : {true, false}) {
      // Earlier turns have already sent requests, so a refusal is judged against the count just
      // before the call and not against zero.
      std::size_t before = api_count();
      auto caught = catch_reddit([&] { adding ? page->mod().add(c.typed) : page->mod().remove(c.typed); });
      if (!c.sent) {
        EXPECT_EQ(caught.kind, "ClientException") << c.typed;
        EXPECT_EQ(api_count(), before) << c.typed;
        continue;
      }
      // The kind is "none" when the call threw nothing.
      EXPECT_EQ(caught.kind, "none") << c.typed;
      expect_request(last_api_request(), {"POST",
                                          adding ? "/r/pics/api/wiki/alloweditor/add" : "/r/pics/api/wiki/alloweditor/del",
                                          {},
                                          {{"page", "faq"}, {"username", *c.sent}}});
    }
  }
  // A well-formed name can still belong to nobody. Only the server can tell, so this failure
  // arrives as NotFound after a request, unlike the ClientException above.
  server.set_default("POST", "/r/pics/api/wiki/alloweditor/add",
                     FakeResponse::json({{"reason", "UNKNOWN_USER"}, {"message", "Not Found"}}, 404));
  EXPECT_EQ(catch_reddit([&] { page->mod().add("ghost"); }).kind, "NotFound");
}

TEST_F(Wiki, RevisionsAreWalkedThroughEveryPageOfTheListing) {
  // The first answer ends with a cursor naming its last item and the second has none. The walk
  // therefore asks twice and stops, giving 3 + 1 = 4 revisions.
  server.enqueue("GET", "/r/pics/wiki/revisions/index",
                 FakeResponse::json(testing_support::listing(
                     {revision("aaaa-1", "Update 2"), revision("aaaa-2", ""), revision("aaaa-3", nullptr, nullptr)},
                     "WikiRevision_aaaa-3")));
  server.enqueue("GET", "/r/pics/wiki/revisions/index",
                 FakeResponse::json(testing_support::listing({revision("bbbb-1", "First", t2("bob"), 1500000000)})));
  std::vector<reddit::WikiRevisionPtr> got;
  // The walk yields items of a general type, so each is cast to a revision. A failed cast would
  // leave a null pointer, which is why two of them are tested before use.
  for (const auto& item : reddit::items(wiki().page("index")->revisions()))
    got.push_back(std::dynamic_pointer_cast<reddit::WikiRevision>(item));
  ASSERT_EQ(got.size(), 4u);
  ASSERT_TRUE(got[0] && got[3]);
  EXPECT_EQ(got[0]->revision_id(), "aaaa-1");
  EXPECT_EQ(got[0]->reason(), "Update 2");
  EXPECT_EQ(got[1]->reason(), "") << "an empty reason is a reason";
  // A null reason stays distinct from the empty one before it; the wiki screen's rows depend on
  // that difference.
  EXPECT_EQ(got[2]->reason(), std::nullopt);
  EXPECT_TRUE(got[2]->author().absent());
  EXPECT_EQ(got[0]->author().redditor()->name(), "amy");
  EXPECT_EQ(got[3]->timestamp(), 1500000000.0);
  // The page reached through a revision is tied to that revision's id, so reading it would give
  // the old text and not the current one.
  EXPECT_EQ(got[3]->page()->revision_id(), "bbbb-1");
  EXPECT_EQ(got[3]->page()->name(), "index");

  auto pages = server.requests("GET", "/r/pics/wiki/revisions/index");
  ASSERT_EQ(pages.size(), 2u);
  // With no limit given, 100 items are asked for per request. Only the second request carries
  // after, and its value is the cursor from the first answer.
  EXPECT_EQ(pages[0].param("limit"), "100");
  EXPECT_FALSE(pages[0].has_param("after"));
  EXPECT_EQ(pages[1].param("after"), "WikiRevision_aaaa-3");
}

TEST_F(Wiki, ARevisionListingThatFailsHalfWayKeepsWhatCameBefore) {
  // The first answer promises more through its cursor, so the second next() has to make a request,
  // and that one fails. The item before it has already been handed out, and the error comes out of
  // next() instead of looking like the end of the list.
  server.enqueue("GET", "/r/pics/wiki/revisions/index",
                 FakeResponse::json(testing_support::listing({revision("aaaa-1", "One")}, "WikiRevision_aaaa-1")));
  server.enqueue("GET", "/r/pics/wiki/revisions/index", FakeResponse::text("down", 503));
  auto listing = wiki().page("index")->revisions();
  EXPECT_TRUE(listing->next());
  EXPECT_EQ(catch_reddit([&] { listing->next(); }).kind, "ServerError");
}

TEST_F(Wiki, TheWikisRevisionsOfEveryPageHaveTheirOwnPath) {
  server.set_default("GET", "/r/pics/wiki/revisions",
                     FakeResponse::json(testing_support::listing({revision("cccc-1", "Edit")})));
  // Without a page name the listing covers the whole wiki, and its path stops at /revisions. The
  // limit of 10 replaces the usual 100 in the request, and the answer has no cursor, so all() ends
  // after one item.
  auto items = wiki().revisions({.limit = 10})->all();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::string(items[0]->type_name()), "WikiRevision");
  EXPECT_EQ(last_api_request().param("limit"), "10");
}

TEST_F(Wiki, RevertSendsThePageAndTheRevision) {
  server.set_default("POST", "/r/pics/api/wiki/revert", FakeResponse::json(json::object()));
  // The revision id comes from the handle, so revert() takes no argument and sends the page name
  // and id together.
  wiki().page("faq")->revision("abcd-0123")->mod().revert();
  expect_request(last_api_request(),
                 {"POST", "/r/pics/api/wiki/revert", {}, {{"page", "faq"}, {"revision", "abcd-0123"}}});

  std::size_t before = api_count();
  // A handle for the current page has no revision to go back to, so revert() refuses before
  // sending.
  EXPECT_EQ(catch_reddit([&] { wiki().page("faq")->mod().revert(); }).kind, "ClientException");
  // Revision ids are checked as soon as the handle is made. "xyz" fails although it is plain
  // letters, while abcd-0123 passes; an empty id, a slash and a space fail too.
  for (const char* bad : {"", "xyz", "abcd/../x", "abcd 0123"})
    EXPECT_EQ(catch_reddit([&] { wiki().page("faq")->revision(bad); }).kind, "InvalidId") << bad;
  EXPECT_EQ(api_count(), before);

  server.set_default("POST", "/r/pics/api/wiki/revert", FakeResponse::json({{"message", "Forbidden"}}, 403));
  EXPECT_EQ(catch_reddit([&] { wiki().page("faq")->revision("abcd-0123")->mod().revert(); }).kind, "Forbidden");
}

TEST_F(Wiki, TheSubredditsNameIsEncodedInEveryPath) {
  // The server is set up with the plain name, while the request's raw target must hold %20. The 20
  // characters compared include the question mark, so the path is checked to its end.
  server.set_default("GET", "/r/a b/wiki/pages", FakeResponse::json({{"kind", "wikipagelisting"}, {"data", json::array()}}));
  session->subreddit("a b")->wiki().pages();
  EXPECT_EQ(last_api_request().target.substr(0, 20), "/r/a%20b/wiki/pages?");
}

TEST(WikiNames, PageNamesAreLowerCasedAndChecked) {
  struct Case {
    std::string given;
    std::optional<std::string> kept;
  };
  // This check lowers capitals but repairs nothing else: "a b" is refused here, and the change
  // from space to underscore belongs to create(). Dots are fine inside a part, as in
  // rules-v2.1_old, but a part made only of two dots is not. 256 characters pass and 257 do not.
  for (const Case& c : {Case{"index", "index"}, Case{"FAQ", "faq"}, Case{"config/sidebar", "config/sidebar"},
                        Case{"rules-v2.1_old", "rules-v2.1_old"}, Case{"a/b/c", "a/b/c"}, Case{"", std::nullopt},
                        Case{"a b", std::nullopt}, Case{"..", std::nullopt}, Case{"a/../b", std::nullopt},
                        Case{"a//b", std::nullopt}, Case{"a#b", std::nullopt}, Case{std::string(256, 'x'), std::string(256, 'x')},
                        Case{std::string(257, 'x'), std::nullopt}}) {
    // This stays empty when the check throws, so one comparison covers kept and refused names
    // alike. An exception of another type is not caught and fails the test.
    std::optional<std::string> kept;
    try {
      kept = reddit::checked_page_name(c.given);
    } catch (const reddit::ClientException&) {
    }
    EXPECT_EQ(kept, c.kept) << c.given;
  }
}

// Runs the same client against recorded answers, so the shapes assumed by the handwritten ones
// above are also tried on recorded data. Each test must call replay() before its first read, since
// that is what loads the server.
class RecordedWiki : public SessionTest {
 protected:
  void SetUp() override {
    // The skip comes before the base setup and returns from here, so without the folder no session
    // is prepared and the test body does not run.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    SessionTest::SetUp();
  }
  // The assertion ends only this helper, not the test that called it, and it needs a function
  // returning void.
  void replay(const std::string& name) { ASSERT_TRUE(testing_support::replay_recording(server, name)) << name; }
  reddit::SubredditWiki wiki() { return session->subreddit("<TEST_SUBREDDIT>")->wiki(); }
};

TEST_F(RecordedWiki, APageAsRedditSendsIt) {
  replay("WikiPage.test_content_md");
  auto page = wiki().page("test");
  EXPECT_EQ(page->content_md(), "Body: bd88c115-570c-4d6b-a0e6-73181fbc2e2c");
  // Reading the text and being allowed to change it are separate: this page has content although
  // may_revise is false.
  EXPECT_FALSE(page->may_revise());
  ASSERT_TRUE(page->revision_by());
  EXPECT_EQ(page->revision_by()->name(), "<USERNAME>");
}

TEST_F(RecordedWiki, SettingsAsRedditSendsThem) {
  replay("WikiPageModeration.test_settings");
  auto s = wiki().page("test")->mod().settings();
  EXPECT_TRUE(s.listed);
  EXPECT_EQ(s.permlevel, 0);
  // An editors list that is present but empty is a valid answer, unlike one that is absent, which
  // settings() refuses.
  EXPECT_TRUE(s.editors.empty());
}

TEST_F(RecordedWiki, RevisionsAsRedditSendsThem) {
  replay("WikiPage.test_revisions__author_deleted");
  auto items = wiki().page("index")->revisions({.limit = 10})->all();
  // The loop below would pass without checking anything if the list were empty, so that is ruled
  // out first.
  ASSERT_FALSE(items.empty());
  for (auto& item : items) {
    // Each item must really be a revision with an id, a time and its page's name. The author is
    // not looked at, since a revision may come without one.
    auto r = std::dynamic_pointer_cast<reddit::WikiRevision>(item);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->revision_id().empty());
    EXPECT_GT(r->timestamp(), 0);
    EXPECT_EQ(r->page()->name(), "index");
  }
}

TEST_F(RecordedWiki, AMissingPageIsNotFound) {
  replay("WikiPage.test_invalid_page");
  // "invalid" is a well-formed name, so page() accepts it, and the error appears only when reading
  // the text makes the request.
  EXPECT_EQ(catch_reddit([&] { wiki().page("invalid")->content_md(); }).kind, "NotFound");
}

}  // namespace
}  // namespace reddit_test
