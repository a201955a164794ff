/*
 * Adds an account, logs one in, and resets the shared state after logout. Adding and login each
 * run in three steps: an open step that talks to the user, a network step (add_account_redeem,
 * login_connect) that shows nothing and lets its exceptions escape, and a finish step that stores
 * the result and reports it. A caller that runs the steps itself hands an exception of the middle
 * one to add_account_failed or login_failed. add_account and login_account run all three in a row
 * on the calling thread. The steps share the fields of g, so their order matters: the network step
 * of login reads what login_open put there.
 */
#include "program/session/flow.h"

#include <set>

#include "platform/reddit/errors.h"
#include "platform/reddit/reddit.h"
#include "platform/spell/spell.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/home/stream_jobs.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "program/session/oauth.h"

namespace session {

using appglobals::g;

namespace {

constexpr const char* kFeedName = "QuorvaForRedditFeed";

// A fresh stream is opened with this pause: it returns after one fetch.
constexpr int kFreshStreamPause = -1;

// Wraps one stream as a repeating job, first due at `due`. The job starts with no ids. When it has
// to reopen, the stored opener makes a new stream of the same kind, and the ids of the failed
// state are carried over, so what was gathered before the failure is not lost.
std::shared_ptr<Job> stream_job(double due, const StreamJob::Work& work, const reddit::StreamPtr& stream) {
  auto reopen = [open = stream->opener()](const StreamJobState& failed) {
    return StreamJobState{open(kFreshStreamPause), failed.ids};
  };
  return std::make_shared<StreamJob>(due, 30, StreamJobState{stream, {}}, work, reopen);
}

}  // namespace

// Gives the client and the code still to be redeemed, or nothing when the setup is incomplete, the
// user cancels, the answer is refused or a call throws. Of these, cancelling alone shows no
// message.
std::optional<PendingAccount> add_account_open(const Setup& setup, const AddAccountUi& ui) {
  std::string missing =
      missing_setup_message(setup.config.client_id, setup.config.redirect_uri, setup.folder.string());
  if (!missing.empty()) {
    ui.inform(missing, "Uh oh!");
    return std::nullopt;
  }
  try {
    auto client = reddit::Reddit::create(setup.config);
    g.reddit.set(client);
    // The same state goes into the address and into code_from_answer, which ties the typed answer
    // to this request.
    std::string state = new_oauth_state();
    ui.inform(
        "In order for you to use Quorva For Reddit you must authorise the program by logging in. Please follow "
        "the prompts before entering the code you end up with in the box.",
        "Hello!");
    // "permanent" asks Reddit for a refresh token, which is what the account file stores; a
    // temporary grant would bring none.
    std::string url = client->auth_url({"*"}, state, "permanent");
    if (!ui.open_browser(url)) ui.show_address(url);
    std::optional<std::string> typed = ui.ask("Please enter the code you were given when you logged in.");
    if (!typed) return std::nullopt;  // cancelled: nothing sent, nothing to report
    CodeAnswer answer = code_from_answer(*typed, state);
    if (answer.refusal) {
      ui.inform(*answer.refusal, "Uh oh!");
      return std::nullopt;
    }
    return PendingAccount{client, answer.code};
  } catch (...) {
    ui.fail(std::current_exception(), kLoginFailed);
    return std::nullopt;
  }
}

// The code is redeemed first, because the client speaks for no user until then and me() could not
// give the name.
RedeemedAccount add_account_redeem(const PendingAccount& pending) {
  RedeemedAccount out;
  out.token = pending.client->authorize(pending.code);
  out.name = pending.client->user().me()->name();
  return out;
}

namespace {

// The record to write for `row` with a new token: the account's own
// settings when it is there already and can be read, else a new account's.
AccountRecord record_for_token(const Setup& setup, const std::string& row, const std::string& compressed) {
  // With an error code, exists answers false instead of throwing, so a path that cannot be checked
  // is treated as a new account.
  std::error_code ec;
  if (std::filesystem::exists(setup.folder / (row + ".dat"), ec)) {
    try {
      // A file that is readable in part still counts: if slots 0 to 9 could be read, those
      // settings are kept and the later ones hold a new account's values.
      AccountRecord kept = load_account(setup.folder, row, setup.store).record;
      kept.token = compressed;
      return kept;
    } catch (...) {
      errors::log_swallowed("flow: record_for_token");
      // An unreadable file holds nothing to keep.
    }
  }
  return new_account_record(compressed);
}

}  // namespace

std::optional<std::string> add_account_finish(const Setup& setup, const RedeemedAccount& redeemed,
                                              const AddAccountUi& ui) {
  try {
    g.refresh.set(compress_token(redeemed.token));
    // The row is taken from the file name, not from the raw user name, so that it matches what the
    // account screen will list: "a:b" gives "ab.dat" and then "ab". A name with nothing usable
    // left throws and ends in the handler below.
    std::string row = account_name_of(account_file_name(redeemed.name));
    save_account(setup.folder, row, record_for_token(setup, row, g.refresh.get().value()), setup.store);
    ui.inform(
        "Great! You've added the account! After you log in, don't forget to head over to program settings to make "
        "Quorva behave just the way you like.",
        "Yay!");
    return row;
  } catch (...) {
    ui.fail(std::current_exception(), kLoginFailed);
    return std::nullopt;
  }
}

void add_account_failed(std::exception_ptr error, const AddAccountUi& ui) { ui.fail(error, kLoginFailed); }

std::optional<std::string> add_account(const Setup& setup, const AddAccountUi& ui) {
  std::optional<PendingAccount> pending = add_account_open(setup, ui);
  if (!pending) return std::nullopt;
  RedeemedAccount redeemed;
  try {
    redeemed = add_account_redeem(*pending);
  } catch (...) {
    add_account_failed(std::current_exception(), ui);
    return std::nullopt;
  }
  return add_account_finish(setup, redeemed, ui);
}

// Running this twice changes nothing more: a list ending in "Exit." gets "Logout." at its end
// instead, and one that has "Logout." already keeps it where it is.
appglobals::Strings homelist_for_login(appglobals::Strings list) {
  if (auto it = std::find(list.begin(), list.end(), "Exit."); it != list.end()) list.erase(it);
  if (std::find(list.begin(), list.end(), "Logout.") == list.end()) list.push_back("Logout.");
  return list;
}

std::pair<std::string, std::string> greeting_words(int hour) {
  if (hour < 12) return {"Good morning!", "are enjoying"};
  if (hour < 18) return {"Good afternoon!", "are enjoying"};
  return {"Good evening!", "enjoyed"};
}

// Returns the first feed, in either of two exact spellings, that has at least one subreddit. Null
// means none was found or the list could not be fetched; the caller treats both alike.
reddit::MultiredditPtr find_stream_multireddit(reddit::Reddit& session) {
  std::vector<reddit::MultiredditPtr> multis;
  try {
    multis = session.user().multireddits();
  } catch (...) {
    errors::log_swallowed("flow: find_stream_multireddit");
    return nullptr;
  }
  for (const auto& m : multis) {
    try {
      std::string name = m->name();
      if (name != "QuorvaForRedditFeed" && name != "quorvaforredditfeed") continue;
      if (!m->subreddits().empty()) return m;
    } catch (...) {
      errors::log_swallowed("flow: find_stream_multireddit");
      // One that cannot be read is skipped.
    }
  }
  return nullptr;
}

reddit::MultiredditPtr prepare_stream_multireddit(reddit::Reddit& session) {
  if (auto found = find_stream_multireddit(session)) return found;
  auto multi = session.multireddit(session.user().me()->name(), kFeedName);
  // With a subreddit in it, the feed is found at the next login; find_stream_multireddit passes
  // over an empty one.
  multi->add("quorva4reddit");
  return multi;
}

// The first runs are spaced five seconds apart: with now at 100, submissions are due at 100, the
// inbox at 105 and friends at 110. The streams themselves are opened here, so a failure to open
// one escapes to the caller of login_connect.
std::vector<std::shared_ptr<Job>> make_stream_jobs(reddit::Reddit& session, const reddit::MultiredditPtr& stream,
                                                   const LoginUi& ui) {
  std::vector<std::shared_ptr<Job>> jobs;
  jobs.push_back(stream_job(ui.now(), ui.run_stream, stream->stream_submissions(-1)));
  jobs.push_back(stream_job(ui.now() + 5, ui.run_inbox, session.inbox().stream(-1)));
  jobs.push_back(stream_job(ui.now() + 10, ui.run_friends_stream, session.subreddit("friends")->stream_submissions(-1)));
  return jobs;
}

namespace {
constexpr const char* kNotLoaded =
    "Doesn't look like I was able to load this account. You may want to try again later, or delete the file and "
    "reauthorise.";
}  // namespace

// Returns nothing when the login may go on, otherwise the outcome that stopped it, with the user
// already told.
std::optional<LoginOutcome> login_open(const std::string& account, const Setup& setup, const LoginUi& ui) {
  try {
    DecodedRecord record = load_account(setup.folder, account, setup.store);
    // Set after the load, so a file that cannot be loaded leaves the shared state as it was.
    g.accountname.set(account);
    // The record decides the token: one that holds none must not leave the
    // previous account's token in place.
    g.refresh.set(std::nullopt);
    copy_into_globals(record);
    if (!g.known_help.get()) {
      ui.one_time_hint();
      g.known_help.set(true);
    }
    // The dictionary is read off the UI thread, but one that is not there
    // stops the login before Reddit.
    std::filesystem::path folder = spell::dictionary_folder();
    // The throw lands in the general handler below: the details go to the error output and the
    // user gets the kNotLoaded box.
    if (spell::find_dictionary(g.dict.get(), folder).empty()) throw spell::MissingDictionary(g.dict.get(), folder);
    if (!g.log_asked.get()) {
      // Reports go only with the user's leave: a box closed without a
      // choice is asked again next time, and nothing is sent meanwhile.
      if (ui.ask_consent()) {
        g.log_asked.set(true);
      } else {
        g.log_ok.set(false);
      }
    }
    g.homelist.update([](appglobals::Strings& list) { list = homelist_for_login(std::move(list)); });
    // The record was read but gave no token, which also happens when the Secret Service no longer
    // has it. That is reported apart from a file that failed to load.
    if (!g.refresh.get()) {
      ui.inform(kNotLoaded, "Hello!");
      return LoginOutcome::no_token;
    }
  } catch (const AccountFileRefused& e) {
    // Not the user's alone: the box says why and what to do.
    ui.error_output("The login of " + account + " stopped: " + e.what());
    ui.inform(e.what(), "Uh oh!");
    return LoginOutcome::not_loaded;
  } catch (...) {
    ui.error_output("The login of " + account + " stopped: " + describe_error(std::current_exception()));
    // Pressing Enter on an account must never end in silence.
    ui.inform(kNotLoaded, "Hello!");
    return LoginOutcome::not_loaded;
  }
  return std::nullopt;
}

// Needs login_open to have returned nothing, since that guarantees a token in g.refresh. The
// results are collected in Connected for login_finish to publish; the spell checker is the
// exception and is stored at once.
Connected login_connect(const Setup& setup, const LoginUi& ui) {
  Connected c;
  // Reading a dictionary takes a while: it is done here, off the UI thread.
  auto checker = std::make_shared<spell::Checker>(g.dict.get());
  // The account's own words go in before the checker is shared, so nobody sees it without them.
  checker->word_frequency.load_words(g.added.get());
  g.spellchecker.set(checker);
  c.session = reddit::Reddit::open(setup.config, decompress_token(g.refresh.get().value()));
  c.prefs = c.session->user().preferences();
  // The name serves the greeting alone, so the request is spared when greetings are off.
  if (g.greeting.get()) c.name = c.session->user().me()->name();
  c.stream = prepare_stream_multireddit(*c.session);
  c.jobs = make_stream_jobs(*c.session, c.stream, ui);
  // Opened before the scheduler starts, so that a thread that cannot be
  // opened leaves no scheduler running behind a failed login.
  std::set<std::string> opened;  // one stream per followed thread
  for (const auto& id : g.livethreads.get()) {
    // insert reports false for an id already there: the list a, b, a opens two streams.
    if (opened.insert(id).second) c.live.push_back(c.session->live(id)->stream_updates(-1, true));
  }
  return c;
}

LoginOutcome login_finish(Connected c, const LoginUi& ui) {
  g.reddit.set(c.session);
  g.user_prefs.set(c.prefs);
  if (g.greeting.get()) {
    auto [caption, phrase] = greeting_words(ui.local_hour());
    ui.inform("Welcome back " + c.name + ". I hope you " + phrase + " your day!", caption);
  }
  ui.leave_account_screen();
  try {
    g.stream.set(c.stream);
    g.threads.clear();
    // The jobs and live streams are in place before the scheduler starts, so its first pass finds
    // them.
    thread_pool.main.replace(std::move(c.jobs));
    for (auto& live : c.live) g.streamthreads.append(std::move(live));
    // Logout waits for the handles in g.threads, so the scheduler's has to be among them.
    g.threads.append(ui.start_scheduler());
    ui.show_home();
    return LoginOutcome::logged_in;
  } catch (...) {
    ui.fail(std::current_exception(), kLoginFailed);
  }
  // Reached only after an exception above: the jobs and live streams are taken out again before
  // the user goes back to the accounts. return_to_accounts may be unset.
  thread_pool.main.replace({});
  g.streamthreads.clear();
  if (ui.return_to_accounts) ui.return_to_accounts();
  return LoginOutcome::failed;
}

// Rethrows the error to sort it by type, so `error` must not be null. A TLS failure gets advice on
// certificates; other errors get the general login message.
LoginOutcome login_failed(std::exception_ptr error, const LoginUi& ui) {
  try {
    std::rethrow_exception(error);
  } catch (const reddit::RequestException& e) {
    if (e.is_tls()) {
      ui.inform(
          "An SSL error cropped up during log in, please ensure that your certificate setup is correct then try "
          "again.",
          "Uh oh!");
    } else {
      ui.fail(std::current_exception(), kLoginFailed);
    }
  } catch (...) {
    ui.fail(std::current_exception(), kLoginFailed);
  }
  return LoginOutcome::failed;
}

LoginOutcome login_account(const std::string& account, const Setup& setup, const LoginUi& ui) {
  if (auto stopped = login_open(account, setup, ui)) return *stopped;
  Connected connected;
  try {
    connected = login_connect(setup, ui);
  } catch (...) {
    return login_failed(std::current_exception(), ui);
  }
  return login_finish(std::move(connected), ui);
}

// Puts these fields back to fixed values and the home list back to g.homelistb, which has to hold
// the logged-out menu. g.threads is left alone here; login_finish clears it at the next login.
void reset_after_logout() {
  g.homelist.set(g.homelistb);
  g.always_show_sticky.set(true);
  g.sort_preference.set(appglobals::SortChoice{"new", std::nullopt});
  g.postformat.set("%flair %title by %author");
  g.spc.set(true);
  g.mode.set(true);
  g.pack.set("default");
  g.savedsubs.clear();
  g.dict.set("en");
  g.added.clear();
  // Nothing of the logged-out account may reach the next one.
  g.refresh.set(std::nullopt);
  boxes.second.clear();
  g.streamthreads.clear();
}

}  // namespace session
