/*
 * Turns a caught exception into a message for the user and a report text for the log. facts_of
 * rethrows the error once to read it into a plain Facts, and explain and describe then work from
 * that copy: explain words it for the user, describe for the log and reports, with secrets
 * scrubbed. compose runs all three and picks the ending by whether a report was due, allowed and
 * delivered. log_swallowed and report_handler_failure instead take the exception being handled, so
 * they belong inside a catch block.
 */
#include "program/core/errors.h"
#include "platform/common/log.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <typeinfo>

#include "platform/reddit/errors.h"
#include "platform/common/scrub.h"

namespace errors {

const std::array<const char*, 11> kCaptions = {
    "Aw, Snap!", "Oops!", "Oh no!", "Uh oh.", "Curses, foiled again!", "Oh, what now!", "Another error?",
    "Check it out! an error!", "error!", "You broke it.", "Someone tell the developer to put down his tea.",
};
// The endings are appended straight to the explanation, so each starts with its own space.
const char* const kSentEnding = " I have sent the error to the developer. He says thanks from behind his cup of tea.";
const char* const kFailedEnding = " An additional error prevented me from letting the developer know about this.";
const char* const kWithheldEnding =
    " This is usually an error the developer would like to know about, but as per your settings I have not told "
    "him. He probably appreciates not having to work.";
const char* const kUnneededEnding =
    " The developer probably doesn't need to know about this, though feel free to let him know if it's troubling "
    "you!";

namespace {

struct Row {
  const char* kind;
  const char* explanation;
  bool report;
};

// Matched on the exact kind, and only for Reddit errors; a kind without a row stays "Unknown" and
// is reported. The last column says whether the developer should hear of it.
const Row kTable[] = {
    {"BadJSON", "Bad JSON response", true},
    {"BadRequest", "Bad request.", true},
    {"Forbidden", "forbidden.", false},
    {"InsufficientScope", "Insufficient Scopes.", true},
    {"InvalidToken", "Invalid token. Try logging out then in again.", false},
    {"NotFound", "Not found. Has this been deleted?", false},
    {"OAuthException", "OAuth Exception. try reauthorising.", false},
    {"RedditClientException", "something went wrong in the underlying medium.", true},
    {"RequestException",
     "Something went wrong with the request. Are you actually, you know, connected to the internet?", false},
    {"ResponseException", "I did not expect that response. Did you copy and paste everything correctly?", false},
    {"ServerError", "Server error. Probably not my fault. I hope.", false},
    {"TooLarge", "Something is too large!", false},
    {"TooManyRequests", "There are too many things going on. Try again later.", false},
    {"URITooLong", "The URL is too long. Somehow.", true},
    {"UnavailableForLegalReasons", "Unavailable for legal reasons.", false},
};

// __cxa_demangle allocates its result with malloc, hence std::free as the deleter. A name it
// cannot read is returned as it came.
std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

}  // namespace

// A null pointer must be caught first, since rethrowing one is undefined. Handlers are tried in
// order, so the Reddit one, which fills the most fields, stands before the general one.
Facts facts_of(std::exception_ptr error) {
  Facts f;
  if (!error) {
    f.kind = "no error";
    return f;
  }
  try {
    std::rethrow_exception(error);
  } catch (const reddit::RedditClientException& e) {
    f.kind = e.kind();
    f.reddit = true;
    if (const auto& r = e.response()) {
      f.status = r->status_code;
      if (!r->reason.empty()) f.reason = r->reason;
    }
    f.message = e.message();
    f.what = e.what();
    f.reddits_words = e.reddits_words();
    for (const std::string& c : e.codes()) f.codes += (f.codes.empty() ? "" : "; ") + c;
  } catch (const std::exception& e) {
    f.kind = demangle(typeid(e).name());
    f.what = e.what();
  } catch (...) {
    // Something thrown that is no std::exception still has a type: a thrown int gives "int". The
    // type is null for an exception from outside C++.
    const std::type_info* t = abi::__cxa_current_exception_type();
    f.kind = t ? demangle(t->name()) : "unknown exception";
  }
  return f;
}

Explanation explain(const Facts& f) {
  Explanation e{"Unknown", true};
  if (f.reddit) {
    for (const Row& r : kTable) {
      if (f.kind == r.kind) {
        e = {r.explanation, r.report};
        break;
      }
    }
  }
  // Whole or not at all: a status without its reason phrase adds nothing.
  if (f.status && f.reason && !f.reason->empty()) e.text += " " + *f.reason + "(" + std::to_string(*f.status) + ")";
  // With every part present the text runs on without spaces between the brackets: NotFound with
  // status 404, reason "Not Found" and message "gone" gives "Not found. Has this been deleted? Not
  // Found(404)(gone)".
  if (f.message) e.text += "(" + *f.message + ")";
  return e;
}

// When the message is Reddit's, only the codes are used, and with no codes the kind stands without
// detail. Scrubbing comes last, so it covers the whole line.
std::string describe(const Facts& f) {
  std::string d = f.kind;
  // Reddit's own words are the user's to hear, not the log's.
  std::string detail = f.reddits_words ? f.codes : f.message ? *f.message : f.what;
  if (!detail.empty()) d += ": " + detail;
  if (f.status) {
    d += " (HTTP " + std::to_string(*f.status);
    // The status's own phrase: the one the status line carried is the
    // server's to choose.
    std::string reason = reddit::standard_reason(*f.status);
    if (!reason.empty()) d += " " + reason;
    d += ")";
  }
  return scrub::secrets(d);
}

Hooks default_hooks() {
  Hooks h;
  h.choose_caption = [] {
    // One generator for each thread, so workers and the UI thread can draw captions without a
    // lock. The distribution includes both ends, hence size() - 1.
    thread_local std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, kCaptions.size() - 1)(rng);
  };
  h.write_error_output = [](const std::string& text) { logging::error(text); };
  return h;
}

