// The moderation screen's logic without widgets: the category table, the
// row forms, the settings rows, what each key does, the item list that
// keeps rows and entries in step, and a conversation's text.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <ctime>
#include <optional>
#include <set>

#include "appglobals/appglobals.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/value.h"
#include "platform/reddit/comment.h"
#include "platform/reddit/submission.h"
#include "program/core/formatting.h"
#include "program/moderation/item_keys.h"
#include "program/moderation/mod_action_menu.h"
#include "program/moderation/mod_items.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/modmail_text.h"
#include "tests/support/vector_rows.h"

using namespace moderation;

namespace {

using appglobals::g;
using moderation::KeyAction;
using reddit::Json;

// The words of the menu's entries, as the menu writes them.
std::vector<std::string> menu_words(const moderation::ItemState& state) {
  // Keeps the menu's order, so the comparisons check the position of each entry as well as its
  // words.
  std::vector<std::string> words;
  for (ModAction a : mod_actions(state)) words.push_back(mod_action_label(a));
  return words;
}

TEST(ModCategories, SeventeenInTheirOrderComparedExactly) {
  std::vector<std::string> texts;
  for (const auto& c : moderation::categories()) texts.emplace_back(c.text);
  // The texts are also the keys of the lookup, so each period and small letter counts: "spam" and
  // "user flairs" begin small, and "Log." ends with a period while "Bans" does not.
  EXPECT_EQ(texts, (std::vector<std::string>{"Conversations.", "Queue.", "Bans", "Log.", "Reports.", "Edited",
                                             "Unmoderated", "spam", "Moderators, including invites.",
                                             "Subreddit Contributors", "Wiki Contributors", "Rules", "Collections",
                                             "user flairs", "Post Flairs.", "Removal Reasons", "Settings."}));
  // Near misses must not be found: a different case, a missing period, or no text at all.
  for (const char* other : {"rules", "Log", "Spam", "Items.", ""}) EXPECT_EQ(moderation::find_category(other), nullptr) << other;

  // `action` is the text of the extra row after the entries, empty where there is none.
  // `after_failure` tells whether that row is still offered when the listing could not be fetched,
  // and `failure` is the sentence for that moment.
  struct Case {
    const char* text;
    const char* action;
    bool after_failure;
    const char* failure;
  };
  // A sample that holds both values of the failure flag, categories with and without an action
  // row, and the differing words "Add", "Add.", "New." and "Invite.", which are compared exactly.
  for (const Case& c : {
           Case{"Bans", "Add", false, "An error occurred while fetching your list of banned users."},
           Case{"Removal Reasons", "Add.", false, "An error occurred while fetching your removal reasons."},
           Case{"Collections", "New.", true, "An error occurred while fetching your collections."},
           Case{"Wiki Contributors", "Invite.", true, "An error occurred while fetching your contributors."},
           Case{"Settings.", "", false, "An error occurred while fetching your Settings."},
           Case{"spam", "", false, "An error occurred while fetching your spam log."},
       }) {
    const moderation::Category* found = moderation::find_category(c.text);
    // Fatal, because the pointer is dereferenced right after.
    ASSERT_NE(found, nullptr) << c.text;
    EXPECT_EQ(found->action_row, c.action) << c.text;
    EXPECT_EQ(found->action_row_after_failure, c.after_failure) << c.text;
    EXPECT_EQ(found->failure, c.failure) << c.text;
  }
}

// Goes from text to kind and back to text. Two table rows sharing a kind, or a kind set on the
// wrong row, would break one of the two directions.
TEST(ModCategories, EveryRowTextLeadsToItsOwnKindAndBack) {
  using moderation::CategoryKind;
  struct Case {
    const char* text;
    CategoryKind kind;
  };
  const Case cases[] = {{"Conversations.", CategoryKind::conversations},
                        {"Queue.", CategoryKind::queue},
                        {"Bans", CategoryKind::bans},
                        {"Log.", CategoryKind::log},
                        {"Reports.", CategoryKind::reports},
                        {"Edited", CategoryKind::edited},
                        {"Unmoderated", CategoryKind::unmoderated},
                        {"spam", CategoryKind::spam},
                        {"Moderators, including invites.", CategoryKind::moderators},
                        {"Subreddit Contributors", CategoryKind::contributors},
                        {"Wiki Contributors", CategoryKind::wiki_contributors},
                        {"Rules", CategoryKind::rules},
                        {"Collections", CategoryKind::collections},
                        {"user flairs", CategoryKind::user_flairs},
                        {"Post Flairs.", CategoryKind::post_flairs},
                        {"Removal Reasons", CategoryKind::removal_reasons},
                        {"Settings.", CategoryKind::settings}};
  // With the sizes equal and each text below found, a category missing from this list cannot go
  // unnoticed.
  ASSERT_EQ(std::size(cases), moderation::categories().size());
  for (const Case& c : cases) {
    const moderation::Category* found = moderation::find_category(c.text);
    ASSERT_NE(found, nullptr) << c.text;
    EXPECT_EQ(found->kind, c.kind) << c.text;
    EXPECT_EQ(moderation::category_of(c.kind).text, c.text);
    // Compares addresses, so both lookups must lead to the same table element and not to equal
    // copies of it.
    EXPECT_EQ(&moderation::category_of(c.kind), found) << c.text;
  }
}

// Every row of every category: Enter acts, or says in one sentence that
// the program does not act there. Never silence.
TEST(ModCategories, EnterOnEveryRowActsOrSaysWhy) {
  using K = moderation::CategoryKind;
  using A = moderation::EnterAction;
  // `item` is what Enter does on an ordinary row, `action_row` what it does on the extra row at
  // the end.
  struct Case {
    K kind;
    A item;
    std::optional<A> action_row;  // none: the category has no action row
  };
  const Case cases[] = {
      {K::conversations, A::open_conversation, std::nullopt},
      {K::queue, A::open_report, std::nullopt},
      {K::bans, A::open_ban, A::add_ban},
      {K::log, A::open_report, std::nullopt},
      {K::reports, A::open_report, std::nullopt},
      {K::edited, A::open_report, std::nullopt},
      {K::unmoderated, A::open_report, std::nullopt},
      {K::spam, A::open_report, std::nullopt},
      {K::moderators, A::say, A::say},
      {K::contributors, A::say, A::say},
      {K::wiki_contributors, A::say, A::say},
      {K::rules, A::edit_rule, A::new_rule},
      {K::collections, A::edit_collection, A::new_collection},
      {K::user_flairs, A::edit_flair, A::new_flair},
      {K::post_flairs, A::post_flair_menu, A::say},
      {K::removal_reasons, A::removal_menu, A::removal_menu},
      {K::settings, A::say, std::nullopt},
  };
  ASSERT_EQ(std::size(cases), moderation::categories().size());
  // Lives outside the loop so that sentences are compared across categories too. The table above
  // expects `say` eight times: twice each for moderators, contributors and wiki contributors, then
  // the action row of the post flairs and the settings items.
  std::set<std::string> sentences;
  for (const Case& c : cases) {
    const moderation::Category& category = moderation::category_of(c.kind);
    SCOPED_TRACE(std::string(category.text));
    // The category table says "no action row" with an empty text and this table with an empty
    // optional; the two must agree.
    EXPECT_EQ(category.action_row.empty(), !c.action_row.has_value());
    // Each pair holds the flag handed to the functions under test and the expected action. The
    // `true` pair is left out where no action row exists, so nothing is asked about a row that
    // cannot be reached.
    std::vector<std::pair<bool, A>> rows = {{false, c.item}};
    if (c.action_row) rows.emplace_back(true, *c.action_row);
    for (auto [action_row, expected] : rows) {
      SCOPED_TRACE(action_row ? "the action row" : "an item");
      EXPECT_EQ(moderation::enter_action(c.kind, action_row), expected);
      std::string said(moderation::enter_refusal(c.kind, action_row));
      // A row that acts must have no refusal, so the two functions cannot contradict each other.
      // The checks on the sentence are then skipped.
      if (expected != A::say) {
        EXPECT_EQ(said, "");
        continue;
      }
      // One sentence, its own for each row.
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said.back(), '.');
      // A period followed by a space would mean a second sentence. The final period has no space
      // after it and passes.
      EXPECT_EQ(said.find(". "), std::string::npos) << said;
      // `insert` reports false for a sentence already in the set, which is how a shared one is
      // caught.
      EXPECT_TRUE(sentences.insert(said).second) << said;
    }
  }
}

