#pragma once
// The one rule for text the user typed when a session or the process ends:
// text the program has told the user it kept for them (a failed send's,
// put on the clipboard: kept_texts in action.h) and the text of sends that
// Reddit has not answered yet (unanswered_sends) outlive the process
// however it ends, and where they went is said once.
//
//   keep_typed_texts(Ending::program);  // the process ends next
//   keep_typed_texts(Ending::session);  // logout: the program stays
//
// A logout puts the unanswered ones on the clipboard, which holds them
// while the program runs. The end of the process appends every one of
// them, synced, to unsent.txt in the data folder (the accounts folder the
// account screen opens), each under a line naming its account and the
// time; where the desktop keeps clipboards (a clipboard manager takes them
// at exit) they go to the clipboard as well. A draft on Reddit is no place
// for them: making one needs the answer that is not coming. UI thread.
//
// The exit-signal watcher ends the process without the UI thread when the
// window no longer answers, or at once on a second signal. The session
// registers keep_typed_texts_without_window for that end:
//
//   set_before_forced_end(&keep_typed_texts_without_window);

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "program/core/action.h"

namespace session {

enum class Ending { session, program };

inline constexpr const char* kUnsentFile = "unsent.txt";
inline constexpr const char* kKeptOnClipboard = "Reddit has not answered: what you wrote is on your clipboard.";
// Every text is of a send still unanswered.
inline constexpr const char* kKeptInFile =
    "Reddit has not answered: what you wrote is in unsent.txt in the accounts folder.";
// Some were refused or failed on the way.
inline constexpr const char* kNotSentInFile =
    "What you wrote that has not gone through is in unsent.txt in the accounts folder.";
// After either, where the desktop keeps the clipboard after the program.
inline constexpr const char* kAlsoOnClipboard = " It is on your clipboard as well.";
// unsent.txt refused: a box, which holds the exit (and the clipboard)
// until the user has pasted it away.
inline constexpr const char* kKeptUntilClosed =
    "Reddit has not answered, and what you wrote could not be saved to unsent.txt. It is on your clipboard until "
    "you close this message.";
inline constexpr const char* kNotSentUntilClosed =
    "What you wrote that has not gone through could not be saved to unsent.txt. It is on your clipboard until you "
    "close this message.";
inline constexpr const char* kKeptUntilClosedCaption = "Not sent.";
// Between two texts on the clipboard.
inline constexpr const char* kBetweenTexts = "\n\n-----\n\n";

// The texts one after another, as the clipboard gets them.
std::string joined_for_clipboard(const std::vector<TypedText>& texts);
// What unsent.txt gets for them: each text under a line naming its account
// and `when` (local time), a blank line after it.
std::string unsent_entries(const std::vector<TypedText>& texts, std::time_t when);
// What the end of the process keeps: the kept texts, then the unanswered
// sends, each text of an account once.
std::vector<TypedText> texts_to_keep(const std::vector<TypedText>& kept, const std::vector<TypedText>& unanswered);

// Where keep_typed_texts put them.
enum class KeptIn { nothing, clipboard, file, file_and_clipboard, clipboard_until_closed };
KeptIn keep_typed_texts(Ending ending);

// The end of the process without the window: appends to unsent.txt, synced,
// what keep_typed_texts has not put there already, from the copy of the
// texts the watcher may read (typed_texts_copy), and logs that it did (never
// the text). Nothing is said or shown and the clipboard is left alone: the
// window may be hung. Any thread; it waits on no lock of the UI thread's
// for long.
void keep_typed_texts_without_window();

// Whether text on the clipboard stays there once this program has ended.
bool clipboard_outlives_program();
// Tests: stands in for the desktop's answer; nullopt asks the desktop again.
void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives);

}  // namespace session
