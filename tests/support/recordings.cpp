#include "tests/support/recordings.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"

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
    for (auto& [k, v] : resp["headers"].items())
      if (k == "content-type" || k == "Content-Type") type = v[0];
    FakeResponse r = FakeResponse::text(resp["body"]["string"], resp["status"]["code"], type);
    for (auto& [k, v] : resp["headers"].items())
      if (k == "location") r.with_header("Location", v[0]);
    server.enqueue(it["request"]["method"], p, r);
  }
  return true;
}

std::optional<std::string> recorded_answer(const std::string& name, const std::string& method,
                                           const std::string& part) {
  auto file = recordings_dir() / (name + ".json");
  if (!has_recordings() || !std::filesystem::exists(file)) return std::nullopt;
  std::ifstream in(file);
  nlohmann::json rec = nlohmann::json::parse(in);
  for (auto& it : rec["interactions"]) {
    const std::string uri = it["request"]["uri"];
    if (it["request"]["method"] == method && uri.find(part) != std::string::npos)
      return it["response"]["body"]["string"].get<std::string>();
  }
  return std::nullopt;
}

}  // namespace testing_support
