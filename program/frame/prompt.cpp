#include "program/frame/prompt.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <mutex>

#include "appglobals/appglobals.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/discard_guard.h"
#include "program/toolkit/enter_key.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

using appglobals::g;

namespace {
std::mutex aids_mutex;
ComposeAids aids_installed;
}  // namespace

void set_compose_aids(ComposeAids aids) {
  std::lock_guard lock(aids_mutex);
  aids_installed = std::move(aids);
}

ComposeAids compose_aids() {
  std::lock_guard lock(aids_mutex);
  return aids_installed;
}

mkm::mkm(wxWindow* parent, const std::string& title, const std::string& caption, bool new_lines,
         const std::string& default_value, const std::optional<std::string>& original, long style)
    : wxDialog(parent, wxID_ANY, wxs(title), wxDefaultPosition, wxDefaultSize, style, wxs(caption)) {
  // The dialog's accessible name is the caption, not the title; a prompt
  // without a caption is named by its question, never left nameless.
  set_accessible_name(this, caption.empty() ? title : caption);
  set_dialog_role(this);
  auto* label = new wxStaticText(this, wxID_ANY, wxs(title));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(label, 0, wxALL, 5);

  if (original) {
    // Above the entry, as Tab reaches it: laid out with the rest, so that
    // it lies inside the dialog and shares its height.
    auto* box = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(500, 700),
                              wxTE_MULTILINE | wxTE_READONLY);
    show_text(box, *original);
    original_box = box;
    original_box->SetInsertionPointEnd();
    set_accessible_name(original_box, "Original content.");
    sizer->Add(original_box, 1, wxEXPAND | wxALL, 5);
  }

  auto* entry = new wxTextCtrl(this, wxID_ANY, wxs(default_value),
                               wxDefaultPosition, wxDefaultSize,
                               new_lines ? wxTE_MULTILINE : 0);
  if (new_lines) {
    entry->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
      if (auto aids = compose_aids(); aids.contextmenu) {
        aids.contextmenu(*this, e);
      } else {
        e.Skip();
      }
    });
  }
  entry->SetInsertionPointEnd();
  if (!new_lines) keep_caret_at_end(entry);
  entry->SetInitialSize(wxSize(400, 300));
  set_accessible_name(entry, title);

  wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
  sizer->Add(entry, 1, wxEXPAND | wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);

  input = entry;
  entry->SetFocus();
  body = entry;
  entry->Bind(wxEVT_KEY_DOWN, [this, new_lines](wxKeyEvent& e) {
    if (auto aids = compose_aids(); aids.spellcheck) {
      aids.spellcheck(*this, e);
    } else {
      e.Skip();
    }
    // Enter in one line answers now, after the aids have heard it.
    if (!new_lines && is_plain_enter(e) && e.GetSkipped()) {
      e.Skip(false);
      press_now(dynamic_cast<wxButton*>(FindWindow(wxID_OK)));
    }
  });
  enter_presses_at_once(*this, false);
  if (new_lines) guard_typed_text();
}

std::string mkm::GetValue() const { return u8(input->GetValue()); }

void mkm::guard_typed_text() {
  if (discard_) return;
  discard_ = DiscardGuard::install(
      *this,
      [this] {
        if (IsModal()) EndModal(wxID_CANCEL);
      },
      // With nothing typed here, what was typed in the earlier prompt is
      // at stake: the question is asked for it, and No keeps the prompt.
      [this] { return earlier_typed_ && !discard_->typed() && !DiscardGuard::confirm(); });
  // What the entry opened with (the text being edited) is not typed.
  discard_->watch({input});
  discard_->cancels(FindWindow(wxID_CANCEL));
}

void mkm::counts_as_typed(const std::string& earlier) {
  wxString written = wxs(earlier);
  earlier_typed_ = !written.Trim(true).Trim(false).empty();
  guard_typed_text();
}

std::string ask(const std::string& question, const std::string& message, const std::string& default_value,
                bool new_lines, const std::optional<std::string>& original) {
  return ask_or_cancel(question, message, default_value, new_lines, original).value_or("");
}

namespace {

std::optional<std::string> run_prompt(mkm& dialog) {
  // Escape and the close box end the modal run with Cancel too.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

}  // namespace

std::optional<std::string> ask_or_cancel(const std::string& question, const std::string& message,
                                         const std::string& default_value, bool new_lines,
                                         const std::optional<std::string>& original) {
  mkm dialog(app_window_ptr(), question, message, new_lines, default_value, original);
  return run_prompt(dialog);
}

std::optional<std::string> ask_written(const std::string& question, const std::string& default_value) {
  mkm dialog(app_window_ptr(), question, "", false, default_value);
  dialog.guard_typed_text();
  return run_prompt(dialog);
}

std::optional<std::string> ask_next(const std::string& question, const std::string& earlier) {
  mkm dialog(app_window_ptr(), question, "", true);
  dialog.counts_as_typed(earlier);
  return run_prompt(dialog);
}
