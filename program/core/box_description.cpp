#include "program/core/box_description.h"

#include <wx/app.h>
#include <wx/weakref.h>

#include <utility>

#include "program/toolkit/a11y.h"

namespace box_description {

void give(wxTextCtrl* box, const std::string& words) {
  if (!box) return;
  const std::string has = accessible_description(box);
  if (has == words) return;
  if (!words.empty() && wxWindow::FindFocus() == box) {
    // Words it no longer should carry go now: a screen reader reads out no
    // description that is taken away.
    if (!has.empty()) set_accessible_description(box, "");
    return;
  }
  set_accessible_description(box, words);
}

void carry(wxTextCtrl* box, std::function<std::string()> current) {
  if (!box) return;
  give(box, current());
  box->Bind(wxEVT_KILL_FOCUS, [weak = wxWeakRef<wxTextCtrl>(box), current = std::move(current)](wxFocusEvent& e) {
    e.Skip();
    if (!wxTheApp) return;
    // After the focus has moved: given while it leaves, the box would still
    // be the one the screen reader reads out changes of.
    wxTheApp->CallAfter([weak, current] {
      if (weak) give(weak.get(), current());
    });
  });
}

}  // namespace box_description
