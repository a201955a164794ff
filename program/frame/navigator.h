#pragma once
// The navigator: which screen is current, and the stack of screens to go
// back through (post list -> post -> comment -> profile -> back ...).
//
//   Navigator& nav = app_window().navigator();   // a screen: *navigator()
//   nav.reset(home);          // after login: the bottom of the stack
//   nav.push(drafts);         // over home; home is hidden, kept as it was
//   nav.back();               // drafts closed, home shown, focus where it was
//   nav.replace(other);       // the current one closed, `other` in its place
//   nav.home();               // everything above the bottom closed
//   nav.clear();              // logout: all closed, clean-ups run
//   if (!nav.may_discard()) return;   // before closing the window or a logout
//   if (nav.may_close(s)) nav.close(s);   // one screen another closes
//
// A closed screen is hidden at once and destroyed later (destroy_later),
// never inside its own handler; its loads stop at once. Every switch puts
// the focus on a control of the new screen: the one it had when it was
// covered, else its first. Each shown screen gets its own keys plus the
// keys every screen has (the window's showpanel adds them). UI thread
// only.
//
// What the user typed in a screen (Screen::typed) never goes unasked. The
// current screen closing (back, replace, close) is its own doing: its keys
// ask through its discard guard, or its text went to Reddit. A covered
// screen that `close` or `home` takes away asks first ("Discard what you
// wrote?", once a screen; No keeps it and everything with it); one that
// `reset`, `clear` or an answer (`close_answered`) takes away, which
// nothing can refuse, has its text kept as a failed send's is
// (keep_typed_text, said), unless the user agreed to let it go
// (may_discard, may_close). A Yes lets the text go when its screen
// closes, not before: a close that does not come (a No for another screen
// of the same `home`, a leave that failed: `stays`) leaves it typed, in
// the journal, and asked about again.

#include <wx/weakref.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "program/frame/screen.h"

class Navigator {
 public:
  // `showpanel` makes a screen the one shown: its keys, the window's size.
  // While a navigator exists, every key the user presses, wherever it
  // goes (key_watch.h), stops what the program is saying (feedback.h
  // silence_for_key).
  explicit Navigator(std::function<void(Screen*)> showpanel);
  ~Navigator();
  Navigator(const Navigator&) = delete;
  Navigator& operator=(const Navigator&) = delete;

  // Shows `screen` over the current one, which stays hidden to go back to.
  void push(Screen* screen);
  // Shows `screen` in place of the current one, which is closed.
  void replace(Screen* screen);
  // Closes every screen and makes `screen` the only one.
  void reset(Screen* screen);
  // Closes the current screen and shows the one below; false (and nothing
  // closed) when there is none below.
  bool back();
  // Closes every screen above the bottom one and shows it. A covered one
  // holding typed text asks first; after No nothing is closed, the focus
  // where it was.
  void home();
  // Closes `screen` wherever it is; when it was current, the one below is
  // shown. Nothing when it is not on the stack. Covered and holding typed
  // text, it asks first; after No it stays.
  void close(Screen* screen);
  // Closes `screen` wherever it is, asking nothing: the answer it waited
  // for closes it (a leave the chat server took), whatever screen the user
  // is on by then. Typed text it holds that the user did not agree to let
  // go (a line the program put back meanwhile) is kept as a failed send's
  // is (keep_typed_text, said). Nothing when it is not on the stack.
  void close_answered(Screen* screen);
  // Closes every screen, then runs the clean-ups (logout, tests).
  void clear();
  // Whether every open screen may go: true when none holds text the user
  // typed (Screen::typed), else the answer to "Discard what you wrote?"
  // (discard_guard.h), asked once for them all; after No the focus and
  // the caret are where they were. Closing the window and logging out ask
  // it first; `clear` then closes what they agreed to.
  bool may_discard() const;
  // Whether `screen` may go: true when it holds nothing typed or the user
  // has agreed already, else the answer to "Discard what you wrote?" for
  // its boxes (No: the focus and the caret where they were). For a screen
  // another one closes, which its own keys did not ask about. After true,
  // `close` it, or say that it `stays`.
  bool may_close(Screen* screen);
  // The close `may_close` agreed to did not come (an answer refused it):
  // what the screen holds is asked about again.
  void stays(Screen* screen);
  // A clean-up that `clear` runs, for what a subsystem keeps beyond its
  // screens. Registered once (by the window at start-up).
  void on_clear(std::function<void()> cleanup);

  Screen* current() const;
  // The topmost open screen of type S, else null. How a subsystem reaches
  // the controls of its own screens: they stay the screen's, never copied.
  template <class S>
  S* find() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (auto* screen = dynamic_cast<S*>(it->get())) return screen;
    }
    return nullptr;
  }
  // The topmost open screen that `match` accepts, else null.
  Screen* find_if(const std::function<bool(Screen*)>& match) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (Screen* screen = it->get(); screen && match(screen)) return screen;
    }
    return nullptr;
  }
  std::size_t depth() const;
  bool contains(const Screen* screen) const;

  // Keeps the current screen's focused control (before the window hides).
  void remember_focus();
  // Focuses the current screen's kept control, else its first; gives the
  // control focused (null for none).
  wxWindow* restore_focus();

 private:
  void prune();  // drops screens destroyed behind the navigator's back
  void cover(Screen* screen);
  void close_one(Screen* screen);
  // Whether the user agreed to let go of what `screen` holds now.
  bool agreed(const Screen* screen) const;
  // Asks for every covered screen of `going` that holds typed text; false
  // at the first No, the ones agreed to before it asked about again.
  bool covered_may_go(const std::vector<Screen*>& going);
  // `going` goes with nothing to ask: typed text not agreed to is kept,
  // and its boxes let it go.
  void keep_typed(const std::vector<Screen*>& going);
  // Takes `screen` off the stack and closes it; the one below is shown
  // when it was current.
  void take_away(Screen* screen);
  void show_current();
  void returned();

  std::function<void(Screen*)> showpanel_;
  std::vector<wxWeakRef<Screen>> stack_;
  std::vector<std::function<void()>> cleanups_;
};
