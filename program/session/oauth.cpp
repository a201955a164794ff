/*
 * Makes the random state for one OAuth authorisation, reads back what the user pasted afterwards,
 * and words the messages for whatever stops the sign-in. The state from new_oauth_state has to be
 * kept by the caller and handed to code_from_answer, since nothing is stored here. A pasted
 * address is cut down to its query, split into parameters and checked for an error, then the
 * state, then the code. Refusals come back as text in the result, while a failing random source
 * throws.
 */
#include "program/session/oauth.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>

#include "platform/common/text.h"

namespace session {

namespace {

using text::trim;

// Gives -1 for a character that is no hex digit, which percent_decode uses to test a digit before
// using it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // In a query string a plus stands for a space; a literal plus arrives as %2B.
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after
      // it falls through and is kept as it stands.
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The first value of each parameter of a query string.
std::map<std::string, std::string> query_params(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Decoding comes after the split, so an encoded %26 or %3D stays inside its value instead of
    // separating parameters.
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

bool looks_like_address(const std::string& s) {
  return s.find("://") != std::string::npos || s.find('?') != std::string::npos ||
         s.find("code=") != std::string::npos || s.find("state=") != std::string::npos ||
         s.find("error=") != std::string::npos;
}

// Compares without an early exit, so timing says nothing about the state.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

CodeAnswer refused(std::string why) {
  why.append(" No account was added. Press Add Account. to start again, and paste the code or the address you "
             "reach then.");
  return {std::string(), std::move(why)};
}

}  // namespace

std::string new_oauth_state() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // requests the remainder until all 16 are filled.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

CodeAnswer code_from_answer(const std::string& answer, const std::string& state) {
  std::string text = trim(answer);
  // A bare code carries no state to compare, so it is returned unchecked, even when empty.
  if (!looks_like_address(text)) return {text, std::nullopt};

  std::string_view rest = text;
  // The fragment goes first; otherwise "code=abc#_" would yield the code "abc#_".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // Without a question mark the whole text is read as the query, so a pasted "state=...&code=..."
  // works too.
  if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(q + 1);
  auto params = query_params(rest);

  if (auto err = params.find("error"); err != params.end()) {
    if (err->second == "access_denied") {
      return refused("Reddit says you did not allow Quorva For Reddit access to your account.");
    }
    return refused("Reddit refused the sign-in with the error \"" + err->second + "\".");
  }
  auto st = params.find("state");
  if (st == params.end() || !same_secret(st->second, state)) {
    return refused(
        "The address you pasted does not belong to this sign-in: its state does not match the one Quorva For "
        "Reddit sent to Reddit, so it was refused.");
  }
  auto code = params.find("code");
  if (code == params.end() || code->second.empty()) {
    return refused("The address you pasted holds no code.");
  }
  return {code->second, std::nullopt};
}

std::string missing_setup_message(const std::string& client_id, const std::string& redirect_uri,
                                  const std::string& data_folder) {
  // A value of blanks alone counts as missing.
  bool no_id = trim(client_id).empty();
  bool no_redirect = trim(redirect_uri).empty();
  if (!no_id && !no_redirect) return {};
  std::string what, env;
  if (no_id && no_redirect) {
    what = "client_id (your Reddit application's client id) and redirect_uri (its redirect address)";
    env = "QUORVA_CLIENT_ID and QUORVA_REDIRECT_URI";
  } else if (no_id) {
    what = "client_id (your Reddit application's client id)";
    env = "QUORVA_CLIENT_ID";
  } else {
    what = "redirect_uri (your Reddit application's redirect address)";
    env = "QUORVA_REDIRECT_URI";
  }
  return "Before an account can be added, Quorva For Reddit needs to know the Reddit application it signs in "
         "with. Please set " +
         what + " in the file settings.conf in the accounts folder, " + data_folder +
         ", or in the environment (" + env + "), then start the program again and add the account.";
}

}  // namespace session
