// The text work of the compose-text aids: cleaning and tokenising, whole-word
// corrections, the word at the caret and the word just typed, one F7 run,
// the markdown items and the guidelines and checks of a new post.
#include <gtest/gtest.h>

#include <map>

#include "program/compose/aids.h"
#include "program/compose/compose_opener.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/post_rules.h"
#include "program/compose/text_aids.h"

using namespace compose;

namespace {

using compose::clean_word;
using compose::to_utf8;

// Characters are deleted, not replaced by a space, so the letters around them join: "e-mail"
// becomes "email" and "don't" becomes "dont". Only ASCII punctuation goes, so the guillemets stay,
// and an inner tab stays too. An empty result is valid ("..." gives ""), and callers have to
// expect it.
TEST(CleanWord, DeletesAsciiPunctuationAndLineBreaksThenTrimsSpaces) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"wrold,", "wrold"},      {"\"quoted\"", "quoted"}, {"don't", "dont"},     {"e-mail", "email"},
      {"...", ""},              {"", ""},                 {"line\r\n", "line"},   {" spaced ", "spaced"},
      {"café!", "café"},        {"«guillemets»", "«guillemets»"},                  {"a_b", "ab"},
      {"100%", "100"},          {"tab\tin", "tab\tin"},   {"Teh", "Teh"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_word(c.in), c.out) << c.in;
}

// Punctuation stays on the pieces ("wrold," keeps its comma), because cleaning is a separate step
// done by clean_word. A run of whitespace counts as one break, so "\r\n" or two spaces leave no
// empty token between the words.
TEST(Tokens, SplitAtAnyWhitespaceWithoutEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"two  spaces", {"two", "spaces"}},
      {"first line\nsecnd line", {"first", "line", "secnd", "line"}},
      {"crlf\r\nnext", {"crlf", "next"}},
      {"\ttabbed\tword ", {"tabbed", "word"}},
      {"wrold, hello.", {"wrold,", "hello."}},
  };
  for (const Case& c : cases) EXPECT_EQ(compose::tokens(c.text), c.tokens) << c.text;
}

// The match is case-sensitive, and a letter or an underscore on either side means the word does
// not stand alone. The count is the number of places replaced, and a text without a match comes
// back unchanged with 0.
TEST(WholeWords, ReplacedOnlyWhereTheyStandAlone) {
  struct Case {
    const wchar_t* text;
    const wchar_t* word;
    const wchar_t* with;
    const wchar_t* result;
    std::size_t count;
  };
  // In the first row the "im" inside "him" and "time" has letters beside it and is left, while the
  // last two have only spaces or a full stop around them, so the count is 2. In the "caf" row é
  // has to count as a letter, or "café" would turn into "cafeé".
  const Case cases[] = {
      {L"him time im im.", L"im", L"I'm", L"him time I'm I'm.", 2},
      {L"recieve recieved recieve", L"recieve", L"receive", L"receive recieved receive", 2},
      {L"Teh teh TEH", L"teh", L"the", L"Teh the TEH", 1},
      {L"wrold, wrold\nwrold", L"wrold", L"world", L"world, world\nworld", 3},
      {L"dont don't", L"dont", L"don't", L"don't don't", 1},
      {L"café caf caf\u00e9s", L"caf", L"cafe", L"café cafe cafés", 1},
      {L"nothing here", L"absent", L"x", L"nothing here", 0},
      {L"aaa", L"aa", L"b", L"aaa", 0},
      {L"x_y x", L"x", L"z", L"x_y z", 1},
      {L"", L"word", L"x", L"", 0},
  };
  for (const Case& c : cases) {
    auto [out, n] = compose::replace_whole_words(c.text, c.word, c.with);
    EXPECT_EQ(out, c.result) << to_utf8(c.text);
    EXPECT_EQ(n, c.count) << to_utf8(c.text);
  }
  // An empty word has no places at all. A plain string search finds an empty string at every
  // position, so this case needs its own answer.
  EXPECT_TRUE(compose::whole_word_places(L"some text", L"").empty());
}