Composed compose(std::exception_ptr error, const std::string& msg, bool log_ok, const Hooks& hooks) {
  Facts f = facts_of(error);
  Explanation e = explain(f);
  Composed c;
  std::size_t index = hooks.choose_caption ? hooks.choose_caption() : 0;
  // An index past the end, such as 11, falls back to the first caption.
  c.caption = kCaptions[index < kCaptions.size() ? index : 0];
  std::string text = e.text;
  if (e.report && log_ok) {
    std::string description = describe(f);
    c.report_attempted = true;
    try {
      // Written before sending, so the log has the description even when delivery fails. The sent
      // ending is added only once send_report has returned; a throw from either hook, or a missing
      // sender, leads to the failed ending.
      if (hooks.write_error_output) hooks.write_error_output(description);
      if (!hooks.send_report) throw std::runtime_error("no report sender");
      hooks.send_report(description);
      text += kSentEnding;
    } catch (...) {
      errors::log_swallowed("errors: compose");
      text += kFailedEnding;
    }
  } else if (e.report) {
    text += kWithheldEnding;
  } else {
    text += kUnneededEnding;
  }
  c.message = msg + " Extra information: " + text;
  return c;
}

void log_swallowed(const char* where) {
  std::exception_ptr error = std::current_exception();
  // The threshold is tested first, so a warning that would be dropped costs no rethrow or
  // formatting.
  if (!error || logging::threshold() > logging::Level::warn) return;
  logging::warn(std::string(where) + ": went on after " + describe(facts_of(error)));
}

}  // namespace errors

void report_handler_failure(const char* where) {
  try {
    // Rethrows the exception being handled to learn its type; with none in flight, this ends the
    // process through std::terminate.
    throw;
  } catch (const std::exception& e) {
    logging::error(std::string(where) + ": " + typeid(e).name() + ": " + e.what());
  } catch (...) {
    logging::error(std::string(where) + ": unknown failure");
  }
  std::fflush(stderr);
}
