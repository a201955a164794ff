#define PCRE2_CODE_UNIT_WIDTH 32
#include "program/core/pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace textpattern {

std::u32string to_u32(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

struct Pattern::Code {
  pcre2_code* code = nullptr;
  ~Code() {
    if (code) pcre2_code_free(code);
  }
};

Pattern::Pattern(std::u32string_view pattern, int flags) : code_(std::make_unique<Code>()) {
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  // Only the line feed ends a line, for ^, $ and the dot alike.
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (!code_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, 256);
    std::string text;
    for (PCRE2_UCHAR* p = message; *p; ++p) text.push_back(static_cast<char>(*p));
    throw std::invalid_argument("bad pattern: " + text);
  }
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);  // an interpreter fallback if it fails
}

Pattern::~Pattern() = default;

void Pattern::each(std::u32string_view subject, const std::function<bool(const Match&)>& fn) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!md) return;
  auto subj = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    // Our strings are valid UTF-32 by construction (to_u32).
    int rc = pcre2_match(code_->code, subj, subject.size(), pos, PCRE2_NO_UTF_CHECK, md, nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(code_->code, subj, subject.size(), pos, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md, nullptr);
    if (rc < 0) break;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    uint32_t pairs = pcre2_get_ovector_count(md);
    Match m;
    m.start = ov[0];
    m.end = ov[1];
    for (uint32_t g = 1; g < pairs; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) m.groups.emplace_back(Match::npos, Match::npos);
      else m.groups.emplace_back(ov[2 * g], ov[2 * g + 1]);
    }
    if (!fn(m)) break;
    // An empty match moves on by one character so the walk always ends.
    pos = m.end > m.start ? m.end : m.end + 1;
  }
  pcre2_match_data_free(md);
}

std::vector<Match> Pattern::all(std::u32string_view subject) const {
  std::vector<Match> out;
  each(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::u32string Pattern::replace(std::u32string_view subject,
                                const std::function<std::u32string(const Match&)>& fn) const {
  std::u32string out;
  out.reserve(subject.size() + subject.size() / 8);
  std::size_t copied = 0;
  each(subject, [&](const Match& m) {
    out.append(subject.substr(copied, m.start - copied));
    out.append(fn(m));
    copied = m.end;
    return true;
  });
  out.append(subject.substr(copied));
  return out;
}

}  // namespace textpattern
