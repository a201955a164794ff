#pragma once
// The tray icon. A left click sends EVT_TRAY_ACTIVATED to the window it
// was made for, which comes back at its fitted size. Desktops without a
// tray get none shown; Ctrl+H then minimises.

#include <wx/event.h>
#include <wx/icon.h>
#include <wx/taskbar.h>

class wxWindow;

wxDECLARE_EVENT(EVT_TRAY_ACTIVATED, wxCommandEvent);

class taskbar : public wxTaskBarIcon {
 public:
  explicit taskbar(wxWindow* frame);
  void OnTaskBarActivate(wxTaskBarIconEvent& evt);

  wxWindow* frame;
  wxIcon tbIcon;
};

// Whether the desktop shows tray icons (false under a bare X server).
bool tray_available();
