// The home opener: the home screen's controls while it is open, the home
// items' dispatch, the drafts, learn-sounds and friends screens, and the
// stream and inbox count that the scheduler's passes bring.

#include "program/home/home_opener.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/core/settings.h"
#include "program/core/ui_call.h"
#include "program/home/drafts_screen.h"
#include "program/home/friends_screen.h"
#include "program/home/home_items.h"
#include "program/home/home_screen.h"
#include "program/home/learn_sounds.h"
#include "program/home/stream_jobs.h"
#include "program/home/stream_model.h"
#include "program/home/tweet_link.h"

namespace home {

using appglobals::g;

namespace {

// The id of the post a stream row leads to: a submission's own, or for a comment that of the
// submission it was made on. Any other item, a null one included, gives nullopt, since the casts
// then yield null.
std::optional<std::string> opens_post(const StreamRow& row) {
  if (auto post = std::dynamic_pointer_cast<reddit::Submission>(row.item)) return post->id();
  if (auto comment = std::dynamic_pointer_cast<reddit::Comment>(row.item)) return comment->submission()->id();
  return std::nullopt;
}

}  // namespace

HomeOpener::HomeOpener(AppWindow& window) : w_(window) {}
HomeOpener::~HomeOpener() = default;

// The screen is looked up on each call and not kept here, so one closed in the meantime is not
// reached through an old pointer. The accessors that follow work the same way, and callers must
// expect null.
Screen* HomeOpener::homepanel() const { return w_.navigator().find<HomeScreen>(); }

ListView* HomeOpener::homelist() const {
  auto* s = w_.navigator().find<HomeScreen>();
  return s ? s->homelist() : nullptr;
}

ListView* HomeOpener::stream() const {
  auto* s = w_.navigator().find<HomeScreen>();
  return s ? s->stream() : nullptr;
}

wxButton* HomeOpener::chatbtn() const {
  auto* s = w_.navigator().find<HomeScreen>();
  return s ? s->chatbtn() : nullptr;
}

wxTimer* HomeOpener::timer() const {
  auto* s = w_.navigator().find<HomeScreen>();
  // Points into the screen itself, so the pointer must not be kept beyond the screen's life.
  return s ? &s->timer() : nullptr;
}

Screen* HomeOpener::draftpanel() const { return w_.navigator().find<DraftsScreen>(); }

ListView* HomeOpener::drafts() const {
  auto* s = w_.navigator().find<DraftsScreen>();
  return s ? s->list() : nullptr;
}

ListView* HomeOpener::soundslist() const {
  auto* s = w_.navigator().find<LearnSoundsScreen>();
  return s ? s->list() : nullptr;
}

ListView* HomeOpener::rlist() const {
  auto* s = w_.navigator().find<FriendsScreen>();
  return s ? s->list() : nullptr;
}

void HomeOpener::draft_row_deleted(std::size_t index) {
  ListView* list = drafts();
  // Only the row goes here; g.drafts is left alone, so its entry must be removed too or the rows
  // below open the wrong drafts. The bound counts "Back." as well, so index has to be a draft's.
  if (list && static_cast<long>(index) < list->GetItemCount()) list->DeleteItem(static_cast<long>(index));
  w_.Refresh();
}

void HomeOpener::setup_main() {
  auto* screen = new HomeScreen(&w_, *this);
  w_.navigator().reset(screen);
}

void HomeOpener::run_reddit(const std::string& item_text) {
  using home::HomeItem;
  Routes& r = routes();
  // There is no default label, so a compiler that warns about unhandled enum values can name a new
  // HomeItem left out here. Drafts, sounds and friends are opened by this class; the other real
  // items go to the routes.
  switch (home::home_item(item_text)) {
    case HomeItem::none:
      return;
    case HomeItem::drafts:
      draftlist();
      return;
    case HomeItem::learn_sounds:
      if (g.pack.get() == "No sounds.") {
        show_dialog("You have selected for no sounds to be played.", "Uh oh!", wxOK | wxICON_INFORMATION);
        return;
      }
      learn_sounds();
      return;
    case HomeItem::friends:
      view_friends();
      return;
    case HomeItem::logout:
      go(r.session, &SessionRoutes::endit2, item_text);
      return;
    case HomeItem::my_profile:
      go(r.directory, &DirectoryRoutes::view_profile, item_text);
      return;
    case HomeItem::front_page:
      go(r.listing, &ListingRoutes::front_page, item_text);
      return;
    case HomeItem::r_all:
      go(r.listing, &ListingRoutes::r_all, item_text);
      return;
    case HomeItem::global_search:
      go(r.listing, &ListingRoutes::global_search, item_text);
      return;
    case HomeItem::saved_posts:
      go(r.listing, &ListingRoutes::saved_posts, item_text);
      return;
    case HomeItem::upvoted_posts:
      go(r.listing, &ListingRoutes::upvoted_posts, item_text);
      return;
    case HomeItem::submissions:
      go(r.listing, &ListingRoutes::submissions, item_text);
      return;
    case HomeItem::new_post:
      go(r.compose, &ComposeRoutes::new_post, item_text);
      return;
    case HomeItem::inbox:
      go(r.inbox, &InboxRoutes::manage_inbox, item_text);
      return;
    case HomeItem::web_preferences:
      go(r.settings, &SettingsRoutes::manage_preferences, item_text);
      return;
    case HomeItem::program_settings:
      go(r.settings, &SettingsRoutes::program_settings, item_text);
      return;
    case HomeItem::paste_post_link:
      go(r.thread, &ThreadRoutes::paste_post_link, item_text);
      return;
    case HomeItem::subscriptions:
      go(r.directory, &DirectoryRoutes::list_subscriptions, item_text);
      return;
    case HomeItem::subreddits:
      go(r.directory, &DirectoryRoutes::subreddit_list, item_text);
      return;
    case HomeItem::redditors:
      go(r.directory, &DirectoryRoutes::redditors_list, item_text);
      return;
  }
}

void HomeOpener::open_live_stream(const std::string& thread_id) {
  if (auto reddit = g.reddit.get()) home::open_live_stream(reddit, thread_id);
}

bool HomeOpener::has_tweet_link(const std::string& text) { return home::find_tweet_link(text).has_value(); }

std::optional<std::string> HomeOpener::expand_tweet_text(const std::string& text) {
  return home::expand_tweet_row(text, settings::get().tweet_url);
}

void HomeOpener::gohome() {
  // Without a home screen, as when logged out, there is nowhere to return to, so the call does
  // nothing.
  if (!homepanel()) return;
  w_.navigator().home();
}

void HomeOpener::draftlist() {
  // The local copy keeps one session for both the test and the load, even if g.reddit changes in
  // between.
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Shown once its rows are in, as the friends are.
  auto* screen = new DraftsScreen(&w_);
  pending_.begin(w_, screen, "Loading your drafts.");
  // The new screen starts with "Back." alone, so the shared entries must start empty as well. With
  // 2 old entries left, the first new draft would be row 0 but entry 2, and Enter on it would open
  // an old draft.
  g.drafts.clear();
  screen->load(session, [this](DraftsScreen& s) { pending_.show(s); });
}

void HomeOpener::learn_sounds() {
  // Needs no load, so it is pushed at once instead of passing through pending_.
  auto* screen = new LearnSoundsScreen(&w_);
  w_.navigator().push(screen);
}

void HomeOpener::view_friends() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Shown once the friends are in: the screen reader's first words are
  // the list with its rows and their count, not "Back." alone.
  auto* screen = new FriendsScreen(&w_);
  pending_.begin(w_, screen, "Loading your friends.");
  // The callback also runs when the fetch failed, so the screen is shown then too, with "Back."
  // alone.
  screen->load(session, [this](FriendsScreen& s) {
    pending_.show(s);
  });
}

