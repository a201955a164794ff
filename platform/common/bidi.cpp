#include "platform/common/bidi.h"

#include <algorithm>
#include <utility>

namespace bidi {

namespace {

constexpr char32_t kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
constexpr char32_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

bool opens_isolate(char32_t c) { return c == kLri || c == kRli || c == kFsi; }
bool opens_embedding(char32_t c) { return c == kLre || c == kRle || c == kLro || c == kRlo; }
bool paragraph_end(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2029; }
// The paragraph separators of the bidirectional algorithm: line ends, the
// information separators and NEL.
bool separator(char32_t c) { return paragraph_end(c) || (c >= 0x1C && c <= 0x1E) || c == 0x85; }

// The marks open at a place, as the bidirectional algorithm matches them:
// a PDF ends the innermost embedding unless an isolate is innermost, a PDI
// ends the innermost isolate and every embedding inside it; a closer with
// nothing to end does nothing. A mark past the bound is left out, and so is
// a closer that ends one: what is kept then nests exactly as the marks kept
// here, never deeper than kDeepest.
class Nesting {
 public:
  // Whether the mark `c` (is_explicit) stays.
  bool keep(char32_t c) {
    if (opens_embedding(c) || opens_isolate(c)) {
      const bool kept = kept_ < kDeepest;
      const bool isolate = opens_isolate(c);
      open_.push_back(static_cast<unsigned char>((isolate ? kIsolate : 0) | (kept ? kKept : 0)));
      kept_ += kept;
      isolates_ += isolate;
      return kept;
    }
    if (c == kPdf) {
      // Nothing to end: kept, it does nothing either.
      if (open_.empty()) return true;
      // An isolate is innermost: the PDF does nothing here, but with that
      // isolate left out it would end a kept embedding.
      if (open_.back() & kIsolate) return (open_.back() & kKept) != 0;
      return pop();
    }
    // A PDI.
    if (isolates_ == 0) return true;
    for (;;) {
      const bool isolate = (open_.back() & kIsolate) != 0;
      const bool kept = pop();
      if (isolate) return kept;
    }
  }

 private:
  static constexpr unsigned char kIsolate = 1, kKept = 2;
  // Ends the innermost; whether it was kept.
  bool pop() {
    const unsigned char top = open_.back();
    open_.pop_back();
    kept_ -= (top & kKept) != 0;
    isolates_ -= (top & kIsolate) != 0;
    return (top & kKept) != 0;
  }
  std::vector<unsigned char> open_;  // innermost last
  std::size_t kept_ = 0;             // of them kept
  std::size_t isolates_ = 0;         // of them isolates
};

// What stands for the UTF-8 sequence at `s[i]` and its length in bytes:
// the character for a mark, a line end or a separator, another that is
// none of them for the rest (each byte of an invalid sequence alone).
std::pair<char32_t, std::size_t> token_at(std::string_view s, std::size_t i) {
  const auto a = static_cast<unsigned char>(s[i]);
  if (a < 0x80) return {a, 1};
  if (a == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return {0x85, 2};
  if (a == 0xE2 && i + 2 < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + 1]), c = static_cast<unsigned char>(s[i + 2]);
    if ((b & 0xC0) == 0x80 && (c & 0xC0) == 0x80) return {static_cast<char32_t>(0x2000 | ((b & 0x3F) << 6) | (c & 0x3F)), 3};
  }
  return {0xFFFD, 1};
}

}  // namespace

bool is_explicit(char32_t c) { return (c >= kLre && c <= kRlo) || (c >= kLri && c <= kPdi); }

std::vector<std::size_t> past_bound(std::u32string_view text, Paragraphs paragraphs) {
  std::vector<std::size_t> out;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = begin;
    while (end < text.size() && !(paragraphs == Paragraphs::by_line && paragraph_end(text[end]))) ++end;
    // The library stops matching marks at a separator, and an isolate open
    // there makes it read freed memory: a paragraph holding one that the
    // control does not end it at keeps none of its marks.
    const bool separated = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                       text.begin() + static_cast<std::ptrdiff_t>(end), separator);
    Nesting nesting;
    for (std::size_t i = begin; i < end; ++i) {
      if (is_explicit(text[i]) && (separated || !nesting.keep(text[i]))) out.push_back(i);
    }
    begin = end + 1;
  }
  return out;
}

namespace {

// Where in `text` (UTF-8) the marks past_bound names start, ascending. Each
// mark is E2 80 xx or E2 81 xx: a text without E2 keeps every byte.
std::vector<std::size_t> marks_past_bound(std::string_view text, Paragraphs paragraphs) {
  if (text.find('\xE2') == std::string_view::npos) return {};
  // What matters of each character, and where it starts.
  std::u32string tokens;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = token_at(text, i);
    tokens.push_back(c);
    starts.push_back(i);
    i += length;
  }
  std::vector<std::size_t> out = past_bound(tokens, paragraphs);
  for (std::size_t& at : out) at = starts[at];
  return out;
}

// `text` less the three bytes of each mark starting at `out` (ascending).
std::string without_marks(std::string_view text, const std::vector<std::size_t>& out, std::size_t offset = 0) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at : out) {
    kept.append(text.substr(from, at - offset - from));
    from = at - offset + 3;
  }
  kept.append(text.substr(from));
  return kept;
}

}  // namespace

Bounded bounded(std::string_view text, Paragraphs paragraphs) {
  const std::vector<std::size_t> out = marks_past_bound(text, paragraphs);
  return {without_marks(text, out), out.size()};
}

bool may_reach_bound(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto [c, length] = token_at(text, i);
    if (is_explicit(c) || separator(c)) return true;
    i += length - 1;
  }
  return false;
}

Fitted fit_edit(std::string_view before, std::string_view inserted, std::string_view after, Paragraphs paragraphs) {
  std::string whole;
  whole.reserve(before.size() + inserted.size() + after.size());
  whole.append(before).append(inserted).append(after);
  const std::vector<std::size_t> out = marks_past_bound(whole, paragraphs);
  Fitted f;
  if (out.empty()) return f;
  f.dropped = out.size();
  const std::size_t from = before.size(), to = from + inserted.size();
  if (out.front() >= from && out.back() < to) {
    f.way = Fitted::Way::inserted_less;
    f.text = without_marks(inserted, out, from);
    return f;
  }
  f.way = Fitted::Way::rewritten;
  f.text = without_marks(whole, out);
  const auto gone = std::lower_bound(out.begin(), out.end(), to) - out.begin();
  f.caret = to - 3 * static_cast<std::size_t>(gone);
  return f;
}

}  // namespace bidi