TEST(ModRows, BansLogEntriesAndSettingValues) {
  // The expected date goes through the same `nice_date` as the rows, so the test does not depend
  // on how a date is written.
  const double when = 1600000000;
  const std::string date = nice_date(when);
  // No number of days means the ban is permanent; a number switches to the form with the days
  // left. Name, date and days vary separately, so either of the last two may be absent without the
  // other.
  EXPECT_EQ(moderation::ban_row("amy", when, std::nullopt), "amy was banned permanently on " + date);
  EXPECT_EQ(moderation::ban_row("amy", when, 3), "amy was banned on " + date + ". There are 3 days left.");
  EXPECT_EQ(moderation::ban_row("amy", when, 1), "amy was banned on " + date + ". There are 1 days left.");
  // A ban listed without its date is said without one.
  EXPECT_EQ(moderation::ban_row("amy", std::nullopt, std::nullopt), "amy was banned permanently.");
  EXPECT_EQ(moderation::ban_row("amy", std::nullopt, 3), "amy was banned. There are 3 days left.");

  // The action code is looked up in the table passed in: "banuser" becomes "banned user", and the
  // moderator's name follows unchanged.
  EXPECT_EQ(moderation::log_row("banuser", "modbob", g.actions), "banned user by modbob");
  EXPECT_EQ(moderation::log_row("somethingnew", "modbob", g.actions), "somethingnew by modbob")
      << "a code the table lacks is read as it is";

  struct Case {
    Json value;
    const char* text;
  };
  // The empty string and null both read as not set, but a single space is a value and is shown as
  // it is. Booleans become words, and other strings stay unchanged.
  for (const Case& c : {Case{true, "Enabled"}, Case{false, "Disabled"}, Case{"", "Not Set."}, Case{nullptr, "Not Set."},
                        Case{"high", "high"}, Case{" ", " "}}) {
    EXPECT_EQ(moderation::setting_value_text(reddit::Value(c.value)), c.text) << c.value.dump();
  }
}

