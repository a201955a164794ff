// The table of the settings screen's controls and the conversions between a
// setting and its control, as pure functions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "program/session/account.h"
#include "program/settings/settings_form.h"

using namespace settings_ui;

namespace {

namespace fs = std::filesystem;
using appglobals::AccountSettings;
using appglobals::SettingKind;
using appglobals::SortChoice;
using settings_ui::Control;

// The kind of the account setting named `name`; nothing when none is.
std::optional<SettingKind> kind_of(std::string_view name) {
  std::optional<SettingKind> out;
  // Every row has a type of its own that carries its kind as a static member, hence the generic
  // lambda. Inside it decltype(row) is a const reference, which must be stripped before ::kind can
  // be named.
  appglobals::for_each_account_setting([&](const auto& row) {
    if (row.name == name) out = std::remove_cvref_t<decltype(row)>::kind;
  });
  return out;
}

// Checks the controls table against the account settings: a setting that is renamed or changes its
// kind without its control following fails here.
TEST(SettingsControls, EachControlShowsARealSettingOfAFittingKind) {
  std::set<std::string_view> seen;
  for (const auto& row : settings_ui::controls()) {
    // A row without a setting stores nothing, so there is no kind to compare.
    if (row.setting.empty()) continue;
    EXPECT_TRUE(seen.insert(row.setting).second) << row.setting << " has two controls";
    std::optional<SettingKind> kind = kind_of(row.setting);
    // Must be an ASSERT: the switch below dereferences kind.
    ASSERT_TRUE(kind) << row.setting << " is no account setting";
    switch (row.control) {
      case Control::check: EXPECT_EQ(*kind, SettingKind::flag) << row.setting; break;
      case Control::slider: EXPECT_EQ(*kind, SettingKind::fraction) << row.setting; break;
      case Control::text: EXPECT_EQ(*kind, SettingKind::text) << row.setting; break;
      case Control::home_layout: EXPECT_EQ(*kind, SettingKind::text_list) << row.setting; break;
      // A list stores the value of the chosen row in text form, which set_value_text converts, so
      // it can stand for a text, a whole number ("75" for limit) or a sort ("top weekly").
      case Control::list:
        EXPECT_TRUE(*kind == SettingKind::text || *kind == SettingKind::whole_number || *kind == SettingKind::sort)
            << row.setting;
        break;
      // Reached when a row names a setting but its control is none of the five above. A new
      // control that holds a setting needs its own case here.
      default: ADD_FAILURE() << row.setting << " is on a control that holds no setting";
    }
    // Every named control is named for the screen reader.
    EXPECT_FALSE(row.name.empty() && row.label.empty()) << row.setting;
  }
}

TEST(SettingsControls, TheScreenOffersTheUsersSettingsInTabOrder) {
  // The table's own order is what is compared, so moving a row in controls() changes this result.
  std::vector<std::string_view> order;
  for (const auto& row : settings_ui::controls()) {
    if (!row.setting.empty()) order.push_back(row.setting);
  }
  EXPECT_EQ(order, (std::vector<std::string_view>{"pack", "hasmore2", "hasmore1", "volume", "mode", "sml",
                                                  "streamorder", "homelist", "dict", "spc", "postformat",
                                                  "comment_format", "comment_sort", "always_show_sticky", "greeting",
                                                  "log_ok", "sort_preference", "limit", "show_windows_notes", "msp"}));
  // The save stores them all but the layout, which acts at once.
  std::vector<std::string_view> saved = settings_ui::saved_settings();
  // Twenty settings are on the screen and nineteen are saved; homelist is the one that differs.
  EXPECT_EQ(saved.size(), order.size() - 1);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), "homelist"), 0);
  // Never the token, the reports consent, the followed threads or the words.
  for (auto never : {"notifications", "added", "log_asked", "livethreads", "known_help"})
    EXPECT_EQ(std::count(saved.begin(), saved.end(), never), 0) << never;
}

TEST(SettingsControls, NotificationsAreDesktopNotifications) {
  const auto* row = settings_ui::control_of("show_windows_notes");
  // control_of gives a null pointer for a setting without a control, and the next line reads
  // through it.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "Enable desktop notifications.");
}

// ---- one setting, there and back ----

struct RoundTrip {
  std::string setting;
  std::string text;  // the control's value in the setting's text form
  // Looks at the stored member directly, so a mistake made the same way in both text conversions
  // cannot cancel itself out.
  std::function<bool(const AccountSettings&)> stored;
};

class SettingRoundTrip : public testing::TestWithParam<RoundTrip> {};

