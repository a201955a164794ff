#include "program/compose/compose_dialog.h"

#include <wx/textctrl.h>

#include "program/compose/aids.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/enter_key.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"

namespace compose {

ComposeDialog::ComposeDialog(wxWindow* parent, const std::string& title, const std::string& name, long style)
    : wxDialog(parent, wxID_ANY, wxs(title), wxDefaultPosition, wxDefaultSize, style, wxs(name)), HasToken(this) {
  waiting_timer_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (pending_ > 0) speak(waiting_);
  });
  Bind(wxEVT_CHAR_HOOK, &ComposeDialog::on_char_hook, this);
  enter_presses_at_once(*this);
  set_dialog_role(this);
  // Escape and the close box; a call under way keeps the dialog for its outcome.
  discard_ = DiscardGuard::install(*this, [this] { cancel_dialog(); }, [this] { return refuse_while_busy(); });
}

ComposeDialog::~ComposeDialog() { waiting_timer_.Stop(); }

void ComposeDialog::attach_aids(wxTextCtrl* entry, bool menu) {
  input = entry;
  body = entry;
  if (menu) entry->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) { compose::contextmenu(*this, e); });
  entry->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { compose::spellcheck(*this, e); });
}

void ComposeDialog::begin_busy(const std::string& waiting, bool blocking) {
  ++pending_;
  if (blocking && busy_++ == 0) {
    // GTK takes the focus away from a control that is disabled, and the
    // user would be left nowhere: the focused one stays enabled (its
    // handler refuses while the call runs), the others are disabled.
    wxWindow* focus = wxWindow::FindFocus();
    disabled_.clear();
    for (wxWindow* w : busy_controls) {
      if (w == focus || !w->IsEnabled()) continue;
      w->Disable();
      disabled_.push_back(w);
    }
    // What is sent is what the boxes show: they take no edits until the
    // answer, which may close the dialog.
    discard_->hold();
  }
  waiting_ = waiting;
  if (!waiting_.empty()) waiting_timer_.StartOnce(1000);
}

void ComposeDialog::end_busy(bool blocking) {
  if (pending_ > 0 && --pending_ == 0) waiting_timer_.Stop();
  if (!blocking || busy_ == 0 || --busy_ > 0) return;
  for (wxWindow* w : disabled_) w->Enable();
  disabled_.clear();
  discard_->release();
}

bool ComposeDialog::refuse_while_busy() {
  if (!busy()) return false;
  speak("Please wait.");
  return true;
}

void ComposeDialog::on_char_hook(wxKeyEvent& event) {
  int code = event.GetKeyCode();
  if (code == WXK_F1 && event.GetModifiers() == wxMOD_NONE && help_text) {
    speak(*help_text);
    return;
  }
  event.Skip();
}

}  // namespace compose
