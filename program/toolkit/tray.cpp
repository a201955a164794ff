/*
 * Turns a left press on the tray icon into a command event that the frame handles synchronously,
 * before the icon's own handler returns.
 */
#include "program/toolkit/tray.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

wxDEFINE_EVENT(EVT_TRAY_ACTIVATED, wxCommandEvent);

namespace {
// An icon with nothing drawn: the tray shows an empty square.
wxIcon empty_icon() {
  wxImage image(16, 16);
  // A new wxImage has no alpha channel; SetAlpha below needs one to write to.
  image.InitAlpha();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) image.SetAlpha(x, y, 0);
  }
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}
}  // namespace

bool tray_available() { return wxTaskBarIcon::IsAvailable(); }

taskbar::taskbar(wxWindow* frame) : frame(frame), tbIcon(empty_icon()) {
  SetIcon(tbIcon, "Quorva For Reddit.");
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &taskbar::OnTaskBarActivate, this);
}

void taskbar::OnTaskBarActivate(wxTaskBarIconEvent&) {
  // With a null frame a click does nothing.
  if (!frame) return;
  wxCommandEvent activated(EVT_TRAY_ACTIVATED);
  activated.SetEventObject(this);
  frame->ProcessWindowEvent(activated);
}
