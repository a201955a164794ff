// Alt+T on a stream row: the tweet it links to, fetched off the UI thread
// and put in the row.

#include "appglobals/appglobals.h"
#include "platform/tweets/tweets.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/action.h"
#include "program/home/home_screen.h"
#include "program/core/settings.h"
#include "program/home/tweet_link.h"

namespace home {

using appglobals::g;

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
