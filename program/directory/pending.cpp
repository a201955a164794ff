#include "program/directory/pending.h"

#include <wx/timer.h>

#include "program/core/app_window.h"
#include "program/core/feedback.h"
#include "program/core/screen.h"

namespace directory {

Pending::Pending() = default;
Pending::~Pending() = default;

void Pending::begin(AppWindow& window, Screen* screen, const std::string& waiting) {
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

bool Pending::show(Screen& screen) {
  bool wanted = screen_.get() == &screen;
  if (wanted) {
    screen_ = nullptr;
    timer_.reset();
  }
  if (!wanted || !window_ || !opener_ || window_->navigator().current() != opener_.get()) {
    destroy_later(&screen);
    return false;
  }
  window_->navigator().push(&screen);
  return true;
}

void Pending::drop(Screen& screen) {
  if (screen_.get() == &screen) {
    screen_ = nullptr;
    timer_.reset();
  }
  destroy_later(&screen);
}

void Pending::cancel() {
  timer_.reset();
  if (Screen* s = screen_.get()) destroy_later(s);
  screen_ = nullptr;
}

}  // namespace directory
