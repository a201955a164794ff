/*
 * Asks for a removal reason's title and message in a modal dialog and hands back both texts, or
 * nothing, without talking to Reddit itself. The two launchers at the end share one template,
 * which builds the dialog, waits for it and copies the result out. Both buttons end the run with
 * the same code, so the optional `t` tells a saved reason from a cancelled one. Saving sets it
 * only after both boxes have passed their check.
 */
#include "program/moderation/removal_reason_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/reddit/removal_reason.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"

namespace moderation {

namespace {

constexpr long kReasonInfoBox = wxOK | wxICON_INFORMATION;

}  // namespace

newreason_dlg::newreason_dlg() : choosers::Chooser("") {
  set_accessible_name(this, "New removal reason.");
  t1 = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
  set_accessible_name(t1, "Title");
  t1->SetInsertionPoint(0);
  // Reasons are markdown with paragraphs: the message keeps its line breaks.
  t2 = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, 300), wxTE_MULTILINE);
  set_accessible_name(t2, "MEssage");
  t2->SetInsertionPoint(0);
  auto* save = new wxButton(this, wxID_ANY, "Save.");
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { end1(); });
  auto* cancel = new wxButton(this, wxID_ANY, "Cancel.");
  discard_guard().watch({t1, t2});
  discard_guard().cancels(cancel, [this] { end2(); });
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : {static_cast<wxWindow*>(t1), static_cast<wxWindow*>(t2), static_cast<wxWindow*>(save),
                      static_cast<wxWindow*>(cancel)})
    column->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  SetSizerAndFit(column);
  without_default_button();
  t1->SetFocus();
}

void newreason_dlg::start_with(const std::string& title, const std::string& message) {
  t1->WriteText(wxs(title));
  t2->WriteText(wxs(message));
  discard_guard().watch({t1, t2});
  keep_caret_at_end(t1);
}

// Only an empty box is refused; a single space passes. Each refusal returns before `t` is set, so
// the dialog stays open with what was typed.
void newreason_dlg::end1() {
  if (t1->GetValue().empty()) {
    show_dialog("Title is a required field.", "Oops.", kReasonInfoBox);
    return;
  }
  if (t2->GetValue().empty()) {
    show_dialog("Message is a required field.", "Oops.", kReasonInfoBox);
    return;
  }
  t = ReasonTexts{u8(t1->GetValue()), u8(t2->GetValue())};
  endit();
}

void newreason_dlg::end2() {
  t.reset();
  endit();
}

void newreason_dlg::endit() {
  if (IsModal()) EndModal(1);
}

// The base constructor has already built both boxes, so they can be filled here. A null `id`
// leaves them empty.
removalupdate::removalupdate(const reddit::RemovalReasonPtr& id) {
  set_accessible_name(this, "Edit removal reason.");
  if (id) start_with(id->title(), id->message());
}

namespace {

template <class Dialog, class... Args>
std::optional<ReasonTexts> run_reason_dialog(Args&&... args) {
  auto* dialog = new Dialog(std::forward<Args>(args)...);
  int code = dialog->ShowModal();
  // A copy of its own, because GetValue() returns a reference into the dialog, which must not be
  // used after Destroy().
  std::optional<ReasonTexts> texts;
  // Closed from its title bar or with Escape: as cancelled.
  if (code != wxID_CANCEL) texts = dialog->GetValue();
  dialog->Destroy();
  return texts;
}

}  // namespace

std::optional<ReasonTexts> newreason() { return run_reason_dialog<newreason_dlg>(); }

std::optional<ReasonTexts> update_reason(const reddit::RemovalReasonPtr& e) {
  return run_reason_dialog<removalupdate>(e);
}

}  // namespace moderation
