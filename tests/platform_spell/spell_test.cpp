// The spell checker against small hand-written dictionaries and the
// installed ones of every offered language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/spell/spell.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

fs::path dicts() { return testing_support::source_dir() / "tests/platform_spell/dicts"; }

// Each call loads the dictionary again into a new checker, so words added in one test do not reach
// another.
std::unique_ptr<spell::Checker> tiny() {
  return std::make_unique<spell::Checker>(spell::Checker::Files{dicts() / "tiny.aff", dicts() / "tiny.dic"});
}

}  // namespace

TEST(SpellChecker, KnowsDictionaryWordsAndTheirAffixForms) {
  auto c = tiny();
  struct Case {
    const char* word;
    bool known;
  };
  // A capital at the start of a word is accepted, but accents count: "naïve" is known and "naive"
  // is not. An ending is good only where the dictionary allows it, as "walks" and "thes" show. The
  // empty word counts as known, so it is never reported as a mistake.
  const Case cases[] = {
      {"walk", true},   {"walks", true}, {"houses", true}, {"Garden", true}, {"naïve", true},
      {"wlak", false},  {"walked", false}, {"thes", false}, {"naive", false},  {"", true},
  };
  for (const auto& k : cases) EXPECT_EQ(c->known(k.word), k.known) << k.word;
}

TEST(SpellChecker, UnknownAndKnownKeepTheOrderOfTheirInput) {
  auto c = tiny();
  std::vector<std::string> words{"zebra", "walk", "qqq", "the", "zebra"};
  // Duplicates stay: "zebra" is given twice and reported twice.
  EXPECT_EQ(c->unknown(words), (std::vector<std::string>{"zebra", "qqq", "zebra"}));
  EXPECT_EQ(c->known(words), (std::vector<std::string>{"walk", "the"}));
}

TEST(SpellChecker, LoadedWordsBecomeKnownForThisCheckerOnly) {
  auto c = tiny();
  // Makes sure that the dictionary lacks the word; otherwise the checks after loading would pass
  // without it.
  ASSERT_FALSE(c->known("Quorva"));
  c->word_frequency.load_words({"Quorva", "subreddit", ""});
  EXPECT_TRUE(c->known("Quorva"));
  EXPECT_TRUE(c->known("subreddit"));
  EXPECT_TRUE(c->unknown({"Quorva", "subreddit", "zzyzx"}) == std::vector<std::string>{"zzyzx"});
  // A fresh checker does not inherit the words.
  EXPECT_FALSE(tiny()->known("Quorva"));
}

TEST(SpellChecker, CandidatesOfAMisspellingHoldTheWord) {
  auto c = tiny();
  auto cands = c->candidates("wlak");
  // Only the presence of the word is checked, since the order of the candidates is not part of
  // what is promised here.
  EXPECT_NE(std::find(cands.begin(), cands.end(), "walk"), cands.end());
  cands = c->candidates("gardn");
  EXPECT_NE(std::find(cands.begin(), cands.end(), "garden"), cands.end());
  EXPECT_TRUE(c->candidates("").empty());
}

TEST(SpellChecker, ConvertsBetweenUtf8AndADictionaryOfAnotherCharacterSet) {
  spell::Checker c(spell::Checker::Files{dicts() / "latin.aff", dicts() / "latin.dic"});
  EXPECT_TRUE(c.known("café"));
  EXPECT_TRUE(c.known("naïve"));
  EXPECT_FALSE(c.known("cafe"));
  // A character the dictionary's set cannot hold is simply unknown.
  EXPECT_FALSE(c.known("дом"));
  // A word that cannot be converted gives an empty list and not an exception, so callers need no
  // special case for it.
  EXPECT_TRUE(c.candidates("дом").empty());
  auto cands = c.candidates("cafe");
  EXPECT_NE(std::find(cands.begin(), cands.end(), "café"), cands.end());
  // Loaded words take the same conversion as looked-up ones; if only one side were converted,
  // "über" would not be found again.
  c.word_frequency.load_words({"über"});
  EXPECT_TRUE(c.known("über"));
}

TEST(SpellChecker, EveryOfferedLanguageOpensItsInstalledDictionary) {
  struct Case {
    const char* code;
    const char* word;
  };
  const Case cases[] = {{"en", "house"}, {"es", "casa"}, {"fr", "maison"},
                        {"pt", "casa"},  {"de", "Haus"}, {"ru", "дом"}};
  // The order is compared too, so reordering the languages fails here. The loop below needs a
  // dictionary for each of them in /usr/share/hunspell.
  ASSERT_EQ(spell::languages(), (std::vector<std::string>{"en", "es", "fr", "pt", "de", "ru"}));
  for (const auto& k : cases) {
    spell::Checker c(k.code, "/usr/share/hunspell");
    EXPECT_EQ(c.language(), k.code);
    EXPECT_TRUE(c.known(k.word)) << k.code;
    EXPECT_FALSE(c.known("qzxvqzxv")) << k.code;
  }
}

