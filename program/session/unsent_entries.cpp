// The entries of unsent.txt: their headings with the ids of the journal
// entries they come from, written and read back.
#include "program/session/unsent_entries.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace session {

namespace entries_format {
namespace {

// A heading is kOpen, the account and ", " where there is one, the local minute, then kIdMark and
// the ids parted by spaces, and kClose. The functions that write headings and those that recognize
// them, whole or cut, share these constants, so changing one makes headings already in a file
// unreadable.
constexpr std::string_view kOpen = kHeadingOpen;
constexpr std::string_view kClose = " -----";
// letters_of cuts to this length and is_id refuses more, so the two must agree; own_journal_name
// makes exactly 16 letters.
constexpr std::size_t kMaxLetters = 16;
constexpr std::size_t kMaxNumber = 20;

// Follows the time zone at the time of the call, so the same text can get another heading after a
// zone change. Empty where strftime yields nothing.
std::string local_minute(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) ? std::string(text) : std::string();
}

bool letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string heading(const journal::Text& t, bool with_ids) {
  std::string out(kOpen);
  if (!t.account.empty()) out.append(t.account).append(", ");
  out += local_minute(static_cast<std::time_t>(t.when));
  if (with_ids) {
    const std::vector<std::string> ids = ids_of(t);
    // A text without ids gets no mark either, so its heading equals the old form.
    for (std::size_t i = 0; i < ids.size(); ++i) out.append(i == 0 ? kIdMark : " ").append(ids[i]);
  }
  out.append(kClose).append("\n");
  return out;
}

}  // namespace
}  // namespace entries_format

// Dashes and other signs are dropped because is_id splits an id at its first dash: "ab-12" between
// prefix and suffix gives "ab12".
std::string letters_of(std::string_view name) {
  if (name.starts_with(journal::kPrefix)) name.remove_prefix(std::string_view(journal::kPrefix).size());
  // In this order, a name ending in kSuffix and then kPartSuffix loses both.
  for (std::string_view end : {std::string_view(journal::kPartSuffix), std::string_view(journal::kSuffix)})
    if (name.ends_with(end)) name.remove_suffix(end.size());
  std::string out;
  for (char c : name)
    if (entries_format::letter_or_digit(c) && out.size() < entries_format::kMaxLetters) out += c;
  return out;
}

