#include "program/compose/aids.h"

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <array>

#include "appglobals/appglobals.h"
#include "platform/spell/spell.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/text_aids.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"

namespace compose {

using appglobals::g;

namespace {

// How far back from the caret the word just typed is looked for: longer
// "words" are not words anyone types.
constexpr long kTypedWindow = 256;

wxWindow* dialog_of(ComposeHost& host) { return wxGetTopLevelParent(host.body); }

// Whether the checker knows `word`; true when there is no checker yet.
bool checker_knows(const std::string& word) {
  std::shared_ptr<spell::Checker> checker = g.spellchecker.get();
  return !checker || checker->known(word);
}

void check_typed_word(ComposeHost& host) {
  wxTextCtrl* entry = host.body;
  long caret = entry->GetInsertionPoint();
  long from = std::max(0L, caret - kTypedWindow);
  std::wstring before = entry->GetRange(from, caret).ToStdWstring();
  std::string word = clean_word(to_utf8(word_before(before, before.size())));
  if (word.empty() || checker_knows(word)) return;
  play(cue("badword"));
}

void check_whole_text(ComposeHost& host) {
  if (!g.spellchecker.get()) {
    speak("The spell checker is not ready yet.");
    return;
  }
  wxTextCtrl* entry = host.body;
  long caret = entry->GetInsertionPoint();
  // The checker is read anew for every word: a word added to the
  // dictionary counts from the next one on.
  std::size_t count = check_spelling(u8(entry->GetValue()), checker_knows, correction,
                                     [entry](const std::string& word, const std::string& with) {
                                       return replace_in_entry(entry, word, with);
                                     });
  show_dialog(spell_check_message(count), "Great!", wxOK | wxICON_INFORMATION);
  if (wxWindow* d = dialog_of(host)) d->Refresh();
  entry->SetInsertionPoint(std::min(caret, entry->GetLastPosition()));
}

}  // namespace

std::string spell_check_message(std::size_t count) {
  return "Spell check complete. A total of " + std::to_string(count) + " corrections were mmade.";
}

std::size_t replace_in_entry(wxTextCtrl* entry, const std::string& word, const std::string& with) {
  std::wstring text = entry->GetValue().ToStdWstring();
  std::wstring old = to_wide(word);
  std::vector<std::size_t> places = whole_word_places(text, old);
  // From the end, so the places before stay where they were.
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    long at = static_cast<long>(*it);
    entry->Replace(at, at + static_cast<long>(old.size()), wxs(with));
  }
  return places.size();
}

void spellcheck(ComposeHost& host, wxKeyEvent& event) {
  int code = event.GetKeyCode();
  if (code == WXK_F7) {
    // A box held while its send runs takes no corrections either.
    if (!host.body->IsEditable()) {
      speak(DiscardGuard::kHeld);
      return;
    }
    check_whole_text(host);
    return;
  }
  if (g.spc.get() && (code == WXK_SPACE || code == WXK_RETURN)) check_typed_word(host);
  event.Skip();
}

namespace {

struct ContextRow {
  ContextAction action;
  std::string_view label;
};

// Every row in menu order; "Suggestions..." shows only for an unknown word.
constexpr std::array<ContextRow, 9> kContextRows{{
    {ContextAction::suggestions, "Suggestions..."},
    {ContextAction::heading_1, "Heading Level 1."},
    {ContextAction::heading_2, "Heading Level 2."},
    {ContextAction::heading_3, "Heading Level 3."},
    {ContextAction::heading_4, "Heading Level 4."},
    {ContextAction::heading_5, "Heading Level 5."},
    {ContextAction::heading_6, "Heading Level 6."},
    {ContextAction::link, "Link."},
    {ContextAction::block_quote, "Block Quote."},
}};

void write_link(ComposeHost& host) {
  std::string destination = ask("Please enter the destination of the link.");
  std::string text = ask("Now enter the text of the link.");
  host.input->WriteText(wxs("[" + text + "](" + destination + ")"));
}

}  // namespace

std::string_view label_of(ContextAction action) {
  for (const ContextRow& row : kContextRows)
    if (row.action == action) return row.label;
  return {};
}