TEST(ModRows, SettingsAreFilteredAndSortedWithoutRegardToCase) {
  // Reddit's order, with every kind of value.
  reddit::Value settings = reddit::Value::parse(R"({
    "title": "Books", "wiki_edit_age": 0, "Allow_images": true, "language": "en",
    "subreddit_id": "t5_x", "content_options": "any", "domain": null, "toxicity_threshold_chat_level": "1",
    "prediction_leaderboard_entry_type": "x", "allow_polls": false, "comment_score_hide_mins": 1.5,
    "flair_list": ["a"], "nested": {"a": 1}, "ALLOW_POLLS": "", "over_18": false
  })");
  // Fifteen settings go in and seven come out. The numbers, the list and the nested object do not
  // appear. Some strings are missing too, such as `language` and `subreddit_id`, although `title`
  // stays, so those are left out by name and not by type.
  std::vector<std::string> rows;
  for (const auto& s : moderation::settings_shown(settings)) rows.push_back(moderation::setting_row(s));
  // Sorting by plain bytes would put "ALLOW_POLLS" first, since capitals come before small
  // letters. Without regard to case it ties with "allow_polls", and the one that came first in the
  // input stays first.
  EXPECT_EQ(rows, (std::vector<std::string>{"Allow_images: Enabled", "allow_polls: Disabled", "ALLOW_POLLS: Not Set.",
                                            "content_options: any", "domain: Not Set.", "over_18: Disabled",
                                            "title: Books"}));
  // The indexes follow the sorted rows above: 1 is `allow_polls`, held as false, and 4 is
  // `domain`, held as null.
  auto shown = moderation::settings_shown(settings);
  EXPECT_TRUE(shown[1].value.is_bool()) << "the raw value is kept, not the text shown";
  EXPECT_TRUE(shown[4].value.is_null());
}

