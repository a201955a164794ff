#pragma once
// The settings that belong to no account: the Reddit application, the
// Reddit addresses and the addresses of the services the program talks to.
// Read from "settings.conf" in the data folder ("key = value" lines, "#"
// starts a comment line); each key can be overridden by an environment
// variable. Nothing here is ever written back, the secret least of all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace settings {

struct Settings {
  std::string client_id;      // client_id      QUORVA_CLIENT_ID
  std::string client_secret;  // client_secret  QUORVA_CLIENT_SECRET
  std::string redirect_uri;   // redirect_uri   QUORVA_REDIRECT_URI
  std::string reddit_www = "https://www.reddit.com";      // reddit_www    QUORVA_REDDIT_WWW
  std::string reddit_oauth = "https://oauth.reddit.com";  // reddit_oauth  QUORVA_REDDIT_OAUTH
  std::string report_url;     // report_url     QUORVA_REPORT_URL
  std::string update_url;     // update_url     QUORVA_UPDATE_URL
  std::string chat_server;    // chat_server    QUORVA_CHAT_SERVER
  std::string tweet_url;      // tweet_url      QUORVA_TWEET_URL
  std::string log_file;       // log_file       QUORVA_LOG_FILE
};

// Reads "<data_folder>/settings.conf" (a missing file leaves the defaults),
// applies the environment, keeps the result for `get()` and returns it.
// Lines that cannot be used (no "=", an unknown key) are skipped and named
// in `problems()`, never fatal; so is a settings file that is no regular
// file or is larger than kMaxSettingsFile (it is not read), and a log file
// name that log_file_name_allowed refuses (no log file is kept). Each
// problem also goes to the log. Hands the update-check address to the
// update check and the log file's name to the log. Start-up calls it once
// the data folder is known.
Settings load(const std::filesystem::path& data_folder);

// The settings in force: what `load` found, or before it the defaults with
// the environment applied. Any thread.
Settings get();

// Puts `s` in force as it stands (the environment is not applied again) and
// hands the update-check address on. For tests that point the program at
// fake servers.
void replace(const Settings& s);

// What the last `load` could not use, one sentence each; never holds a value.
std::vector<std::string> problems();

// The largest settings file read; a larger one is a problem, not settings.
inline constexpr std::uintmax_t kMaxSettingsFile = 64u << 10;

// Whether `name` may be the log file: not a name of the program's own
// files in the data folder (an account file "*.dat", "settings.conf",
// "unsent.txt", the signal file "*pid", a hidden file such as a save's
// temporary file), which lines appended to would damage. Case does not
// matter. Empty (no log file) is allowed.
bool log_file_name_allowed(const std::string& name);

// Parses the text of a settings file over `base` (no environment); lines it
// skips are added to `problems` when given.
Settings parse(const std::string& text, Settings base = {}, std::vector<std::string>* problems = nullptr);

// Applies the environment variables over `s`; a variable that is unset or
// empty leaves the value alone.
Settings apply_environment(Settings s);

}  // namespace settings
