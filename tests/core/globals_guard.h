/*
 * Copies seven shared fields when a guard is made and writes them back when it leaves scope, an
 * early return included.
 */
#pragma once
// Puts the shared fields a test changes back as they were.
#include <string>

#include "appglobals/appglobals.h"

// Make it before the first change, since the values of that moment are the ones restored.
struct GlobalsGuard {
  bool mode = appglobals::g.mode.get();
  bool msp = appglobals::g.msp.get();
  bool notes = appglobals::g.show_windows_notes.get();
  bool log_ok = appglobals::g.log_ok.get();
  std::string pack = appglobals::g.pack.get();
  double volume = appglobals::g.volume.get();
  std::optional<std::string> original = appglobals::g.original_text.get();
  ~GlobalsGuard() {
    using appglobals::g;
    g.mode.set(mode);
    g.msp.set(msp);
    g.show_windows_notes.set(notes);
    g.log_ok.set(log_ok);
    g.pack.set(pack);
    g.volume.set(volume);
    g.original_text.set(original);
  }
};
