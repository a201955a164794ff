#include "platform/common/scrub.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/utf8.h"

namespace scrub {

namespace {

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)); }
bool is_word_char(char c) { return is_alnum(c) || c == '_'; }

bool is_token_char(char c) {
  return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=' || c == '%';
}

std::size_t skip(std::string_view t, std::size_t i, std::string_view chars) {
  while (i < t.size() && chars.find(t[i]) != std::string_view::npos) ++i;
  return i;
}

// Names whose value is a secret wherever they appear, as words. Between two
// words a name may have "_", "-", their percent-encoded forms, or nothing
// (camelCase); case does not matter. Longer names come first.
const std::vector<std::vector<std::string_view>> kSecretNames = {
    {"refresh", "token"}, {"access", "token"}, {"id", "token"}, {"client", "secret"},
    {"password"},         {"passwd"},          {"token"},
};

// Where a name may begin: not inside a word, except at a camelCase hump.
bool name_boundary(std::string_view t, std::size_t i) {
  if (i == 0) return true;
  char prev = t[i - 1];
  if (!is_alnum(prev)) return true;
  return std::islower(static_cast<unsigned char>(prev)) && std::isupper(static_cast<unsigned char>(t[i]));
}

std::size_t skip_joint(std::string_view t, std::size_t i) {
  if (i < t.size() && (t[i] == '_' || t[i] == '-')) return i + 1;
  if (starts_with_ci(t, i, "%5f") || starts_with_ci(t, i, "%2d")) return i + 3;
  return i;
}

// The end of `words` spelt at `i`, or npos.
std::size_t match_name(std::string_view t, std::size_t i, const std::vector<std::string_view>& words) {
  std::size_t p = i;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) p = skip_joint(t, p);
    if (!starts_with_ci(t, p, words[k])) return std::string_view::npos;
    p += words[k].size();
  }
  return p;
}

// How a value is quoted: the quote character and how many backslashes
// escape it (1 for JSON carried inside a JSON string).
struct Quote {
  char c = 0;
  std::size_t escapes = 0;
  char sep = 0;        // ':' or '='
  bool keyed = false;  // the name was quoted, as a JSON key is
};

// After a secret's name: closing quotes (escaped or not), blanks, ":" or
// "=", blanks, an opening quote. Returns where the value starts, or npos
// when no separator.
std::size_t value_start(std::string_view t, std::size_t i, Quote& q) {
  std::size_t after_quotes = skip(t, i, "\"'\\");
  q = Quote{};
  q.keyed = after_quotes != i;
  i = skip(t, after_quotes, " \t");
  if (i >= t.size() || (t[i] != ':' && t[i] != '=')) return std::string_view::npos;
  q.sep = t[i];
  i = skip(t, i + 1, " \t");
  std::size_t q_at = skip(t, i, "\\");
  if (q_at < t.size() && (t[q_at] == '"' || t[q_at] == '\'')) {
    q.c = t[q_at];
    q.escapes = q_at - i;
    return q_at + 1;
  }
  return i;
}

std::size_t value_end(std::string_view t, std::size_t i, const Quote& q) {
  if (q.c) {
    // A quote ends the value when the backslashes before it are the
    // opening's own escapes and not an escape of the quote itself: for a
    // plain string an even run, for a string inside a string 1 mod 4, ...
    const std::size_t level = q.escapes + 1;
    std::size_t run = 0;
    for (; i < t.size() && t[i] != '\n'; ++i) {
      if (t[i] == q.c && (run + 1) % (2 * level) == level) return i - q.escapes;
      run = t[i] == '\\' ? run + 1 : 0;
    }
    return i;
  }
  // A JSON key's bare value (a number, true) ends where JSON says.
  if (q.keyed) {
    while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])) && t[i] != ',' && t[i] != '}' &&
           t[i] != ']')
      ++i;
    return i;
  }
  // "name: value" text: the value may hold blanks, so all of the line goes.
  if (q.sep == ':') {
    while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
    return i;
  }
  // A query or form field ends at "&" or a blank; anything else may be part
  // of the secret.
  while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])) && t[i] != '&') ++i;
  return i;
}

