// The API's paths as the layer builds them from names: every name one
// encoded segment, wherever it sits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/reddit/errors.h"
#include "platform/reddit/paths.h"

namespace {

namespace paths = reddit::paths;

// The first argument is the name and the braced list holds further segments, each encoded on its
// own. "../../api" becomes "..%2F..%2Fapi": with its slashes escaped it can no longer climb out of
// /user/.
TEST(Paths, EachNameIsOneEncodedSegment) {
  struct Case {
    const char* name;
    // Filled while the table is being built, so a path function that throws ends the test before
    // the loop and its trace are reached.
    std::string built;
    const char* expected;
  } cases[] = {
      {"a subreddit", paths::subreddit("pics"), "/r/pics"},
      {"below a subreddit", paths::subreddit("pics", {"about", "rules"}), "/r/pics/about/rules"},
      {"a subreddit name with a slash", paths::subreddit("a/b", {"about"}), "/r/a%2Fb/about"},
      {"a name below a subreddit", paths::subreddit("cats", {"about", "x y"}), "/r/cats/about/x%20y"},
      {"a subreddit's v1 endpoint", paths::subreddit_v1("cats", {"removal_reasons", "r?1"}),
       "/api/v1/cats/removal_reasons/r%3F1"},
      {"a redditor", paths::user("../../api", {"about"}), "/user/..%2F..%2Fapi/about"},
      {"a redditor's v1 endpoint", paths::user_v1("bob", {"trophies"}), "/api/v1/user/bob/trophies"},
      {"a friend", paths::my_friend("a&b"), "/api/v1/me/friends/a%26b"},
      {"a multireddit", paths::multireddit("bob", "m 1", {"r", "pics"}), "/api/multi/user/bob/m/m%201/r/pics"},
      {"a conversation", paths::conversation("m1"), "/message/messages/m1"},
      {"a modmail conversation", paths::modmail_conversation("2x", {"archive"}), "/api/mod/conversations/2x/archive"},
      {"a post's comments", paths::comments("abc", {"_", "def"}), "/comments/abc/_/def"},
      {"a live thread", paths::live("abc", {"about"}), "/live/abc/about"},
      {"the front page", paths::front("hot"), "/hot"},
      {"recommendations", paths::recommended("a,b"), "/api/recommend/sr/a%2Cb"},
      // A wiki page's slashes separate its parts; each part is encoded.
      {"a wiki page", paths::wiki_page("cats", {"wiki"}, "config/side bar"), "/r/cats/wiki/config/side%20bar"},
      {"a wiki page's settings", paths::wiki_page("cats", {"wiki", "settings"}, "index"),
       "/r/cats/wiki/settings/index"},
  };
  for (const auto& c : cases) {
    // Adds the row's label to a failure message, which would otherwise show only the two strings.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
  }
}

// A wiki page is split at its slashes and each part is held to the same rule as a name: "a//b" has
// an empty middle part, "a/" an empty last one, and "../../api/v1/me" starts with a parent part.
TEST(Paths, NamesThatAnAddressWouldFoldAwayAreRefused) {
  // "/r/../hot" would reach "/hot": another endpoint than the one meant.
  struct Case {
    const char* name;
    // Held as a function and not as a finished string, so that the exception is raised inside
    // EXPECT_THROW below and not while the table is set up.
    std::function<std::string()> build;
  } cases[] = {
      {"a parent subreddit", [] { return paths::subreddit(".."); }},
      {"an empty redditor", [] { return paths::user("", {"about"}); }},
      {"a dot below a redditor", [] { return paths::user("bob", {"."}); }},
      {"an empty friend", [] { return paths::my_friend(""); }},
      {"a parent below a multireddit", [] { return paths::multireddit("bob", "m", {"r", ".."}); }},
      {"a wiki page that climbs", [] { return paths::wiki_page("cats", {"wiki"}, "../../api/v1/me"); }},
      {"a wiki page with an empty part", [] { return paths::wiki_page("cats", {"wiki"}, "a//b"); }},
      {"a wiki page ending in a slash", [] { return paths::wiki_page("cats", {"wiki"}, "a/"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Satisfied by ClientException or a type derived from it. A failure here is not fatal, so the
    // remaining rows still run.
    EXPECT_THROW(c.build(), reddit::ClientException);
  }
}

}  // namespace