// A value other than a new account's goes from the control into the
// settings, through the account file and back to the same control value.
TEST_P(SettingRoundTrip, ThroughTheAccountFile) {
  const RoundTrip& c = GetParam();
  AccountSettings fresh;
  // If the text equalled the default, a setter that did nothing would still pass the checks below.
  ASSERT_NE(settings_ui::value_text(fresh, c.setting), c.text) << "pick a value a new account does not hold";
  session::AccountRecord record;
  ASSERT_TRUE(settings_ui::set_value_text(record, c.setting, c.text));
  EXPECT_TRUE(c.stored(record));
  session::DecodedRecord back = session::decode_record(session::encode_record(record));
  // All slots must have been decoded; otherwise a setting could hold its default because its slot
  // was not read.
  EXPECT_EQ(back.slots, session::kSlots);
  EXPECT_EQ(settings_ui::value_text(back.record, c.setting), c.text);
  // No other setting moved.
  AccountSettings others = back.record;
  // Puts the one changed setting back to its default through the row's member pointer. What
  // remains must equal a new account, so a side effect on any other setting, from the setter or
  // from the file, shows up in the single comparison below.
  appglobals::for_each_account_setting([&](const auto& row) {
    if (row.name == c.setting) others.*row.value = fresh.*row.value;
  });
  EXPECT_EQ(others, fresh);
}

// Each text differs from the default, so a flag that starts true is tested with "false". Volume 29
// is there because 0.29 * 100 comes out slightly below 29 in floating point, and cutting off the
// fraction would return 28. The spaces around " %title " must survive the file.
INSTANTIATE_TEST_SUITE_P(
    EverySavedSetting, SettingRoundTrip,
    testing::Values(
        RoundTrip{"pack", "No sounds.", [](const AccountSettings& s) { return s.pack == "No sounds."; }},
        RoundTrip{"hasmore2", "true", [](const AccountSettings& s) { return s.hasmore2; }},
        RoundTrip{"hasmore1", "true", [](const AccountSettings& s) { return s.hasmore1; }},
        RoundTrip{"volume", "29", [](const AccountSettings& s) { return s.volume == 0.29; }},
        RoundTrip{"mode", "false", [](const AccountSettings& s) { return !s.mode; }},
        RoundTrip{"sml", "true", [](const AccountSettings& s) { return s.sml; }},
        RoundTrip{"streamorder", "0", [](const AccountSettings& s) { return s.streamorder == 0; }},
        RoundTrip{"dict", "de", [](const AccountSettings& s) { return s.dict == "de"; }},
        RoundTrip{"spc", "false", [](const AccountSettings& s) { return !s.spc; }},
        RoundTrip{"postformat", " %title ", [](const AccountSettings& s) { return s.postformat == " %title "; }},
        RoundTrip{"comment_format", "%comment by %author",
                  [](const AccountSettings& s) { return s.comment_format == "%comment by %author"; }},
        RoundTrip{"comment_sort", "qa", [](const AccountSettings& s) { return s.comment_sort == "qa"; }},
        RoundTrip{"always_show_sticky", "false", [](const AccountSettings& s) { return !s.always_show_sticky; }},
        RoundTrip{"greeting", "false", [](const AccountSettings& s) { return !s.greeting; }},
        RoundTrip{"log_ok", "false", [](const AccountSettings& s) { return !s.log_ok; }},
        RoundTrip{"sort_preference", "top weekly",
                  [](const AccountSettings& s) {
                    // The shown word and the stored one differ: "weekly" on screen is "week" in
                    // the setting.
                    return s.sort_preference == appglobals::SortPreference(SortChoice{"top", "week"});
                  }},
        RoundTrip{"limit", "75", [](const AccountSettings& s) { return s.limit == 75; }},
        RoundTrip{"show_windows_notes", "true", [](const AccountSettings& s) { return s.show_windows_notes; }},
        RoundTrip{"msp", "true", [](const AccountSettings& s) { return s.msp; }}),
    [](const auto& info) { return info.param.setting; });

// The parameterized tests run under the instantiation's prefix, so this plain TEST can use the
// same suite name without a clash.
TEST(SettingRoundTrip, CoversEverySavedSetting) {
  // Kept in step with the table above: a new control needs a row there.
  EXPECT_EQ(settings_ui::saved_settings().size(), 19u);
}

// ---- the text forms ----

struct Shown {
  // Applied to new settings, so everything it leaves alone is at its default.
  std::function<void(AccountSettings&)> stored;
  std::string setting;
  std::string text;
};