// The caret is an index between characters, from 0 to the length of the text, and touching a word
// on either side is enough. In "helo wrld" position 4 has "o" on its left and gives "helo", while
// position 5 has "w" on its right and gives "wrld". Spaces and line breaks both end a word, so a
// caret between two of them gives an empty one.
TEST(WordAtCaret, IsTheWordTheCaretIsInOrNextTo) {
  struct Case {
    const wchar_t* text;
    std::size_t caret;
    const wchar_t* word;
  };
  const Case cases[] = {
      {L"helo wrld", 0, L"helo"},       // at the start of a word
      {L"helo wrld", 2, L"helo"},       // inside
      {L"helo wrld", 4, L"helo"},       // right after it, before the space
      {L"helo wrld", 5, L"wrld"},       // at the start of the next word
      {L"helo wrld", 6, L"wrld"},
      {L"helo wrld", 9, L"wrld"},       // at the very end
      {L"helo  wrld", 5, L""},          // between two spaces
      {L"first\nsecond", 6, L"second"}, // start of a later line: that line's word
      {L"first\n\nthird", 6, L""},      // an empty line
      {L"", 0, L""},
      {L"short", 99, L"short"},         // beyond the end: the end
  };
  for (const Case& c : cases) EXPECT_EQ(compose::word_at(c.text, c.caret), c.word) << to_utf8(c.text) << " @" << c.caret;
}

