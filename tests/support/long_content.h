#pragma once
// Reddit content at least as long as the longest that the recorded answers
// hold, made up here: words with no space to break them, web addresses,
// posting requirements of many lines, dozens of flairs, names at Reddit's
// longest. For tests that put what Reddit says into the program's windows.
//
//   json rules = testing_support::long_post_requirements();
//   json flairs = testing_support::long_flair_choices(60);    // a flair selector's answer
//   for (const std::string& name : testing_support::long_subreddit_names(100)) ...

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// `n` letters with no space or other place to break, different for each
// `seed`.
inline std::string long_word(std::size_t n, std::size_t seed = 0) {
  static const std::string kLetters = "Pneumonoultramicroscopicsilicovolcanoconiosis";
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; out.size() < n; ++i) out += kLetters[(i + seed) % kLetters.size()];
  return out;
}

// A web address of about `n` characters.
inline std::string long_address(std::size_t n = 400) {
  std::string out = "https://www.example.com/r/" + long_word(40) + "/comments/abc123/";
  while (out.size() < n) out += long_word(30, out.size()) + "_";
  return out + "?utm_source=share&context=3";
}

// Paragraphs of sentences, a list, a long word and an address.
inline std::string long_text(std::size_t paragraphs = 6) {
  std::string out;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    for (int s = 0; s < 8; ++s) out += "Posts must stay on topic and be written in English for everyone to read. ";
    out += "\n\n* Read the wiki: " + long_address() + "\n* " + long_word(200, p) + "\n\n";
  }
  return out;
}

// `n` distinct texts of `length` characters without a space.
inline std::vector<std::string> long_rows(std::size_t n, std::size_t length, const std::string& stem = "") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string row = stem + std::to_string(i) + "_";
    out.push_back(row + long_word(length > row.size() ? length - row.size() : 0, i));
  }
  return out;
}

// Subreddit names at Reddit's longest (21 characters), in order of name.
inline std::vector<std::string> long_subreddit_names(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string number = std::to_string(1000 + i);
    out.push_back("Sub" + number + long_word(21 - 3 - number.size(), i));
  }
  return out;
}

// A subreddit's post requirements with long guidelines and long lists of
// strings it refuses and requires.
inline nlohmann::json long_post_requirements() {
  return {{"guidelines_text", long_text()},
          {"title_text_min_length", 10},
          {"title_text_max_length", 300},
          {"body_text_min_length", 20},
          {"body_text_max_length", 40000},
          {"title_blacklisted_strings", long_rows(30, 40, "title")},
          {"body_blacklisted_strings", long_rows(30, 60, "body")},
          {"title_required_strings", long_rows(3, 120, "required")},
          {"body_required_strings", {long_address()}}};
}

// A flair selector's answer with `n` flairs at Reddit's longest (64
// characters), without a space.
inline nlohmann::json long_flair_choices(std::size_t n) {
  nlohmann::json choices = nlohmann::json::array();
  std::size_t i = 0;
  for (const std::string& text : long_rows(n, 64, "Flair")) {
    choices.push_back({{"flair_template_id", "f" + std::to_string(i)},
                       {"flair_text", text},
                       {"flair_text_editable", i % 2 == 0},
                       {"flair_css_class", ""},
                       {"flair_position", "right"}});
    ++i;
  }
  return {{"current", {{"flair_template_id", nullptr}, {"flair_text", nullptr}}}, {"choices", choices}};
}

}  // namespace testing_support
