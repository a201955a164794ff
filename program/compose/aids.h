#pragma once
// The compose-text aids on the entry of a dialog (a ComposeHost): F7 checks
// the whole text and offers a correction for every unknown word; Space or
// Enter after an unknown word plays the "badword" cue when spell check as
// you type is on; the context menu offers "Suggestions..." for an unknown
// word at the caret and inserts markdown (headings, a link, a block quote).
//
//   set_compose_aids(compose::prompt_aids());          // the text prompt's
//   entry->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { compose::spellcheck(*this, e); });
//
// UI thread only; the spell checker is asked on the UI thread (it is fast).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/frame/prompt.h"

class wxContextMenuEvent;
class wxKeyEvent;
class wxTextCtrl;

namespace compose {

// Key down on the entry: F7 (with any modifiers) checks the whole text and
// goes no further; Space and Enter check the word just typed, then type as
// usual; every other key passes on.
void spellcheck(ComposeHost& host, wxKeyEvent& event);
// Context menu on the entry: finds the word at the caret (kept as
// host.word) and shows the menu; the platform's own menu never shows.
void contextmenu(ComposeHost& host, wxContextMenuEvent& event);
// "Suggestions...": the correction dialog for host.word; a suggestion
// taken replaces the word wherever it stands as a whole word.
void correct_word(ComposeHost& host);
// What a row of the context menu does.
enum class ContextAction {
  suggestions,
  heading_1,
  heading_2,
  heading_3,
  heading_4,
  heading_5,
  heading_6,
  link,
  block_quote,
};

// The words a row speaks, e.g. "Heading Level 4.".
std::string_view label_of(ContextAction action);
// The row whose label is exactly `label`; none for any other text.
std::optional<ContextAction> action_of(std::string_view label);
// The rows of the context menu, in order, for a word the checker knows or
// not.
std::vector<ContextAction> menu_actions(bool word_unknown);
// Their labels, in the same order.
std::vector<std::string> menu_items(bool word_unknown);

// A markdown item by the label the menu shows for it, written at the caret
// of host.input; "Suggestions..." and other texts do nothing here.
void handle_context(ComposeHost& host, const std::string& label);

// What a heading or block-quote row writes; nothing for the others.
std::optional<std::string> markdown_for(ContextAction action);
// The same by the row's label; nothing for any other text.
std::optional<std::string> markdown_for(const std::string& label);

// The F7 message for `count` corrections.
std::string spell_check_message(std::size_t count);

// Replaces `word` by `with` in the entry wherever it stands as a whole
// word; how many places changed.
std::size_t replace_in_entry(wxTextCtrl* entry, const std::string& word, const std::string& with);

// The aids as the text prompt takes them.
ComposeAids prompt_aids();

}  // namespace compose
