#pragma once
// The main window's section for this subsystem: its screens' methods and
// the controls and state they keep.

class SessionScreens {
 public:
  virtual ~SessionScreens() = default;
};
