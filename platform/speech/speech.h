#pragma once
// Speech through the running screen reader's speech server
// (speech-dispatcher). Usable from any thread; never blocks the caller and
// never fails it: with no server, speech goes nowhere.
//
// QUORVA_SPEECH chooses the backend when the first text is spoken:
//   unset or "speechd"  speech-dispatcher
//   "record:/path"      append one line per text to /path:
//                       "interrupt" or "queue", a tab, the text, a tab,
//                       the priority ("text", "message" or "important"),
//                       for an outcome a tab and its details; and one per
//                       silence: "cut", a tab, an empty text, a tab, the
//                       highest priority it cuts off ("important": a
//                       silence cuts off everything this program says)
//   "off"               nothing is spoken

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace speech {

// The speech server's priorities that this program uses, lowest first. A
// screen reader speaks at `message`: its speech cancels `text` but queues
// behind `message` and `important`, in the order they came.
enum class Priority { text, message, important };

// Speaks `text` (UTF-8; invalid bytes are spoken as U+FFFD). With
// `interrupt` the current and queued `text` speech of this program is
// cancelled first. Speech at `message` or `important` is never cancelled
// by this program's own speech after it, only by a silence.
void speak(const std::string& text, bool interrupt = true, Priority priority = Priority::text);

// Says the outcome of something the user asked for: `first` (its first
// sentence) at `message`, cutting off this program's plain speech, then
// `details` queued at `text`, which the screen reader's next words cut
// off. The screen reader's speech that comes meanwhile (what the action
// did to the focus) waits for the first sentence; the user's next key
// (a silence) cuts off all of it. Heard as one text.
void speak_outcome(const std::string& first, const std::string& details);

// How a text said by speak_heard ended: said to its end, as the speech
// server reported; cut off by a silence; or lost (no server took it, or
// its connection broke before the server said how it ended).
enum class Ended { spoken, cut, lost };

// Says `text` whole at `message`, cutting off this program's plain speech
// as an outcome does, for words that must be heard to their end: `ended`
// hears once how it ended, from the server's own report, never reckoned
// from the text's length. It runs on a thread of the speech layer, or on
// the caller's before this returns. A backend with no server (off)
// counts it spoken at once; the recording one as the tests hold it.
void speak_heard(const std::string& text, std::function<void(Ended)> ended);
// The longest `text` may take to be said whole: every character at the
// slowest rate a speech server offers, after a wait behind the screen
// reader's own speech. For a caller that waits for an end a server may
// never report.
std::chrono::milliseconds longest_saying(const std::string& text);
inline constexpr std::chrono::milliseconds kSlowestCharacter{150};
inline constexpr std::chrono::milliseconds kBehindTheScreenReader{5000};

// Cuts off everything this program says, now and queued, outcomes
// included: what the user's next key does, as it does the screen
// reader's own speech, so the screen reader's words for that key follow
// at once. Speech already gone (or never sent) costs nothing more: when
// nothing of this program's can still be sounding, the server is not
// asked at all.
void silence();

// `text` split after its first sentence: a full stop, question or
// exclamation mark followed by a blank (a line break included) or the end.
// `first` is trimmed of the blank; `rest` is empty when there is no more.
struct Sentences {
  std::string first;
  std::string rest;
};
Sentences first_sentence(const std::string& text);

// Waits, at most `limit`, until everything spoken so far has reached the
// speech server: for the last words before the process ends.
void wait_until_sent(std::chrono::milliseconds limit);

// The last words of the process (where what the user typed went): all
// this program says or has queued is cut off, and `text` is said at once
// at `important`, above the screen reader's own speech, on a connection
// that asks the server to report when it has been spoken. Once per
// backend (a process has one); returns at once. Any thread.
void say_last_words(const std::string& text);
// Waits, at most `limit`, until the server reports the last words spoken
// (or cut off by the user). True at once when none were said or the
// backend has no server (record, off); false when no server took them or
// its report did not come within the limit.
bool wait_last_words(std::chrono::milliseconds limit);

// Chooses the backend from `choice` (as QUORVA_SPEECH); an empty choice reads
// the environment again. The backend before it is stopped: once this
// returns, nothing of it runs (it no longer reads the environment, say),
// even when it was waiting on a server that hangs. For tests.
void select(const std::string& choice);

// Tests: each connect of the speech library waits `pause` first, after the
// thread that takes its connection has started, as on a machine that
// stalls just there; zero for none.
void pause_before_connecting_for_tests(std::chrono::milliseconds pause);

// Tests: how long a reply of the server may take from its first byte to
// its end before its connection is closed (a few seconds); zero puts the
// usual limit back.
void reply_limit_for_tests(std::chrono::milliseconds limit);
// Tests: the folder tried for the doors after TMPDIR and XDG_RUNTIME_DIR,
// "/tmp" when empty.
void last_door_folder_for_tests(const std::string& folder);

// Tests, the recording backend: a text said by speak_heard counts as
// spoken as soon as it is recorded, unless ends are held; then it sounds
// until a silence cuts it or end_recorded_for_tests() says it was spoken.
void hold_recorded_ends_for_tests(bool hold);
void end_recorded_for_tests();

struct Spoken {
  bool interrupt = true;
  std::string text;
  Priority priority = Priority::text;
  // A silence rather than a text (read_recording_with_cuts only): it cuts
  // off what was said before it at `priority` or below.
  bool cut = false;
  // Of an outcome, the end of `text` said at `text` priority after its
  // first sentence (speak_outcome); empty for a text said whole.
  std::string details;
};
// "text", "message" or "important".
std::string priority_name(Priority priority);
// The texts a recording backend wrote to `path`, in order.
std::vector<Spoken> read_recording(const std::string& path);
// The same with the silences among them.
std::vector<Spoken> read_recording_with_cuts(const std::string& path);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string valid_utf8(const std::string& text);

}  // namespace speech
