/*
 * Fills a fake server with canned replies for three subreddits, so wiki code can run against known
 * pages, settings and revisions. Small builders shape the JSON for pages, settings and revisions,
 * and the one public function registers it by method and path. Most routes give a fixed reply; the
 * index page and its revision list of r/cats use handlers that read the request's parameters.
 * Nothing is stored between requests, so an accepted edit or revert does not alter what the index
 * handler returns later.
 */
#include "tests/wiki/wiki_world.h"

#include "tests/support/fake_reddit.h"

namespace testing_support {

namespace {

json page(const std::string& md) {
  return {{"kind", "wikipage"},
          {"data", {{"content_md", md}, {"may_revise", true}, {"revision_date", 1623193000.0}, {"revision_by", t2("amy")}}}};
}

json settings(bool listed, int permlevel, std::vector<json> editors) {
  return {{"kind", "wikipagesettings"}, {"data", {{"listed", listed}, {"permlevel", permlevel}, {"editors", editors}}}};
}

// The reason is json rather than a string so that a revision can carry null as well as text.
json revision(const std::string& id, json reason, const std::string& by, double when) {
  return {{"id", id}, {"reason", reason}, {"timestamp", when}, {"author", t2(by)}, {"page", "index"}};
}

}  // namespace

void serve_wiki_world(FakeServer& s) {
  auto ok = FakeResponse::json(json::object());
  s.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  s.set_default("GET", "/r/dogs/about", FakeResponse::json(t5("dogs", {{"user_is_moderator", false}})));
  s.set_default("GET", "/r/empty/about", FakeResponse::json(t5("empty", {{"user_is_moderator", false}})));

  s.set_default("GET", "/r/cats/wiki/rules", FakeResponse::json(page("1. Be kind to cats.\n2. No dogs.")));
  s.set_default("GET", "/r/cats/wiki/faq", FakeResponse::json(page("**Do cats sleep?** Yes.")));
  s.set_default("GET", "/r/cats/wiki/pages",
                FakeResponse::json({{"kind", "wikipagelisting"}, {"data", {"index", "rules", "faq"}}}));
  s.set_default("GET", "/r/cats/wiki/settings/index", FakeResponse::json(settings(true, 0, {})));
  s.set_default("GET", "/r/cats/wiki/settings/rules", FakeResponse::json(settings(false, 2, {})));
  s.set_default("GET", "/r/cats/wiki/settings/faq", FakeResponse::json(settings(true, 1, {t2("amy")})));
  // Paging depends only on whether "after" is empty: the first request gets aa11-1 and aa11-2 plus
  // a cursor naming aa11-2, and any non-empty cursor gets aa11-3 alone. The reasons cover text,
  // null and an empty string.
  s.set_handler("GET", "/r/cats/wiki/revisions/index", [](const ReceivedRequest& r) {
    if (r.param("after").empty())
      return FakeResponse::json(listing({revision("aa11-1", "Added the quote", "amy", 1623193000),
                                         revision("aa11-2", nullptr, "bob", 1620000000)},
                                        "WikiRevision_aa11-2"));
    return FakeResponse::json(listing({revision("aa11-3", "", "amy", 1610000000)}));
  });
  // The specific revision must be tested before the general case: v=aa11-2 gives the older text,
  // another value such as aa11-1 gives the generic one, and no v gives kCatsIndex.
  s.set_handler("GET", "/r/cats/wiki/index", [](const ReceivedRequest& r) {
    if (r.param("v") == "aa11-2") return FakeResponse::json(page("# Welcome to cats\nAn older text."));
    if (!r.param("v").empty()) return FakeResponse::json(page("# Welcome to cats\nSome revision."));
    return FakeResponse::json(page(kCatsIndex));
  });
  // The settings paths also have GET replies above; the method tells them apart.
  for (const char* p : {"/r/cats/api/wiki/edit", "/r/cats/api/wiki/revert", "/r/cats/api/wiki/alloweditor/add",
                        "/r/cats/api/wiki/alloweditor/del", "/r/cats/wiki/settings/index",
                        "/r/cats/wiki/settings/rules", "/r/cats/wiki/settings/faq"})
    s.set_default("POST", p, ok);

  s.set_default("GET", "/r/dogs/wiki/index", FakeResponse::json(page("Dogs are good.\n\n## Walks\nTwice a day.")));

  // The subreddit itself answers, but its index fails with a 404 and a JSON reason.
  s.set_default("GET", "/r/empty/wiki/index",
                FakeResponse::json({{"reason", "PAGE_NOT_FOUND"}, {"message", "Not Found"}}, 404));
  // The explicit empty array keeps "data" a list even with no page names.
  s.set_default("GET", "/r/empty/wiki/pages", FakeResponse::json({{"kind", "wikipagelisting"}, {"data", json::array()}}));
  s.set_default("POST", "/r/empty/api/wiki/edit", ok);
}

}  // namespace testing_support
