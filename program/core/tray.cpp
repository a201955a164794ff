#include "program/core/tray.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "program/core/app_window.h"

namespace {
// An icon with nothing drawn: the tray shows an empty square.
wxIcon empty_icon() {
  wxImage image(16, 16);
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

taskbar::taskbar(AppWindow* frame) : frame(frame), tbIcon(empty_icon()) {
  SetIcon(tbIcon, "Quorva For Reddit.");
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &taskbar::OnTaskBarActivate, this);
}

void taskbar::OnTaskBarActivate(wxTaskBarIconEvent&) {
  // At its fitted size, where the user left it; the same way back as a
  // second launch's.
  if (frame) frame->restore(false);
}
