// The program settings screen: its controls from the table of settings,
// the stream list's load and toggle, the layout list's keys, and the save.

#include "program/settings/settings_screen.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>
#include <memory>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/sound/sound.h"
#include "platform/spell/spell.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"

namespace settings_ui {

using appglobals::AccountSettings;
using appglobals::g;

namespace {

constexpr const char* kSettingsHelp =
    "This is the settings screen. Use your tab key to navigate through the settings available on this page. Use "
    "the spacebar to check and uncheck some of them, the arrow keys to toggle list elements and type in the text "
    "fields. When finished, tab or shift tab until you hear ssave.";
constexpr const char* kSubscriptionsFailed = "An error occurred while fetching your subscriptions.";
constexpr long kSettingsInfo = wxOK | wxICON_INFORMATION;

void put_in_settings_row(wxBoxSizer* row, wxWindow* control, int proportion) {
  row->Add(control, proportion, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
}

// The dictionary's language as the list shows it.
std::string language_name(const std::string& code) {
  // The table's own choices give the name, "de" becoming "German"; a code the table lacks is shown
  // as it is.
  if (const ControlRow* dicts = settings_ui::control_of("dict")) {
    long row = settings_ui::choice_row(dicts->choices, code);
    if (row >= 0) return dicts->choices[static_cast<std::size_t>(row)].shown;
  }
  return code;
}

// An empty path and an unknown language both count as not installed, so the caller has one answer
// to test.
bool dictionary_installed(const std::string& code) {
  try {
    return !spell::find_dictionary(code, spell::dictionary_folder()).empty();
  } catch (const spell::UnknownLanguage&) {
    return false;
  }
}

// Reading a dictionary takes up to half a second: a worker makes the new
// checker, which replaces the old one only if nothing changed meanwhile.
// Logout waits for it like any thread of the account.
void replace_spellchecker(const std::string& dict) {
  // Noted before the worker starts, so that the worker can tell whether the account has changed by
  // the time the checker is ready.
  reddit::RedditPtr session = g.reddit.get();
  g.threads.append(session::BackgroundThread::run([dict, session] {
    try {
      auto checker = std::make_shared<spell::Checker>(dict);
      // The words of g.added are loaded before the checker is set, so nobody gets it without them.
      checker->word_frequency.load_words(g.added.get());
      // Both must still hold: after a logout the checker has no account to serve, and after a
      // later save with another dictionary this one would put back the older language.
      if (g.reddit.get() == session && g.dict.get() == dict) g.spellchecker.set(checker);
    } catch (const std::exception& e) {
      logging::warn("the spell checker for " + dict + " was not made: " + e.what());
    }
  }));
}

// The comment cue of `pack`; none when the pack has no such cue ("No
// sounds." included): a missing cue never keeps the user on the screen.
std::shared_ptr<sound::Cue> comment_cue(const std::string& pack, double volume) {
  if (pack == settings_ui::kNoSounds) return nullptr;
  try {
    return sound::Cue::load("sounds/packs/" + pack + "/hasmore.ogg", volume);
  } catch (const sound::Error&) {
    // The sound layer has logged why, once for the file.
    return nullptr;
  }
}

}  // namespace

// Builds one control for each row of the table, in table order, from a single copy of the
// settings, so that the values shown belong together.
SettingsScreen::SettingsScreen(wxWindow* parent)
    : Screen(parent, kSettingsHelp), layout_(g.homelist.get(), g.homelistb) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
  // Owned here until the screen takes them: a control that cannot be made
  // (no sound packs) throws out of this constructor.
  auto column = std::make_unique<wxBoxSizer>(wxVERTICAL);
  auto row = std::make_unique<wxBoxSizer>(wxHORIZONTAL);
  const AccountSettings now = appglobals::copy_account_settings(g);
  for (const ControlRow& control_row : settings_ui::controls()) {
    wxWindow* control = make_control(control_row, now);
    put_in_settings_row(row.get(), control, control_row.control == Control::caption ? 0 : 1);
  }
  // The column takes the row here and SetSizer then takes the column; releasing either earlier
  // would leave it without an owner if a control threw.
  column->Add(row.release(), 0, 0, 0);
  SetSizer(column.release());
  set_first_focus(pack_);
  // Escape saves just as the button does, so it keeps the user here when the save is refused.
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "settings.savesettings", [this](wxCommandEvent&) { savesettings(); }}});
}

