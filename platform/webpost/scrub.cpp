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

// After a secret's name: closing quotes, blanks, ":" or "=", blanks, an
// opening quote. Returns where the value starts, or npos when no separator.
std::size_t value_start(std::string_view t, std::size_t i, char& quote) {
  i = skip(t, i, "\"'");
  i = skip(t, i, " \t");
  if (i >= t.size() || (t[i] != ':' && t[i] != '=')) return std::string_view::npos;
  i = skip(t, i + 1, " \t");
  quote = 0;
  if (i < t.size() && (t[i] == '"' || t[i] == '\'')) quote = t[i++];
  return i;
}

std::size_t value_end(std::string_view t, std::size_t i, char quote) {
  if (quote) {
    while (i < t.size() && t[i] != quote && t[i] != '\n') ++i;
    return i;
  }
  while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])) && t[i] != '&' && t[i] != ',' &&
         t[i] != '}' && t[i] != ';' && t[i] != '"' && t[i] != '\'')
    ++i;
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
      char quote = 0;
      std::size_t v = value_start(t, name_end, quote);
      if (v != std::string_view::npos) {
        std::size_t e = quote ? value_end(t, v, quote) : t.find('\n', v);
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
      char quote = 0;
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
      std::size_t v = i + 5;
      std::size_t e = value_end(t, v, 0);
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
