#include "program/core/settings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "platform/common/text.h"
#include "platform/versionwatch/versionwatch.h"

namespace settings {

namespace {

struct Key {
  const char* name;
  const char* env;
  std::string Settings::*field;
};

const Key kKeys[] = {
    {"client_id", "QUORVA_CLIENT_ID", &Settings::client_id},
    {"client_secret", "QUORVA_CLIENT_SECRET", &Settings::client_secret},
    {"redirect_uri", "QUORVA_REDIRECT_URI", &Settings::redirect_uri},
    {"reddit_www", "QUORVA_REDDIT_WWW", &Settings::reddit_www},
    {"reddit_oauth", "QUORVA_REDDIT_OAUTH", &Settings::reddit_oauth},
    {"report_url", "QUORVA_REPORT_URL", &Settings::report_url},
    {"update_url", "QUORVA_UPDATE_URL", &Settings::update_url},
    {"chat_server", "QUORVA_CHAT_SERVER", &Settings::chat_server},
    {"tweet_url", "QUORVA_TWEET_URL", &Settings::tweet_url},
    {"log_file", "QUORVA_LOG_FILE", &Settings::log_file},
};

std::mutex mutex;
std::optional<Settings> current;  // empty until the first get, load or replace
std::vector<std::string> last_problems;

using text::trim;

// An unknown key is named in a problem, this much of it.
constexpr std::size_t kKeyShown = 40;

// The two Reddit bases are joined with paths that begin with "/".
void tidy(Settings& s) {
  for (std::string* base : {&s.reddit_www, &s.reddit_oauth}) {
    while (base->size() > 1 && base->back() == '/') base->pop_back();
  }
}

void install(const Settings& s, std::vector<std::string> problems) {
  {
    std::lock_guard lock(mutex);
    current = s;
    last_problems = std::move(problems);
  }
  versionwatch::configure(s.update_url);
}

}  // namespace

Settings parse(const std::string& text, Settings base, std::vector<std::string>* problems) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) {
      if (problems) problems->push_back("settings.conf line " + std::to_string(number) + " has no \"=\".");
      continue;
    }
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    bool known = false;
    for (const Key& k : kKeys) {
      if (key == k.name) {
        base.*k.field = value;
        known = true;
      }
    }
    // The key is named but never its value: the line may hold the secret.
    if (!known && problems) {
      if (key.size() > kKeyShown) key = key.substr(0, kKeyShown) + "...";
      problems->push_back("settings.conf line " + std::to_string(number) + ": unknown key \"" + key + "\".");
    }
  }
  tidy(base);
  return base;
}

Settings apply_environment(Settings s) {
  for (const Key& k : kKeys) {
    const char* v = std::getenv(k.env);
    if (v && *v) s.*k.field = v;
  }
  tidy(s);
  return s;
}

bool log_file_name_allowed(const std::string& name) {
  if (name.empty()) return true;
  std::string lower = text::lower(name);
  auto ends_with = [&](std::string_view tail) {
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Account files, the settings file, the texts kept of unanswered sends,
  // the signal file, and the hidden files (temporary files of account
  // saves, journals, the lock file an earlier version kept).
  return !ends_with(".dat") && lower != "settings.conf" && lower != "unsent.txt" && !ends_with("pid") &&
         lower[0] != '.';
}

Settings load(const std::filesystem::path& data_folder) {
  std::vector<std::string> problems;
  Settings s;
  // Read without waiting on whatever is there: a FIFO or a device in its
  // place is named as a problem, not read.
  std::string why;
  if (auto text = files::read_regular(data_folder / "settings.conf", kMaxSettingsFile, &why)) {
    s = parse(*text, s, &problems);
  } else if (why != files::kMissing) {
    problems.push_back(files::not_read("settings.conf", why));
  }
  s = apply_environment(s);
  if (!log_file_name_allowed(s.log_file)) {
    problems.push_back("The log file cannot be \"" + s.log_file +
                       "\": that name belongs to a file the program keeps. No log file is kept.");
    s.log_file.clear();
  }
  for (const std::string& p : problems) logging::warn(p);
  install(s, std::move(problems));
  scrub::remember(s.client_secret);
  logging::use_file(data_folder, s.log_file);
  return s;
}

Settings get() {
  {
    std::lock_guard lock(mutex);
    if (current) return *current;
  }
  Settings s = apply_environment(Settings{});
  std::lock_guard lock(mutex);
  if (!current) current = s;
  return *current;
}

void replace(const Settings& s) {
  Settings copy = s;
  tidy(copy);
  install(copy, {});
}

std::vector<std::string> problems() {
  std::lock_guard lock(mutex);
  return last_problems;
}

}  // namespace settings