// Makes the control and shows the setting's present value. Those that a save reads back are also
// added to bound_ with their row and, for lists, their choices; the stream and layout lists act at
// once and only get a member pointer. The row pointer stays good because the table lives as long
// as the program.
wxWindow* SettingsScreen::make_control(const ControlRow& row, const AccountSettings& now) {
  std::string value = settings_ui::value_text(now, row.setting);
  switch (row.control) {
    case Control::caption:
      return new wxStaticText(this, wxID_ANY, wxs(std::string(row.label)));
    case Control::check: {
      auto* box = new wxCheckBox(this, wxID_ANY, wxs(std::string(row.label)));
      box->SetValue(value == "true");
      set_accessible_name(box, std::string(row.label));
      bound_.push_back({&row, box, {}});
      return box;
    }
    case Control::slider: {
      sld_ = new wxSlider(this, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                          wxSL_HORIZONTAL | wxSL_LABELS);
      sld_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { changevol(); });
      sld_->SetValue(settings_ui::slider_position(now.volume));
      set_accessible_name(sld_, std::string(row.name));
      bound_.push_back({&row, sld_, {}});
      return sld_;
    }
    case Control::text: {
      auto* box = new wxTextCtrl(this, wxID_ANY, wxs(value));
      set_accessible_name(box, std::string(row.name));
      bound_.push_back({&row, box, {}});
      return box;
    }
    case Control::list: {
      auto* list = new ListView(this, "Screen Selection.");
      // The sound packs are read from disk; a folder that cannot be listed throws from here
      // through the constructor to the opener.
      std::vector<settings_ui::Choice> choices =
          row.setting == "pack" ? settings_ui::sound_pack_choices("sounds/packs") : row.choices;
      for (const auto& choice : choices) list->AppendItem(choice.shown);
      // -1 when the stored value is not offered, such as a removed sound pack: no row is focused
      // here, and a list still without one at the save keeps that value.
      long current = settings_ui::choice_row(choices, value);
      if (current >= 0) list->Focus(current);
      set_accessible_name(list, std::string(row.name));
      if (row.setting == "pack") pack_ = list;
      bound_.push_back({&row, list, std::move(choices)});
      return list;
    }
    case Control::stream_subreddits:
      rstream_ = new ListView(this, "Screen Selection.");
      rstream_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { toggle_notes(); });
      set_accessible_name(rstream_, std::string(row.name));
      return rstream_;
    case Control::home_layout:
      hl_ = new ListView(this, "Screen Selection.");
      for (const std::string& label : layout_.labels()) hl_->AppendItem(label);
      hl_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { toggle_hl(e.GetIndex()); });
      set_accessible_name(hl_, std::string(row.name));
      if (hl_->GetItemCount() > 0) hl_->Focus(0);
      hl_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { move_hl(e); });
      return hl_;
    case Control::save_button:
      save_ = new wxButton(this, wxID_ANY, wxs(std::string(row.label)));
      save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { savesettings(); });
      return save_;
  }
  return nullptr;
}

// Searches what make_control bound, then the layout list, which has a setting name but is not in
// bound_. Other names give null, so a caller that casts the result must know that its setting is
// in the table and what kind of control shows it.
wxWindow* SettingsScreen::control(std::string_view setting) const {
  for (const Bound& b : bound_) {
    if (b.row->setting == setting) return b.window;
  }
  if (setting == "homelist") return hl_;
  return nullptr;
}

