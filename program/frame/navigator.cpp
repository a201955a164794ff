#include "program/frame/navigator.h"

#include <algorithm>

#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/discard_guard.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/core/key_watch.h"
#include "program/keeping/process.h"

namespace {

// While a navigator exists, the user's next key, wherever it goes, stops
// what the program is saying (feedback.h silence_for_key). One watch for
// however many navigators there are (tests make more).
int navigators = 0;  // UI thread only
KeyWatch* keys = nullptr;

}  // namespace

Navigator::Navigator(std::function<void(Screen*)> showpanel) : showpanel_(std::move(showpanel)) {
  if (navigators++ == 0) keys = new KeyWatch([] { silence_for_key(); });
}

Navigator::~Navigator() {
  if (--navigators == 0) {
    delete keys;
    keys = nullptr;
  }
}

void Navigator::prune() {
  stack_.erase(std::remove_if(stack_.begin(), stack_.end(),
                              [](const wxWeakRef<Screen>& s) { return !s || s->IsBeingDeleted(); }),
               stack_.end());
}

Screen* Navigator::current() const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (*it && !(*it)->IsBeingDeleted()) return it->get();
  }
  return nullptr;
}

std::size_t Navigator::depth() const {
  return static_cast<std::size_t>(
      std::count_if(stack_.begin(), stack_.end(), [](const wxWeakRef<Screen>& s) { return s && !s->IsBeingDeleted(); }));
}

bool Navigator::contains(const Screen* screen) const {
  return screen && std::any_of(stack_.begin(), stack_.end(), [screen](const wxWeakRef<Screen>& s) { return s.get() == screen; });
}

void Navigator::cover(Screen* screen) {
  if (!screen) return;
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && (focus == screen || screen->IsDescendant(focus))) screen->last_focus = focus;
  screen->Hide();
}

bool Navigator::agreed(const Screen* screen) const {
  const DiscardGuard* guard = DiscardGuard::of(screen);
  return guard && guard->agreed();
}

bool Navigator::may_close(Screen* screen) {
  if (!screen || !screen->typed() || agreed(screen)) return true;
  return screen->may_discard();
}

void Navigator::stays(Screen* screen) {
  if (DiscardGuard* guard = DiscardGuard::of(screen)) guard->stays();
}

bool Navigator::covered_may_go(const std::vector<Screen*>& going) {
  Screen* now = current();
  // Agreed to here: should a later one say No, nothing closes, and what
  // they hold is asked about again.
  std::vector<Screen*> agreed_here;
  for (Screen* screen : going) {
    if (!screen || screen == now) continue;
    const bool asks = screen->typed() && !agreed(screen);
    if (!may_close(screen)) {
      for (Screen* earlier : agreed_here) stays(earlier);
      return false;
    }
    if (asks) agreed_here.push_back(screen);
  }
  return true;
}

void Navigator::keep_typed(const std::vector<Screen*>& going) {
  bool kept = false;
  for (Screen* screen : going) {
    if (!screen || agreed(screen) || !screen->typed()) continue;
    for (const std::string& text : screen->typed_texts()) {
      keep_typed_text(text);
      kept = true;
    }
    // Kept apart from its boxes now (unless the end has taken them): they
    // let it go, so that nothing else ends it with them (a send would
    // claim what a closed box hands on).
    if (!end_started())
      if (DiscardGuard* guard = DiscardGuard::of(screen)) guard->discard_now();
  }
  if (kept) speak_outcome(Outcome::kKeptNote);
}

void Navigator::close_one(Screen* screen) {
  if (!screen) return;
  screen->stop_loads();
  // What the user agreed to let go goes now that the screen does.
  if (DiscardGuard* guard = DiscardGuard::of(screen)) guard->closing();
  try {
    screen->on_close();
  } catch (...) {
    errors::log_swallowed("navigator: Navigator::close_one");
    // A screen that fails to tidy up must not keep the user from leaving it.
  }
  destroy_later(screen);
}

wxWindow* Navigator::restore_focus() {
  Screen* screen = current();
  if (!screen) return nullptr;
  wxWindow* target = screen->last_focus.get();
  if (!target || !target->IsShownOnScreen() || !target->IsEnabled()) target = screen->first_focus();
  if (target) target->SetFocus();
  return target;
}

