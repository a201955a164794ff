#include "program/core/navigation.h"

#include <array>
#include <memory>

#include "appglobals/appglobals.h"
#include "program/core/pattern.h"

using appglobals::g;
using textpattern::Pattern;

long CaretMap::to_caret(std::u32string_view text, std::size_t offset) const {
  if (offset > text.size()) offset = text.size();
  long caret = static_cast<long>(offset);
  if (per_line_break != 1) {
    for (std::size_t i = 0; i < offset; ++i) {
      if (text[i] == U'\n') caret += per_line_break - 1;
    }
  }
  return caret;
}

std::size_t CaretMap::to_offset(std::u32string_view text, long caret) const {
  if (caret <= 0) return 0;
  if (per_line_break == 1) return std::min(static_cast<std::size_t>(caret), text.size());
  long c = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    long width = text[i] == U'\n' ? per_line_break : 1;
    if (c + width > caret) break;
    c += width;
    ++i;
  }
  return i;
}

namespace {

// The element patterns of one key: [reading form, markdown].
struct KindPatterns {
  std::unique_ptr<Pattern> reading, markdown;
};

const Pattern* pattern_for(char32_t key, bool mode) {
  static const std::array<KindPatterns, 11> table = [] {
    std::array<KindPatterns, 11> t;
    auto make = [](const std::u32string& p) { return std::make_unique<Pattern>(p, Pattern::multiline); };
    t[0] = {make(U"^Block quote begins.*$"), make(U"^> (.+(?:\\n> .+)*)$")};
    t[1] = {make(U"link\\((.*?)\\)$"), make(U"\\[(.*?)\\]\\((.*?)\\)$")};
    t[2] = {make(U"^Heading Level.*"), make(U"^# (.+)$")};
    t[3] = {make(U"^List with (\\d+) items:$"), make(U"^\\* (.+)$")};
    for (int level = 1; level <= 7; ++level) {
      std::u32string n(1, static_cast<char32_t>(U'0' + level));
      t[3 + level] = {make(U"^Heading Level" + n + U"\\s.*$"), make(U"^" + std::u32string(level, U'#') + U" (.+)$")};
    }
    return t;
  }();
  int index = -1;
  switch (key) {
    case U'q': index = 0; break;
    case U'k': index = 1; break;
    case U'h': index = 2; break;
    case U'l': index = 3; break;
    default:
      if (key >= U'1' && key <= U'7') index = 3 + static_cast<int>(key - U'0');
  }
  if (index < 0) return nullptr;
  return mode ? table[index].reading.get() : table[index].markdown.get();
}

std::optional<NavElement> find(char32_t key, const std::string& text, long position, bool mode, CaretMap map,
                               bool forward) {
  const Pattern* p = pattern_for(key, mode);
  if (!p) return std::nullopt;
  std::u32string t = textpattern::to_u32(text);
  // Compare in string offsets: the caret stands in front of this character.
  std::size_t caret = map.to_offset(t, position);
  std::optional<textpattern::Match> found;
  p->each(t, [&](const textpattern::Match& m) {
    if (forward) {
      if (m.start > caret) {
        found = m;
        return false;
      }
      return true;
    }
    if (m.start >= caret) return false;
    found = m;
    return true;
  });
  if (!found) return std::nullopt;
  return NavElement{map.to_caret(t, found->start), textpattern::to_utf8(found->group(t, 0))};
}

}  // namespace

std::optional<NavElement> find_next(char32_t key, const std::string& text, long position, bool mode, CaretMap map) {
  return find(key, text, position, mode, map, true);
}

std::optional<NavElement> find_prev(char32_t key, const std::string& text, long position, bool mode, CaretMap map) {
  return find(key, text, position, mode, map, false);
}

std::optional<NavElement> find_next(char32_t key, const std::string& text, long position) {
  return find_next(key, text, position, g.mode.get());
}

std::optional<NavElement> find_prev(char32_t key, const std::string& text, long position) {
  return find_prev(key, text, position, g.mode.get());
}

std::optional<std::string> kind_name(char32_t key) {
  switch (key) {
    case U'q': return "block quote";
    case U'k': return "link";
    case U'h': return "heading";
    case U'l': return "list";
    default:
      if (key >= U'1' && key <= U'7') return "heading at level " + std::string(1, static_cast<char>(key));
      return std::nullopt;
  }
}

std::string nothing_found_message(char32_t key, bool forward) {
  return std::string(forward ? "No next " : "No previous ") + kind_name(key).value_or("");
}
