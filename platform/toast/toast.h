#pragma once
// Desktop notifications through the notification server (libnotify).
// `show` returns at once on any thread: one worker thread talks to the
// server, so a dead or slow server never holds the caller. Every failure
// is swallowed. Whatever the backend, the title and body are cleaned first
// (see `clean`), so Reddit text cannot forge, reorder or flood a toast.
//
// QUORVA_TOASTS chooses the backend at the first toast:
//   unset or "notify"  libnotify
//   "record:/path"     append one line per toast to /path:
//                      the application name, a tab, the title, a tab, the body
//   "off"              nothing is shown

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toast {

void show(const std::string& app_name, const std::string& title, const std::string& body);

// Chooses the backend from `choice` (as QUORVA_TOASTS); an empty choice reads
// the environment again. For tests.
void select(const std::string& choice);

// The longest title and body a toast shows, in characters.
inline constexpr std::size_t kTitleLength = 120;
inline constexpr std::size_t kBodyLength = 500;

// `text` as a toast shows it: cleaned as every text people get is
// (scrub::shown), with the program's own secrets scrubbed, at most `limit`
// characters; line breaks kept as "\n" where `line_breaks` allows, else
// spaces.
std::string clean(std::string_view text, std::size_t limit, bool line_breaks);

// `text` escaped for the server's body markup (&, <, >, ' and "), so a
// Reddit title shows exactly as it was typed.
std::string escape_markup(const std::string& text);

struct Shown {
  std::string app_name, title, body;
};
std::vector<Shown> read_recording(const std::string& path);

}  // namespace toast
