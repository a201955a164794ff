#pragma once
// What every screen uses to answer the user: speech, cues, message boxes,
// toasts and the common failure path.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "program/core/standing_warning.h"

namespace sound {
class Cue;
}

// Once the end of the process has begun (process.h), nothing here speaks
// or shows anything any more: the end's own words are the last, and its
// one box is show_end_dialog.

// Speaks through the running screen reader; by default cuts off current
// speech. Does nothing when no speech server answers. The text is cleaned
// first as every text people get is (scrub::shown): no control or
// invisible format character, none of the program's own secrets, a
// bounded length. Any thread.
void speak(const std::string& text, bool interupt = true);

// Says how something the user asked for ended (a confirmation, a failure,
// a notice), once. Its first sentence goes at the screen reader's own
// priority, so what the screen reader says meanwhile (the focus the action
// moved) waits for it; the rest (the details) follows at plain priority,
// which the screen reader's next words cut off. The user's next key cuts
// off all of it (silence_for_key), so it never holds back the screen
// reader's words for that key; told after the user's last key it is heard
// whole. `with`, when given, is said with the first sentence (the note
// that typed text was kept). It cuts off this program's plain speech.
// Any thread.
void speak_outcome(const std::string& text, const std::string& with = "");
// An outcome that tells the user No to what they asked for (refused, or
// failed at once), said as speak_outcome: an assistive program's request
// that ends in it is answered No, as one that ends in a box is.
void speak_refusal(const std::string& text);
// The same where what must be heard is more than its first sentence:
// `lead` whole is said as that first sentence is, as one text, then
// `details` as the rest is. Without a lead, speak_outcome(details); with
// neither, nothing.
void speak_outcome_led(const std::string& lead, const std::string& details);

// The user pressed a key, any key, a modifier too, wherever it went: to a
// window of the program, to another program, or to the screen reader as
// one of its commands (key_watch.h). Everything this program is saying or
// has queued stops, outcomes included, as the screen reader's own speech
// does. Cues play on. UI thread.
void silence_for_key();

// The warning that stands until what it tells of is over (what the user
// types cannot be kept on disk), said whole and said again should a key
// cut it off: standing_warning.h.

// The waiting line of a load or an action ("Loading the post."): `text` is
// spoken after `delay` only if `still_waiting()` then answers true, so it
// is never heard once its work has ended. UI thread.
void say_if_still_waiting(std::string text, std::function<bool()> still_waiting,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(1000));
// The waiting lines not yet spoken or dropped; UI thread. For tests.
int waiting_lines_pending();

// Plays "sounds/" + x (x is "packs/<pack>/<event>.ogg"); with `wait`
// returns only once the cue has ended, which is within the few seconds a
// cue is ever heard (sound::kMaxSeconds). Never throws: returns null when
// cues are off (pack "No sounds.") or the cue cannot be read or played,
// which the sound layer logs once per file. Any thread.
std::shared_ptr<sound::Cue> play(const std::string& x, bool wait = false);

// "packs/" + the current pack + "/" + event + ".ogg", the argument of `play`.
std::string cue(const std::string& event);

// The volume every cue takes, the main window's preloaded "hasmore" cue
// included: the user's "In app volume." setting (`volume`), 0.0 to 1.0.
double cue_volume();

// The message box, its text cleaned as speech is and scrubbed of every
// secret, by name too. An information box (exactly wxOK |
// wxICON_INFORMATION) is spoken instead (speak_outcome)
// when spoken messages are on, and nothing is returned; otherwise the box
// is shown and the button pressed returned (wxYES 2, wxNO 8, wxOK 4). An
// information box closed before a screen reader could have read its first
// sentence has that sentence said once it has closed; the rest of its
// words, which the screen reader reads while it is up, never. Shown on
// the UI thread; callers elsewhere wait for it.
std::optional<int> show_dialog(const std::string& message, const std::string& caption, long style);
// The same for the end's own box (unsent.txt refused), shown once the end
// has begun, when no other is.
std::optional<int> show_end_dialog(const std::string& message, const std::string& caption, long style);

// Whether a screen reader has had time to read a box of these words to
// its end while it was open `open_for`, at a brisk speaking rate.
bool box_read_whole(const std::string& caption, const std::string& message, std::chrono::milliseconds open_for);
// The same up to the end of the message's first sentence.
bool box_read_first_sentence(const std::string& caption, const std::string& message,
                             std::chrono::milliseconds open_for);

// Stands in for the shown box (not the spoken form) in tests that run
// without a UI; an empty function puts the real box back.
void set_message_box_for_tests(std::function<int(const std::string&, const std::string&, long)> box);

// A desktop notification when toasts are on; every failure is swallowed.
// Any thread.
void show_note(const std::string& name, const std::string& msg);

// Posts an error report with the single field "error"; throws when it
// cannot be delivered. Writes the text to standard output afterwards.
void send_error(const std::string& e);

// The description of an error for reports and the error output: its kind,
// its message and, where known, where it arose. Never holds a secret.
std::string describe_error(std::exception_ptr error);

// The common failure path: explains `error`, reports it when that is called
// for and allowed, and shows or speaks `msg` with the explanation.
void send_error2(std::exception_ptr error, const std::string& msg);
// The same, then speaks `after` once that has been shown or said, and runs
// `told` after that (also when a report is sent first and the message
// follows later).
void send_error2_then(std::exception_ptr error, const std::string& msg, const std::string& after,
                      std::function<void()> told = nullptr);
