#include "program/choosers/chooser.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "platform/common/log.h"
#include "program/frame/app_window.h"
#include "program/toolkit/dialog_fit.h"
#include "program/toolkit/enter_key.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace choosers {

Chooser::Chooser(const std::string& title, const std::string& name)
    : wxDialog(app_window_ptr(), wxID_ANY, wxs(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               wxs(name.empty() ? title : name)),
      HasToken(this) {
  enter_presses_at_once(*this);
  // Escape and the close box.
  discard_ = DiscardGuard::install(
      *this,
      [this] {
        if (IsModal()) {
          EndModal(wxID_CANCEL);
        } else {
          Hide();
        }
      },
      [this] { return refused_while_busy(); });
}

Chooser::~Chooser() {
  for (auto& timer : timers_)
    if (timer) timer->Stop();
}

bool Chooser::running(int lane) const { return lane >= 0 && lane < kLanes && pending_[lane] != 0; }

void Chooser::cancel() { discard_->cancel(); }

void Chooser::accept() {
  if (busy()) {
    speak(busy_);
    return;
  }
  if (std::string why = refusal(); !why.empty()) {
    speak(why);
    return;
  }
  if (!confirm_.empty() && !confirmed()) return;
  if (IsModal()) EndModal(wxID_OK);
}

bool Chooser::confirmed() {
  // The question's box going hands the focus back to the dialog, and a
  // one-line box given it again selects all its text, which the next key
  // would replace: where the user was is put back as it was.
  wxWeakRef<wxWindow> focus = FindFocus();
  if (focus && focus.get() != this && !IsDescendant(focus.get())) focus = nullptr;
  long from = 0, to = 0, caret = 0;
  if (auto* box = dynamic_cast<wxTextCtrl*>(focus.get())) {
    box->GetSelection(&from, &to);
    caret = box->GetInsertionPoint();
  }
  if (show_dialog(confirm_, "Confirmation.", wxYES_NO) == wxYES) return true;
  wxWindow* back = focus ? focus.get() : FindWindow(wxID_OK);
  if (!back) return false;
  if (FindFocus() != back) back->SetFocus();
  if (auto* box = dynamic_cast<wxTextCtrl*>(back); box && box == focus.get()) {
    if (from != to) {
      box->SetSelection(from, to);
    } else {
      box->SetInsertionPoint(caret);
    }
  }
  return false;
}

wxSizer* Chooser::ok_button_row() {
  wxSizer* row = CreateButtonSizer(wxOK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  return row;
}

void Chooser::lay_out(std::initializer_list<wxWindow*> stretched, wxSizer* buttons) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (wxWindow* w : stretched) column->Add(w, share_of(w), wxEXPAND | wxALL, 5);
  if (buttons) column->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(column);
}

void Chooser::without_default_button() {
  if (auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK))) {
    if (auto* widget = static_cast<GtkWidget*>(ok->GetHandle())) gtk_widget_set_can_default(widget, FALSE);
  }
  SetDefaultItem(nullptr);
  if (auto* window = static_cast<GtkWidget*>(GetHandle()); window && GTK_IS_WINDOW(window))
    gtk_window_set_default(GTK_WINDOW(window), nullptr);
}

void Chooser::set_busy(const std::string& why, std::vector<wxWindow*> controls) {
  if (!why.empty()) {
    // What an answer closes the dialog with is what was sent: held once,
    // however often the reason changes meanwhile.
    if (busy_.empty()) discard_->hold();
    busy_ = why;
    // The control with the focus stays enabled: GTK would drop the focus
    // of a disabled one, and with it every key, Escape included, and the
    // screen reader would fall silent. Its press is refused aloud instead.
    wxWindow* focus = FindFocus();
    for (wxWindow* c : controls) {
      if (c == focus || !c->IsEnabled()) continue;
      c->Disable();
      disabled_.push_back(c);
    }
    return;
  }
  if (busy_.empty()) return;
  busy_.clear();
  for (wxWindow* c : disabled_) c->Enable();
  disabled_.clear();
  discard_->release();
}

bool Chooser::refused_while_busy() const {
  if (!busy()) return false;
  speak(busy_);
  return true;
}

void Chooser::began(int lane, long generation, const std::string& waiting) {
  pending_[lane] = generation;
  waiting_[lane] = waiting;
  if (!waiting.empty()) {
    if (!timers_[lane]) {
      timers_[lane] = std::make_unique<wxTimer>();
      timers_[lane]->Bind(wxEVT_TIMER, [this, lane](wxTimerEvent&) {
        if (pending_[lane] != 0 && !waiting_[lane].empty() && IsShown()) speak(waiting_[lane]);
      });
    }
    timers_[lane]->StartOnce(1000);
  } else if (timers_[lane]) {
    timers_[lane]->Stop();
  }
}

long focused_row(const ListView* list, std::size_t count) {
  if (!list) return -1;
  long row = list->GetFocusedItem();
  return row >= 0 && static_cast<std::size_t>(row) < count ? row : -1;
}

}  // namespace choosers
