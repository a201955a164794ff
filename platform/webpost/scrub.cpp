#include <cctype>
#include <string_view>

#include "platform/webpost/webpost.h"

namespace webpost {

namespace {

constexpr std::string_view kRemoved = "[removed]";

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
         c == '/' || c == '=' || c == '%';
}

std::size_t skip(std::string_view t, std::size_t i, std::string_view chars) {
  while (i < t.size() && chars.find(t[i]) != std::string_view::npos) ++i;
  return i;
}

// Names whose value is a secret wherever they appear: query strings, form
// bodies, JSON and "name: value" text.
constexpr std::string_view kSecretNames[] = {"refresh_token", "access_token", "id_token", "client_secret",
                                             "password", "passwd"};

// How a value is quoted: the quote character and how many backslashes
// escape it (1 for JSON carried inside a JSON string).
struct Quote {
  char c = 0;
  std::size_t escapes = 0;
  char sep = 0;  // ':' or '='
};

// After a secret's name: closing quotes (escaped or not), blanks, ":" or
// "=", blanks, an opening quote. Returns where the value starts, or npos
// when no separator.
std::size_t value_start(std::string_view t, std::size_t i, Quote& q) {
  i = skip(t, i, "\"'\\");
  i = skip(t, i, " \t");
  if (i >= t.size() || (t[i] != ':' && t[i] != '=')) return std::string_view::npos;
  q = Quote{};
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

}  // namespace

std::string scrub_secrets(const std::string& input) {
  std::string_view t = input;
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    bool boundary = i == 0 || !is_word_char(t[i - 1]);
    // An Authorization header or field: its whole value, to the end of line.
    if (boundary && starts_with_ci(t, i, "authorization")) {
      std::size_t name_end = i + 13;
      Quote quote;
      std::size_t v = value_start(t, name_end, quote);
      if (v != std::string_view::npos) {
        std::size_t e = quote.c ? value_end(t, v, quote) : t.find('\n', v);
        if (e == std::string_view::npos) e = t.size();
        out.append(t.substr(i, v - i));
        out.append(kRemoved);
        i = e;
        continue;
      }
    }
    if (boundary && starts_with_ci(t, i, "bearer") && i + 6 < t.size() && (t[i + 6] == ' ' || t[i + 6] == '\t')) {
      std::size_t v = skip(t, i + 6, " \t");
      std::size_t e = v;
      while (e < t.size() && is_token_char(t[e])) ++e;
      if (e > v) {
        out.append(t.substr(i, v - i));
        out.append(kRemoved);
        i = e;
        continue;
      }
    }
    bool done = false;
    for (std::string_view name : kSecretNames) {
      if (!starts_with_ci(t, i, name)) continue;
      Quote quote;
      std::size_t v = value_start(t, i + name.size(), quote);
      if (v == std::string_view::npos) break;
      std::size_t e = value_end(t, v, quote);
      if (e == v) break;
      out.append(t.substr(i, v - i));
      out.append(kRemoved);
      i = e;
      done = true;
      break;
    }
    if (done) continue;
    // The OAuth code travels as a query or form field: "?code=" or "&code=".
    if (i > 0 && (t[i - 1] == '?' || t[i - 1] == '&') && starts_with_ci(t, i, "code=")) {
      // Percent-encoded there, so it ends at the first character a query
      // value cannot hold as is.
      std::size_t v = i + 5;
      std::size_t e = v;
      while (e < t.size() && is_token_char(t[e])) ++e;
      if (e > v) {
        out.append(t.substr(i, v - i));
        out.append(kRemoved);
        i = e;
        continue;
      }
    }
    out.push_back(t[i]);
    ++i;
  }
  return out;
}

}  // namespace webpost
