// The readers of fields.h: how the chat client reads a server's JSON and
// the user ids in it, shared by its login, sync loop and calls.
#include "platform/chat/fields.h"

#include <algorithm>
#include <cctype>

namespace chat::detail {

using Json = nlohmann::json;

namespace {

// ASCII only, compared by range, so the locale has no say.
bool localpart_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '=' || c == '-' || c == '/' || c == '+';
}

}  // namespace

std::string local_part(const std::string& user_id) {
  // For "@bob:host" the colon is at 4, so 3 characters from index 1 give "bob"; without a colon,
  // all after the "@" is returned.
  if (user_id.empty() || user_id[0] != '@') return user_id;
  auto colon = user_id.find(':');
  return user_id.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
}

bool valid_localpart(const std::string& s) {
  return !s.empty() && s.size() <= 255 && std::all_of(s.begin(), s.end(), localpart_char);
}

bool valid_user_id(const std::string& id) {
  // Four characters is the shortest form, "@a:b".
  if (id.size() < 4 || id.size() > 255 || id[0] != '@') return false;
  // The first colon ends the local part; later ones belong to the host, as in "@a:host:8448" or a
  // bracketed IPv6 address.
  auto colon = id.find(':');
  if (colon == std::string::npos || colon + 1 >= id.size()) return false;
  if (!valid_localpart(id.substr(1, colon - 1))) return false;
  std::string host = id.substr(colon + 1);
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

// The result points into `j`, so it must not outlive it. A field holding JSON null still gives a
// pointer, not nullptr.
const Json* field(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string str(const Json& j, const char* key) {
  const Json* f = field(j, key);
  return f && f->is_string() ? f->get<std::string>() : std::string();
}

// A number written with a fraction, such as 5.0, counts as another type and gives 0. Callers that
// must tell a real 0 from a missing field need field() itself.
std::int64_t integer(const Json& j, const char* key) {
  const Json* f = field(j, key);
  return f && f->is_number_integer() ? f->get<std::int64_t>() : 0;
}

}  // namespace chat::detail
