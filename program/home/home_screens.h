#pragma once
// The main window's section for this subsystem: its screens' methods and
// the controls and state they keep.

class HomeScreens {
 public:
  virtual ~HomeScreens() = default;
};
