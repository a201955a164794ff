// Rules on the moderation screen: "Add." opens the rule editor for a new
// rule, Enter on a rule opens it for that rule. The editor sends what its
// buttons do to Reddit itself, off the UI thread, and says how it went;
// the list then shows what it made, changed or deleted.

#include <wx/weakref.h>

#include "platform/reddit/rule.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/rule_dialog.h"

namespace moderation {

void ModScreen::new_rule() {
  const long listing = listing_;
  // The editor is modal: the screen may have gone when it ends.
  wxWeakRef<ModScreen> self(this);
  reddit::RulePtr made = make_rule(sub_);
  if (!made || !self || self->listing_ != listing) return;
  // Its row comes before "Add.", so a reorder sends it too.
  items_->add(made, made->short_name());
}

void ModScreen::edit_rule(long row) {
  auto rule = std::dynamic_pointer_cast<reddit::Rule>(items_->entry(row));
  if (!rule) return;
  wxWeakRef<ModScreen> self(this);
  reddit::RulePtr kept = make_rule(sub_, rule, [self](const reddit::RulePtr& deleted) {
    if (self) self->items_->remove(deleted);
  });
  // An update changed the rule itself, which the entry is: its row shows
  // the new name. The rule is found by itself, wherever its row is now.
  if (kept && self) items_->set_text(rule, rule->short_name());
}

}  // namespace moderation
