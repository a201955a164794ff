#pragma once
// Regular expressions over UTF-32 text (PCRE2), so every offset is a
// character, not a byte. Matching is leftmost-first and without overlap;
// the dot never matches a line break; in multi-line mode ^ and $ match at
// every line. One compiled pattern may be used by many threads at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/utf8.h"

namespace textpattern {

using utf8::to_u32;
using utf8::to_utf8;

struct Match {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t start = 0, end = 0;
  // Captured groups, group 1 first; npos for a group that did not take part.
  std::vector<std::pair<std::size_t, std::size_t>> groups;

  std::u32string_view group(std::u32string_view subject, std::size_t n) const {
    if (n == 0) return subject.substr(start, end - start);
    if (n > groups.size() || groups[n - 1].first == npos) return {};
    return subject.substr(groups[n - 1].first, groups[n - 1].second - groups[n - 1].first);
  }
};

class Pattern {
 public:
  enum Flags { none = 0, multiline = 1 };
  // Throws std::invalid_argument when `pattern` does not compile.
  explicit Pattern(std::u32string_view pattern, int flags = none);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Calls `fn` for each match, left to right, until it returns false. A
  // match the engine cannot finish (a resource limit) ends the walk.
  void each(std::u32string_view subject, const std::function<bool(const Match&)>& fn) const;
  std::vector<Match> all(std::u32string_view subject) const;
  // Every match replaced by what `fn` makes of it.
  std::u32string replace(std::u32string_view subject,
                         const std::function<std::u32string(const Match&)>& fn) const;
  // The same into `out`, which is cleared first and keeps its memory, so
  // passes over one long text can take turns with two buffers. False, and
  // `out` untouched, when nothing matched.
  bool replace_into(std::u32string_view subject, const std::function<std::u32string(const Match&)>& fn,
                    std::u32string& out) const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace textpattern
