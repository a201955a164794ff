/*
 * Scans the text once, carrying only a depth count and an in-string flag from byte to byte.
 */
#include "platform/common/json_depth.h"

namespace json_depth {

bool within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote or a backslash included
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With limit 1, "[[" fails at its second bracket, the rest unread.
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closer at 0 would wrap the unsigned count.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace json_depth
