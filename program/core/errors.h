#pragma once
// How a failure is explained, reported and told to the user: the pieces of
// send_error2, with the random caption, the report sender and the error
// output injectable so each can be checked exactly.

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace errors {

// What the explanation needs to know of an error.
struct Facts {
  std::string kind;          // the Reddit kind's exact name, or the C++ type of any other error
  bool reddit = false;       // one of the Reddit client's kinds
  std::optional<int> status; // the HTTP status, when a response came
  std::optional<std::string> reason;  // its reason phrase
  std::optional<std::string> message; // the Reddit error's own message
  std::string what;          // the text the error carries, for reports only
  bool reddits_words = false;  // `message` is Reddit's: the user hears it, the log and reports get `codes`
  std::string codes;           // Reddit's error codes, "; " between
};
Facts facts_of(std::exception_ptr error);

struct Explanation {
  std::string text;  // the table's sentence with the HTTP details and message added
  bool report = true;
};
// The row of the error table whose kind is exactly `f.kind` (a kind that
// only derives from a listed one does not match): "Unknown" and report for
// every other error.
Explanation explain(const Facts& f);

extern const std::array<const char*, 11> kCaptions;
extern const char* const kSentEnding;
extern const char* const kFailedEnding;
extern const char* const kWithheldEnding;
extern const char* const kUnneededEnding;

struct Hooks {
  std::function<std::size_t()> choose_caption;                // an index 0 to 10
  std::function<void(const std::string&)> send_report;        // throws when not delivered
  std::function<void(const std::string&)> write_error_output; // the program's error output
};
// A random caption and the log. No report sender: the one who tells the
// user (feedback's send_error2) brings its own, so that explaining an error
// needs nothing of the telling.
Hooks default_hooks();

struct Composed {
  std::string message;  // msg, " Extra information: ", the explanation and an ending
  std::string caption;
  bool report_attempted = false;
};
// Everything send_error2 does but showing the message: explains `error`,
// and when the kind calls for a report and `log_ok` allows one, writes the
// description to the error output and sends it.
Composed compose(std::exception_ptr error, const std::string& msg, bool log_ok, const Hooks& hooks);

// The report text of an error: its kind, its message, and the HTTP details
// when it has them; secrets are scrubbed out.
std::string describe(const Facts& f);

// Inside a catch block that goes on without the error: puts the error being
// handled in the log as a warning, with `where` saying what was tried and
// the error's kind and message (scrubbed, as every log line). A warning, so
// that what went wrong in the field is in the log at the default level.
void log_swallowed(const char* where);

}  // namespace errors

// Writes the failure being handled to the error output; call in a catch.
void report_handler_failure(const char* where);
