/*
 * Describes the settings screen's controls in one table and turns settings into text and back.
 * `value_text` finds a setting by name and gives its text by kind; `choice_row` then finds the
 * list row with that text, and `set_value_text` takes the same text back into an AccountSettings.
 * The list values in the table must therefore match the text forms exactly. The rest offers the
 * sound packs and checks the two name templates before a save.
 */
#include "program/settings/settings_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

#include "program/core/sortchoice.h"

namespace settings_ui {

namespace {

using appglobals::SettingKind;

std::vector<Choice> same_texts(const std::vector<std::string>& texts) {
  std::vector<Choice> out;
  for (const auto& t : texts) out.push_back({t, t});
  return out;
}

// Each list value has to equal what `value_text` gives for that setting: a limit of 50 becomes
// "50" and finds row 5, while 35 would find no row.
std::vector<ControlRow> make_controls() {
  using C = Control;
  return {
      {"", C::caption, "Soundpack.", "", {}},
      {"pack", C::list, "Soundpack.", "Soundpack.", {}},
      {"hasmore2", C::check, "Play a sound if there are replies to this comment?", "", {}},
      {"hasmore1", C::check, "Play a sound if there are comments on this post?", "", {}},
      {"volume", C::slider, "", "In app volume.", {}},
      {"mode", C::check, "Enable translated markdown.", "", {}},
      {"sml", C::check, "Show member count in subreddit list.", "", {}},
      {"streamorder", C::list, "Order of stream.", "Stream order.",
       {{"Newest on top.", "0"}, {"Newest on the bottom.", "1"}}},
      {"", C::stream_subreddits, "Subreddits on stream.", "Subreddits on stream.", {}},
      {"homelist", C::home_layout, "Home list layout.", "Home list layout.", {}},
      {"dict", C::list, "Spellcheck dictionary.", "Spellcheck dictionary.",
       {{"English", "en"}, {"Spanish", "es"}, {"French", "fr"}, {"Portuguese", "pt"}, {"German", "de"},
        {"Russian", "ru"}}},
      {"spc", C::check, "Enable spell checking as you type.", "", {}},
      {"postformat", C::text, "", "Post Name Format.", {}},
      {"comment_format", C::text, "", "Comment Name Format.", {}},
      // Reddit's name of the question-and-answer sort is "qa".
      {"comment_sort", C::list, "Comment sort order.", "Comment sort order.",
       {{"confidence", "confidence"},
        {"controversial", "controversial"},
        {"new", "new"},
        {"old", "old"},
        {"q&a", "qa"},
        {"top", "top"}}},
      {"always_show_sticky", C::check, "Always show sticky posts at the top, regardless of reddit's sort style?", "",
       {}},
      {"greeting", C::check, "Greet me when I log in?", "", {}},
      {"log_ok", C::check, "Allow Quorva For Reddit to send errors to the Tallowick server?", "", {}},
      {"sort_preference", C::list, "Default Submission Sorting.", "Default sort mode for submissions.",
       same_texts(sort_labels())},
      {"limit", C::list, "Posts that should be fetched in one go.", "Number of posts that should be fetched.",
       same_texts({"10", "20", "25", "30", "40", "50", "60", "70", "75", "80", "90", "100"})},
      {"show_windows_notes", C::check, "Enable desktop notifications.", "", {}},
      {"msp", C::check, "Pipe okay dialogs through the screen reader.", "", {}},
      {"", C::save_button, "Save and close.", "", {}},
  };
}

// Finds the label by converting each one and comparing, so the first wins when two mean the same
// sort. A stored sort that does not convert, or that no label gives, ends as "".
std::string sort_label_of(const appglobals::SortPreference& stored) {
  appglobals::SortChoice choice;
  try {
    choice = convert_choice(stored);
  } catch (const SortLabelError&) {
    return "";
  }
  for (const std::string& label : sort_labels()) {
    if (convert_choice(label) == choice) return label;
  }
  return "";
}

// The whole text must be a number: "75" gives 75, while "75x", " 75" and a number too big for an
// int give nothing. A minus sign is accepted.
std::optional<int> decimal(const std::string& text) {
  int out = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

// Runs `visit(row)` on the account setting named `name`; false when none is.
template <class Visit>
bool with_setting(std::string_view name, Visit&& visit) {
  // The rows differ in type, so the visitor is a generic callable, and the walk goes on after a
  // match; `found` lets only the first match through.
  bool found = false;
  appglobals::for_each_account_setting([&](const auto& row) {
    if (!found && row.name == name) {
      found = true;
      visit(row);
    }
  });
  return found;
}

}  // namespace

const std::vector<ControlRow>& controls() {
  // Built once on first use and kept until the program ends, so pointers to its rows stay valid.
  static const std::vector<ControlRow> rows = make_controls();
  return rows;
}

const ControlRow* control_of(std::string_view setting) {
  // Several rows have no setting, so an empty name would otherwise match the first caption.
  if (setting.empty()) return nullptr;
  for (const ControlRow& row : controls()) {
    if (row.setting == setting) return &row;
  }
  return nullptr;
}

std::vector<std::string_view> saved_settings() {
  std::vector<std::string_view> out;
  for (const ControlRow& row : controls()) {
    // The home layout row has a setting name but is not of these kinds, so "homelist" stays out.
    bool kept = row.control == Control::check || row.control == Control::list || row.control == Control::slider ||
                row.control == Control::text;
    if (kept && !row.setting.empty()) out.push_back(row.setting);
  }
  return out;
}

std::string value_text(const AccountSettings& settings, std::string_view setting) {
  std::string out;
  with_setting(setting, [&](const auto& row) {
    const auto& value = settings.*row.value;
    using R = std::remove_cvref_t<decltype(row)>;
    // The kind belongs to the row's type, so only the branch that fits the value's type is
    // compiled; a kind without a branch leaves the text empty.
    if constexpr (R::kind == SettingKind::flag) {
      out = value ? "true" : "false";
    } else if constexpr (R::kind == SettingKind::whole_number) {
      out = std::to_string(value);
    } else if constexpr (R::kind == SettingKind::fraction) {
      out = std::to_string(slider_position(value));
    } else if constexpr (R::kind == SettingKind::text) {
      out = value;
    } else if constexpr (R::kind == SettingKind::sort) {
      out = sort_label_of(value);
    }
  });
  return out;
}

bool set_value_text(AccountSettings& settings, std::string_view setting, const std::string& text) {
  bool done = false;
  with_setting(setting, [&](const auto& row) {
    auto& value = settings.*row.value;
    using R = std::remove_cvref_t<decltype(row)>;
    if constexpr (R::kind == SettingKind::flag) {
      if (text == "true" || text == "false") {
        value = text == "true";
        done = true;
      }
    } else if constexpr (R::kind == SettingKind::whole_number) {
      if (auto n = decimal(text)) {
        value = *n;
        done = true;
      }
    } else if constexpr (R::kind == SettingKind::fraction) {
      if (auto n = decimal(text)) {
        value = slider_volume(*n);
        done = true;
      }
    } else if constexpr (R::kind == SettingKind::text) {
      value = text;
      done = true;
    } else if constexpr (R::kind == SettingKind::sort) {
      try {
        // The conversion throws before the assignment, so a text that is no label leaves the old
        // sort in place and `done` false.
        value = convert_choice(text);
        done = true;
      } catch (const SortLabelError&) {
      }
    }
  });
  return done;
}

long choice_row(const std::vector<Choice>& choices, const std::string& value) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].value == value) return static_cast<long>(i);
  }
  return -1;
}

