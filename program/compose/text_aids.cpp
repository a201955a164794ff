/*
 * Splits text into words, finds the word at a position and replaces whole words, working on plain
 * strings without touching a text control. The spell check runs on UTF-8: the text is cut at
 * whitespace, cleaned, and offered word by word through callbacks that decide and replace. Caret
 * and replacement work runs on wide strings, where an index is a character position, and the two
 * conversions join both sides. Words end at whitespace for the caret and the spell check, but at
 * non-word characters for replacement.
 */
#include "program/compose/text_aids.h"

#include <wx/string.h>

#include "appglobals/appglobals.h"

namespace compose {

namespace {

bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v'; }

// Safe on UTF-8 bytes: the bytes of a multi-byte character are all 0x80 or above, so none can
// match and no character is cut in half.
bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  return wxString::FromUTF8(utf8.data(), utf8.size()).ToStdWstring();
}

std::string to_utf8(std::wstring_view text) { return wxString(text.data(), text.size()).utf8_string(); }

std::string clean_word(std::string_view word) {
  std::string cleaned = appglobals::g.transtable.apply(word);
  std::size_t first = cleaned.find_first_not_of(' ');
  // Covers both an empty result, as from a token made only of punctuation, and one of nothing but
  // spaces. Past this line a non-space character exists, so the search from the end must succeed.
  if (first == std::string::npos) return "";
  std::size_t last = cleaned.find_last_not_of(' ');
  return cleaned.substr(first, last - first + 1);
}

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space_byte(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space_byte(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

bool is_word_char(wchar_t c) {
  if (c < 0x80) return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
  // Beyond ASCII: letters of every script count, spaces and punctuation of
  // the common blocks do not.
  if (c == 0xA0 || (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || c == 0xFEFF) return false;
  return true;
}

// Looks at the characters on both sides of each match. For "the" in "the then the" the matches are
// at 0, 4 and 9; the one at 4 is followed by "n" and dropped, giving 0 and 9.
std::vector<std::size_t> whole_word_places(std::wstring_view text, std::wstring_view word) {
  std::vector<std::size_t> out;
  // Needed before front() and back(), which must not be called on an empty view.
  if (word.empty()) return out;
  // A word that begins or ends with a non-word character has no boundary
  // to test on that side.
  bool check_before = is_word_char(word.front());
  bool check_after = is_word_char(word.back());
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t at = text.find(word, from);
    if (at == std::wstring_view::npos) break;
    std::size_t end = at + word.size();
    bool starts = !check_before || at == 0 || !is_word_char(text[at - 1]);
    bool ends = !check_after || end == text.size() || !is_word_char(text[end]);
    if (starts && ends) {
      out.push_back(at);
      from = end;
    } else {
      // Steps by one character, not a whole word, because a valid match may begin inside a
      // rejected one. Looking for "a b a" in "xa b a b a", the match at 1 is rejected for the "x",
      // and the one at 5 overlaps it and counts.
      from = at + 1;
    }
  }
  return out;
}

// The places are found in the original text and the result is built separately, so inserted text
// is never searched again and replacing "a" with "a a" ends normally. The copying relies on the
// places being ascending and not overlapping.
std::pair<std::wstring, std::size_t> replace_whole_words(std::wstring_view text, std::wstring_view word,
                                                         std::wstring_view with) {
  std::vector<std::size_t> places = whole_word_places(text, word);
  std::wstring out;
  std::size_t from = 0;
  for (std::size_t at : places) {
    out.append(text.substr(from, at - from));
    out.append(with);
    from = at + word.size();
  }
  out.append(text.substr(from));
  return {out, places.size()};
}

// In "ab cd", caret 1 gives "ab", caret 3 gives "cd", and caret 2, on the space, falls through to
// the backward scan and gives "ab". Testing for caret 0 first keeps the look at the previous
// character inside the text.
std::wstring word_at(std::wstring_view text, std::size_t caret) {
  if (caret > text.size()) caret = text.size();
  std::size_t start = caret, end = caret;
  if (caret < text.size() && !is_space(text[caret])) {
    while (end < text.size() && !is_space(text[end])) ++end;
  } else if (caret == 0 || is_space(text[caret - 1])) {
    return L"";
  }
  while (start > 0 && !is_space(text[start - 1])) --start;
  return std::wstring(text.substr(start, end - start));
}

// Ignores what follows the caret: in "ab cd" with the caret at 4 the result is "c".
std::wstring word_before(std::wstring_view text, std::size_t caret) {
  if (caret > text.size()) caret = text.size();
  std::size_t start = caret;
  while (start > 0 && !is_space(text[start - 1])) --start;
  return std::wstring(text.substr(start, caret - start));
}

SpellRun::SpellRun(std::string_view text) : tokens_(tokens(text)) {}

std::optional<std::string> SpellRun::next_unknown(const std::function<bool(const std::string&)>& known) {
  while (next_ < tokens_.size()) {
    // The position moves on before anything is returned, so the next call resumes after this word.
    // For "teh cat teh" with "cat" known, the first call returns "teh"; the second passes "cat",
    // skips the repeated "teh" and returns nothing.
    std::string word = clean_word(tokens_[next_++]);
    if (word.empty() || offered_.count(word) || known_.count(word)) continue;
    if (known(word)) {
      known_.insert(word);
      continue;
    }
    offered_.insert(word);
    return word;
  }
  return std::nullopt;
}

std::size_t check_spelling(std::string_view text, const std::function<bool(const std::string&)>& known,
                           const std::function<std::optional<std::string>(const std::string&)>& correct,
                           const std::function<std::size_t(const std::string& word, const std::string& with)>& replace) {
  SpellRun run(text);
  std::size_t count = 0;
  while (std::optional<std::string> word = run.next_unknown(known)) {
    std::optional<std::string> choice = correct(*word);
    // Declining a word only moves on to the next one; it does not end the check.
    if (!choice || *choice == *word) continue;
    // Counts corrected words, not places: two replaced "teh" add one. The run keeps its own word
    // list from the start, so words brought in by a replacement are not checked.
    if (replace(*word, *choice) > 0) ++count;
  }
  return count;
}

}  // namespace compose