void HomeOpener::forget_pending() { pending_.cancel(); }

void HomeOpener::handle_stream() {
  Screen* screen = homepanel();
  ListView* list = stream();
  if (!screen || !list) return;  // logged out: the rows wait for the next home screen
  ControlRows rows(*list);
  // The repaint is skipped when the drain reports nothing, so an idle pass leaves the screen
  // alone.
  if (home::drain_stream_queue(boxes.second, rows, g.streamorder.get(), g.savedsubs, opens_post) > 0) {
    screen->Refresh();
  }
}

void HomeOpener::refresh_inbox() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  // Counting walks the unread listing to its end on the calling thread, so this belongs off the UI
  // thread. An exception on the way leaves the old label, since the UI step is queued only after
  // the count.
  reddit::ListingPtr items = session->inbox().unread();
  long unread = 0;
  while (items->next()) ++unread;
  std::string label = home::inbox_label(unread);
  // The row is found on the UI thread, where the home list and its entries
  // change, and only for the session that counted.
  run_on_ui([this, session, label] {
    ListView* homelist = this->homelist();
    // A logout or change of account during the count leaves another session in g.reddit, and the
    // old account's number is dropped.
    if (g.reddit.get() != session || !homelist) return;
    std::vector<std::string> entries = g.homelist.get();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The test is on the stored entry and i then serves as the row number, so the list's rows
      // must keep the order of g.homelist.
      if (!home::is_inbox_entry(entries[i])) continue;
      // Most counts are the last one again: the row stays as it is.
      if (static_cast<long>(i) < homelist->GetItemCount() && homelist->GetItemText(static_cast<long>(i)) != label) {
        homelist->SetItemText(static_cast<long>(i), label);
        homelist->Refresh();
      }
      return;
    }
  });
}

// The home:: qualifier is needed: inside the class the bare name finds this member, which would
// call itself without end.
StreamJobState HomeOpener::run_stream(const StreamJobState& state) { return home::run_stream(state); }

StreamJobState HomeOpener::run_inbox(const StreamJobState& state) {
  return home::run_inbox(state, [this] { refresh_inbox(); });
}

StreamJobState HomeOpener::run_friends_stream(const StreamJobState& state) { return home::run_friends_stream(state); }

}  // namespace home
