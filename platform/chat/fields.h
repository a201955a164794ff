#pragma once
// Inside the chat layer: readers of what a server answers, the fields of
// its JSON and the user ids in them. Apart from the client's units because
// login, the sync loop and the calls all read answers the same way.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace chat::detail {

// The field `key` of an object; null when `j` is no object or lacks it.
const nlohmann::json* field(const nlohmann::json& j, const char* key);
// The string field `key`; empty when missing or of another type.
std::string str(const nlohmann::json& j, const char* key);
// The integer field `key`; 0 when missing or of another type.
std::int64_t integer(const nlohmann::json& j, const char* key);

// "alice" of "@alice:server"; anything not a user id as it is.
std::string local_part(const std::string& user_id);
bool valid_localpart(const std::string& s);
bool valid_user_id(const std::string& id);

}  // namespace chat::detail
