#pragma once
// The text work behind the compose-text aids, without widgets: the words of
// a text as the spell check takes them, the word at the caret, the word just
// typed, and corrections that replace whole words only.
//
// Texts with caret positions are std::wstring (one element per character,
// as a text control counts them); words handed to the spell checker are
// UTF-8.
//
//   SpellRun run(text);                         // F7
//   while (auto word = run.next_unknown(is_known)) offer(*word);
//   std::string w = clean_word(to_utf8(word_at(text, caret)));  // context menu
//   auto [fixed, n] = replace_whole_words(text, L"teh", L"the");

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace compose {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view text);

// The word as the checker is asked about it: ASCII punctuation, CR and LF
// deleted (the shared cleaning table), then spaces trimmed at both ends.
std::string clean_word(std::string_view word);

// The text's words for a whole-text check, in order: pieces between
// whitespace (spaces, tabs, line breaks), as typed. Runs of whitespace give
// no empty pieces.
std::vector<std::string> tokens(std::string_view text);

// Whether a character belongs to a word (letters, digits, the underscore,
// and any other letter-like character beyond ASCII) for whole-word matching.
bool is_word_char(wchar_t c);

// Where `word` stands in `text` as a whole word (not inside a longer one),
// case-sensitive, left to right, not overlapping.
std::vector<std::size_t> whole_word_places(std::wstring_view text, std::wstring_view word);
// `text` with those places replaced by `with`, and how many there were.
std::pair<std::wstring, std::size_t> replace_whole_words(std::wstring_view text, std::wstring_view word,
                                                         std::wstring_view with);

// The word under the caret: the one the caret is in or at the start of,
// else the one that ends at the caret; "" between two spaces or in an empty
// line. Words end at whitespace.
std::wstring word_at(std::wstring_view text, std::size_t caret);
// The word just typed: the one that ends at the caret; "" when whitespace
// (or nothing) stands before the caret.
std::wstring word_before(std::wstring_view text, std::size_t caret);

// One whole-text check: the words are taken once, at the start; each
// distinct cleaned word the checker does not know is offered once, in text
// order; empty words are skipped.
class SpellRun {
 public:
  explicit SpellRun(std::string_view text);
  // The next word to offer, or nothing at the end. `known` is asked at
  // most once per distinct word; it may change between calls (a word added
  // to the dictionary).
  std::optional<std::string> next_unknown(const std::function<bool(const std::string&)>& known);

 private:
  std::vector<std::string> tokens_;
  std::size_t next_ = 0;
  std::set<std::string> offered_;
  std::set<std::string> known_;
};

// One whole-text check (F7) of `text`: each word to offer goes to
// `correct`; a suggestion taken (one that differs from the word) goes to
// `replace`, which answers how many places it changed, and counts as one
// correction only when it changed any. Returns the count.
std::size_t check_spelling(std::string_view text, const std::function<bool(const std::string&)>& known,
                           const std::function<std::optional<std::string>(const std::string&)>& correct,
                           const std::function<std::size_t(const std::string& word, const std::string& with)>& replace);

}  // namespace compose
