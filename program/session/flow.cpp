#include "program/session/flow.h"

#include "platform/reddit/errors.h"
#include "platform/reddit/reddit.h"
#include "platform/spell/spell.h"
#include "program/core/feedback.h"
#include "program/home/stream_jobs.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "program/session/oauth.h"

using appglobals::g;

namespace session {

namespace {

constexpr const char* kFeedName = "QuorvaForRedditFeed";

// A fresh stream is opened with this pause: it returns after one fetch.
constexpr int kFreshStreamPause = -1;

std::shared_ptr<Job> stream_job(double due, const StreamJob::Work& work, const reddit::StreamPtr& stream) {
  auto reopen = [open = stream->opener()](const StreamJobState& failed) {
    return StreamJobState{open(kFreshStreamPause), failed.ids};
  };
  return std::make_shared<StreamJob>(due, 30, StreamJobState{stream, {}}, work, reopen);
}

}  // namespace

std::optional<std::string> add_account(const Setup& setup, const AddAccountUi& ui) {
  std::string missing =
      missing_setup_message(setup.config.client_id, setup.config.redirect_uri, setup.folder.string());
  if (!missing.empty()) {
    ui.inform(missing, "Uh oh!");
    return std::nullopt;
  }
  try {
    auto client = reddit::Reddit::create(setup.config);
    g.reddit.set(client);
    std::string state = new_oauth_state();
    ui.inform(
        "In order for you to use Quorva For Reddit you must authorise the program by logging in. Please follow "
        "the prompts before entering the code you end up with in the box.",
        "Hello!");
    ui.open_browser(client->auth_url({"*"}, state, "permanent"));
    CodeAnswer answer = code_from_answer(ui.ask("Please enter the code you were given when you logged in."), state);
    if (answer.refusal) {
      ui.inform(*answer.refusal, "Uh oh!");
      return std::nullopt;
    }
    std::string token = client->authorize(answer.code);
    g.refresh.set(compress_token(token));
    std::string row = account_name_of(account_file_name(client->user().me()->name()));
    save_account(setup.folder, row, new_account_record(g.refresh.get().value()), setup.store);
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

reddit::MultiredditPtr find_stream_multireddit(reddit::Reddit& session) {
  std::vector<reddit::MultiredditPtr> multis;
  try {
    multis = session.user().multireddits();
  } catch (...) {
    return nullptr;
  }
  for (const auto& m : multis) {
    try {
      std::string name = m->name();
      if (name != "QuorvaForRedditFeed" && name != "quorvaforredditfeed") continue;
      if (!m->subreddits().empty()) return m;
    } catch (...) {
      // One that cannot be read is skipped.
    }
  }
  return nullptr;
}

reddit::MultiredditPtr prepare_stream_multireddit(reddit::Reddit& session) {
  if (auto found = find_stream_multireddit(session)) return found;
  auto multi = session.multireddit(session.user().me()->name(), kFeedName);
  multi->add("quorva4reddit");
  return multi;
}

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

LoginOutcome login_account(const std::string& account, const Setup& setup, const LoginUi& ui) {
  try {
    DecodedRecord record = load_account(setup.folder, account, setup.store);
    g.accountname.set(account);
    // The record decides the token: one that holds none must not leave the
    // previous account's token in place.
    g.refresh.set(std::nullopt);
    copy_into_globals(record);
    if (!g.known_help.get()) {
      ui.one_time_hint();
      g.known_help.set(true);
    }
    auto checker = std::make_shared<spell::Checker>(g.dict.get());
    checker->word_frequency.load_words(g.added.get());
    g.spellchecker.set(checker);
    if (!g.log_asked.get()) {
      ui.ask_consent();
      g.log_asked.set(true);
    }
    g.homelist.update([](appglobals::Strings& list) { list = homelist_for_login(std::move(list)); });
    if (!g.refresh.get()) {
      ui.inform(kNotLoaded, "Hello!");
      return LoginOutcome::no_token;
    }
  } catch (...) {
    ui.error_output("The login of " + account + " stopped: " + describe_error(std::current_exception()));
    // Pressing Enter on an account must never end in silence.
    ui.inform(kNotLoaded, "Hello!");
    return LoginOutcome::not_loaded;
  }

  bool left = false;
  try {
    auto session = reddit::Reddit::open(setup.config, decompress_token(g.refresh.get().value()));
    g.reddit.set(session);
    g.user_prefs.set(session->user().preferences());
    auto [caption, phrase] = greeting_words(ui.local_hour());
    if (g.greeting.get()) {
      std::string name = session->user().me()->name();
      ui.inform("Welcome back " + name + ". I hope you " + phrase + " your day!", caption);
    }
    ui.leave_account_screen();
    left = true;
    g.stream.set(nullptr);
    g.stream.set(prepare_stream_multireddit(*session));
    g.threads.clear();
    thread_pool.main.replace(make_stream_jobs(*session, g.stream.get(), ui));
    // Opened before the scheduler starts, so that a thread that cannot be
    // opened leaves no scheduler running behind a failed login.
    for (const auto& id : g.livethreads.get()) home::open_live_stream(session, id);
    g.threads.append(ui.start_scheduler());
    ui.show_home();
    return LoginOutcome::logged_in;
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
  if (left) {
    thread_pool.main.replace({});
    g.streamthreads.clear();
    if (ui.return_to_accounts) ui.return_to_accounts();
  }
  return LoginOutcome::failed;
}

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