// Gives the text form that `set_value_text` takes, so each case must match the setting's kind: a
// ticked box gives "true", a slider at 29 gives "29".
std::optional<std::string> SettingsScreen::read(const Bound& bound) const {
  switch (bound.row->control) {
    case Control::check:
      return static_cast<wxCheckBox*>(bound.window)->GetValue() ? "true" : "false";
    case Control::slider:
      return std::to_string(static_cast<wxSlider*>(bound.window)->GetValue());
    case Control::text:
      return u8(static_cast<wxTextCtrl*>(bound.window)->GetValue());
    case Control::list: {
      long row = static_cast<ListView*>(bound.window)->GetFocusedItem();
      // The row indexes the choices stored with this list, which were added to it in the same
      // order. A negative row means none is focused and gives nothing.
      if (row < 0 || static_cast<std::size_t>(row) >= bound.choices.size()) return std::nullopt;
      return bound.choices[static_cast<std::size_t>(row)].value;
    }
    default:
      return std::nullopt;
  }
}

void SettingsScreen::changevol() { g.volume.set(settings_ui::slider_volume(sld_->GetValue())); }

// ---- the stream list ----

void SettingsScreen::load_stream(const reddit::RedditPtr& session, const reddit::MultiredditPtr& stream) {
  // choices_ and the list are filled in the same order, because toggle_notes uses the list's row
  // number as an index into choices_.
  load_async(
      *this, [session, stream] { return settings_ui::gather_stream_choices(session, stream); },
      [](SettingsScreen& s, std::vector<settings_ui::StreamChoice> rows) {
        s.choices_ = std::move(rows);
        for (const auto& choice : s.choices_) s.rstream_->AppendItem(settings_ui::stream_row_label(choice));
        if (s.rstream_->GetItemCount() > 0) s.rstream_->Focus(0);
        s.Refresh();
      },
      [](SettingsScreen&, std::exception_ptr error) { send_error2(error, kSubscriptionsFailed); });
}

void SettingsScreen::toggle_notes() {
  long row = rstream_->GetFocusedItem();
  if (row < 0 || static_cast<std::size_t>(row) >= choices_.size()) return;
  if (toggling_) {
    speak("Still waiting for Reddit.");
    return;
  }
  toggling_ = true;
  // The name is copied into the request and its endings, as these may outlast the screen.
  std::string name = choices_[static_cast<std::size_t>(row)].name;
  act(
      *this, [stream = g.stream.get(), name] { return settings_ui::toggle_stream_subreddit(stream, name); },
      [row, name](SettingsScreen* s, bool on) {
        std::string label = settings_ui::toggled_row_label({name, on});
        if (!s) return Outcome::said(label);
        s->toggling_ = false;
        auto index = static_cast<std::size_t>(row);
        // The row is changed only if it still holds this subreddit; otherwise the result is said
        // and the list left alone.
        if (index < s->choices_.size() && s->choices_[index].name == name) {
          s->choices_[index].selected = on;
          label = settings_ui::toggled_row_label(s->choices_[index]);
          s->rstream_->SetItemText(row, label);
          s->Refresh();
        }
        // The row stays where it is, so the screen reader would not say
        // that its text changed.
        return Outcome::said(label);
      },
      [](SettingsScreen* s, std::exception_ptr error) {
        if (s) s->toggling_ = false;
        // Rethrown to find its type: a toggle error carries the underlying error and its own
        // sentence, and anything else gets the sentence for the reading step.
        try {
          std::rethrow_exception(error);
        } catch (const settings_ui::StreamToggleError& e) {
          return Outcome::failed(e.error(), e.sentence());
        } catch (...) {
          return Outcome::failed(
              error, settings_ui::StreamToggleError::sentence(settings_ui::StreamToggleError::Step::reading));
        }
      });
}

// ---- the home-list layout ----

void SettingsScreen::show_layout(long focus) {
  // Brings the list in line with layout_ and stores the new order at once, since the save leaves
  // the layout out of what it writes to the shared settings. The list gets no new rows here, so
  // the layout must keep as many labels as it had when the list was made.
  std::vector<std::string> labels = layout_.labels();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (hl_->GetItemText(static_cast<long>(i)) != labels[i]) hl_->SetItemText(static_cast<long>(i), labels[i]);
  }
  g.homelist.set(layout_.entries());
  hl_->Focus(focus);
  Refresh();
}

