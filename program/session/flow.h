#pragma once
// Adding an account and logging in, step by step, apart from the widgets:
// what they need of the screen (message boxes, the prompt, the browser, the
// home screen) comes in as functions, so the same steps run under the
// account screen and under tests against a fake Reddit.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/config.h"
#include "platform/reddit/fwd.h"
#include "program/core/module_globals.h"

class BackgroundThread;
namespace secrets {
class Store;
}

namespace session {

// What the user hears when a login or an added account fails.
inline constexpr const char* kLoginFailed =
    "An error occurred while logging in. If this error continues, please delete your settings file and then try "
    "again.";

// Where accounts live and how Reddit is reached.
struct Setup {
  reddit::Config config;
  std::filesystem::path folder;  // the data folder
  secrets::Store* store = nullptr;
};

struct AddAccountUi {
  std::function<void(const std::string& message, const std::string& caption)> inform;
  // Throws when the browser cannot be started.
  std::function<void(const std::string& url)> open_browser;
  std::function<std::string(const std::string& prompt)> ask;
  std::function<void(std::exception_ptr error, const std::string& message)> fail;
};

// Authorises a Reddit account in the browser, redeems the code the user
// types, writes the new account's file and returns its row text. Nothing
// when no account was added; the user has been told why.
std::optional<std::string> add_account(const Setup& setup, const AddAccountUi& ui);

struct LoginUi {
  std::function<void()> one_time_hint;  // the F1 hint, a box that is always shown
  std::function<void()> ask_consent;    // the error-report consent dialog
  std::function<void(const std::string& message, const std::string& caption)> inform;
  std::function<void(std::exception_ptr error, const std::string& message)> fail;
  std::function<void(const std::string& line)> error_output;
  std::function<void()> leave_account_screen;
  // After a failure once the account screen was left: the user must not be
  // left without a screen.
  std::function<void()> return_to_accounts;
  std::function<void()> show_home;
  std::function<int()> local_hour;  // 0 to 23
  std::function<double()> now;      // wall clock, seconds
  // The work of the three stream jobs.
  StreamJob::Work run_stream, run_inbox, run_friends_stream;
  // Starts the scheduler thread.
  std::function<std::shared_ptr<BackgroundThread>()> start_scheduler;
};

enum class LoginOutcome {
  not_loaded,            // the file could not be read, or a step before the session failed
  no_token,              // the record held no refresh token
  failed,                // a step from the session on failed; the user was told
  logged_in,
};

// Logs in to `account` (a row of the account screen). The Reddit session,
// the stream multireddit, the job table, the scheduler and the live-thread
// streams end up in the shared state and the module globals.
LoginOutcome login_account(const std::string& account, const Setup& setup, const LoginUi& ui);

// Pieces of the login, each usable alone.

// "Exit." out (its first occurrence), "Logout." in at the end when missing.
appglobals::Strings homelist_for_login(appglobals::Strings list);
// The caption and the phrase of the greeting at a local hour (0-23).
std::pair<std::string, std::string> greeting_words(int hour);
// The user's multireddit "QuorvaForRedditFeed" or "quorvaforredditfeed"
// that holds a subreddit; null when none does or they cannot be listed.
reddit::MultiredditPtr find_stream_multireddit(reddit::Reddit& session);
// The one found, else the user's "QuorvaForRedditFeed" with "quorva4reddit"
// added to it. Throws when that cannot be done.
reddit::MultiredditPtr prepare_stream_multireddit(reddit::Reddit& session);
// The three stream jobs, due `now`, now + 5 and now + 10, every 30 seconds.
std::vector<std::shared_ptr<Job>> make_stream_jobs(reddit::Reddit& session, const reddit::MultiredditPtr& stream,
                                                   const LoginUi& ui);

// The per-account fields that logout puts back, and what the logged-out
// account must not leave behind: its token, its queued stream rows and its
// live-thread streams.
void reset_after_logout();

}  // namespace session