// The two errors tell the cases apart: a code outside the offered set throws UnknownLanguage,
// while an offered language throws MissingDictionary, whether the folder is empty or does not
// exist.
TEST(SpellChecker, LanguagesOutsideTheOfferedSetOrWithoutDictionaryFail) {
  EXPECT_THROW(spell::Checker("xx", "/usr/share/hunspell"), spell::UnknownLanguage);
  EXPECT_THROW(spell::Checker("", "/usr/share/hunspell"), spell::UnknownLanguage);
  fs::path empty = testing_support::make_temp_dir("spell-empty");
  EXPECT_THROW(spell::Checker("en", empty), spell::MissingDictionary);
  EXPECT_THROW(spell::Checker("en", empty / "missing"), spell::MissingDictionary);
  fs::remove_all(empty);
}

TEST(SpellChecker, FindsARegionalVariantWhenThePreferredOneIsMissing) {
  fs::path dir = testing_support::make_temp_dir("spell-variants");
  for (const char* stem : {"en_NZ", "en_IE", "de_AT"}) {
    fs::copy_file(dicts() / "tiny.aff", dir / (std::string(stem) + ".aff"));
    fs::copy_file(dicts() / "tiny.dic", dir / (std::string(stem) + ".dic"));
  }
  // An .aff without its .dic does not count.
  fs::copy_file(dicts() / "tiny.aff", dir / "en_AA.aff");
  // Of the two complete pairs, en_IE comes before en_NZ by name. en_AA would come earlier still,
  // so this also proves that an .aff alone is passed over.
  EXPECT_EQ(spell::find_dictionary("en", dir).filename(), "en_IE.aff");
  EXPECT_EQ(spell::find_dictionary("de", dir).filename(), "de_AT.aff");
  // A language without files gives an empty path here; the exception comes from the checker, not
  // from the search.
  EXPECT_TRUE(spell::find_dictionary("ru", dir).empty());
  spell::Checker c(std::string("en"), dir);
  EXPECT_TRUE(c.known("walks"));
  fs::remove_all(dir);
}

TEST(SpellChecker, TheDictionaryFolderFollowsTheEnvironment) {
  // Cleared first, so that a value set outside the test cannot replace the default. The second
  // call below gives a new answer, so the variable is not read just once and kept.
  unsetenv("QUORVA_HUNSPELL_DIR");
  EXPECT_EQ(spell::dictionary_folder(), "/usr/share/hunspell");
  setenv("QUORVA_HUNSPELL_DIR", "/tmp/dicts", 1);
  EXPECT_EQ(spell::dictionary_folder(), "/tmp/dicts");
  unsetenv("QUORVA_HUNSPELL_DIR");
}

TEST(SpellChecker, OneCheckerServesSeveralThreads) {
  auto c = tiny();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (!c->known("walks") || c->known("wlak")) ++wrong;
        // One thread adds words while all four look words up and ask for candidates, so reads and
        // writes on the shared checker overlap.
        if (t == 0) c->word_frequency.load_words({"w" + std::to_string(i)});
        (void)c->candidates("hous");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // The joins above come first, so all the additions are finished: i ends at 199, which makes
  // "w199" the last word loaded.
  EXPECT_TRUE(c->known("w199"));
}

TEST(SpellChecker, MadeForALanguageWithTheUsersWords) {
  fs::path dir = testing_support::make_temp_dir("spell-make");
  fs::copy_file(dicts() / "tiny.aff", dir / "en_US.aff");
  fs::copy_file(dicts() / "tiny.dic", dir / "en_US.dic");
  // make_checker combines both sources: "walks" comes from the dictionary found in the folder,
  // "Quorva" and "subreddit" from the list. A word in neither, such as "wlak", stays unknown.
  auto c = spell::make_checker("en", {"Quorva", "subreddit"}, dir);
  EXPECT_TRUE(c->known("walks"));
  EXPECT_TRUE(c->known("Quorva"));
  EXPECT_TRUE(c->known("subreddit"));
  EXPECT_FALSE(c->known("wlak"));
  // "ru" is an offered language, but this folder holds only the en_US pair, so the error is the
  // missing dictionary.
  EXPECT_THROW(spell::make_checker("ru", {}, dir), spell::MissingDictionary);
  fs::remove_all(dir);
}
