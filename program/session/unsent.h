#pragma once
// What a close or a logout that can wait no longer does with the text the
// user typed for sends that have not been answered yet (unanswered_sends in
// action.h): keeps it where the user finds it again and says where, once.
//
//   keep_unanswered_sends(Ending::program);  // the process ends next
//   keep_unanswered_sends(Ending::session);  // logout: the program stays
//
// The clipboard holds the texts while the program runs, and after it where
// the desktop keeps clipboards (a clipboard manager takes them at exit). A
// process that ends on a desktop that keeps none would take them with it,
// so they go to unsent.txt in the data folder instead (the accounts folder
// the account screen opens), appended, each under a line naming its
// account and the time. A draft on Reddit is no place for them: making one
// needs the answer that is not coming. UI thread.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "program/core/action.h"

namespace session {

enum class Ending { session, program };

inline constexpr const char* kUnsentFile = "unsent.txt";
inline constexpr const char* kKeptOnClipboard = "Reddit has not answered: what you wrote is on your clipboard.";
inline constexpr const char* kKeptInFile =
    "Reddit has not answered: what you wrote is in unsent.txt in the accounts folder.";
// unsent.txt refused and the clipboard ends with the process: a box, which
// holds the exit (and the clipboard) until the user has pasted it away.
inline constexpr const char* kKeptUntilClosed =
    "Reddit has not answered, and what you wrote could not be saved to unsent.txt. It is on your clipboard until "
    "you close this message.";
inline constexpr const char* kKeptUntilClosedCaption = "Not sent.";
// Between two texts on the clipboard.
inline constexpr const char* kBetweenTexts = "\n\n-----\n\n";

// The texts one after another, as the clipboard gets them.
std::string joined_for_clipboard(const std::vector<UnansweredSend>& sends);
// What unsent.txt gets for them: each text under a line naming its account
// and `when` (local time), a blank line after it.
std::string unsent_entries(const std::vector<UnansweredSend>& sends, std::time_t when);

// Where keep_unanswered_sends put them.
enum class KeptIn { nothing, clipboard, file, clipboard_until_closed };
KeptIn keep_unanswered_sends(Ending ending);

// Whether text on the clipboard stays there once this program has ended.
bool clipboard_outlives_program();
// Tests: stands in for the desktop's answer; nullopt asks the desktop again.
void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives);

}  // namespace session
