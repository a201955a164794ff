/*
 * Strips what people type around a name and checks names against Reddit's length and character
 * rules. The checks refuse blanks and slashes, so typed text goes through typed_name first;
 * letters are plain ASCII ranges, whatever the locale.
 */
#include "platform/reddit/names.h"

#include <algorithm>

namespace reddit {

namespace {

bool word_character(char c, bool hyphen) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (hyphen && c == '-');
}

bool all_word(std::string_view name, bool hyphen) {
  return std::all_of(name.begin(), name.end(), [hyphen](char c) { return word_character(c, hyphen); });
}

// Only `text` is lowered, so `lead` must already be in lower case.
bool starts_with_caseless(std::string_view text, std::string_view lead) {
  if (text.size() < lead.size()) return false;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lead[i]) return false;
  }
  return true;
}

}  // namespace

std::string typed_name(std::string_view text, char kind) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "";
  // "  r/Python " keeps 8 characters from position 2, "r/Python". Just one prefix is then removed,
  // and a bare "r/" becomes "", which the checks refuse.
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  std::string lead = std::string(1, kind) + "/";
  if (starts_with_caseless(text, "/" + lead)) {
    text.remove_prefix(3);
  } else if (starts_with_caseless(text, lead)) {
    text.remove_prefix(2);
  }
  return std::string(text);
}

bool is_subreddit_name(std::string_view name) {
  return !name.empty() && name.size() <= 22 && all_word(name, true);
}

bool is_new_subreddit_name(std::string_view name) {
  // The length is tested first, so name[0] exists when it is read.
  return name.size() >= 3 && name.size() <= 21 && all_word(name, false) && name[0] != '_';
}

bool is_redditor_name(std::string_view name) { return !name.empty() && name.size() <= 20 && all_word(name, true); }

}  // namespace reddit
