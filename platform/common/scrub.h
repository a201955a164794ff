#pragma once
// The one secret scrubber: every text that leaves the program (error
// reports, message boxes, speech, toasts, the log) passes through it.
//
//   scrub::remember(refresh_token);        // where a secret is created
//   send(scrub::secrets(text));            // where the program's text leaves
//   speak(scrub::own_secrets(post_text));  // where Reddit's text leaves
//   row->SetText(scrub::shown(title, scrub::kRow));  // what people hear or see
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

// How a text reaches people: its longest length in characters (the last
// of them an ellipsis when it was cut), whether its line breaks stay, and
// whether secrets are found by name too (the program's own words) or only
// by value (Reddit's words, which may speak of passwords).
struct Shown {
  std::size_t longest;
  bool line_breaks = true;
  bool by_name = false;
};
// Longer than anything Reddit lets a person write in one comment or
// message: no real speech or box is cut, and a hostile one costs no more.
inline constexpr std::size_t kLongestShown = 10000;
// A row is laid out on one line as wide as its text: past some 30,000
// pixels the toolkit cannot draw it. Longer than any title; the rest of a
// long comment is on the screen its row opens.
inline constexpr std::size_t kLongestRow = 1000;
// A row shows one line: its line breaks are spaces.
inline constexpr Shown kRow{kLongestRow, false, false};
inline constexpr Shown kSpoken{kLongestShown, true, false};
inline constexpr Shown kBox{kLongestShown, true, true};

// `text` as people get it, in a row, speech, a toast or a message box:
// valid UTF-8 (each invalid byte a U+FFFD); NUL, every other control
// character, every invisible format character (Unicode Cf) and every other
// default-ignorable code point (variation selectors, Hangul fillers, the
// combining grapheme joiner, ...) dropped, so none can cut the text, hide
// or reorder part of it, or split a secret so it is no longer found; tabs as spaces; line breaks (CR LF, CR, LF,
// U+2028, U+2029) as "\n" or, without `line_breaks`, as spaces; then
// scrubbed and cut to `longest`. Only the part that can be shown, and a
// margin wider than any secret, is read, so a text of megabytes costs no
// more than a short one. Any thread.
std::string shown(std::string_view text, const Shown& how);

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
