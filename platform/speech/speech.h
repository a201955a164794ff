#pragma once
// Speech through the running screen reader's speech server
// (speech-dispatcher). Usable from any thread; never blocks the caller and
// never fails it: with no server, speech goes nowhere.
//
// QUORVA_SPEECH chooses the backend when the first text is spoken:
//   unset or "speechd"  speech-dispatcher
//   "record:/path"      append one line per text to /path:
//                       "interrupt" or "queue", a tab, the text, a tab,
//                       the priority ("text", "message" or "important")
//   "off"               nothing is spoken

#include <chrono>
#include <string>
#include <vector>

namespace speech {

// The speech server's priorities that this program uses. A screen reader
// speaks at `message`: its speech cancels `text` (so a key pressed right
// after cuts such text off) but waits for `message` and `important`.
enum class Priority { text, message, important };

// Speaks `text` (UTF-8; invalid bytes are spoken as U+FFFD). With
// `interrupt` the current and queued `text` speech of this program is
// cancelled first. Speech at `message` or `important` is never cancelled
// by this program, whatever comes after it: what it says is heard whole.
void speak(const std::string& text, bool interrupt = true, Priority priority = Priority::text);

// Waits, at most `limit`, until everything spoken so far has reached the
// speech server: for the last words before the process ends.
void wait_until_sent(std::chrono::milliseconds limit);

// Chooses the backend from `choice` (as QUORVA_SPEECH); an empty choice reads
// the environment again. For tests.
void select(const std::string& choice);

struct Spoken {
  bool interrupt = true;
  std::string text;
  Priority priority = Priority::text;
};
// "text", "message" or "important".
std::string priority_name(Priority priority);
// What a recording backend wrote to `path`, in order.
std::vector<Spoken> read_recording(const std::string& path);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string valid_utf8(const std::string& text);

}  // namespace speech
