#pragma once
// The main window. Each subsystem owns one section of it, declared and
// implemented in its own folder; Mywin joins them.

#include <wx/frame.h>

#include "program/core/core_screens.h"
#include "program/core/keys.h"
#include "program/home/home_screens.h"
#include "program/session/session_screens.h"

class Mywin : public wxFrame, public CoreScreens, public SessionScreens, public HomeScreens {
 public:
  // Does not show the window. When another instance is running, leaves the
  // signal file for it and ends the process with exit code 1.
  Mywin(wxWindow* parent, const wxString& title);
  ~Mywin() override;

  // Command ids of every key table and menu, each taken once (keys.h).
  Commands commands{this};
};

// The main window that owns a section (sections are bases of Mywin).
template <class Section>
Mywin& mywin_of(Section* section) {
  return static_cast<Mywin&>(*section);
}
