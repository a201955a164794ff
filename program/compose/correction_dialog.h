#pragma once
// The spelling-correction dialog: the word, the spell checker's
// suggestions, "Add word to dictionary." and "Do nothing.".
//
//   std::optional<std::string> fix = correction("recieve");   // "receive", or nothing taken
//
// Enter on a suggestion takes it; "Add word to dictionary." makes the word
// known (at once, and in every checker built after); "Do nothing.",
// Escape and the close box take nothing. UI thread only.

#include <optional>
#include <string>
#include <vector>

#include "program/compose/compose_dialog.h"

class ListView;
class wxTextCtrl;

namespace compose {

class correction_dlg : public ComposeDialog {
 public:
  correction_dlg(wxWindow* parent, const std::string& word);

  // The suggestion taken; nothing after "Add word to dictionary.", "Do
  // nothing.", Escape or the close box.
  const std::optional<std::string>& GetValue() const { return result; }

  // Enter on a row.
  void endit2(long row);
  // "Add word to dictionary.".
  void addword();
  // "Do nothing.", Escape, the close box.
  void endit();

  std::string word;
  std::optional<std::string> result;
  wxTextCtrl* recip;  // "Word to be corrected."
  ListView* bmenu;    // "Suggestions."

 protected:
  void cancel_dialog() override { endit(); }
};

// The launcher: nothing (and no dialog) for a blank word; otherwise the
// suggestion taken, without spaces at either end, or nothing.
std::optional<std::string> correction(const std::string& word);

// The checker's candidates in the order the dialog lists them: by their
// lower-case form, ties in the checker's order.
std::vector<std::string> sorted_candidates(std::vector<std::string> candidates);

// Adds `word` to the user's own words: known by the current checker at once,
// and a fresh checker for the dictionary language and all the user's words
// is built off the UI thread and put in its place.
void add_to_dictionary(const std::string& word);

}  // namespace compose
