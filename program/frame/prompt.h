#pragma once
// The text prompt: a modal question with one entry box, OK and Cancel.
//
//   std::string code = ask("Please enter the code.");              // one line
//   std::string body = ask("Reply.", "", "", true);               // several lines
//   std::string edit = ask("Edit.", "", current_text, true, original_text);
//   std::optional<std::string> why = ask_written("Please enter the reason.");   // a line the user writes
//   std::optional<std::string> body = ask_next("Now enter the body.", subject);  // the second step
//
// Returns the entry's text exactly as typed, or "" on Cancel (so an empty
// answer and Cancel read the same). Where the entry is writing (several
// lines, or ask_written), Escape, Cancel and the close box first ask
// before they throw away what was typed (discard_guard.h). UI thread only.

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DiscardGuard;
class wxContextMenuEvent;
class wxKeyEvent;

// What the compose-text aids (spell check, markdown menu) need of a dialog
// that owns an entry: the entry under both names and the word they work on.
struct ComposeHost {
  virtual ~ComposeHost() = default;
  wxTextCtrl* input = nullptr;  // where markdown is inserted
  wxTextCtrl* body = nullptr;   // whose text is checked and replaced
  std::string word;             // the word at the caret when the menu opened
};

// The aids' handlers. Each host binds them on its entry and looks them up
// when an event comes, so aids set later apply to dialogs opened later.
// A handler must Skip() the keys it does not take.
struct ComposeAids {
  std::function<void(ComposeHost&, wxKeyEvent&)> spellcheck;           // key down, both forms
  std::function<void(ComposeHost&, wxContextMenuEvent&)> contextmenu;  // multi-line form only
};
void set_compose_aids(ComposeAids aids);
ComposeAids compose_aids();

class mkm : public wxDialog, public ComposeHost {
 public:
  // `title` is the question: title bar, label and the entry's name.
  // `caption` is the dialog's accessible name (the question when empty). `original`, when given (also
  // ""), is shown read-only in an "Original content." box.
  mkm(wxWindow* parent, const std::string& title, const std::string& caption, bool new_lines = false,
      const std::string& default_value = "", const std::optional<std::string>& original = std::nullopt,
      long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

  std::string GetValue() const;
  // Escape, Cancel and the close box ask before they throw away what was
  // typed in the entry; a prompt of several lines does so from the start.
  void guard_typed_text();
  // What the user wrote in an earlier prompt of the same writing counts as
  // typed here: leaving asks first even while the entry is empty.
  void counts_as_typed(const std::string& earlier);

  wxTextCtrl* original_box = nullptr;  // null when no original was given

 private:
  std::shared_ptr<DiscardGuard> discard_;
  bool earlier_typed_ = false;
};

std::string ask(const std::string& question, const std::string& message = "", const std::string& default_value = "",
                bool new_lines = false, const std::optional<std::string>& original = std::nullopt);
// The same, telling a cancel (Cancel, Escape, the close box: nothing) from
// an empty answer.
std::optional<std::string> ask_or_cancel(const std::string& question, const std::string& message = "",
                                         const std::string& default_value = "", bool new_lines = false,
                                         const std::optional<std::string>& original = std::nullopt);
// One line the user writes (a reason, a note, a subject), not a name, an
// address or a search: as ask_or_cancel, asking before typed text goes.
std::optional<std::string> ask_written(const std::string& question, const std::string& default_value = "");
// The second prompt of one piece of writing (a message's body after its
// subject), of several lines: as ask_or_cancel, and what the user wrote in
// the first, `earlier`, counts as typed here.
std::optional<std::string> ask_next(const std::string& question, const std::string& earlier);