std::optional<ContextAction> action_of(std::string_view label) {
  for (const ContextRow& row : kContextRows)
    if (row.label == label) return row.action;
  return std::nullopt;
}

std::vector<ContextAction> menu_actions(bool word_unknown) {
  std::vector<ContextAction> actions;
  for (const ContextRow& row : kContextRows)
    if (row.action != ContextAction::suggestions || word_unknown) actions.push_back(row.action);
  return actions;
}

std::vector<std::string> menu_items(bool word_unknown) {
  std::vector<std::string> items;
  for (ContextAction action : menu_actions(word_unknown)) items.emplace_back(label_of(action));
  return items;
}

std::optional<std::string> markdown_for(ContextAction action) {
  switch (action) {
    case ContextAction::heading_1:
    case ContextAction::heading_2:
    case ContextAction::heading_3:
    case ContextAction::heading_4:
    case ContextAction::heading_5:
    case ContextAction::heading_6: {
      int level = static_cast<int>(action) - static_cast<int>(ContextAction::heading_1) + 1;
      return std::string(static_cast<std::size_t>(level), '#') + " ";
    }
    case ContextAction::block_quote:
      return "> ";
    case ContextAction::suggestions:
    case ContextAction::link:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> markdown_for(const std::string& label) {
  std::optional<ContextAction> action = action_of(label);
  return action ? markdown_for(*action) : std::nullopt;
}

void handle_context(ComposeHost& host, const std::string& label) {
  // The label the menu shows decides; it is read once into its row.
  std::optional<ContextAction> action = action_of(label);
  if (!action) return;
  switch (*action) {
    case ContextAction::suggestions:
      return;  // correct_word's, not a markdown row
    case ContextAction::link:
      write_link(host);
      break;
    case ContextAction::heading_1:
    case ContextAction::heading_2:
    case ContextAction::heading_3:
    case ContextAction::heading_4:
    case ContextAction::heading_5:
    case ContextAction::heading_6:
    case ContextAction::block_quote:
      host.input->WriteText(wxs(*markdown_for(*action)));
      break;
  }
  if (wxWindow* d = dialog_of(host)) d->Refresh();
}

void correct_word(ComposeHost& host) {
  std::optional<std::string> choice = correction(host.word);
  if (!choice || *choice == host.word) return;
  wxTextCtrl* entry = host.body;
  long caret = entry->GetInsertionPoint();
  replace_in_entry(entry, host.word, *choice);
  entry->SetInsertionPoint(std::min(caret, entry->GetLastPosition()));
  if (wxWindow* d = dialog_of(host)) d->Refresh();
}

void contextmenu(ComposeHost& host, wxContextMenuEvent& event) {
  wxTextCtrl* entry = host.body;
  // Every row changes the text, which a held box does not take.
  if (!entry->IsEditable()) {
    speak(DiscardGuard::kHeld);
    return;
  }
  std::wstring text = entry->GetValue().ToStdWstring();
  host.word = clean_word(to_utf8(word_at(text, static_cast<std::size_t>(entry->GetInsertionPoint()))));
  bool unknown = !host.word.empty() && !checker_knows(host.word);
  std::vector<ContextAction> rows = menu_actions(unknown);
  wxMenu menu;
  for (std::size_t i = 0; i < rows.size(); ++i)
    menu.Append(wxID_HIGHEST + 1 + static_cast<int>(i), wxs(std::string(label_of(rows[i]))));
  wxWindow* dialog = dialog_of(host);
  int chosen = dialog ? dialog->GetPopupMenuSelectionFromUser(menu) : wxID_NONE;
  if (chosen == wxID_NONE) return;
  std::size_t index = static_cast<std::size_t>(chosen - wxID_HIGHEST - 1);
  if (index >= rows.size()) return;
  if (rows[index] == ContextAction::suggestions) {
    correct_word(host);
  } else {
    // A markdown row goes by the label the menu holds for the chosen id.
    handle_context(host, u8(menu.GetLabelText(chosen)));
  }
}

ComposeAids prompt_aids() {
  return ComposeAids{[](ComposeHost& host, wxKeyEvent& e) { spellcheck(host, e); },
                     [](ComposeHost& host, wxContextMenuEvent& e) { contextmenu(host, e); }};
}

}  // namespace compose
