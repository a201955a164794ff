#include "program/core/discard_guard.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <optional>

#include "program/core/feedback.h"
#include "program/core/screen.h"

namespace {

// Spaces and blank lines at either end are nothing written: a box that
// holds only them is empty, and a quote or a draft given a trailing space
// is unchanged.
wxString written_part(wxString text) {
  text.Trim(true);
  text.Trim(false);
  return text;
}

// Where the user was when the question came: the box closing hands the
// focus back to the dialog, and a one-line box given the focus again
// selects all its text, which the next key would replace.
struct FocusPlace {
  wxWeakRef<wxWindow> focus;
  long from = 0, to = 0, caret = 0;

  static FocusPlace now() {
    FocusPlace p;
    p.focus = wxWindow::FindFocus();
    if (auto* box = dynamic_cast<wxTextCtrl*>(p.focus.get())) {
      box->GetSelection(&p.from, &p.to);
      p.caret = box->GetInsertionPoint();
    }
    return p;
  }

  void restore() const {
    if (!focus) return;
    if (wxWindow::FindFocus() != focus.get()) focus->SetFocus();
    auto* box = dynamic_cast<wxTextCtrl*>(focus.get());
    if (!box) return;
    if (from != to) {
      box->SetSelection(from, to);
    } else {
      box->SetInsertionPoint(caret);
    }
  }
};

}  // namespace

std::shared_ptr<DiscardGuard> DiscardGuard::install(wxWindow& owner, std::function<void()> cancel,
                                                    std::function<bool()> refused) {
  auto guard = std::make_shared<DiscardGuard>();
  guard->cancel_ = std::move(cancel);
  guard->refused_ = std::move(refused);
  if (auto* screen = dynamic_cast<Screen*>(&owner)) screen->set_discard_guard(guard);
  if (auto* window = dynamic_cast<wxTopLevelWindow*>(&owner)) {
    // Taken here, never skipped: the toolkit would end the dialog itself.
    window->Bind(wxEVT_CHAR_HOOK, [guard](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
        guard->cancel();
        return;
      }
      e.Skip();
    });
    window->Bind(wxEVT_CLOSE_WINDOW, [guard](wxCloseEvent& e) {
      if (e.CanVeto() && ((guard->refused_ && guard->refused_()) || !guard->may_discard())) {
        e.Veto();
        return;
      }
      if (guard->cancel_) guard->cancel_();
    });
  }
  return guard;
}

void DiscardGuard::watch(std::initializer_list<wxTextCtrl*> boxes) {
  for (wxTextCtrl* box : boxes) {
    if (!box) continue;
    auto known = std::find_if(boxes_.begin(), boxes_.end(), [box](const Box& b) { return b.box.get() == box; });
    if (known != boxes_.end()) {
      known->start = written_part(box->GetValue());
    } else {
      boxes_.push_back({box, written_part(box->GetValue())});
    }
  }
}

void DiscardGuard::cancels(wxWindow* button, std::function<void()> how) {
  if (!button) return;
  button->Bind(wxEVT_BUTTON, [guard = shared_from_this(), how = std::move(how)](wxCommandEvent&) {
    guard->cancel(how);
  });
}

bool DiscardGuard::typed() const {
  for (const Box& b : boxes_) {
    if (!b.box) continue;
    wxString now = written_part(b.box->GetValue());
    if (!now.empty() && now != b.start) return true;
  }
  return false;
}

bool DiscardGuard::may_discard() { return !typed() || confirm(); }

bool DiscardGuard::confirm() {
  FocusPlace was = FocusPlace::now();
  std::optional<int> answer = show_dialog(kQuestion, kCaption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  if (answer == wxYES) return true;
  was.restore();
  return false;
}

void DiscardGuard::cancel(const std::function<void()>& how) {
  if (refused_ && refused_()) return;
  if (!may_discard()) return;
  if (how) {
    how();
  } else if (cancel_) {
    cancel_();
  }
}
