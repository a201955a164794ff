#pragma once
// A key acts in the window it was pressed in, however long it is held. The
// key that answers a question box (Enter on No) closes it at once, and the
// display's auto-repeat of that key, while the user still holds it, would
// otherwise land in the dialog behind, where Enter means OK: an award
// given, a post removed, blank lines added. So a repeat of a key that went
// down in another window of the program (or in none of them) is dropped
// until the key is let go; repeats in the window it went down in, as when
// Backspace or an arrow is held, work as always.
//
//   install_held_key_guard();   // once, after the toolkit has started (create_app does)
//
// On X11 it reads the program's own X events before GDK hands them on
// (XInput 2 marks a repeat; core events repeat without a release between).
// UI thread.

#include <cstdint>
#include <map>

// Which presses to drop. `window` is the top-level window a press went to.
class HeldKeys {
 public:
  // A press of `key`; `repeat` when the display says the key was already
  // down. Whether to drop it.
  bool press(unsigned key, std::uint64_t window, bool repeat);
  void release(unsigned key);
  // Whether `key` went down and has not been let go.
  bool down(unsigned key) const { return first_.count(key) != 0; }

 private:
  std::map<unsigned, std::uint64_t> first_;  // each key down: the window of its first press
};

void install_held_key_guard();

