#pragma once
// The user flair template dialogs: a new template (`new_flair_dlg`) and
// the editor of one (`edit_flair_dlg`, which starts from the template's
// text and switches): the text, "Moderator only" and "text is editable?",
// then OK and Cancel. They only ask; the moderation screen sends what was
// given to Reddit from a worker. Cancel, Escape and the close box give
// nothing. UI thread.
//
//   if (auto fields = ask_new_flair()) ... fields->text, fields->mod_only, fields->text_editable
//   if (auto fields = ask_edit_flair("Reader", true, false)) ...

#include <optional>
#include <string>

#include "platform/reddit/flair_template.h"
#include "platform/reddit/item_moderation.h"
#include "program/choosers/chooser.h"

class wxCheckBox;
class wxTextCtrl;

namespace moderation {

class new_flair_dlg : public choosers::Chooser {
 public:
  new_flair_dlg();
  // The text and the two switches as they stand.
  reddit::FlairTemplateFields GetValue() const;

  wxTextCtrl* t1 = nullptr;   // "Flair Text."
  wxCheckBox* mod = nullptr;  // "Moderator only"
  wxCheckBox* edi = nullptr;  // "text is editable?"

 protected:
  new_flair_dlg(const std::string& name, const reddit::FlairTemplateFields& start);
};

class edit_flair_dlg : public new_flair_dlg {
 public:
  edit_flair_dlg(const std::string& title, bool modonly, bool texteditable);
};

// What OK gave; nothing when cancelled.
std::optional<reddit::FlairTemplateFields> ask_new_flair();
std::optional<reddit::FlairTemplateFields> ask_edit_flair(const std::string& title, bool modonly, bool texteditable);

}  // namespace moderation