int slider_position(double volume) {
  // Written as a negation because a comparison with NaN is false; `volume < 0.0` would let NaN
  // reach the rounding.
  if (!(volume >= 0.0)) return 0;  // NaN too
  // 0.29 × 100 comes out just under 29 in a double, so rounding gives 29 where cutting off would
  // give 28. A volume of 1.5 is held to 100.
  return static_cast<int>(std::lround(std::min(volume, 1.0) * 100.0));
}

double slider_volume(int position) { return std::clamp(position, 0, 100) / 100.0; }

std::vector<Choice> sound_pack_choices(const std::filesystem::path& packs) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(packs)) {
    // With the error code, an entry that cannot be examined counts as no folder instead of
    // throwing and losing the whole list.
    std::error_code ec;
    // A file there is no pack: choosing it would silence every cue.
    if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
  }
  // The folder walk has no set order. "No sounds." joins after the sort so that it stays last, and
  // it is the only row when there are no packs.
  std::sort(names.begin(), names.end());
  names.emplace_back(kNoSounds);
  return same_texts(names);
}

std::optional<std::string> template_refusal(const std::string& post_format, const std::string& comment_format) {
  auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; };
  // The blank tests for both come before the "%" tests: a post format of "abc" with an empty
  // comment format is refused for the comment format.
  if (blank(post_format)) return "Something for post format is required.";
  if (blank(comment_format)) return "Something for comment format is required.";
  if (post_format.find('%') == std::string::npos)
    return "If you don't use any of the substitions in post format, you won't be able to tell what the post is.";
  if (comment_format.find('%') == std::string::npos)
    return "If you don't use any of the substitions in comment format, you won't be able to tell what the comment "
           "is.";
  return std::nullopt;
}

}  // namespace settings_ui
