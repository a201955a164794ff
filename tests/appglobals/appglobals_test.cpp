/*
 * Pins what the shared state holds before any login, along with its two fixed tables: the
 * characters stripped from text and the phrases for moderator actions. The tests read the one
 * global object and set nothing on it, so none relies on another having run first. A changed
 * default or table entry has to be changed here as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "appglobals/appglobals.h"

using appglobals::g;

TEST(SharedState, IdentityAtLoad) {
  EXPECT_EQ(g.version.get(), "1.4.0");
  // The user agent carries the version too, so a new version number changes both expectations.
  EXPECT_EQ(g.user_agent.get(), "QuorvaForreddit/1.4.0 by u/quillmoth");
}

TEST(SharedState, HomeListsAtLoad) {
  auto home = g.homelist.get();
  // An assertion rather than an expectation: a shorter list stops the test before the indexed
  // reads below.
  ASSERT_EQ(home.size(), 11u);
  EXPECT_EQ(home[3], "Drafts.");
  EXPECT_EQ(home.back(), "Logout.");
  // Items a fresh account must not show. Some of them, such as "r/all", are found in the full set
  // below, so they exist but are left out by default.
  for (const char* absent : {"Front Page.", "Global Search.", "r/all", "My Saved Posts.", "My Upvoted posts.",
                             "My Submissions.", "New Post.", "Learn Sounds."}) {
    EXPECT_EQ(std::count(home.begin(), home.end(), absent), 0) << absent;
  }
  const auto& all = g.homelistb;
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all[3], "r/all");
  EXPECT_EQ(all[5], "My Upvoted posts.");
  EXPECT_EQ(all.front(), "My Profile.");
  EXPECT_EQ(all.back(), "Learn Sounds.");
  // Every item a fresh account shows is one of the full set.
  for (const auto& item : home) EXPECT_NE(std::find(all.begin(), all.end(), item), all.end()) << item;
}

TEST(SharedState, PerAccountDefaults) {
  EXPECT_EQ(g.notifications.get(), (std::vector<std::string>{"friends"}));
  EXPECT_TRUE(g.mode.get());
  EXPECT_EQ(g.pack.get(), "default");
  EXPECT_EQ(g.dict.get(), "en");
  EXPECT_TRUE(g.added.get().empty());
  EXPECT_TRUE(g.spc.get());
  EXPECT_EQ(g.postformat.get(), "%flair %title by %author");
  EXPECT_TRUE(g.always_show_sticky.get());
  // Before any login the default sort is the plain string, not a sort choice.
  auto sort = g.sort_preference.get();
  // Stops the test if the variant holds a sort choice, since std::get for the string would then
  // throw.
  ASSERT_TRUE(std::holds_alternative<std::string>(sort));
  EXPECT_EQ(std::get<std::string>(sort), "new");
  EXPECT_FALSE(g.show_windows_notes.get());
  EXPECT_FALSE(g.msp.get());
  EXPECT_EQ(g.limit.get(), 50);
  EXPECT_EQ(g.comment_format.get(), "%author - %comment");
  EXPECT_TRUE(g.greeting.get());
  EXPECT_DOUBLE_EQ(g.volume.get(), 1.0);
  EXPECT_TRUE(g.log_ok.get());
  EXPECT_FALSE(g.log_asked.get());
  EXPECT_FALSE(g.sml.get());
  EXPECT_TRUE(g.livethreads.get().empty());
  EXPECT_EQ(g.comment_sort.get(), "confidence");
  EXPECT_FALSE(g.known_help.get());
  EXPECT_EQ(g.streamorder.get(), 1);
  EXPECT_FALSE(g.hasmore1.get());
  EXPECT_FALSE(g.hasmore2.get());
}

TEST(SharedState, RunTimeStateAtLoad) {
  EXPECT_DOUBLE_EQ(g.vidvolume.get(), 1.0);
  EXPECT_TRUE(g.threads.empty());
  EXPECT_TRUE(g.streamthreads.empty());
  EXPECT_EQ(g.savedsubs.size(), 0u);
  EXPECT_EQ(g.chatbot.get(), nullptr);
  auto ct = g.ct.get();
  ASSERT_EQ(ct.size(), 7u);
  for (double v : ct) EXPECT_EQ(v, 0);
  // Fields the program fills in later start unset.
  EXPECT_EQ(g.table.get(), nullptr);
  EXPECT_EQ(g.prefs.get(), nullptr);
  // Unset is checked as having no value, which is different from holding an empty string.
  EXPECT_FALSE(g.refresh.get().has_value());
  EXPECT_FALSE(g.path.get().has_value());
  EXPECT_EQ(g.cl.get(), nullptr);
  EXPECT_EQ(g.reddit.get(), nullptr);
  EXPECT_EQ(g.stream.get(), nullptr);
  EXPECT_FALSE(g.original_text.get().has_value());
}

TEST(TransTable, StripsAsciiPunctuationAndLineBreaksOnly) {
  struct Case {
    std::string in, out;
  };
  // The cases mark the limits of the stripping: carriage returns and line feeds go without leaving
  // a space, while tabs, spaces, digits, curly quotes and accented letters stay.
  const Case cases[] = {
      {"don't", "dont"},
      {"e-mail.", "email"},
      {"word,", "word"},
      {"a\r\nb\n", "ab"},
      {"tab\there 42", "tab\there 42"},
      {"\u201Cquoted\u201D caf\u00E9", "\u201Cquoted\u201D caf\u00E9"},
      {"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(g.transtable.apply(c.in), c.out) << c.in;
  int deleted = 0;
  // Codes 32 to 126 are the 95 printable ASCII characters. The long case above shows the 32
  // punctuation marks being deleted, so a count of exactly 32 proves that the space, the digits
  // and the letters are kept.
  for (char32_t c = 32; c < 127; ++c) deleted += g.transtable.deletes(c);
  EXPECT_EQ(deleted, 32);
  EXPECT_FALSE(g.transtable.deletes(U'\u00E9'));
}

TEST(ActionPhrases, TableIsCompleteAndExact) {
  EXPECT_EQ(g.actions.size(), 76u);
  std::set<std::string> codes, phrases;
  for (const auto& [code, phrase] : g.actions.entries()) {
    codes.insert(code);
    phrases.insert(phrase);
    EXPECT_EQ(phrase.find('.'), std::string::npos) << phrase;
  }
  // Sets drop duplicates, so sizes equal to the table's prove that no code and no phrase occurs
  // twice.
  EXPECT_EQ(codes.size(), 76u);
  EXPECT_EQ(phrases.size(), 76u);
  // Checking both ends of the table pins its order as well as its content.
  EXPECT_EQ(g.actions.entries().front().first, "banuser");
  EXPECT_EQ(g.actions.entries().back().first, "reorderremovalreason");

  struct Case {
    const char* code;
    std::optional<std::string> phrase;
  };
  const Case cases[] = {
      {"reorderremovalreason", "reordered removal reasons"},
      {"marknsfw", "marked as NSFW"},
      {"wikipermlevel", "set wiki perm level"},
      {"setsuggestedsort", "set suggested sort"},
      {"distinguish", "distinguished"},
      {"wikibanned", "banned from wiki"},
      {"hidden_award", "awarded hidden award"},
      {"create_scheduled_post", "created scheduled post"},
      {"lock", "locked"},
      {"Lock", std::nullopt},
      {"somethingnew", std::nullopt},
      {"", std::nullopt},
  };
  // Lookup is exact: "lock" has a phrase but "Lock" has none, and an unknown or empty code gives
  // no value rather than a fallback text.
  for (const auto& c : cases) EXPECT_EQ(g.actions.find(c.code), c.phrase) << c.code;
}
