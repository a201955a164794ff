#pragma once
// The learn-sounds screen: Enter on a label plays that cue of the pack.

#include <wx/listctrl.h>

#include "program/frame/screen.h"

class ListView;

namespace home {

class LearnSoundsScreen : public Screen {
 public:
  explicit LearnSoundsScreen(wxWindow* parent);
  ListView* list() const { return soundslist_; }
  void playsound(wxListEvent& event);

 private:
  ListView* soundslist_;
};

}  // namespace home
