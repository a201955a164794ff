#pragma once
// What the directory's screens share: the message box style of their
// confirmations, the words said while Reddit is asked, and the two prompts
// of a private message.

#include <wx/defs.h>

#include <optional>
#include <string>
#include <utility>

class Screen;

namespace directory {

inline constexpr long kInfoBox = wxOK | wxICON_INFORMATION;
inline constexpr const char* kWaiting = "Waiting for Reddit.";
inline constexpr const char* kFrontPage = "Front Page.";
// What opening the profile of an account Reddit no longer has says.
inline constexpr const char* kDeletedAccount = "This account has been deleted.";

// Asks for a subject, then (several lines) for a body; says what is
// missing and gives nothing when either is left empty or the subject is
// cancelled. Leaving the body asks first, the subject being written, and
// gives nothing once discarded. Both are given exactly as typed. UI thread.
std::optional<std::pair<std::string, std::string>> ask_message();

// Takes `screen` away for good; what it covered comes back. UI thread.
void close_screen(Screen* screen);

}  // namespace directory
