#include "program/compose/compose_opener.h"

#include <wx/string.h>

#include <algorithm>

#include "appglobals/appglobals.h"
#include "platform/reddit/draft.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/message_dialog.h"
#include "program/compose/modal_wait.h"
#include "program/compose/post_dialog.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"

namespace compose {

using appglobals::g;

Routes::SubredditRows sorted_by_name(Routes::SubredditRows rows) {
  auto key = [](const std::string& name) { return wxString::FromUTF8(name).Lower().ToStdWstring(); };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a.second) < key(b.second); });
  return rows;
}

namespace {

// Every subscription with its display name, on a worker.
Routes::SubredditRows fetch_subscriptions(const reddit::RedditPtr& session) {
  if (!session) throw std::runtime_error("not logged in");
  Routes::SubredditRows rows;
  for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits())) {
    if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item)) rows.emplace_back(sub, sub->display_name());
  }
  return compose::sorted_by_name(std::move(rows));
}

// What a draft opens with.
struct DraftStart {
  Routes::SubredditRows rows;
  std::string title;
  std::string text;
};

}  // namespace

ComposeOpener::ComposeOpener(AppWindow& window) : w_(window) {}
ComposeOpener::~ComposeOpener() = default;

int ComposeOpener::launch_new_post(const Routes::SubredditRows& reddits, int which, const std::string& title,
                                    const std::string& body, const reddit::DraftPtr& draft) {
  return compose::new_post(reddits, which, title, body, draft, [](std::size_t index) {
    if (HomeRoutes* home = routes().home) home->draft_row_deleted(index);
  });
}

void ComposeOpener::launch_new_message(const reddit::SubredditPtr& func, const std::string& author) {
  compose::new_message(func, author);
}

reddit::ThingPtr ComposeOpener::launch_make_comment(const std::string& prompt, const std::string& original,
                                                     std::function<reddit::ThingPtr(const std::string&)> funct,
                                                     const std::string& default_value) {
  return compose::make_comment(prompt, original, std::move(funct), default_value);
}

std::optional<std::string> ComposeOpener::correction(const std::string& word) { return compose::correction(word); }

void ComposeOpener::new_post() {
  reddit::RedditPtr session = g.reddit.get();
  std::optional<Routes::SubredditRows> rows;
  try {
    rows = compose::wait_for<Routes::SubredditRows>([session] { return fetch_subscriptions(session); },
                                                     "Loading your subscriptions.");
  } catch (...) {
    // Said as it is: "no subscribed reddits" would be wrong here.
    send_error2(std::current_exception(), "I couldn't fetch your subscriptions.");
    return;
  }
  if (!rows) return;
  launch_new_post(*rows, 0, "", "", nullptr);
}

void ComposeOpener::open_draft(const reddit::DraftPtr& draft) {
  if (!draft) return;
  reddit::RedditPtr session = g.reddit.get();
  std::optional<DraftStart> start;
  try {
    start = compose::wait_for<DraftStart>(
        [session, draft] {
          DraftStart s{{}, draft->title(), draft->selftext()};
          if (reddit::SubredditPtr sub = draft->subreddit()) {
            s.rows.emplace_back(sub, sub->display_name());
          } else {
            // A draft kept without a subreddit may go to any of the user's.
            s.rows = fetch_subscriptions(session);
          }
          return s;
        },
        "Opening your draft.");
  } catch (...) {
    send_error2(std::current_exception(), "I couldn't open your draft.");
    return;
  }
  if (!start) return;
  launch_new_post(start->rows, 0, start->title, start->text, draft);
}

}  // namespace compose
