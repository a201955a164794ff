/*
 * Holds one screen back while it loads, then puts it on the navigator's stack only if the user is
 * still on the screen that was current when the wait began; otherwise it is destroyed.
 */
#include "program/frame/pending_screen.h"

#include <wx/timer.h>

#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"

PendingScreen::PendingScreen() = default;
PendingScreen::~PendingScreen() = default;

void PendingScreen::begin(AppWindow& window, Screen* screen, const std::string& waiting) {
  cancel();
  window_ = &window;
  screen_ = screen;
  opener_ = window.navigator().current();
  if (waiting.empty()) return;
  timer_ = std::make_unique<wxTimer>();
  wxWeakRef<Screen> ref(screen);
  timer_->Bind(wxEVT_TIMER, [this, ref, waiting](wxTimerEvent&) {
    // A load that failed leaves its screen pending, but waits for nothing.
    if (ref && screen_.get() == ref.get() && ref->loading()) speak(waiting);
  });
  timer_->StartOnce(1000);
}

bool PendingScreen::show(Screen& screen, bool instead) {
  bool wanted = screen_.get() == &screen;
  if (wanted) {
    // Let go before the push, or the next begin or cancel would destroy a screen already shown.
    screen_ = nullptr;
    timer_.reset();
  }
  // Begun with no current screen, opener_ is null and the loaded screen is destroyed.
  if (!wanted || !window_ || !opener_ || window_->navigator().current() != opener_.get()) {
    destroy_later(&screen);
    return false;
  }
  if (instead) {
    window_->navigator().replace(&screen);
  } else {
    window_->navigator().push(&screen);
  }
  return true;
}

void PendingScreen::drop(Screen& screen) {
  // Dropping a superseded screen leaves the newer one's timer running.
  if (screen_.get() == &screen) {
    screen_ = nullptr;
    timer_.reset();
  }
  destroy_later(&screen);
}

void PendingScreen::cancel() {
  timer_.reset();
  if (Screen* s = screen_.get()) destroy_later(s);
  screen_ = nullptr;
}