void Navigator::remember_focus() {
  Screen* screen = current();
  if (!screen) return;
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && screen->IsDescendant(focus)) screen->last_focus = focus;
}

void Navigator::show_current() {
  Screen* screen = current();
  if (!screen) return;
  // A screen reader walks from the window to the focused row on every key:
  // the screen's panel and wxWidgets' levels above it are left out.
  flatten_for_screen_reader(screen);
  showpanel_(screen);
  restore_focus();
}

void Navigator::returned() {
  Screen* now = current();
  if (!now) return;
  try {
    now->on_return();
  } catch (...) {
    errors::log_swallowed("navigator: Navigator::returned");
    // Coming back must not fail: the screen shows what it kept.
  }
}

void Navigator::push(Screen* screen) {
  prune();
  if (Screen* old = current(); old && old != screen) cover(old);
  if (!contains(screen)) stack_.emplace_back(screen);
  show_current();
}

void Navigator::replace(Screen* screen) {
  prune();
  Screen* old = current();
  if (old && old != screen) {
    stack_.pop_back();
    close_one(old);
  }
  if (!contains(screen)) stack_.emplace_back(screen);
  show_current();
}

void Navigator::reset(Screen* screen) {
  prune();
  std::vector<Screen*> going;
  for (const wxWeakRef<Screen>& s : stack_)
    if (s.get() != screen) going.push_back(s.get());
  keep_typed(going);
  std::vector<wxWeakRef<Screen>> old;
  old.swap(stack_);
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    if (it->get() && it->get() != screen) close_one(it->get());
  }
  stack_.emplace_back(screen);
  show_current();
}

bool Navigator::back() {
  prune();
  if (stack_.size() < 2) return false;
  Screen* old = stack_.back().get();
  stack_.pop_back();
  close_one(old);
  show_current();
  returned();
  return true;
}

void Navigator::home() {
  prune();
  if (stack_.empty()) return;
  std::vector<Screen*> going;
  for (auto it = stack_.rbegin(); it + 1 != stack_.rend(); ++it) going.push_back(it->get());
  if (!covered_may_go(going)) return;
  while (stack_.size() > 1) {
    Screen* old = stack_.back().get();
    stack_.pop_back();
    close_one(old);
  }
  show_current();
  returned();
}

void Navigator::close(Screen* screen) {
  prune();
  if (!contains(screen) || !covered_may_go({screen})) return;
  take_away(screen);
}

void Navigator::close_answered(Screen* screen) {
  prune();
  if (!contains(screen)) return;
  keep_typed({screen});
  take_away(screen);
}

void Navigator::take_away(Screen* screen) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [screen](const wxWeakRef<Screen>& s) { return s.get() == screen; });
  if (it == stack_.end()) return;
  bool was_current = (it + 1 == stack_.end());
  stack_.erase(it);
  close_one(screen);
  if (was_current) {
    show_current();
    returned();
  }
}

void Navigator::clear() {
  prune();
  std::vector<Screen*> going;
  for (const wxWeakRef<Screen>& s : stack_) going.push_back(s.get());
  keep_typed(going);
  std::vector<wxWeakRef<Screen>> old;
  old.swap(stack_);
  for (auto it = old.rbegin(); it != old.rend(); ++it) close_one(it->get());
  // A copy: a clean-up may register another.
  auto cleanups = cleanups_;
  for (const auto& cleanup : cleanups) {
    try {
      cleanup();
    } catch (...) {
      errors::log_swallowed("navigator: Navigator::clear");
    }
  }
}

bool Navigator::may_discard() const {
  std::vector<Screen*> typed;
  for (const wxWeakRef<Screen>& s : stack_)
    if (s && !s->IsBeingDeleted() && s->typed() && !agreed(s.get())) typed.push_back(s.get());
  if (typed.empty()) return true;
  if (!DiscardGuard::confirm()) return false;
  // The close asked for (the window's, a logout's) always follows: what
  // they hold goes now, and the close keeps nothing of it.
  for (Screen* s : typed)
    if (DiscardGuard* guard = DiscardGuard::of(s)) guard->discard_now();
  return true;
}

void Navigator::on_clear(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }
