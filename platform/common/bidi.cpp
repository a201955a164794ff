#include "platform/common/bidi.h"

namespace bidi {

namespace {

constexpr char32_t kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
constexpr char32_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

bool opens_isolate(char32_t c) { return c == kLri || c == kRli || c == kFsi; }
bool opens_embedding(char32_t c) { return c == kLre || c == kRle || c == kLro || c == kRlo; }
bool paragraph_end(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2029; }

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
  void end_paragraph() {
    open_.clear();
    kept_ = isolates_ = 0;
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

// The character of the three-byte UTF-8 sequence at `s[i]`, or 0.
char32_t three_bytes(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size()) return 0;
  const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]),
             c = static_cast<unsigned char>(s[i + 2]);
  if (a != 0xE2 || (b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return 0;
  return static_cast<char32_t>(((a & 0x0F) << 12) | ((b & 0x3F) << 6) | (c & 0x3F));
}

}  // namespace

bool is_explicit(char32_t c) { return (c >= kLre && c <= kRlo) || (c >= kLri && c <= kPdi); }

std::vector<std::size_t> past_bound(std::u32string_view text, Paragraphs paragraphs) {
  std::vector<std::size_t> out;
  Nesting nesting;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (is_explicit(c)) {
      if (!nesting.keep(c)) out.push_back(i);
    } else if (paragraphs == Paragraphs::by_line && paragraph_end(c)) {
      nesting.end_paragraph();
    }
  }
  return out;
}

Bounded bounded(std::string_view text, Paragraphs paragraphs) {
  // Each mark, and U+2029, is E2 80 xx or E2 81 xx in UTF-8: a text
  // without E2 keeps every byte.
  Bounded b;
  if (text.find('\xE2') == std::string_view::npos) {
    b.text = std::string(text);
    return b;
  }
  b.text.reserve(text.size());
  Nesting nesting;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (paragraphs == Paragraphs::by_line && (c == '\n' || c == '\r')) nesting.end_paragraph();
    if (c == '\xE2') {
      const char32_t mark = three_bytes(text, i);
      if (is_explicit(mark)) {
        if (nesting.keep(mark)) {
          b.text.append(text.substr(i, 3));
        } else {
          ++b.dropped;
        }
        i += 2;
        continue;
      }
      if (mark == 0x2029 && paragraphs == Paragraphs::by_line) nesting.end_paragraph();
    }
    b.text.push_back(c);
  }
  return b;
}

}  // namespace bidi
