#pragma once
// Every key the user presses, a modifier alone too, wherever it goes: to a
// window of the program, to another program's window, or to the screen
// reader, which keeps its own commands before the program's window ever
// gets them. Keys are watched, never taken: no grab, nothing consumed,
// every key goes on where it was going.
//
//   KeyWatch watch([] { silence_for_key(); });   // UI thread; while it lives
//
// On an X11 display it hears the display's raw key events (every key of
// every window) and the program's own X events (before any of its
// handlers); elsewhere (Wayland) only the keys its windows get, through
// their char hooks. Each press calls back once, at the first sighting that
// comes before anything the program does for that key (KeySightings).
// UI thread: construction, destruction and the call back.

#include <cstdint>
#include <functional>

// Which sightings of a key press are news. One press may be seen three
// ways: the display's raw event, the program's X event, a window's char
// hook; `when` is the press's time as the display stamps it (milliseconds,
// wrapping; 0 when unknown, which is always news).
class KeySightings {
 public:
  // The raw event, which comes on a connection of its own and so may come
  // before or after the program's X event for the same press: news unless
  // the program's windows have already seen this press or a later one
  // (what their handlers have said since must stand).
  bool raw(std::uint32_t when);
  // The program's X event, seen before every handler of the key: news.
  bool window(std::uint32_t when);
  // A char hook: news unless `window` has seen this very press.
  bool char_hook(std::uint32_t when);

 private:
  bool seen_ = false;
  std::uint32_t last_ = 0;  // the last press `window` saw
};

class KeyWatch {
 public:
  explicit KeyWatch(std::function<void()> on_key);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // Presses seen so far by every watch, for tests: through the display's
  // raw events, the program's own X events, and its windows' char hooks.
  struct Seen {
    long raw = 0;
    long windows = 0;
    long char_hooks = 0;
  };
  static Seen seen();

  struct Impl;

 private:
  Impl* impl_;
};
