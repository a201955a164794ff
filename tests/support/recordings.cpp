/*
 * Reads recording files as JSON and serves them in three ways: queued on a fake server, searched
 * for their largest comment, or looked up for one answer. The folder check comes first each time,
 * so an absent folder gives false or an empty optional. The two functions that take a name parse
 * strictly and throw on broken JSON, while the search over the whole folder skips what it can't
 * parse.
 */
#include "tests/support/recordings.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"
#include "tests/support/rich_thread.h"

namespace testing_support {

bool has_recordings() {
  auto dir = recordings_dir();
  return !dir.empty() && std::filesystem::is_directory(dir);
}

bool replay_recording(FakeServer& server, const std::string& name) {
  auto file = recordings_dir() / (name + ".json");
  if (!has_recordings() || !std::filesystem::exists(file)) return false;
  std::ifstream in(file);
  nlohmann::json rec = nlohmann::json::parse(in);
  for (auto& it : rec["interactions"]) {
    std::string uri = it["request"]["uri"];
    if (uri.find("/api/v1/access_token") != std::string::npos) continue;
    std::string rest = uri.substr(uri.find("://") + 3);
    std::string p = rest.substr(rest.find('/'));
    p = p.substr(0, p.find('?'));
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const nlohmann::json& resp = it["response"];
    std::string type = "application/json; charset=UTF-8";
    // Header values are arrays in a recording, so the first element is taken; the JSON type above
    // stands when no such header was recorded.
    for (auto& [k, v] : resp["headers"].items())
      if (k == "content-type" || k == "Content-Type") type = v[0];
    FakeResponse r = FakeResponse::text(resp["body"]["string"], resp["status"]["code"], type);
    for (auto& [k, v] : resp["headers"].items())
      if (k == "location") r.with_header("Location", v[0]);
    server.enqueue(it["request"]["method"], p, r);
  }
  return true;
}

namespace {

// Every comment below `j`, each with its replies left out, to `visit`.
template <class Visit>
void each_comment(const nlohmann::json& j, const Visit& visit) {
  if (j.is_object()) {
    if (j.value("kind", "") == "t1" && j.contains("data") && j["data"].is_object()) {
      nlohmann::json bare = {{"kind", "t1"}, {"data", nlohmann::json::object()}};
      for (const auto& [key, value] : j["data"].items()) bare["data"][key] = key == "replies" ? nlohmann::json("") : value;
      visit(bare);
    }
    // Goes on through the original, not the bare copy, so that replies nested inside this comment
    // get a visit of their own.
    for (const auto& v : j) each_comment(v, visit);
  } else if (j.is_array()) {
    for (const auto& v : j) each_comment(v, visit);
  }
}

}  // namespace

std::optional<nlohmann::json> richest_recorded_comment() {
  if (!has_recordings()) return std::nullopt;
  std::optional<nlohmann::json> richest;
  std::size_t most = 0;
  for (const auto& file : std::filesystem::directory_iterator(recordings_dir())) {
    if (file.path().extension() != ".json") continue;
    std::ifstream in(file.path());
    // Without exceptions a parse failure gives a discarded value, which is not an object and so is
    // skipped below.
    nlohmann::json rec = nlohmann::json::parse(in, nullptr, false);
    if (!rec.is_object() || !rec["interactions"].is_array()) continue;
    for (const auto& it : rec["interactions"]) {
      const nlohmann::json* body = nullptr;
      if (it.contains("response") && it["response"].contains("body")) body = &it["response"]["body"];
      if (!body || !body->contains("string") || !(*body)["string"].is_string()) continue;
      const std::string& text = (*body)["string"].get_ref<const std::string&>();
      // A cheap look at the text spares parsing answers that hold no comment.
      if (text.find("\"t1\"") == std::string::npos) continue;
      nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
      each_comment(answer, [&](const nlohmann::json& c) {
        std::size_t n = values_in(c);
        // On a tie the first one found stays, and the order of a directory walk is unspecified.
        if (n > most) {
          most = n;
          richest = c;
        }
      });
    }
  }
  return richest;
}

std::optional<std::string> recorded_answer(const std::string& name, const std::string& method,
                                           const std::string& part) {
  auto file = recordings_dir() / (name + ".json");
  if (!has_recordings() || !std::filesystem::exists(file)) return std::nullopt;
  std::ifstream in(file);
  nlohmann::json rec = nlohmann::json::parse(in);
  for (auto& it : rec["interactions"]) {
    // The whole address is searched, query included, unlike the bare path used for replaying.
    const std::string uri = it["request"]["uri"];
    if (it["request"]["method"] == method && uri.find(part) != std::string::npos)
      return it["response"]["body"]["string"].get<std::string>();
  }
  return std::nullopt;
}

}  // namespace testing_support
