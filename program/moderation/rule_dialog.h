#pragma once
// The rule editor: a new rule of a subreddit ("Create." and "Cancel.") or
// one of its rules ("Update.", "Delete." and "Cancel."), with the short
// name (at most 100 characters), the description and the type list ("all",
// "comments"). The dialog sends what its buttons do to Reddit itself, off
// the UI thread, stays open while Reddit answers and after a refusal, and
// ends once a change was made. While Reddit answers, its boxes take no
// edits (discard_guard.h `hold`): what the editor closes with is what
// Reddit got. "Delete." closes boxes the user changed: it asks first. A
// rule is known by itself, never by its place in the list, which reorders
// change. UI thread.
//
//   reddit::RulePtr made = make_rule(sub);               // null when nothing was made
//   reddit::RulePtr same = make_rule(sub, rule, [&](const reddit::RulePtr& r) { items.remove(r); });

#include <functional>
#include <string>

#include "platform/reddit/fwd.h"
#include "program/choosers/chooser.h"

class ListView;
class wxTextCtrl;

namespace moderation {

class rule_dlg : public choosers::Chooser {
 public:
  // Told of a rule the dialog deleted, to take it out of a list.
  using Deleted = std::function<void(const reddit::RulePtr&)>;
  // `rule` null: a new rule of `sub`.
  rule_dlg(reddit::SubredditPtr sub, reddit::RulePtr rule, Deleted deleted = {});

  void create();
  void update_rule();
  void delete_rule();
  // "Cancel.": ends without a value; nothing is sent.
  void cancel_rule();

  // The rule made, the rule updated (holding its new texts), or null after
  // a deletion or "Cancel.".
  reddit::RulePtr GetValue() const { return rule; }
  // The kind the type list chooses: its focused row's ("comments" is
  // Reddit's "comment"), or the rule's own when no row has the focus.
  std::string chosen_kind() const;

  reddit::RulePtr rule;
  wxTextCtrl* subject;
  wxTextCtrl* body;
  ListView* bmenu;

 private:
  // Sends what `call` makes of the boxes; `message` once Reddit took it.
  void send_rule(std::function<reddit::RulePtr()> call, const std::string& message);
  // What Reddit made or changed becomes the editor's rule.
  void took(const reddit::RulePtr& changed);
  // Reddit took the boxes' texts: said, then the editor ends.
  static Outcome saved(rule_dlg* d, const std::string& message);

  reddit::SubredditPtr sub_;
  Deleted deleted_;
  std::vector<wxWindow*> buttons_;
};

// Runs the editor for `rule2` (null for a new rule of `sub`); what it made
// or updated, null when it was cancelled, closed or deleted the rule.
reddit::RulePtr make_rule(const reddit::SubredditPtr& sub, const reddit::RulePtr& rule2 = nullptr,
                          rule_dlg::Deleted deleted = {});

}  // namespace moderation
