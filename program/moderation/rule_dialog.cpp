/*
 * Edits one subreddit rule in a modal dialog and sends the change to Reddit while the dialog is
 * still open. Creating and updating copy the boxes' texts into a call, which send_rule() runs as
 * an action; its answer goes through took() into `rule`, and saved() then shows the message and
 * ends the dialog. Deleting runs an action of its own and clears `rule` on success. The member
 * `rule` thus decides which buttons appear at the start and is also what make_rule() returns at
 * the end.
 */
#include "program/moderation/rule_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <exception>

#include "platform/reddit/rule.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace moderation {

namespace {

constexpr long kRuleInfoBox = wxOK | wxICON_INFORMATION;
constexpr const char* kRuleSaveFailed = "An error occurred while saving your rule.";
constexpr const char* kRuleWaiting = "Waiting for Reddit.";

// The type list's rows and the kinds Reddit names them by.
struct RuleTypeRow {
  const char* row;
  const char* kind;
};
// A row's position here is its index in the list control, so chosen_kind() can look the kind up by
// row: row 1 shows "comments" and sends "comment".
constexpr RuleTypeRow kRuleTypes[] = {{"all", "all"}, {"comments", "comment"}};

}  // namespace

rule_dlg::rule_dlg(reddit::SubredditPtr sub, reddit::RulePtr rule_in, Deleted deleted)
    : choosers::Chooser("Rule Editor."), rule(std::move(rule_in)), sub_(std::move(sub)), deleted_(std::move(deleted)) {
  subject = new FocusText(this, wxID_ANY, "");
  if (rule) subject->WriteText(wxs(rule->short_name()));
  body = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(700, 700), wxTE_MULTILINE);
  if (rule) body->WriteText(wxs(rule->description()));
  set_accessible_name(subject, "Short Name.");
  subject->SetMaxLength(100);
  set_accessible_name(body, "Rule Description.");

  bmenu = new ListView(this, "Screen Selection.");
  // A new rule has an empty kind, which matches no row here; row 0 is focused at the end instead.
  // A rule of a kind that is not in the table matches none either, and chosen_kind() can then fall
  // back on the rule's own kind.
  std::string kind = rule ? rule->kind() : "";
  for (const RuleTypeRow& t : kRuleTypes) {
    long row = bmenu->AppendItem(t.row);
    if (kind == t.kind) bmenu->Focus(row);
  }
  set_accessible_name(bmenu, "rule Type.");

  auto* column = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : {static_cast<wxWindow*>(subject), static_cast<wxWindow*>(body), static_cast<wxWindow*>(bmenu)})
    column->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  // The handler is captured by value because the binding outlives this call. Each button is also
  // kept in `buttons_`, which the actions are given along with the waiting text.
  auto add_button = [&](const char* label, std::function<void()> handler) {
    auto* b = new wxButton(this, wxID_ANY, label);
    b->Bind(wxEVT_BUTTON, [handler](wxCommandEvent&) { handler(); });
    column->Add(b, 0, wxEXPAND | wxALL, 5);
    buttons_.push_back(b);
  };
  if (!rule) {
    add_button("Create.", [this] { create(); });
  } else {
    add_button("Update.", [this] { update_rule(); });
    add_button("Delete.", [this] { delete_rule(); });
  }
  add_button("Cancel.", [this] { discard_guard().cancel([this] { cancel_rule(); }); });
  discard_guard().watch({subject, body});
  SetSizerAndFit(column);
  without_default_button();
  subject->SetFocus();
  if (!rule) bmenu->Focus(0);
}

// The bounds check covers both no focused row (negative) and a row past the table.
std::string rule_dlg::chosen_kind() const {
  long row = bmenu->GetFocusedItem();
  if (row >= 0 && static_cast<std::size_t>(row) < std::size(kRuleTypes)) return kRuleTypes[row].kind;
  return rule ? rule->kind() : kRuleTypes[0].kind;
}

// Static with a pointer that may be null, since the editor can be gone when the answer comes; the
// message is shown even then. The dialog ends only in the step after the message.
Outcome rule_dlg::saved(rule_dlg* d, const std::string& message) {
  // What the boxes hold is what Reddit has now: the close asks nothing.
  if (d) d->discard_guard().delivered();
  return Outcome::shown(message, "Great!", kRuleInfoBox).then(on_window(d, [](rule_dlg& r) {
    if (r.IsModal()) r.EndModal(1);
  }));
}

