#pragma once
// The controls of the program settings screen as one table, and the pure
// work behind them: each control names the per-account setting it shows
// (a row of appglobals/account_settings.h), and a setting goes into and
// out of a control in one text form, made from the setting's kind. The
// screen builds its controls from this table and the save reads them back
// through it, so the list of settings is written once.
//
//   for (const settings_ui::ControlRow& row : settings_ui::controls()) ...
//   std::string now = settings_ui::value_text(current, "limit");        // "50"
//   settings_ui::set_value_text(next, "limit", "75");                   // next.limit == 75
//   long row = settings_ui::choice_row(row.choices, now);               // the row to focus

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appglobals/account_settings.h"

namespace settings_ui {

using appglobals::AccountSettings;

enum class Control {
  caption,            // a visible label
  check,              // a check box over a flag
  list,               // a one-column list; the focused row is the value
  slider,             // 0 to 100 over a fraction
  text,               // a one-line text box over a text
  stream_subreddits,  // the subreddits on the stream (acts on Reddit at once)
  home_layout,        // the home items, shown or hidden, in order (acts at once)
  save_button,
};

// One row of a list: what the user reads, and the setting's text form it
// stands for.
struct Choice {
  std::string shown;
  std::string value;
};

struct ControlRow {
  std::string_view setting;  // the account setting's name; "" when the control has none
  Control control;
  std::string_view label;  // a check box's or button's label, a caption's text, a list's caption
  std::string_view name;   // the accessible name ("" where the label is the name)
  std::vector<Choice> choices;  // the fixed rows of a list (the sound packs are found at run time)
};

// Every control, in creation and tab order.
const std::vector<ControlRow>& controls();
// The control of `setting`; null when the screen shows none.
const ControlRow* control_of(std::string_view setting);
// What a save stores: the settings of the check boxes, lists, slider and
// text boxes, in table order (the home layout and the stream act at once).
std::vector<std::string_view> saved_settings();

// A setting in its text form, by its kind: a flag "true" or "false", a whole
// number in decimal, a fraction as the slider's position ("29" for 0.29), a
// text as it is, a sort as the label that names it ("" when no label does).
// "" for a list of texts and for an unknown name.
std::string value_text(const AccountSettings& settings, std::string_view setting);
// Puts a text form back; false, and nothing changed, when the text does not
// convert (a whole number that is no decimal number, a sort that is no
// label, a name that is no setting).
bool set_value_text(AccountSettings& settings, std::string_view setting, const std::string& text);

// The row whose value is `value`; -1 when none is.
long choice_row(const std::vector<Choice>& choices, const std::string& value);

// The slider's position for a volume (× 100, rounded, within 0 to 100) and
// the volume of a position.
int slider_position(double volume);
double slider_volume(int position);

// "No sounds.": the pack that turns the cues off.
inline constexpr std::string_view kNoSounds = "No sounds.";
// The sound packs: every folder of `packs`, by name, then "No sounds.".
// Throws std::filesystem::filesystem_error when `packs` cannot be listed.
std::vector<Choice> sound_pack_choices(const std::filesystem::path& packs);

// The refusal of a save's post and comment templates, or nothing when both
// will do: neither may be empty or all spaces, and each needs a "%".
std::optional<std::string> template_refusal(const std::string& post_format, const std::string& comment_format);

}  // namespace settings_ui
