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
#include "platform/secrets/secrets.h"
#include "program/core/module_globals.h"

namespace session {

class BackgroundThread;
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

// Adding an account in three steps, as logging in: `add_account_open` (UI
// thread: the browser and the code box) gives the client and the code, or
// nothing when adding stopped there; `add_account_redeem` (a worker) trades
// the code for the token and the user's name; `add_account_finish` (UI
// thread) writes the account file and returns the row.
struct PendingAccount {
  reddit::RedditPtr client;
  std::string code;
};
struct RedeemedAccount {
  std::string token;  // the refresh token
  std::string name;   // the user's name on Reddit
};

struct AddAccountUi {
  std::function<void(const std::string& message, const std::string& caption)> inform;
  // False when the browser could not be started.
  std::function<bool(const std::string& url)> open_browser;
  // Without a browser: shows the address where the user can copy it (and
  // puts it on the clipboard).
  std::function<void(const std::string& url)> show_address;
  // The typed answer; nothing when the user cancelled.
  std::function<std::optional<std::string>(const std::string& prompt)> ask;
  std::function<void(std::exception_ptr error, const std::string& message)> fail;
};

// Authorises a Reddit account in the browser, redeems the code the user
// types, writes the account's file and returns its row text. An account
// that is there already gets the new token and keeps its settings. Nothing
// when no account was added: the user has been told why, or cancelled.
std::optional<std::string> add_account(const Setup& setup, const AddAccountUi& ui);

std::optional<PendingAccount> add_account_open(const Setup& setup, const AddAccountUi& ui);
RedeemedAccount add_account_redeem(const PendingAccount& pending);
std::optional<std::string> add_account_finish(const Setup& setup, const RedeemedAccount& redeemed,
                                              const AddAccountUi& ui);
// A failure of the redeem step, told to the user. UI thread.
void add_account_failed(std::exception_ptr error, const AddAccountUi& ui);

struct LoginUi {
  std::function<void()> one_time_hint;  // the F1 hint, a box that is always shown
  // The error-report consent dialog: whether the user chose (allowed or
  // refused); false when it was closed without a choice.
  std::function<bool()> ask_consent;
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
// streams end up in the shared state and the module globals. Runs the three
// steps below in a row on the calling thread.
LoginOutcome login_account(const std::string& account, const Setup& setup, const LoginUi& ui);

// The same in three steps, so that the network waits run off the UI thread:
// `login_open` (UI thread: the account file, the one-time boxes), then, when
// it returned nothing, `login_connect` (a worker: every request), then
// `login_finish` with what it gave (UI thread), or `login_failed` with its
// error (UI thread).
std::optional<LoginOutcome> login_open(const std::string& account, const Setup& setup, const LoginUi& ui);
struct Connected {
  reddit::RedditPtr session;
  appglobals::Json prefs;
  std::string name;  // for the greeting; "" when it is off
  reddit::MultiredditPtr stream;
  std::vector<std::shared_ptr<Job>> jobs;
  std::vector<reddit::StreamPtr> live;  // the followed live threads' streams
};
Connected login_connect(const Setup& setup, const LoginUi& ui);
LoginOutcome login_finish(Connected connected, const LoginUi& ui);
LoginOutcome login_failed(std::exception_ptr error, const LoginUi& ui);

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
