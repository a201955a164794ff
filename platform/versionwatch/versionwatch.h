#pragma once
// The update check: asks the configured address which version is newest
// and compares it with ours. It only reads that answer; it never downloads
// or runs anything, and it never fails its caller.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace versionwatch {

struct Result {
  enum class State { no_address, failed, checked };
  State state = State::no_address;
  std::string latest;  // the version the server named, when checked
  bool newer = false;  // the server's version is newer than ours
  std::string error;   // why it failed, when it did
};

// The address `run` asks; empty turns the check off. Set from the settings.
void configure(std::string address);
std::string configured_address();

// Start-up's call: returns at once when no address is set, otherwise within
// the short timeout, whatever the network does.
Result run(const std::string& version, const std::string& product);

// The check itself: a GET of `address` with "product" and "version" added
// to its query. The answer is either JSON {"version": "1.5.0"} or text
// whose first line is the version.
Result check(const std::string& address, const std::string& version, const std::string& product,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));

// The version an answer names, if it names one ("1.5.0", "v2.0.1-beta").
std::optional<std::string> parse_answer(std::string_view body);

// Compares dotted versions number by number (a missing number is 0):
// negative when a is older, 0 when equal, positive when a is newer.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace versionwatch
