/*
 * Sends one preference change as a PATCH whose form carries a one-key JSON object as text.
 */
#include "platform/reddit/preferences.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

Json preference_json(const PreferenceValue& value) {
  // The active alternative picks the JSON type, so false stays a boolean and 200 a number.
  return std::visit([](const auto& v) { return Json(v); }, value);
}

Json update_preference(Reddit& session, const std::string& key, const PreferenceValue& value) {
  if (key.empty()) throw ClientException("a preference needs a name");
  Json change = Json::object();
  change[key] = preference_json(value);
  Value answer = session.request(Method::patch, paths::my_prefs, {}, {{"api_type", "json"}, {"json", change.dump()}});
  if (!answer.is_object()) return Json::object();
  return answer.to_json();
}

}  // namespace reddit
