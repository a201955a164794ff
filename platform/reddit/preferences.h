#pragma once
// Changing the signed-in user's Reddit preferences (the settings of Reddit's
// website), one key at a time. Reading them is User::preferences.
//
//   reddit::Json now = reddit::update_preference(*session, "over_18", false);
//   reddit::update_preference(*session, "num_comments", 200LL);
//   reddit::update_preference(*session, "media", std::string("off"));

#include <string>
#include <variant>

#include "platform/reddit/fwd.h"

namespace reddit {

// What a preference takes: on or off, a whole number or a named value.
using PreferenceValue = std::variant<bool, long long, std::string>;

// The value as JSON: true/false, a number or a string.
Json preference_json(const PreferenceValue& value);

// Sets `key` to `value` on Reddit and returns the preferences as Reddit
// holds them afterwards (an empty object when it sent none back). Throws
// ClientException for an empty key, and the errors of errors.h when Reddit
// refuses.
Json update_preference(Reddit& session, const std::string& key, const PreferenceValue& value);
// A bare string literal would become `true`: say std::string("...").
Json update_preference(Reddit& session, const std::string& key, const char* value) = delete;

}  // namespace reddit
