#pragma once
// A screen that loads before it is shown: it is made hidden, loads on a
// worker, and only then goes over the screen the user asked from, so the
// screen reader meets it whole. When the user has moved on meanwhile (or
// asked for another one), it is dropped instead.
//
//   auto* screen = new ProfileScreen(&w, ...);       // hidden
//   pending.begin(w, screen, "Loading the profile.");  // a PendingScreen
//   load_async(*screen, fetch, [this](ProfileScreen& s, Facts f) { s.fill(f); pending.show(s); }, ...);
//
// UI thread only.

#include <wx/weakref.h>

#include <memory>
#include <string>

class AppWindow;
class Screen;
class wxTimer;

class PendingScreen {
 public:
  PendingScreen();
  ~PendingScreen();
  PendingScreen(const PendingScreen&) = delete;
  PendingScreen& operator=(const PendingScreen&) = delete;

  // `screen` now waits to be shown over the current screen; one waiting
  // before it is dropped. `waiting` is said when it has not been shown a
  // second later.
  void begin(AppWindow& window, Screen* screen, const std::string& waiting);
  // Pushes `screen` (puts it in place of the current one when `instead`)
  // when it is the one waiting and the screen it was asked from is still
  // current; otherwise drops it. Whether it was shown.
  bool show(Screen& screen, bool instead = false);
  // Drops `screen` when it is the one waiting (its load failed).
  void drop(Screen& screen);
  // Drops whatever waits (logout).
  void cancel();
  // The screen waiting to be shown, if any.
  Screen* waiting() const { return screen_.get(); }

 private:
  AppWindow* window_ = nullptr;
  wxWeakRef<Screen> screen_;
  wxWeakRef<Screen> opener_;
  std::unique_ptr<wxTimer> timer_;
};
