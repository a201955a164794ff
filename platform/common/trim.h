#pragma once

#include <string>
#include <string_view>

namespace text {

// Without leading and trailing spaces, tabs and line breaks.
inline std::string trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace text
