#include "program/compose/comment_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "program/compose/aids.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/toolkit/dialog_fit.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

namespace compose {

comment_dlg::comment_dlg(wxWindow* parent, const std::string& prompt, const std::string& original, Reply funct,
                         const std::string& default_value)
    : ComposeDialog(parent, prompt, prompt, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER), funct(std::move(funct)) {
  // GTK reads a control by the text made just before it: each box has its
  // own, or the original would be read as the prompt.
  auto* original_label = new wxStaticText(this, wxID_ANY, "Original content.");
  auto* original_view = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(500, 200),
                                     wxTE_MULTILINE | wxTE_READONLY);
  original_box = original_view;
  set_accessible_name(original_box, "Original content.");
  auto* label = new wxStaticText(this, wxID_ANY, wxs(prompt));
  auto* entry = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(400, 300), wxTE_MULTILINE);
  // The menu goes on before the text, as the spell check's key goes on last.
  entry->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) { compose::contextmenu(*this, e); });
  show_text(original_view, original);
  entry->WriteText(wxs(default_value));
  set_accessible_name(entry, prompt);
  post_button = new wxButton(this, wxID_ANY, "Post.");
  post_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { dopost(); });
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  // A quote or a draft it opened with is not what the user typed.
  discard_guard().watch({entry});
  discard_guard().cancels(cancel_button);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(original_label, 0, wxALL, 5);
  sizer->Add(original_box, 1, wxEXPAND | wxALL, 5);
  sizer->Add(label, 0, wxALL, 5);
  for (wxWindow* w : std::initializer_list<wxWindow*>{entry, post_button, cancel_button})
    sizer->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  busy_controls = {post_button, cancel_button};
  entry->SetFocus();
  attach_aids(entry, false);
}

void comment_dlg::dopost() {
  if (refuse_while_busy()) return;
  std::string text = u8(body->GetValue());
  Reply reply = funct;
  run_action<comment_dlg, reddit::ThingPtr>(
      *this,
      [reply, text] {
        if (!reply) throw std::runtime_error("nothing to reply to");
        return reply(text);
      },
      // The caller confirms it once the dialog has closed.
      [](comment_dlg* d, reddit::ThingPtr made) {
        if (d) {
          d->comment = std::move(made);
          d->discard_guard().delivered();
          if (d->IsModal()) d->EndModal(1);
        }
        return Outcome::none();
      },
      // The dialog stays open with the text.
      [text](comment_dlg* d, std::exception_ptr error) {
        if (d) return Outcome::failed(error, "Uh oh! Something has gone wrong here!");
        return Outcome::failed_keeping(error, "Uh oh! Something has gone wrong here!", text);
      },
      "Posting.", Carries::the_boxes);
}

void comment_dlg::cancel() {
  comment = nullptr;
  if (IsModal()) EndModal(1);
}

reddit::ThingPtr make_comment(const std::string& prompt, const std::string& original, comment_dlg::Reply funct,
                              const std::string& default_value) {
  comment_dlg dialog(app_window_ptr(), prompt, original, std::move(funct), default_value);
  dialog.SetName(wxs(prompt));
  dialog.ShowModal();
  return dialog.GetValue();
}

}  // namespace compose