// The decision is made from plain values alone, so every combination can be tried without a window
// or a list control.
TEST(ModKeys, WhatEachKeyDoesByCategoryAndRow) {
  using K = moderation::CategoryKind;
  // A key press is written as category, key code, whether Alt is held, the selected row, the
  // number of entries and the row's text. With 3 entries the rows 0 to 2 are entries and row 3 is
  // the action row; -1 means that no row is selected.
  struct Case {
    const char* what;
    moderation::KeyPress key;
    KeyAction expected;
  };
  // `ignore` is expected where the category knows the key but the row cannot take it, such as an
  // action row or a row past the entries. `pass` is for a key the category has no use for, or for
  // no row at all. The notices come at the ends: row 0 for Alt+Up, and row 2 of 3 for Alt+Down. A
  // collection whose own title is "New." is refused even at row 0, so there the text counts as
  // well as the index.
  const Case cases[] = {
      {"Delete on a collection", {K::collections, WXK_DELETE, false, 1, 3, "Classics"}, KeyAction::delete_entry},
      {"Delete with Alt still deletes", {K::collections, WXK_DELETE, true, 0, 3, "Classics"}, KeyAction::delete_entry},
      {"Delete on New.", {K::collections, WXK_DELETE, false, 3, 3, "New."}, KeyAction::ignore},
      {"a collection titled New.", {K::collections, WXK_DELETE, false, 0, 3, "New."}, KeyAction::ignore},
      {"Delete on a user flair", {K::user_flairs, WXK_DELETE, false, 2, 3, "Author"}, KeyAction::delete_entry},
      {"Delete on Add.", {K::user_flairs, WXK_DELETE, false, 3, 3, "Add."}, KeyAction::ignore},
      {"Delete with no row", {K::user_flairs, WXK_DELETE, false, -1, 3, ""}, KeyAction::pass},
      {"Delete in Rules", {K::rules, WXK_DELETE, false, 0, 3, "Be kind"}, KeyAction::pass},
      {"Delete in Post Flairs.", {K::post_flairs, WXK_DELETE, false, 0, 3, "News"}, KeyAction::delete_entry},
      {"Delete on Post Flairs.' Add.", {K::post_flairs, WXK_DELETE, false, 3, 3, "Add."}, KeyAction::ignore},
      {"Delete past Post Flairs.' entries", {K::post_flairs, WXK_DELETE, false, 4, 3, "Stray"}, KeyAction::ignore},
      {"Alt+Up on row 0", {K::rules, WXK_UP, true, 0, 3, "Be kind"}, KeyAction::top_notice},
      {"Alt+Up on row 2", {K::rules, WXK_UP, true, 2, 3, "Topic"}, KeyAction::move_up},
      {"Alt+Down above the action row", {K::post_flairs, WXK_DOWN, true, 2, 3, "Mod"}, KeyAction::bottom_notice},
      {"Alt+Down on row 0", {K::user_flairs, WXK_DOWN, true, 0, 3, "A"}, KeyAction::move_down},
      {"Alt+Up on the action row", {K::user_flairs, WXK_UP, true, 3, 3, "Add."}, KeyAction::ignore},
      {"Alt+Down on the action row", {K::rules, WXK_DOWN, true, 3, 3, "Add."}, KeyAction::ignore},
      {"Alt+Down with no row", {K::rules, WXK_DOWN, true, -1, 3, ""}, KeyAction::pass},
      {"Down alone", {K::rules, WXK_DOWN, false, 0, 3, "Be kind"}, KeyAction::pass},
      {"the keypad's own Up", {K::rules, WXK_NUMPAD_UP, true, 1, 3, "No spam"}, KeyAction::pass},
      {"Alt+Up in Collections", {K::collections, WXK_UP, true, 1, 3, "Classics"}, KeyAction::pass},
      {"the conversations, shown first", {K::conversations, WXK_DELETE, false, 0, 2, "Hello"}, KeyAction::pass},
      {"a category of its own", {K::bans, WXK_DELETE, false, 0, 2, "amy was banned"}, KeyAction::pass},
      {"letters pass", {K::user_flairs, 'a', true, 0, 3, "A"}, KeyAction::pass},
  };
  // A failed expectation does not end the loop, so one run reports every wrong key by its
  // description.
  for (const Case& c : cases) EXPECT_EQ(moderation::decide_key(c.key), c.expected) << c.what;
}