TEST(WordJustTyped, EndsAtTheCaret) {
  struct Case {
    const wchar_t* text;
    std::size_t caret;
    const wchar_t* word;
  };
  const Case cases[] = {
      {L"I like chese", 12, L"chese"},
      {L"I like chese ", 13, L""},               // Space again checks nothing
      {L"I like chese and more", 12, L"chese"},  // typed in the middle: the word at the caret, not the last one
      {L"first line\nsecnd", 16, L"secnd"},
      {L"one\n\ntwo", 3, L"one"},
      {L"abc", 0, L""},
      {L"...", 3, L"..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compose::word_before(c.text, c.caret), c.word) << to_utf8(c.text) << " @" << c.caret;
  // word_before returns the raw text, punctuation included, so its result has to go through
  // clean_word before it is looked up, and an empty outcome means there is nothing to check.
  EXPECT_EQ(clean_word(to_utf8(compose::word_before(L"...", 3))), "") << "punctuation alone is no word";
}

// Tokens are cleaned before they are compared, so the quoted "teh" counts as the one already
// offered and "mat," is found as "mat". Case still matters: "Teh" is a word of its own and is
// offered separately.
TEST(SpellRun, OffersEachUnknownWordOnceInTextOrderAndSkipsEmptyOnes) {
  // Counts the lookups per word, which shows repeated questions that the list of offered words
  // alone would hide.
  std::map<std::string, int> asked;
  std::set<std::string> dictionary{"the", "cat", "sat", "on", "mat"};
  auto known = [&](const std::string& w) {
    ++asked[w];
    return dictionary.count(w) > 0;
  };
  compose::SpellRun run("teh cat sat on teh mat, Teh ... \"teh\" cat  zorp");
  std::vector<std::string> offered;
  while (auto w = run.next_unknown(known)) offered.push_back(*w);
  EXPECT_EQ(offered, (std::vector<std::string>{"teh", "Teh", "zorp"}));
  EXPECT_EQ(asked["cat"], 1) << "a known word is asked about once";
  EXPECT_EQ(asked["teh"], 1) << "an offered word is not asked about again";
  // Uses count, not the subscript, because asked[""] would itself insert the empty key.
  EXPECT_EQ(asked.count(""), 0u) << "an empty word is skipped";
}

// The lookup has to happen when next_unknown reaches a word, not in advance. After "zorp" is
// returned, "blick" joins the dictionary, so the second call passes it as known, skips the
// repeated "zorp", finds "a" known and ends with nullopt. Unknown words gathered during the first
// call would still bring up "blick".
TEST(SpellRun, AWordAddedDuringTheRunIsKnownFromTheNextWordOn) {
  std::set<std::string> dictionary{"a"};
  compose::SpellRun run("zorp blick zorp blick a");
  auto known = [&](const std::string& w) { return dictionary.count(w) > 0; };
  EXPECT_EQ(run.next_unknown(known), "zorp");
  dictionary.insert("blick");  // "Add word to dictionary." meanwhile
  EXPECT_EQ(run.next_unknown(known), std::nullopt);
}

// check_spelling is driven by three callbacks: whether a word is known, which suggestion is taken,
// and the replacement, which reports how many places it changed. The total counts words, not
// places: "teh" replaced in three places adds 1. "recieve's" is offered in its cleaned form
// "recieves", which does not occur in the text, so the replacement changes 0 places and nothing is
// counted.
TEST(SpellCheck, CountsOnlyCorrectionsThatChangedTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> choices;  // word -> suggestion taken; absent: none
    std::vector<std::string> offered;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"nothing unknown", "the cat", {}, {}, 0},
      {"one word in three places counts once", "teh cat teh teh", {{"teh", "the"}}, {"teh"}, 1},
      {"declined words do not count", "zorp blick", {}, {"zorp", "blick"}, 0},
      {"the word itself back is no correction", "zorp", {{"zorp", "zorp"}}, {"zorp"}, 0},
      {"a word cleaned of inner punctuation is not in the text", "recieve's", {{"recieves", "receives"}},
       {"recieves"}, 0},
      {"each word taken counts", "teh zorp", {{"teh", "the"}, {"zorp", "zap"}}, {"teh", "zorp"}, 2},
  };
  for (const Case& c : cases) {
    // The replacements work on this wide copy, while the run keeps reading the tokens of the
    // unchanged c.text. An earlier correction therefore does not alter which words are offered
    // later.
    std::wstring text = compose::to_wide(c.text);
    std::vector<std::string> offered;
    std::size_t count = compose::check_spelling(
        c.text, [](const std::string& w) { return w == "the" || w == "cat"; },
        [&](const std::string& w) -> std::optional<std::string> {
          // Recorded before the choice is looked up, so declined words appear in the expected list
          // as well.
          offered.push_back(w);
          auto it = c.choices.find(w);
          // No entry means the word was declined. That differs from an entry that maps a word to
          // itself, which is a suggestion taken, yet neither adds to the count.
          if (it == c.choices.end()) return std::nullopt;
          return it->second;
        },
        [&](const std::string& w, const std::string& with) {
          auto [fixed, n] = compose::replace_whole_words(text, compose::to_wide(w), compose::to_wide(with));
          text = fixed;
          // The number of places decides whether the correction counts; 0 means the text did not
          // change.
          return n;
        });
    EXPECT_EQ(offered, c.offered) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST(SpellCheckMessage, SaysTheCountInTheProgramsWords) {
  EXPECT_EQ(compose::spell_check_message(0), "Spell check complete. A total of 0 corrections were mmade.");
  EXPECT_EQ(compose::spell_check_message(1), "Spell check complete. A total of 1 corrections were mmade.");
}

TEST(ContextMenu, ItemsAndWhatTheyWrite) {
  std::vector<std::string> markdown{"Heading Level 1.", "Heading Level 2.", "Heading Level 3.", "Heading Level 4.",
                                    "Heading Level 5.", "Heading Level 6.", "Link.", "Block Quote."};
  EXPECT_EQ(compose::menu_items(false), markdown);
  std::vector<std::string> with_suggestions{"Suggestions..."};
  with_suggestions.insert(with_suggestions.end(), markdown.begin(), markdown.end());
  EXPECT_EQ(compose::menu_items(true), with_suggestions);

  // An empty optional marks a label with no fixed text to insert, as for the link and the
  // suggestions, or a label that is not in the menu.
  struct Case {
    const char* label;
    std::optional<std::string> text;
  };
  // The heading number is the number of # signs, followed by one space, so level 4 gives "#### ".
  // Markdown stops at six levels, so 7 has no text, and "Heading Level 12." must not be taken for
  // level 1.
  const Case cases[] = {{"Heading Level 1.", "# "},      {"Heading Level 4.", "#### "}, {"Heading Level 6.", "###### "},
                        {"Block Quote.", "> "},          {"Link.", std::nullopt},       {"Suggestions...", std::nullopt},
                        {"Heading Level 7.", std::nullopt}, {"Heading Level 12.", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(compose::markdown_for(c.label), c.text) << c.label;
}

// label_of and action_of have to stay inverses for each row, since a label that does not lead back
// to its action would leave its menu item without effect. A new action needs a row here, in its
// menu position, because the table also serves as the expected order.
TEST(ContextMenu, EveryRowsLabelLeadsBackToItsRow) {
  using compose::ContextAction;
  struct Case {
    ContextAction action;
    const char* label;
  };
  const Case cases[] = {{ContextAction::suggestions, "Suggestions..."}, {ContextAction::heading_1, "Heading Level 1."},
                        {ContextAction::heading_2, "Heading Level 2."}, {ContextAction::heading_3, "Heading Level 3."},
                        {ContextAction::heading_4, "Heading Level 4."}, {ContextAction::heading_5, "Heading Level 5."},
                        {ContextAction::heading_6, "Heading Level 6."}, {ContextAction::link, "Link."},
                        {ContextAction::block_quote, "Block Quote."}};
  std::vector<ContextAction> all;
  for (const Case& c : cases) {
    EXPECT_EQ(compose::label_of(c.action), c.label);
    EXPECT_EQ(compose::action_of(c.label), c.action) << c.label;
    all.push_back(c.action);
  }
  // The unknown word's menu holds every row, in the order of the table.
  EXPECT_EQ(compose::menu_actions(true), all);
  // Without an unknown word only the first row is missing, which relies on the suggestions staying
  // at the top of the table.
  EXPECT_EQ(compose::menu_actions(false), std::vector<ContextAction>(all.begin() + 1, all.end()));
  // Near misses: the final full stop, the dots, the case and the level range all have to match
  // exactly.
  for (const char* other : {"", "Link", "link.", "Heading Level 7.", "Heading Level 1", "Block quote.", "Suggestions"})
    EXPECT_FALSE(compose::action_of(other).has_value()) << other;
}

// A plain comparison would put the capitals first, with "Mango" and "Zebra" before "apple".
// "polish" and "Polish" share one lower-case form, so both input orders are tried: each must come
// out as it went in, which takes a stable sort.
TEST(Suggestions, AreListedByTheirLowerCaseFormKeepingTiesInOrder) {
  EXPECT_EQ(compose::sorted_candidates({"Zebra", "apple", "polish", "Polish", "Mango"}),
            (std::vector<std::string>{"apple", "Mango", "polish", "Polish", "Zebra"}));
  EXPECT_EQ(compose::sorted_candidates({"Polish", "polish"}), (std::vector<std::string>{"Polish", "polish"}));
  EXPECT_TRUE(compose::sorted_candidates({}).empty());
}

TEST(Subscriptions, AreOfferedByNameWithoutRegardToCase) {
  // The subreddit pointers are null because the order depends on the names alone; sorting must not
  // reach through them.
  Routes::SubredditRows rows{{nullptr, "cats"}, {nullptr, "Apple"}, {nullptr, "banana"}, {nullptr, "apple"}};
  std::vector<std::string> names;
  for (const auto& [sub, name] : compose::sorted_by_name(rows)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apple", "banana", "cats"}));
}

// ---- the new post's requirements ----

reddit::PostRequirements none() { return {}; }

// A field that is set gives a line even when its value is 0 or an empty string, and an unset one
// gives none: the minimum title length of 0 is printed, and empty guidelines still leave their
// line break. In the string lists a comma and a space follow each entry, the last one included.
TEST(Guidelines, LinesInTheirFixedOrderEachOnlyWhenSet) {
  struct Case {
    const char* what;
    reddit::PostRequirements r;
    std::string text;
  };
  reddit::PostRequirements all;
  all.guidelines_text = "Be kind.";
  all.title_text_min_length = 0;
  all.title_text_max_length = 300;
  all.body_text_min_length = 10;
  all.body_text_max_length = 4000;
  all.body_blacklisted_strings = {"spam", "eggs"};
  all.body_required_strings = {"[OC]"};
  all.title_blacklisted_strings = {"x"};
  all.title_required_strings = {"?"};
  reddit::PostRequirements empty_guidelines;
  empty_guidelines.guidelines_text = "";
  reddit::PostRequirements max_title;
  max_title.title_text_max_length = 300;
  const std::vector<Case> cases = {
      {"nothing", none(), ""},
      {"only a maximum title length", max_title, "Title Max length: 300.\n"},
      {"empty but not null guidelines", empty_guidelines, "\n"},
      {"everything",
       all,
       "Be kind.\nTitle Min length: 0.\nTitle Max length: 300.\nbody Min length: 10.\nbody Max length: 4000.\n"
       "Strings that have been blacklisted in the body: spam, eggs, \n"
       "Strings that are required in the body: [OC], \n"
       "Strings that have been blacklisted in the title: x, \n"
       "Strings that are required in the title: ?, \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(compose::guidelines_text(c.r), c.text) << c.what;
}

// Length failures name the field to focus, the subject or the body, while failures over
// blacklisted or required strings leave the focus unchanged. Only one refusal comes back, so the
// order of the checks decides what the user hears first.
TEST(PostChecks, RunInOrderAndTheFirstFailureIsSaid) {
  using F = compose::Refusal::Focus;
  struct Case {
    const char* what;
    // Each row changes a fresh, empty set of requirements, so it states only the fields it is
    // about.
    std::function<void(reddit::PostRequirements&)> set;
    std::string title, body;
    std::optional<F> focus;  // nothing: accepted
    std::string message;
  };
  // "café" is 4 characters but 5 bytes in UTF-8, so a maximum of 4 accepts it only if characters
  // are counted. Limits are inclusive: 10 characters satisfy a minimum of 10. The two blacklists
  // match differently: in the body "spam" is refused after a blank but not at the start of the
  // text or after a line break, while in the title it is refused at the start too.
  const std::vector<Case> cases = {
      {"no requirements", [](auto&) {}, "", "", std::nullopt, ""},
      {"title too short", [](auto& r) { r.title_text_min_length = 10; }, "123456789", "", F::subject,
       "Subject is required to be at least 10 characters."},
      {"title exactly the minimum", [](auto& r) { r.title_text_min_length = 10; }, "1234567890", "", std::nullopt, ""},
      {"characters, not bytes", [](auto& r) { r.title_text_max_length = 4; }, "café", "", std::nullopt, ""},
      {"title too long", [](auto& r) { r.title_text_max_length = 3; }, "four", "", F::subject,
       "Subject is required to be no more than 3 characters."},
      {"body too short", [](auto& r) { r.body_text_min_length = 5; }, "t", "abc", F::body,
       "Body is required to be at least 5 characters long."},
      {"body too long", [](auto& r) { r.body_text_max_length = 100; }, "t", std::string(101, 'a'), F::body,
       "Body is required to be no more than 100 characters long."},
      {"a maximum of 0 refuses any text", [](auto& r) { r.body_text_max_length = 0; }, "t", "a", F::body,
       "Body is required to be no more than 0 characters long."},
      {"a minimum of 0 refuses nothing", [](auto& r) { r.title_text_min_length = 0; }, "", "", std::nullopt, ""},
      {"short title and long body: the title is said",
       [](auto& r) {
         // Both limits are broken here, 1 character against a minimum of 5 and 4 against a maximum
         // of 1, so the row shows which check comes first.
         r.title_text_min_length = 5;
         r.body_text_max_length = 1;
       },
       "t", "long", F::subject, "Subject is required to be at least 5 characters."},
      {"blacklisted after a blank", [](auto& r) { r.body_blacklisted_strings = {"spam"}; }, "t", "buy spam now",
       F::unchanged, "spam may be a blacklisted string in the body. You can't use it."},
      {"blacklisted at the very start passes", [](auto& r) { r.body_blacklisted_strings = {"spam"}; }, "t",
       "spam first\nspam again", std::nullopt, ""},
      {"required body strings: the first missing is named",
       [](auto& r) { r.body_required_strings = {"[OC]", "[Source]"}; }, "t", "nothing", F::unchanged,
       "[OC] is a required string in the body. You can't post without using it."},
      {"blacklisted in the title, also at its start", [](auto& r) { r.title_blacklisted_strings = {"spam"}; },
       "spam title", "b", F::unchanged, "spam is a blacklisted string in the subject. You can't use it."},
      {"required in the title, not the body", [](auto& r) { r.title_required_strings = {"?"}; }, "title",
       "body?", F::unchanged, "? is a required string in the title. You can't post without using it."},
      {"case-sensitive", [](auto& r) { r.title_required_strings = {"OC"}; }, "oc", "", F::unchanged,
       "OC is a required string in the title. You can't post without using it."},
  };
  for (const Case& c : cases) {
    reddit::PostRequirements r;
    c.set(r);
    std::optional<compose::Refusal> refusal = compose::check_post(r, c.title, c.body);
    if (!c.focus) {
      EXPECT_FALSE(refusal) << c.what << ": " << (refusal ? refusal->message : "");
      continue;
    }
    // An assertion that ends the test, because the lines below read through the optional.
    ASSERT_TRUE(refusal) << c.what;
    EXPECT_EQ(refusal->focus, *c.focus) << c.what;
    EXPECT_EQ(refusal->message, c.message) << c.what;
  }
}

}  // namespace

// An anchor counts as held only when it stands in the body within braces, so a plain "dog" does
// not keep its picture. For a link post the body is not considered: even matching anchors send
// nothing.
TEST(MediaToSend, OnlyTheAnchorsTheBodyHoldsAndNoneForALink) {
  std::map<std::string, reddit::InlineMedia> media = {{"cat", reddit::InlineMedia::from_path("/m/cat.png")},
                                                      {"dog", reddit::InlineMedia::from_path("/m/dog.png")},
                                                      {"bird", reddit::InlineMedia::from_path("/m/bird.png")}};
  struct Case {
    const char* name;
    std::string body;
    bool as_link;
    std::vector<std::string> anchors;
  };
  // The expected anchors are in alphabetical order, the key order of the map, not in the order the
  // body mentions them.
  for (const Case& c : {Case{"all there", "{cat} {dog} {bird}", false, {"bird", "cat", "dog"}},
                        Case{"one taken out", "{cat} and dog", false, {"cat"}},
                        Case{"braces needed", "cat dog bird", false, {}},
                        Case{"a link post sends none", "{cat} {dog}", true, {}}}) {
    std::vector<std::string> anchors;
    for (const auto& [anchor, medium] : compose::media_to_send(media, c.body, c.as_link)) anchors.push_back(anchor);
    EXPECT_EQ(anchors, c.anchors) << c.name;
  }
}
