#pragma once
// Ctrl+1 to Ctrl+7: one fact each about the item a screen is about (a post
// or a comment), and a second press of the same key within a second copies
// it. The facts are made here from the item; the keys' handlers
// (ThreadOpener::c1 ... c7) speak them and copy them.
//
//   if (thread::fact_ready(3, item, false)) speak(thread::fact(3, item).spoken);   // nothing to fetch
//   bool copy = thread::second_press(deadlines, 3, now_seconds());

#include <array>
#include <optional>
#include <string>

#include "platform/reddit/fwd.h"

namespace thread {

struct Fact {
  std::string spoken;
  std::string copy;  // what a second press puts on the clipboard
};

// The fact of key 1 to 7 about `item`: a comment, or a post for anything
// else. `title`, when given, is the title of a comment's post (key 4), so
// that it need not be fetched. Reads the item's fields: may fetch.
Fact fact(int key, const reddit::ThingPtr& item, const std::optional<std::string>& title = std::nullopt);

// Whether `fact(key, item, ...)` can be made from what the item holds,
// without a request. `have_title`: a comment's post title is given.
bool fact_ready(int key, const reddit::ThingPtr& item, bool have_title);

// One press of `key` at `now` (seconds): true when it comes before the
// deadline that the key's last press left, which then ends; otherwise the
// key gets a deadline one second on. Each key has its own (entry key-1).
bool second_press(std::array<double, 7>& deadlines, int key, double now);

}  // namespace thread
