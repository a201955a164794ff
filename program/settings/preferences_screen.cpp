// The web preferences screen: the preference list, its options and the
// update sent to Reddit.

#include "program/settings/preferences_screen.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/preferences.h"
#include "platform/reddit/reddit.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"

namespace settings_ui {

using appglobals::g;

namespace {

constexpr const char* kPreferencesHelp =
    "This screen affects your preferences as stored by Reddit. Not all of these settings will affect Quorva's "
    "behaviour, but they will affect the website.";
constexpr const char* kUpdateFailed = "An error cropped up and the update failed.";
constexpr const char* kNotAnOption =
    "That option is not a value this preference takes, so nothing was sent to Reddit.";
constexpr long kPrefsInfo = wxOK | wxICON_INFORMATION;

// The rows of the preferences read at start-up, which every visit shares;
// none when they could not be read.
std::vector<PreferenceRow> rows_of(const std::shared_ptr<const nlohmann::json>& prefs) {
  return prefs ? preference_rows(*prefs) : std::vector<PreferenceRow>{};
}

void put_in_prefs_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

}  // namespace

// The row numbers of the preference list serve as indexes into rows_, so the labels go in
// unsorted, one for each entry. rows_ is filled here and not changed afterwards.
PreferencesScreen::PreferencesScreen(wxWindow* parent)
    : Screen(parent, kPreferencesHelp),
      rows_(rows_of(g.prefs.get())) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  put_in_prefs_row(row, new wxStaticText(this, wxID_ANY, "List of preferences."), 0);
  preflist_ = new ListView(this, "Screen Selection.");
  for (const auto& pref : rows_) preflist_->AppendItem(pref.label);
  set_accessible_name(preflist_, "List of preferences.");
  put_in_prefs_row(row, preflist_, 1);

  put_in_prefs_row(row, new wxStaticText(this, wxID_ANY, "Options."), 0);
  preflist2_ = new ListView(this, "Screen Selection.");
  set_accessible_name(preflist2_, "Preference options.");
  put_in_prefs_row(row, preflist2_, 1);

  close_ = new wxButton(this, wxID_ANY, "Close.");
  put_in_prefs_row(row, close_, 1);
  column->Add(row, 1, wxEXPAND, 0);
  SetSizer(column);

  // Both handlers are bound before the first row gets the focus below, since that focus is what
  // makes fill_prefs list the first options.
  preflist_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { fill_prefs(e.GetIndex()); });
  preflist2_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { update_pref(e.GetIndex()); });
  close_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { go(routes().home, &HomeRoutes::gohome, "Home."); });
  set_first_focus(preflist_);
  // Selecting the first preference lists its options, as the user's own
  // selection would.
  if (preflist_->GetItemCount() > 0) preflist_->Focus(0);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "preferences.gohome", [](wxCommandEvent&) { go(routes().home, &HomeRoutes::gohome, "Home."); }}});
}

// Empties the options list, then fills it for one preference. For a whole number of 100 the
// options are 10, 20 and so on up to 100, so a current value of 30 puts the focus on row 2.
void PreferencesScreen::fill_prefs(long row) {
  preflist2_->DeleteAllItems();
  // Cleared before the range check, so that a row outside rows_ leaves an empty list and
  // update_pref has nothing to send.
  shown_ = -1;
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
  shown_ = row;
  const settings_ui::PreferenceRow& pref = rows_[static_cast<std::size_t>(row)];
  for (const std::string& text : settings_ui::option_texts(pref)) preflist2_->AppendItem(text);
  // Without stored preferences an empty object stands in: the key is then missing, so row 0 gets
  // the focus, or no row when there are no options.
  long current = settings_ui::current_option(pref, g.user_prefs.get().value_or(nlohmann::json::object()));
  if (current >= 0) preflist2_->Focus(current);
  Refresh();
}

// The activated row's text is turned back into a value by the same preference that made it.
void PreferencesScreen::update_pref(long option_row) {
  if (shown_ < 0) return;
  // A shown_ of 0 or more has passed the range check in fill_prefs, and rows_ has not changed
  // since.
  const settings_ui::PreferenceRow& pref = rows_[static_cast<std::size_t>(shown_)];
  std::optional<reddit::PreferenceValue> value = settings_ui::option_value(pref, preflist2_->GetItemText(option_row));
  if (!value) {
    show_dialog(kNotAnOption, "Uh oh!", kPrefsInfo);
    return;
  }
  if (sending_) {
    speak("Still waiting for Reddit.");
    return;
  }
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Cleared on success and on failure alike; left set, it would refuse each later update from this
  // screen.
  sending_ = true;
  // The worker gets copies of the session, key and value, because the screen may be gone before
  // Reddit answers. For the same reason both endings test `s` before touching it.
  act(
      *this,
      [session, key = pref.key, value = *value] {
        reddit::Json answer = reddit::update_preference(*session, key, value);
        // What Reddit says it holds now, which is what the screen shows next
        // time; kept even if the user has left this screen meanwhile.
        reddit::Json now = answer.contains(key) ? answer[key] : reddit::preference_json(value);
        // After a change of account the answer belongs to the earlier session and must not go into
        // the present account's preferences.
        if (g.reddit.get() == session) {
          g.user_prefs.update([&](std::optional<reddit::Json>& prefs) {
            // Only an object can hold a value under a key, so missing preferences or another JSON
            // form start again as an empty object.
            if (!prefs || !prefs->is_object()) prefs = reddit::Json::object();
            (*prefs)[key] = now;
          });
        }
      },
      [](PreferencesScreen* s) {
        if (s) s->sending_ = false;
        return Outcome::shown("Preference updated!", "Okay!", kPrefsInfo);
      },
      [](PreferencesScreen* s, std::exception_ptr error) {
        if (s) s->sending_ = false;
        return Outcome::failed(error, kUpdateFailed);
      });
}

}  // namespace settings_ui
