#define PCRE2_CODE_UNIT_WIDTH 32
#include "program/core/pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace textpattern {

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
  if (!replace_into(subject, fn, out)) out.assign(subject);
  return out;
}

bool Pattern::replace_into(std::u32string_view subject, const std::function<std::u32string(const Match&)>& fn,
                           std::u32string& out) const {
  bool matched = false;
  std::size_t copied = 0;
  each(subject, [&](const Match& m) {
    if (!matched) {
      matched = true;
      out.clear();
      out.reserve(subject.size() + subject.size() / 8);
    }
    out.append(subject.substr(copied, m.start - copied));
    out.append(fn(m));
    copied = m.end;
    return true;
  });
  if (matched) out.append(subject.substr(copied));
  return matched;
}

}  // namespace textpattern
