#pragma once
// The tray icon. A left click brings the main window back at its fitted
// size (AppWindow::restore). Desktops without a tray get none shown; Ctrl+H
// then minimises.

#include <wx/icon.h>
#include <wx/taskbar.h>

class AppWindow;

class taskbar : public wxTaskBarIcon {
 public:
  explicit taskbar(AppWindow* frame);
  void OnTaskBarActivate(wxTaskBarIconEvent& evt);

  AppWindow* frame;
  wxIcon tbIcon;
};

// Whether the desktop shows tray icons (false under a bare X server).
bool tray_available();