// The OAuth code, whose name is too common a word to find everywhere: as a
// query or form field ("?code=", "&code=", "code=" opening a line) and as a
// quoted key ("code": ...). Returns where its value starts and the quoting.
std::size_t code_value_start(std::string_view t, std::size_t i, Quote& q) {
  if (!starts_with_ci(t, i, "code")) return std::string_view::npos;
  std::size_t after = i + 4;
  char prev = i == 0 ? '\n' : t[i - 1];
  if (prev == '"' || prev == '\'') {
    if (after >= t.size() || (t[after] != prev && t[after] != '\\')) return std::string_view::npos;
    return value_start(t, after, q);
  }
  if (prev != '\n' && prev != '\r' && prev != '?' && prev != '&') return std::string_view::npos;
  std::size_t eq = skip(t, after, " \t");
  if (eq >= t.size() || t[eq] != '=') return std::string_view::npos;
  return value_start(t, after, q);
}

std::string scrub_by_name(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  auto replace = [&](std::size_t value_at, std::size_t end) {
    out.append(t.substr(i, value_at - i));
    out.append(kRemoved);
    i = end;
  };
  while (i < t.size()) {
    bool boundary = i == 0 || !is_word_char(t[i - 1]);
    // An Authorization header or field: its whole value, to the end of line.
    if (boundary && starts_with_ci(t, i, "authorization")) {
      Quote quote;
      std::size_t v = value_start(t, i + 13, quote);
      if (v != std::string_view::npos) {
        std::size_t e = quote.c ? value_end(t, v, quote) : t.find('\n', v);
        replace(v, e == std::string_view::npos ? t.size() : e);
        continue;
      }
    }
    if (boundary && starts_with_ci(t, i, "bearer") && i + 6 < t.size() && (t[i + 6] == ' ' || t[i + 6] == '\t')) {
      std::size_t v = skip(t, i + 6, " \t");
      std::size_t e = v;
      while (e < t.size() && is_token_char(t[e])) ++e;
      if (e > v) {
        replace(v, e);
        continue;
      }
    }
    bool done = false;
    if (name_boundary(t, i)) {
      for (const auto& words : kSecretNames) {
        std::size_t name_end = match_name(t, i, words);
        if (name_end == std::string_view::npos) continue;
        Quote quote;
        std::size_t v = value_start(t, name_end, quote);
        if (v == std::string_view::npos) break;
        std::size_t e = value_end(t, v, quote);
        if (e == v) break;
        replace(v, e);
        done = true;
        break;
      }
    }
    if (done) continue;
    Quote quote;
    if (std::size_t v = code_value_start(t, i, quote); v != std::string_view::npos) {
      // Percent-encoded in a query or form, so a bare value ends at the
      // first character a query value cannot hold as is.
      std::size_t e = v;
      if (quote.c || quote.keyed) {
        e = value_end(t, v, quote);
      } else {
        while (e < t.size() && is_token_char(t[e])) ++e;
      }
      if (e > v) {
        replace(v, e);
        continue;
      }
    }
    out.push_back(t[i]);
    ++i;
  }
  return out;
}

// --- by value

std::string percent_encoded(std::string_view value, bool upper) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* hex = upper ? kUpper : kLower;
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

struct Remembered {
  std::string value;
  std::vector<std::string> forms;  // the value and its encoded spellings
  std::uint64_t order = 0;         // when it was remembered
};
using Registry = std::vector<Remembered>;

std::mutex registry_mutex;
std::uint64_t remembered_so_far = 0;
// Replaced whole on each change, so a scrub reads it without holding the
// lock while it works.
std::shared_ptr<const Registry> registry = std::make_shared<Registry>();

std::shared_ptr<const Registry> current_registry() {
  std::lock_guard lock(registry_mutex);
  return registry;
}

void scrub_by_value(std::string& text, const Registry& values) {
  for (const auto& r : values) {
    for (const auto& form : r.forms) {
      std::size_t at = text.find(form);
      while (at != std::string::npos) {
        text.replace(at, form.size(), kRemoved);
        at = text.find(form, at + kRemoved.size());
      }
    }
  }
}

}  // namespace