void SettingsScreen::toggle_hl(long row) {
  if (row < 0 || static_cast<std::size_t>(row) >= layout_.size()) return;
  if (settings_ui::is_fixed_home_item(layout_.item(static_cast<std::size_t>(row)))) {
    show_dialog(std::string(settings_ui::kFixedItemRefusal), "Uh oh!", kSettingsInfo);
    return;
  }
  // The answer is the item's row after the toggle, which may differ from the row activated; the
  // focus follows it.
  std::optional<std::size_t> moved = layout_.toggle(static_cast<std::size_t>(row));
  if (!moved) return;
  show_layout(static_cast<long>(*moved));
  // When the row kept its place the screen reader hears no change.
  if (static_cast<long>(*moved) == row) speak(layout_.label(*moved));
}

void SettingsScreen::move_hl(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  // Only Ctrl alone with Up or Down moves an item; Ctrl+Shift+Up, say, is skipped so that the list
  // handles it as usual.
  if (event.GetModifiers() != wxMOD_CONTROL || (key != WXK_UP && key != WXK_DOWN)) {
    event.Skip();
    return;
  }
  long row = hl_->GetFocusedItem();
  if (row < 0) {
    event.Skip();
    return;
  }
  auto result = key == WXK_UP ? layout_.move_up(static_cast<std::size_t>(row))
                              : layout_.move_down(static_cast<std::size_t>(row));
  switch (result.what) {
    case settings_ui::HomeLayout::Move::moved:
      show_layout(static_cast<long>(result.row));
      return;
    // Not skipped, so the key ends here and the list's own handling of it does not move the focus.
    case settings_ui::HomeLayout::Move::held:
      return;
    case settings_ui::HomeLayout::Move::passed_on:
      event.Skip();
      return;
  }
}

// ---- the save ----

bool SettingsScreen::savesettings() {
  auto text_of = [this](std::string_view setting) {
    return u8(static_cast<wxTextCtrl*>(control(setting))->GetValue());
  };
  if (auto refusal = settings_ui::template_refusal(text_of("postformat"), text_of("comment_format"))) {
    show_dialog(*refusal, "Uh oh!", kSettingsInfo);
    return false;
  }
  // The controls are read into this copy; the shared settings keep their saved values until the
  // dictionary has passed its check too.
  AccountSettings next = appglobals::copy_account_settings(g);
  const std::string old_dict = next.dict;
  for (const Bound& b : bound_) {
    // A list without a current row keeps its setting as it was.
    if (std::optional<std::string> value = read(b)) settings_ui::set_value_text(next, b.row->setting, *value);
  }
  // A dictionary that is not there would stop the next login.
  if (next.dict != old_dict && !dictionary_installed(next.dict)) {
    show_dialog("The " + language_name(next.dict) +
                    " spell checking dictionary is not installed on this computer. Choose another dictionary.",
                "Uh oh!", kSettingsInfo);
    return false;
  }

  // Only the settings named by the table are passed for storing, so the home layout, already
  // stored by show_layout, is not among them.
  appglobals::store_account_settings(g, next, settings_ui::saved_settings());
  // Comes after the store, because the worker keeps its checker only if g.dict already holds the
  // new name.
  if (next.dict != old_dict) replace_spellchecker(next.dict);
  if (AppWindow* w = app_window_ptr()) w->set_more_cue(comment_cue(next.pack, cue_volume()));

  try {
    auto name = g.accountname.get();
    auto folder = g.path.get();
    // Without an account name or folder there is no file to write, and the screen still goes home.
    if (name && folder) {
      session::save_account(*folder, *name, session::record_from_globals(), session::secret_store().get());
    }
  } catch (...) {
    // Everything is stored for this session; Escape tries the file again.
    send_error2(std::current_exception(), session::kSaveFailed);
    return false;
  }
  // Reached only when no step above refused or failed, so a save that did not work leaves the user
  // on this screen.
  go(routes().home, &HomeRoutes::gohome, "Home.");
  return true;
}

}  // namespace settings_ui
