#pragma once
// The tray icon. A left click brings the main window back at its fitted
// size. Desktops without a tray get none shown; Ctrl+H then minimises.

#include <wx/icon.h>
#include <wx/taskbar.h>

class Mywin;

class taskbar : public wxTaskBarIcon {
 public:
  explicit taskbar(Mywin* frame);
  void OnTaskBarActivate(wxTaskBarIconEvent& evt);

  Mywin* frame;
  wxIcon tbIcon;
};

// Whether the desktop shows tray icons (false under a bare X server).
bool tray_available();
