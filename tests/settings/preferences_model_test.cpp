// The web preferences' rows, option rows and the values they send, from
// "prefs.json" and the account's current preferences.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "program/settings/preferences_model.h"

using namespace settings_ui;

namespace {

using nlohmann::json;
using settings_ui::OptionKind;
using settings_ui::PreferenceRow;
using Strings = std::vector<std::string>;

// Wraps one entry in a file array and sends it through the real preference_rows, so the tests
// below work on rows made as the program makes them. The entry is key, label, options, in that
// order.
PreferenceRow row_of(const json& entry) {
  auto rows = settings_ui::preference_rows(json::array({entry}));
  // An entry that is left out gives an empty vector, and rows[0] would then read past its end. The
  // throw fails the test at this point instead.
  if (rows.size() != 1) throw std::runtime_error("not one row");
  return rows[0];
}

struct OptionsCase {
  json options;
  // Empty when the options offer nothing to choose.
  Strings texts;
};

class OptionTexts : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionTexts, OfTheOptions) {
  EXPECT_EQ(settings_ui::option_texts(row_of({"key", "Label.", GetParam().options})), GetParam().texts);
}

// A whole number n gives ten rows, n*i/10 for i from 1 to 10 with the fraction dropped: 25 gives
// 25/10 = 2, 50/10 = 5, 75/10 = 7. Small limits therefore repeat values, and 1 gives nine zeros
// before its 1. Ten times 2^60 does not fit in a signed 64-bit number, and that limit offers
// nothing. In a list of names an entry that is no string is dropped and the others stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTexts,
    testing::Values(
        OptionsCase{false, {"True", "False"}},
        OptionsCase{25, {"2", "5", "7", "10", "12", "15", "17", "20", "22", "25"}},
        OptionsCase{100, {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
        OptionsCase{5, {"0", "1", "1", "2", "2", "3", "3", "4", "4", "5"}},
        OptionsCase{1, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}},
        OptionsCase{json::array({"on", "off", "subreddit"}), {"on", "off", "subreddit"}},
        // Forms the file must not hold offer nothing rather than guess.
        OptionsCase{true, {}}, OptionsCase{0, {}}, OptionsCase{-5, {}}, OptionsCase{2.5, {}},
        OptionsCase{"on", {}}, OptionsCase{json::object(), {}}, OptionsCase{json(1LL << 60), {}},
        OptionsCase{json::array({"on", 3, "off"}), {"on", "off"}}));

struct CurrentCase {
  json options;
  json user_prefs;
  // Counted from 0; -1 when the preference has no option rows at all.
  long row;
};

class CurrentOption : public testing::TestWithParam<CurrentCase> {};

TEST_P(CurrentOption, FocusedWhenTheScreenShowsThePreference) {
  EXPECT_EQ(settings_ui::current_option(row_of({"key", "Label.", GetParam().options}), GetParam().user_prefs),
            GetParam().row);
}

// The rows for 25 are 2, 5, 7, 10, 12, 15, 17 and so on, so 17 is row 6, and 17.0 compares equal
// to it. For 5 the rows start 0, 1, 1, 2, 2, so 2 is found first at row 3. Row 0 is also the
// fallback, so the cases expecting another row are the ones that prove a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentOption,
    testing::Values(CurrentCase{false, {{"key", true}}, 0}, CurrentCase{false, {{"key", false}}, 1},
                    // The first of two equal rows.
                    CurrentCase{5, {{"key", 2}}, 3},
                    // A value that is no step, a missing key, a value of
                    // another type: the first row.
                    CurrentCase{25, {{"key", 13}}, 0}, CurrentCase{25, {{"other", 17}}, 0},
                    CurrentCase{25, {{"key", "17"}}, 0}, CurrentCase{25, {{"key", 17}}, 6},
                    CurrentCase{25, {{"key", 17.0}}, 6}, CurrentCase{false, {{"key", 1}}, 0},
                    CurrentCase{json::array({"on", "off"}), {{"key", "off"}}, 1},
                    CurrentCase{json::array({"on", "off"}), json(nullptr), 0},
                    CurrentCase{true, {{"key", true}}, -1}));