void rule_dlg::send_rule(std::function<reddit::RulePtr()> call, const std::string& message) {
  if (refused_while_busy()) return;
  // Copied before the call starts, so the failure handler can still hand the text back when there
  // is no dialog left to read it from.
  const std::string typed = discard_guard().typed_joined();
  run_action<rule_dlg>(
      kRuleWaiting, buttons_, std::move(call),
      [message](rule_dlg* d, reddit::RulePtr changed) {
        // Must come before the dialog ends, because make_rule() reads `rule` as soon as the modal
        // run is over.
        if (d) d->took(changed);
        return saved(d, message);
      },
      // The editor keeps the text, unless it has gone.
      [typed](rule_dlg* d, std::exception_ptr e) {
        return d ? Outcome::failed(e, kRuleSaveFailed) : Outcome::failed_keeping(e, kRuleSaveFailed, typed);
      },
      ActOptions{kRuleWaiting}.keeping(discard_guard()));
}

// The boxes are read here, before the action starts; the call holds only copies and the subreddit
// pointer, so it touches no window and doesn't need the dialog to live.
void rule_dlg::create() {
  std::string description = u8(body->GetValue()), kind = chosen_kind(), name = u8(subject->GetValue());
  reddit::SubredditPtr sub = sub_;
  send_rule([sub, description, kind, name] { return sub->mod().rules().add(description, kind, name); },
            "Rule Created!");
}

void rule_dlg::update_rule() {
  if (!rule) return;
  std::string description = u8(body->GetValue()), kind = chosen_kind(), name = u8(subject->GetValue());
  reddit::RulePtr target = rule;
  send_rule([target, description, kind, name] { return target->mod().update(description, kind, name); },
            "Rule updated!");
}

// With no rule yet, the created one is adopted as it is. Otherwise the three texts are copied into
// the existing object rather than replacing the pointer, which would leave the caller's list entry
// with the old ones.
void rule_dlg::took(const reddit::RulePtr& changed) {
  if (!rule) {
    rule = changed;
    return;
  }
  // The rule itself changes, so whoever holds it sees the new texts.
  rule->set_field("description", reddit::Value(reddit::Json(changed->description())));
  rule->set_field("short_name", reddit::Value(reddit::Json(changed->short_name())));
  rule->set_field("kind", reddit::Value(reddit::Json(changed->kind())));
}

void rule_dlg::delete_rule() {
  if (refused_while_busy() || !rule) return;
  // The editor closes once the rule is gone, and what the user changed in
  // its boxes with it.
  if (!discard_guard().may_discard()) return;
  reddit::RulePtr target = rule;
  run_action<rule_dlg>(
      kRuleWaiting, buttons_, [target] { target->mod().delete_(); },
      [target](rule_dlg* d) {
        if (d) {
          // Gone from Reddit: gone from the list that showed it too.
          if (d->deleted_) d->deleted_(target);
          // The run ends with code 1 here as after a save, so this null is what tells
          // make_rule()'s caller that no rule is left. `target` keeps the object alive for the
          // callback above.
          d->rule = nullptr;
        }
        return Outcome::shown("Rule Deleted.", "Great!", kRuleInfoBox).then(on_window(d, [](rule_dlg& r) {
          if (r.IsModal()) r.EndModal(1);
          r.discard_guard().closing();
        }));
      },
      // The editor stays, and what the user changed is asked about again.
      [](rule_dlg* d, std::exception_ptr e) {
        if (d) d->discard_guard().stays();
        return Outcome::failed(e, "An error occurred while deleting your rule.");
      },
      kRuleWaiting);
}

// Refused during a request: with `rule` cleared, took() would treat the answer to an update as a
// newly created rule.
void rule_dlg::cancel_rule() {
  if (refused_while_busy()) return;
  rule = nullptr;
  if (IsModal()) EndModal(1);
}

reddit::RulePtr make_rule(const reddit::SubredditPtr& sub, const reddit::RulePtr& rule2, rule_dlg::Deleted deleted) {
  auto* dialog = new rule_dlg(sub, rule2, std::move(deleted));
  int code = dialog->ShowModal();
  // Closing an existing rule's editor by other means than its buttons leaves `rule` set, so the
  // code has to be checked too, or the caller would take it for an update. The pointer is copied
  // before the dialog is destroyed.
  reddit::RulePtr value = code == wxID_CANCEL ? nullptr : dialog->GetValue();
  dialog->Destroy();
  return value;
}

}  // namespace moderation
