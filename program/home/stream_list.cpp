// The UI side of the stream: queued rows into the stream list, the inbox
// count on the home list, and Alt+T on a stream row.

#include "appglobals/appglobals.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/tweets/tweets.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/app_window.h"
#include "program/core/action.h"
#include "program/home/home_screen.h"
#include "program/core/screen.h"
#include "program/core/settings.h"
#include "program/core/ui_call.h"
#include "program/home/home_items.h"
#include "program/home/home_opener.h"
#include "program/home/stream_jobs.h"
#include "program/home/stream_model.h"
#include "program/home/tweet_link.h"

namespace home {

using appglobals::g;

namespace {

std::optional<std::string> opens_post(const StreamRow& row) {
  if (auto post = std::dynamic_pointer_cast<reddit::Submission>(row.item)) return post->id();
  if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(row.item)) return comment->submission()->id();
  return std::nullopt;
}

}  // namespace

void HomeOpener::handle_stream() {
  Screen* screen = homepanel();
  ListView* list = stream();
  if (!screen || !list) return;  // logged out: the rows wait for the next home screen
  ControlRows rows(*list);
  if (home::drain_stream_queue(boxes.second, rows, g.streamorder.get(), g.savedsubs, opens_post) > 0) {
    screen->Refresh();
  }
}

void HomeOpener::refresh_inbox() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  reddit::ListingPtr items = session->inbox().unread();
  long unread = 0;
  while (items->next()) ++unread;
  std::string label = home::inbox_label(unread);
  // The row is found on the UI thread, where the home list and its entries
  // change, and only for the session that counted.
  run_on_ui([this, session, label] {
    ListView* homelist = this->homelist();
    if (g.reddit.get() != session || !homelist) return;
    std::vector<std::string> entries = g.homelist.get();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!home::is_inbox_entry(entries[i])) continue;
      if (static_cast<long>(i) < homelist->GetItemCount()) homelist->SetItemText(static_cast<long>(i), label);
      homelist->Refresh();
      return;
    }
  });
}

StreamJobState HomeOpener::run_stream(const StreamJobState& state) { return home::run_stream(state); }

StreamJobState HomeOpener::run_inbox(const StreamJobState& state) {
  return home::run_inbox(state, [this] { refresh_inbox(); });
}

StreamJobState HomeOpener::run_friends_stream(const StreamJobState& state) { return home::run_friends_stream(state); }

void HomeScreen::gettweet(wxCommandEvent&) {
  long row = stream_->GetFocusedItem();
  if (row < 0) return;
  std::string text = stream_->GetItemText(row);
  if (!home::find_tweet_link(text)) return;
  std::string service = settings::get().tweet_url;
  if (service.empty()) {
    speak("No tweet service is set: put its address in tweet_url in settings.conf, or in QUORVA_TWEET_URL.");
    return;
  }
  act(
      *this, [text, service] { return home::expand_tweet_row(text, service); },
      [row, text](HomeScreen* s, std::optional<std::string> expanded) {
        // The row stays as it was; say so rather than leave the key unanswered.
        if (!expanded) return Outcome::said("I couldn't fetch that tweet.");
        // Only the row the user asked for, if it still reads the same.
        if (!s || row >= s->stream()->GetItemCount() || s->stream()->GetItemText(row) != text) return Outcome::none();
        s->stream()->SetItemText(row, *expanded);
        s->stream()->Refresh();
        return Outcome::none();
      },
      [](HomeScreen*, std::exception_ptr) { return Outcome::said("I couldn't fetch that tweet."); },
      "Fetching the tweet.");
}

std::optional<std::string> expand_tweet_row(const std::string& text, const std::string& service) {
  if (!find_tweet_link(text)) return std::nullopt;
  tweets::Fetcher fetcher(service, g.user_agent.get());
  if (fetcher.service().empty()) return std::nullopt;
  try {
    return expand_tweet(text, [&fetcher](const std::string& id) { return fetcher.get_items(id); });
  } catch (const tweets::LookupError&) {
    return std::nullopt;
  }
}

}  // namespace home
