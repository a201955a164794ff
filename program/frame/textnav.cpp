// The reading keys and the link menu of read-only text views.

#include <wx/menu.h>
#include <wx/textctrl.h>

#include "appglobals/appglobals.h"
#include "program/frame/app_window.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/core/links.h"
#include "program/core/navigation.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

using appglobals::g;

namespace {

wxTextCtrl* focused_view() { return dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); }

// The character a key stands for, lower-cased; Shift+H is h, Shift+2 is 2
// (key codes name the unshifted key). 0 for keys that are no character.
char32_t key_of(const wxKeyEvent& event) {
  int code = event.GetKeyCode();
  if (code > 32 && code < 127) {
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    return static_cast<char32_t>(code);
  }
  wxChar uni = event.GetUnicodeKey();
  if (uni == WXK_NONE || uni < 32) return 0;
  return static_cast<char32_t>(static_cast<wxChar>(wxTolower(uni)));
}

bool is_element_key(char32_t key) { return kind_name(key).has_value(); }

}  // namespace

void AppWindow::handle_web_navigation(wxKeyEvent& event) {
  wxTextCtrl* view = focused_view();
  if (!view || event.ControlDown()) {
    event.Skip();
    return;
  }
  // Arrows and the rest pass untouched: the text is read only for our keys.
  const char32_t key = key_of(event);
  const bool enter = event.GetKeyCode() == WXK_RETURN;
  if (!enter && !is_element_key(key)) {
    event.Skip();
    return;
  }
  // The keys work on the source text: a link or a heading is found whole
  // even where the view broke its line to show it.
  const std::string text = source_text(view);
  const long caret = to_source(view, view->GetInsertionPoint());
  if (enter) {
    if (auto found = link_under_caret(text, caret)) {
      link_element_ = std::make_shared<LinkElement>(*found);
      openlink();
      return;
    }
    event.Skip();
    return;
  }
  const bool forward = !event.ShiftDown();
  auto found = forward ? find_next(key, text, caret) : find_prev(key, text, caret);
  if (found) {
    view->SetInsertionPoint(to_view(view, found->position));
    speak(found->text);
  } else {
    speak(nothing_found_message(key, forward));
  }
  event.Skip();
}

void AppWindow::openlink() {
  if (!link_element_) return;
  if (auto target = link_target(*link_element_)) {
    open_address(*target);
  } else {
    speak("I couldn't tell where this link goes.");
  }
}

void AppWindow::webcontext(wxContextMenuEvent&) {
  wxTextCtrl* view = focused_view();
  if (!view) return;
  auto found = link_under_caret(source_text(view), to_source(view, view->GetInsertionPoint()));
  if (!found) return;  // no menu, not even the view's own
  auto element = std::make_shared<LinkElement>(*found);
  link_element_ = element;
  if (!yib4_) {
    yib4_ = wxWindow::NewControlId();
    yib5_ = wxWindow::NewControlId();
    yib6_ = wxWindow::NewControlId();
  }
  wxMenu menu;
  menu.Append(yib4_, "Open.");
  menu.Append(yib5_, "Copy.");
  menu.Append(yib6_, "Open in browser.");
  // Bound on the menu itself: it works on whichever window shows it, the
  // main window or a modal viewer, and goes with the menu.
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { openlink(); }, yib4_);
  menu.Bind(
      wxEVT_MENU,
      [element](wxCommandEvent&) {
        if (auto target = link_target(*element)) copy_to_clipboard(*target);
      },
      yib5_);
  menu.Bind(
      wxEVT_MENU,
      [element](wxCommandEvent&) {
        if (auto target = link_target(*element)) open_in_browser(*target);
      },
      yib6_);
  // A modal viewer holds the input, so the menu shows on the view's own
  // window, which is the main window for the screens' views.
  wxWindow* top = wxGetTopLevelParent(view);
  (top ? top : this)->PopupMenu(&menu);
}

void bind_reading_keys(wxTextCtrl* view) {
  view->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
    if (AppWindow* w = app_window_ptr()) {
      w->handle_web_navigation(e);
    } else {
      e.Skip();
    }
  });
  view->Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent& e) {
    if (AppWindow* w = app_window_ptr()) w->webcontext(e);
  });
}