// "Moderator Actions.": a post's eight entries follow its marks; a
// comment is offered only what Reddit takes on a comment, whatever fields
// it carries.
TEST(ModActionMenu, EntriesByKindAndState) {
  // `fields` is the item's raw JSON and `labels` the whole menu in order, so an entry too many
  // fails just like a missing one.
  struct Case {
    const char* what;
    bool post;
    Json fields;
    std::vector<std::string> labels;
  };
  // Every mark is off. For `distinguished` that is null and not false, since the field holds a
  // word such as "moderator" when it is set.
  const Json plain = {{"distinguished", nullptr}, {"over_18", false}, {"spoiler", false}, {"is_original_content", false}};
  // A post gets four fixed entries and then four that each follow one mark and offer its opposite:
  // `over_18` true gives "Mark as Safe for Work." The post with mixed marks shows that each is
  // read on its own. A comment gets three fixed entries and the distinction.
  const Case cases[] = {
      {"a plain post", true, plain,
       {"Remove.", "Ban author.", "Create note.", "Suggest sort mode.", "Add moderator distinction.",
        "Mark as Not Safe for Work.", "Mark as containing spoilers.", "Mark as being original."}},
      {"a post with every mark", true,
       {{"distinguished", "moderator"}, {"over_18", true}, {"spoiler", true}, {"is_original_content", true}},
       {"Remove.", "Ban author.", "Create note.", "Suggest sort mode.", "Remove moderator distinction.",
        "Mark as Safe for Work.", "Mark as not containing spoilers.", "Mark as not being original."}},
      {"a post marked NSFW and original only", true,
       {{"distinguished", nullptr}, {"over_18", true}, {"spoiler", false}, {"is_original_content", true}},
       {"Remove.", "Ban author.", "Create note.", "Suggest sort mode.", "Add moderator distinction.",
        "Mark as Safe for Work.", "Mark as containing spoilers.", "Mark as not being original."}},
      {"a plain comment", false, {{"distinguished", nullptr}, {"locked", false}},
       {"Remove.", "Ban author.", "Create note.", "Add moderator distinction."}},
      {"a distinguished comment with a post's marks", false,
       {{"distinguished", "moderator"}, {"over_18", true}, {"spoiler", true}, {"is_original_content", true}},
       {"Remove.", "Ban author.", "Create note.", "Remove moderator distinction."}},
  };
  for (const Case& c : cases) {
    // Copied because the table is constant and the item still needs an id.
    Json fields = c.fields;
    fields["id"] = "x1";
    reddit::ThingPtr item;
    if (c.post)
      item = std::make_shared<reddit::Submission>(nullptr, reddit::Value(fields), true);
    else
      item = std::make_shared<reddit::Comment>(nullptr, reddit::Value(fields), true);
    // The item is handed over through its base type, so `state_of` must find out from the object
    // itself whether it is a post or a comment.
    EXPECT_EQ(menu_words(moderation::state_of(*item)), c.labels) << c.what;
  }
}

using testing_support::VectorRows;

// Each call makes a new object, so two things of the same name are alike but not identical. The
// identity checks below depend on this.
reddit::ThingPtr thing(const std::string& name) {
  return std::make_shared<reddit::Thing>(nullptr, reddit::Value(Json{{"id", name}}), true);
}

// Every test starts from three entries and an action row, which makes four rows in the view but
// only three items in `messages`.
class ModItemList : public testing::Test {
 protected:
  void SetUp() override {
    items.show({a, b, c}, {"A", "B", "C"}, "Add.");
    ASSERT_EQ(rows.texts, (std::vector<std::string>{"A", "B", "C", "Add."}));
  }
  // Takes the entries from the shared field and not from the item list, so a test sees what other
  // users of that field would see.
  std::vector<reddit::ThingPtr> entries() const { return messages.get(); }

  // `rows` and `messages` must stay above `items`: members are built in the order of declaration,
  // and `items` is built from both.
  VectorRows rows;
  appglobals::ListField<reddit::ThingPtr> messages;
  moderation::ItemList items{rows, messages};
  reddit::ThingPtr a = thing("a"), b = thing("b"), c = thing("c");
};