class ValueText : public testing::TestWithParam<Shown> {};

TEST_P(ValueText, OfTheStoredValue) {
  AccountSettings s;
  GetParam().stored(s);
  EXPECT_EQ(settings_ui::value_text(s, GetParam().setting), GetParam().text);
}

// The time range becomes an adverb after the sort ("day" gives "top daily"), and a missing range
// becomes "All time" in front. A sort the screen does not offer, such as "best", gives an empty
// text in both stored forms. 0.375 is 37.5 percent and rounds up to 38. An empty text is also the
// answer for the home list, which has no text form, and for an unknown name, so callers cannot
// tell these apart by the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    testing::Values(
        Shown{[](AccountSettings& s) { s.sort_preference = SortChoice{"top", "day"}; }, "sort_preference",
              "top daily"},
        Shown{[](AccountSettings& s) { s.sort_preference = SortChoice{"controversial", std::nullopt}; },
              "sort_preference", "All time controversial"},
        Shown{[](AccountSettings& s) { s.sort_preference = SortChoice{"top", std::nullopt}; }, "sort_preference",
              "All time top"},
        // Before the first login the sort is a plain string.
        Shown{[](AccountSettings& s) { s.sort_preference = std::string("hot"); }, "sort_preference", "hot"},
        Shown{[](AccountSettings& s) { s.sort_preference = SortChoice{"best", std::nullopt}; }, "sort_preference",
              ""},
        Shown{[](AccountSettings& s) { s.sort_preference = std::string("best"); }, "sort_preference", ""},
        Shown{[](AccountSettings& s) { s.limit = 75; }, "limit", "75"},
        Shown{[](AccountSettings& s) { s.volume = 0.29; }, "volume", "29"},
        Shown{[](AccountSettings& s) { s.volume = 0.375; }, "volume", "38"},
        Shown{[](AccountSettings& s) { s.streamorder = 0; }, "streamorder", "0"},
        Shown{[](AccountSettings& s) { s.hasmore2 = true; }, "hasmore2", "true"},
        Shown{[](AccountSettings& s) { s.dict = "pt"; }, "dict", "pt"},
        Shown{[](AccountSettings&) {}, "homelist", ""},
        Shown{[](AccountSettings&) {}, "no_such_setting", ""}));

struct Refused {
  std::string setting;
  std::string text;
};

class SetValueText : public testing::TestWithParam<Refused> {};

TEST_P(SetValueText, RefusesWhatDoesNotConvert) {
  AccountSettings s;
  EXPECT_FALSE(settings_ui::set_value_text(s, GetParam().setting, GetParam().text));
  // A refused text must leave the settings as they were, with nothing half written.
  EXPECT_EQ(s, AccountSettings());
}

// The whole text has to convert: the trailing space in "75 " is enough to refuse it, and
// 99999999999 is more than a 32-bit integer holds. Sort names are matched with their case, so "Top
// daily" fails where "top daily" is a valid text.
INSTANTIATE_TEST_SUITE_P(Cases, SetValueText,
                         testing::Values(Refused{"limit", "ten"}, Refused{"limit", ""}, Refused{"limit", "75 "},
                                         Refused{"limit", "99999999999"}, Refused{"sort_preference", "best"},
                                         Refused{"sort_preference", "Top daily"}, Refused{"hasmore1", "yes"},
                                         Refused{"volume", "loud"}, Refused{"homelist", "Inbox."},
                                         Refused{"no_such_setting", "x"}));

TEST(SettingsChoices, TheRowOfAStoredValue) {
  // The lookups here go by the stored value, not by the text shown. Rows count from 0, and -1
  // means that no choice has the value.
  const auto& dicts = settings_ui::control_of("dict")->choices;
  EXPECT_EQ(settings_ui::choice_row(dicts, "pt"), 3);
  EXPECT_EQ(dicts[4].shown, "German");
  EXPECT_EQ(dicts[4].value, "de");
  EXPECT_EQ(settings_ui::choice_row(dicts, "xx"), -1);
  const auto& order = settings_ui::control_of("streamorder")->choices;
  EXPECT_EQ(settings_ui::choice_row(order, "0"), 0);
  EXPECT_EQ(order[0].shown, "Newest on top.");
  // The question-and-answer row shows "q&a" and stands for Reddit's "qa".
  const auto& sorts = settings_ui::control_of("comment_sort")->choices;
  long qa = settings_ui::choice_row(sorts, "qa");
  // A result of -1 cast to size_t would index far outside the list, so the test has to end here.
  ASSERT_GE(qa, 0);
  EXPECT_EQ(sorts[static_cast<std::size_t>(qa)].shown, "q&a");
  EXPECT_EQ(settings_ui::control_of("sort_preference")->choices.size(), 15u);
  EXPECT_EQ(settings_ui::choice_row(settings_ui::control_of("limit")->choices, "75"), 8);
}