struct ValueCase {
  json options;
  std::string text;
  // Empty when the text is refused.
  std::optional<reddit::PreferenceValue> value;
};

class OptionValue : public testing::TestWithParam<ValueCase> {};

TEST_P(OptionValue, SentForTheRow) {
  EXPECT_EQ(settings_ui::option_value(row_of({"key", "Label.", GetParam().options}), GetParam().text),
            GetParam().value);
}

using reddit::PreferenceValue;
// A number is checked against the range and not against the ten steps: "0" is taken for 25
// although no row reads 0, while "26" and "-1" fall outside. The whole text must be digits, so "1
// 7" is refused rather than read as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionValue,
    testing::Values(
        ValueCase{false, "True", PreferenceValue(true)}, ValueCase{false, "False", PreferenceValue(false)},
        ValueCase{25, "17", PreferenceValue(17LL)}, ValueCase{25, "0", PreferenceValue(0LL)},
        ValueCase{json::array({"confidence", "qa"}), "qa", PreferenceValue(std::string("qa"))},
        // Not a value this preference takes: refused, never guessed.
        ValueCase{false, "true", std::nullopt}, ValueCase{false, "17", std::nullopt},
        ValueCase{25, "True", std::nullopt}, ValueCase{25, "26", std::nullopt}, ValueCase{25, "-1", std::nullopt},
        ValueCase{25, "1 7", std::nullopt}, ValueCase{25, "", std::nullopt},
        ValueCase{25, "99999999999999999999999", std::nullopt},
        ValueCase{json::array({"on", "off"}), "True", std::nullopt},
        ValueCase{json::array({"on", "off"}), "q&a", std::nullopt}, ValueCase{true, "True", std::nullopt}));

TEST(PreferenceRows, InFileOrderLeavingOutWhatIsNoRow) {
  json file = json::array({
      {"over_18", "Adult content.", false},
      "not a row",
      {"numsites", "Posts per page."},  // no options: listed, with nothing to choose
      {42, "A key that is no string.", false},
      {"media", "Thumbnails.", {"on", "off"}, "ignored"},
      json::array(),
  });
  auto rows = settings_ui::preference_rows(file);
  // The indexing below needs all three rows, so a wrong count must end the test here.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "over_18");
  EXPECT_EQ(rows[0].label, "Adult content.");
  EXPECT_EQ(rows[0].kind, OptionKind::flag);
  EXPECT_EQ(rows[1].key, "numsites");
  EXPECT_EQ(rows[1].label, "Posts per page.");
  EXPECT_EQ(rows[1].kind, OptionKind::none);
  EXPECT_EQ(rows[2].kind, OptionKind::named);
  EXPECT_EQ(rows[2].names, (Strings{"on", "off"}));
  // A file whose top level is no array gives no rows and does not throw.
  EXPECT_TRUE(settings_ui::preference_rows(json::object()).empty());
}

// The file the program ships: every row is usable and offers something.
TEST(PreferenceRows, TheShippedFile) {
  const char* source = std::getenv("QUORVA_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/data/prefs.json");
  // Stops before the parse, which would throw on a stream that never opened and hide which file
  // was wanted.
  ASSERT_TRUE(in) << "data/prefs.json";
  json file = json::parse(in);
  auto rows = settings_ui::preference_rows(file);
  // Equal sizes mean that no entry of the file was dropped as malformed.
  EXPECT_EQ(rows.size(), file.size());
  std::set<std::string> labels;
  for (const auto& row : rows) {
    EXPECT_NE(row.kind, OptionKind::none) << row.key;
    EXPECT_FALSE(settings_ui::option_texts(row).empty()) << row.key;
    EXPECT_TRUE(labels.insert(row.label).second) << "two rows labelled " << row.label;
    // Each text offered must also be accepted when sent back, so option_texts and option_value
    // have to change together.
    for (const auto& text : settings_ui::option_texts(row))
      EXPECT_TRUE(settings_ui::option_value(row, text)) << row.key << " " << text;
  }
}

}  // namespace