TEST_F(ModItemList, RowsShowTheirEntriesAndTheActionRowHasNone) {
  EXPECT_EQ(items.entry(0), a);
  EXPECT_EQ(items.entry(2), c);
  // Row 3 is the action row, 4 and 100 lie past the end, and -1 is no row. Each gives null, so a
  // caller must check before using the entry.
  for (long row : {3L, 4L, 100L, -1L}) EXPECT_EQ(items.entry(row), nullptr) << row;
  EXPECT_EQ(items.row_of(b), 1);
  EXPECT_EQ(items.row_of(thing("b")), -1) << "found by identity, not by likeness";

  // Fewer rows than entries: only the pairs are shown.
  items.show({a, b}, {"A"}, "");
  // The empty action text adds no row of its own, so "A" stands alone. The entry without a text is
  // left out of `messages` as well, or the two lists would no longer match by index.
  EXPECT_EQ(rows.texts, std::vector<std::string>{"A"});
  EXPECT_EQ(entries(), std::vector<reddit::ThingPtr>{a});
  items.clear();
  EXPECT_TRUE(rows.texts.empty());
  EXPECT_TRUE(entries().empty());
}

TEST_F(ModItemList, RemovingFindsTheEntryWhereverItIsNow) {
  // Removal goes by the entry and not by a row number, so it still hits the right row when others
  // have moved since the caller picked it.
  EXPECT_TRUE(items.remove(b));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"A", "C", "Add."}));
  EXPECT_EQ(entries(), (std::vector<reddit::ThingPtr>{a, c}));
  EXPECT_EQ(items.entry(1), c) << "the row below moved up with its entry";
  EXPECT_FALSE(items.remove(b)) << "gone already";
  // `entry` gives null for the action row, so a null can arrive here from a caller. It must remove
  // nothing, and least of all the action row.
  EXPECT_FALSE(items.remove(nullptr));
  EXPECT_EQ(rows.texts.size(), 3u);
}

TEST_F(ModItemList, ExchangingMovesRowsAndEntriesTogether) {
  // Both lists change in one call. Moving the row without its entry would make later actions on
  // that row reach the wrong item.
  EXPECT_TRUE(items.exchange(0, 1));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"B", "A", "C", "Add."}));
  EXPECT_EQ(entries(), (std::vector<reddit::ThingPtr>{b, a, c}));
  // In turn: the action row as partner, no row, a row with itself, and a row past the end. Each is
  // refused with false.
  for (auto [i, j] : std::vector<std::pair<long, long>>{{2, 3}, {-1, 0}, {1, 1}, {0, 7}}) {
    EXPECT_FALSE(items.exchange(i, j)) << i << "," << j;
  }
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"B", "A", "C", "Add."})) << "refused exchanges change nothing";
}

TEST_F(ModItemList, AnAddedEntryGoesBeforeTheActionRowAndKeepsItsRow) {
  auto d = thing("d");
  items.add(d, "D");
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"A", "B", "C", "D", "Add."}));
  // With three entries before it, the new one takes row 3, where the action row stood, and "Add."
  // moves on to row 4.
  EXPECT_EQ(items.entry(3), d);
  // The row to rewrite is found through its entry. For an entry that is not in the list the answer
  // is false.
  EXPECT_TRUE(items.set_text(d, "D2"));
  EXPECT_EQ(rows.texts[3], "D2");
  EXPECT_FALSE(items.set_text(thing("x"), "X"));

  // Without an action row it is simply the last row.
  items.show({}, {}, "");
  // The list is empty again and has no action row, so the new entry becomes row 0.
  items.add(d, "D");
  EXPECT_EQ(rows.texts, std::vector<std::string>{"D"});
}

TEST(ModmailText, SubjectThenEachMessageWithItsSeparator) {
  // Without messages the subject line remains, closed by its line break and with no separator.
  EXPECT_EQ(moderation::conversation_text("Subject", {}), "Subject\n");
  // Each message is the author and a colon, the body, and then a separator, also after the last
  // one. The blank line inside the second body is kept as written.
  EXPECT_EQ(moderation::conversation_text("S", {{"A", "X"}, {"B", "Y\n\nZ"}}),
            "S\nA:\nX\n------------\nB:\nY\n\nZ\n------------\n");
  // A missing author becomes the word "Deleted." and the usual colon is added after it, which
  // gives "Deleted.:".
  EXPECT_EQ(moderation::conversation_text("S", {{std::nullopt, "X"}}), "S\nDeleted.:\nX\n------------\n")
      << "an author that cannot be read gets a line of its own, not the subject's colon";
}

}  // namespace