TEST(SettingsSlider, PositionsAndVolumes) {
  struct Case {
    double volume;
    int position;
  };
  // Positions are rounded, not cut: 0.005 is half a step and becomes 1. Volumes outside 0 to 1 are
  // held at the nearest end, so 7.0 gives 100 and -0.5 gives 0. NaN needs an answer of its own,
  // here 0, because converting it to an int is undefined in C++.
  for (Case c : {Case{1.0, 100}, Case{0.0, 0}, Case{0.29, 29}, Case{0.37, 37}, Case{0.005, 1}, Case{-0.5, 0},
                 Case{7.0, 100}, Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_EQ(settings_ui::slider_position(c.volume), c.position) << c.volume;
  }
  // Every position comes back as itself.
  for (int p = 0; p <= 100; ++p) EXPECT_EQ(settings_ui::slider_position(settings_ui::slider_volume(p)), p);
  // Exact equality is meant: the stored volume must be the very double that the literal 0.37
  // gives. A position above 100 is held at full volume.
  EXPECT_EQ(settings_ui::slider_volume(37), 0.37);
  EXPECT_EQ(settings_ui::slider_volume(150), 1.0);
}

struct Templates {
  std::string post;
  std::string comment;
  // The message shown to the user; empty when both templates are accepted.
  std::optional<std::string> refusal;
};

class TemplateRefusal : public testing::TestWithParam<Templates> {};

TEST_P(TemplateRefusal, FirstCheckThatApplies) {
  EXPECT_EQ(settings_ui::template_refusal(GetParam().post, GetParam().comment), GetParam().refusal);
}

// These four are compared letter for letter with what template_refusal returns, so a change to the
// wording in the program has to be made here too.
const std::string kPostRequired = "Something for post format is required.";
const std::string kCommentRequired = "Something for comment format is required.";
const std::string kPostPlain =
    "If you don't use any of the substitions in post format, you won't be able to tell what the post is.";
const std::string kCommentPlain =
    "If you don't use any of the substitions in comment format, you won't be able to tell what the comment is.";

// When both templates fail the same check, the post format is reported: two empty ones give the
// post message, and so do two without a "%". A comment format that is only spaces is reported as
// missing, not as lacking a "%". Outer spaces around a real template do no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRefusal,
    testing::Values(Templates{"   ", "%author", kPostRequired}, Templates{"", "", kPostRequired},
                    Templates{"%title", "  ", kCommentRequired}, Templates{"title by author", "%comment", kPostPlain},
                    Templates{"title", "comment", kPostPlain}, Templates{"%title", "comment", kCommentPlain},
                    // Only spaces count as empty: a tab is a template, without a "%".
                    Templates{"\t", "%comment", kPostPlain},
                    // Any "%" will do, placeholder or not.
                    Templates{"100%", "%", std::nullopt}, Templates{"  %title  ", "%author - %comment", std::nullopt}));

TEST(SoundPacks, FoldersByNameThenNoSounds) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path packs = fs::temp_directory_path() / ("packs-" + std::to_string(::getpid()));
  // A folder left behind by an earlier run with the same id would add packs to the list.
  fs::remove_all(packs);
  // Created out of alphabetical order, so the sorted result cannot come from the order of
  // creation.
  fs::create_directories(packs / "zeta");
  fs::create_directories(packs / "default");
  fs::create_directories(packs / "Alpha");
  // The stream is a temporary that closes at the end of this statement, so the file is on disk
  // before the folder is listed. Being no folder, it must not appear as a pack.
  std::ofstream(packs / "readme.txt") << "not a pack";
  std::vector<std::string> shown;
  for (const auto& c : settings_ui::sound_pack_choices(packs)) {
    EXPECT_EQ(c.shown, c.value);
    shown.push_back(c.shown);
  }
  // "No sounds." is appended after the sort: sorted along with the folders it would come before
  // "zeta".
  EXPECT_EQ(shown, (std::vector<std::string>{"Alpha", "default", "zeta", "No sounds."}));
  // Cleans up and at the same time sets up the last check: a missing packs folder is reported as
  // an exception, not as a list holding just "No sounds.".
  fs::remove_all(packs);
  EXPECT_THROW(settings_ui::sound_pack_choices(packs), fs::filesystem_error);
}

}  // namespace
