#pragma once
// The one secret scrubber: every text that leaves the program (error
// reports, message boxes, speech, toasts, the log) passes through it.
//
//   scrub::remember(refresh_token);        // where a secret is created
//   send(scrub::secrets(text));            // where the program's text leaves
//   speak(scrub::own_secrets(post_text));  // where Reddit's text leaves
//
// Secrets are found two ways. By name: the values of bearer tokens,
// Authorization headers, access, refresh and id tokens, tokens, client
// secrets, passwords and OAuth codes, in query strings, forms, JSON and
// "name: value" lines, whatever the spelling of the name (refresh_token,
// refresh-token, refreshToken, refresh%5Ftoken). By value: every value
// handed to `remember`, wherever it appears, also percent-encoded.

#include <string>
#include <string_view>

namespace scrub {

inline constexpr std::string_view kRemoved = "[removed]";

// `text` with every secret replaced by "[removed]"; the names stay so the
// text still says what was there. For what the program says of itself:
// reports, the log, message boxes. Any thread.
std::string secrets(std::string_view text);
// `text` with the remembered values replaced, and nothing else: for Reddit's
// own text on its way out (speech, toasts, the text viewer), where a post
// about passwords must read as written but the program's own secrets can
// have no place. Any thread.
std::string own_secrets(std::string_view text);

// From now on `value` is removed wherever it appears. Values shorter than
// `kShortest` are ignored (they would cut ordinary words out of the text).
// The registry keeps the `kKept` values remembered last (remembering one
// again makes it the newest); callers forget the ones they replace, so this
// is a bound, not a schedule. Any thread.
inline constexpr std::size_t kShortest = 8;
inline constexpr std::size_t kKept = 256;
void remember(std::string_view value);
// `value` is a secret no more (a redeemed OAuth code).
void forget(std::string_view value);
// Forgets every value. For tests.
void forget_all();

}  // namespace scrub