std::string own_journal_name() {
  // Made once, at the first call; every later call in this process returns the same name.
  static const std::string name = [] {
    std::random_device rd;
    // Two numbers padded to 8 hex digits each, and the terminating zero.
    char letters[17];
    std::snprintf(letters, sizeof letters, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
    return std::string(journal::kPrefix) + letters + journal::kSuffix;
  }();
  return name;
}

std::vector<std::string> ids_of(const journal::Text& t) {
  std::vector<std::string> out;
  for (const journal::Source& s : t.from) {
    const std::string letters = letters_of(s.journal);
    // Sources beyond kMaxIds are left out of the heading, as read_heading takes none of the ids
    // where there are more.
    if (letters.empty() || out.size() == kMaxIds) continue;
    out.push_back(letters + "-" + std::to_string(s.entry));
  }
  return out;
}

// "3fa9-12" is one; "-12", "3fa9-" and "3fa9-1-2" are not. Only the digits are counted, the
// number's value is not checked.
bool is_id(std::string_view id) {
  const std::size_t dash = id.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > entries_format::kMaxLetters) return false;
  const std::string_view number = id.substr(dash + 1);
  if (number.empty() || number.size() > entries_format::kMaxNumber) return false;
  for (char c : id.substr(0, dash))
    if (!entries_format::letter_or_digit(c)) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

// True for what may still grow into an id: "", "3f", "3f-" and "3f-1", but not "-1".
bool begins_id(std::string_view part) {
  const std::size_t dash = part.find('-');
  const std::string_view letters = part.substr(0, dash);
  if (letters.size() > entries_format::kMaxLetters || (dash != std::string_view::npos && letters.empty())) return false;
  for (char c : letters)
    if (!entries_format::letter_or_digit(c)) return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view number = part.substr(dash + 1);
  if (number.size() > entries_format::kMaxNumber) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string heading_of(const journal::Text& t) { return entries_format::heading(t, true); }

std::string body_of(const journal::Text& t) { return t.typed + "\n\n"; }

void append_entry(std::string& out, const journal::Text& t) {
  out.append(entries_format::heading(t, true)).append(body_of(t));
}

void append_old_entry(std::string& out, const journal::Text& t) {
  out.append(entries_format::heading(t, false)).append(t.typed).append("\n\n");
}

std::string old_heading_of(const journal::Text& t) { return entries_format::heading(t, false); }

Heading read_heading(std::string_view line) {
  const std::string_view open = entries_format::kOpen, close = entries_format::kClose;
  const std::string_view mark = kIdMark;
  Heading h;
  // Saved by an editor with the line ends of another system.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The length is checked against both ends together, so that they cannot overlap and the
  // subtraction below cannot wrap.
  if (line.size() > kMaxHeading || line.size() < open.size() + close.size() || !line.starts_with(open) ||
      !line.ends_with(close))
    return h;
  // Set before the ids are looked at: a heading whose ids don't read is still a heading, with
  // none.
  h.is = true;
  std::string_view inner = line.substr(open.size(), line.size() - open.size() - close.size());
  // The last mark, as the account before it may contain the same characters.
  const std::size_t at = inner.rfind(mark);
  if (at == std::string_view::npos) return h;
  inner.remove_prefix(at + mark.size());
  std::vector<std::string_view> ids;
  for (;;) {
    const std::size_t space = inner.find(' ');
    const std::string_view id = inner.substr(0, space);
    // Not all ids: an earlier version's heading whose account reads so.
    if (!is_id(id) || ids.size() == kMaxIds) return h;
    ids.push_back(id);
    if (space == std::string_view::npos) break;
    inner.remove_prefix(space + 1);
  }
  // These are views into the caller's line, which must outlive them.
  h.ids = std::move(ids);
  return h;
}

// True for a complete heading too; read_heading tells the two apart.
bool heading_cut_short(std::string_view line) {
  // Shorter than a heading's opening, it is the user's own: a line of
  // dashes stays as it is written.
  return line.size() <= kMaxHeading && line.starts_with(entries_format::kOpen);
}

// For a line that lost its beginning. The ids come last first: "a9-12 7c-3 -----" gives "7c-3",
// then "a9-12", which may itself be only the end of a longer id such as "3fa9-12".
CutHeading read_cut_heading(std::string_view line) {
  const std::string_view close = entries_format::kClose;
  CutHeading c;
  // Its closing's last dash at least.
  const bool ends_as_heading = line.ends_with(close) || (!line.empty() && close.ends_with(line));
  if (line.size() > kMaxHeading || !ends_as_heading || read_heading(line).is) return c;
  c.may = true;
  // A line shorter than the closing, such as "---", leaves nothing here instead of wrapping below
  // zero.
  std::string_view inner = line.substr(0, line.size() - std::min(close.size(), line.size()));
  // From the closing back: a word that is no id ends them.
  while (!inner.empty() && c.ids.size() < kMaxIds) {
    const std::size_t space = inner.rfind(' ');
    const std::string_view word = space == std::string_view::npos ? inner : inner.substr(space + 1);
    if (!is_id(word)) break;
    c.ids.push_back(word);
    inner = space == std::string_view::npos ? std::string_view() : inner.substr(0, space);
  }
  return c;
}

bool ends_heading_of(std::string_view line, const journal::Text& t) {
  // Every heading ends so, and is longer: no need to make this one.
  if (std::string_view(entries_format::kClose).ends_with(line)) return !line.empty();
  std::string heading = heading_of(t);
  // The line is compared without its line end, so the heading drops its own.
  heading.pop_back();
  // Strictly shorter: the whole heading is not a cut one.
  return line.size() < heading.size() && std::string_view(heading).ends_with(line);
}

}  // namespace session