std::string secrets(std::string_view text) {
  std::string out = scrub_by_name(text);
  auto values = current_registry();
  if (!values->empty()) scrub_by_value(out, *values);
  return out;
}

std::string own_secrets(std::string_view text) {
  std::string out(text);
  auto values = current_registry();
  if (!values->empty()) scrub_by_value(out, *values);
  return out;
}

namespace {

// What is read past the longest length before the text is scrubbed: a
// secret that begins before the cut ends within it, so no piece of one is
// left at the cut.
constexpr std::size_t kScrubMargin = 4096;

std::string scrubbed(std::string_view text, bool by_name) { return by_name ? secrets(text) : own_secrets(text); }

// Printable ASCII (and line feeds where they stay) needs no cleaning: most
// rows and words are this, and take the short way.
bool plain(std::string_view text, bool line_breaks) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 || u > 0x7e) && !(u == '\n' && line_breaks)) return false;
  }
  return true;
}

}  // namespace

std::string shown(std::string_view text, const Shown& how) {
  const std::size_t limit = how.longest;
  if (text.size() <= limit && plain(text, how.line_breaks)) {
    std::string out = scrubbed(text, how.by_name);
    if (out.size() <= limit) return out;
  }
  // More than this is never shown, whatever the text holds; four bytes at
  // most make a character, so this head holds the first kept_most whole.
  const std::size_t kept_most = limit + kScrubMargin;
  std::string_view head = text.substr(0, 4 * kept_most);
  std::u32string in = utf8::to_u32(head);
  std::u32string kept;
  kept.reserve(std::min(in.size(), kept_most));
  std::size_t i = 0;
  for (; i < in.size() && kept.size() < kept_most; ++i) {
    char32_t c = in[i];
    if (c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') continue;  // one break, not two
    if (c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029) {
      kept.push_back(how.line_breaks ? U'\n' : U' ');
    } else if (c == U'\t') {
      kept.push_back(U' ');
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || utf8::is_format(c) || utf8::is_default_ignorable(c)) {
      // Dropped: NUL and the terminal controls, the marks that reorder
      // what follows, and everything that shows nothing.
    } else {
      kept.push_back(c);
    }
  }
  const bool more = i < in.size() || head.size() < text.size();
  // Scrubbed once the controls are gone, so none can split a secret apart,
  // and once cut near what can be shown, so a long text costs no more.
  std::u32string out = utf8::to_u32(scrubbed(utf8::to_utf8(kept), how.by_name));
  if (out.size() > limit || (more && limit > 0)) {
    if (out.size() >= limit) out.resize(limit > 0 ? limit - 1 : 0);
    if (limit > 0) out.push_back(0x2026);
  }
  return utf8::to_utf8(out);
}

void remember(std::string_view value) {
  if (value.size() < kShortest) return;
  Remembered r{std::string(value), {std::string(value)}, 0};
  for (bool upper : {true, false}) {
    std::string encoded = percent_encoded(value, upper);
    if (std::find(r.forms.begin(), r.forms.end(), encoded) == r.forms.end()) r.forms.push_back(std::move(encoded));
  }
  std::lock_guard lock(registry_mutex);
  r.order = ++remembered_so_far;
  auto next = std::make_shared<Registry>(*registry);
  std::erase_if(*next, [&](const Remembered& e) { return e.value == value; });
  next->push_back(std::move(r));
  if (next->size() > kKept) {
    next->erase(std::min_element(next->begin(), next->end(),
                                 [](const Remembered& a, const Remembered& b) { return a.order < b.order; }));
  }
  // The longest first, so a secret that holds another is removed whole.
  std::stable_sort(next->begin(), next->end(),
                   [](const Remembered& a, const Remembered& b) { return a.value.size() > b.value.size(); });
  registry = std::move(next);
}

void forget(std::string_view value) {
  std::lock_guard lock(registry_mutex);
  auto next = std::make_shared<Registry>(*registry);
  std::erase_if(*next, [&](const Remembered& e) { return e.value == value; });
  registry = std::move(next);
}

void forget_all() {
  std::lock_guard lock(registry_mutex);
  registry = std::make_shared<Registry>();
}

}  // namespace scrub
