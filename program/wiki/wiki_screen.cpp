/*
 * Gives the wiki screens their common base: the flag that lets one Reddit action run at a time,
 * with the discard guard held for as long, and the shared one-row layout.
 */
#include "program/wiki/wiki_screen.h"

#include <wx/sizer.h>

#include "program/frame/app_window.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/frame/navigator.h"

namespace wiki {

WikiScreen::WikiScreen(WikiOpener& opener, const std::string& help) : Screen(&app_window(), help), opener_(opener) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxWANTS_CHARS);
  SetBackgroundColour(wxColour("white"));
}

void WikiScreen::set_busy(bool busy) {
  // Ignoring an unchanged value keeps repeated calls from holding or releasing the guard twice.
  if (busy == busy_) return;
  busy_ = busy;
  if (DiscardGuard* guard = DiscardGuard::of(this)) busy ? guard->hold() : guard->release();
}

bool WikiScreen::refused_while_busy() const {
  if (!busy_) return false;
  speak("Still waiting for Reddit.");
  return true;
}

void WikiScreen::close_answered() {
  if (Navigator* nav = navigator()) nav->close_answered(this);
}

wxBoxSizer* wiki_row(wxWindow* screen) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The proportion of 1 lets the row take the screen's whole height.
  column->Add(row, 1, wxEXPAND, 0);
  screen->SetSizer(column);
  return row;
}

}  // namespace wiki
