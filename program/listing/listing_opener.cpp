// The post lists opener: opening a post list and the home items that do,
// subscriptions, and the post menu's actions on the shown list.

#include "program/listing/listing_opener.h"

#include <wx/msgdlg.h>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/action.h"
#include "program/frame/loader.h"
#include "program/core/adapters.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/prompt.h"
#include "program/core/sortchoice.h"
#include "program/listing/post_list_screen.h"

namespace listing {

using appglobals::g;

ListingOpener::ListingOpener(AppWindow& window) : w_(window) {}
ListingOpener::~ListingOpener() = default;

// Looked up anew on each call rather than stored, so a closed list is not reached through a stale
// pointer. Callers must handle null.
PostListScreen* ListingOpener::post_list() const { return w_.navigator().find<PostListScreen>(); }

ListView* ListingOpener::creddit() const {
  PostListScreen* s = post_list();
  return s ? s->creddit() : nullptr;
}

int ListingOpener::backto() const {
  PostListScreen* s = post_list();
  return s ? s->backto : 6;
}

void ListingOpener::browse_sub(const appglobals::PostSource& source, int backto, std::optional<std::string> title) {
  browse_sub(source, backto, std::move(title), std::nullopt);
}

void ListingOpener::browse_sub(const appglobals::PostSource& source, int backto, std::optional<std::string> title,
                                std::optional<listing::ListingRequest> search) {
  if (!source.source) return;
  g.subr.set(source);
  // A newer choice replaces a list still waiting for its first page.
  if (Screen* waiting = pending_.get()) destroy_later(waiting);
  auto* screen = new PostListScreen(&w_, backto, source);
  // From here on pending_ tells which list is the wanted one. It is a weak reference, so it turns
  // null by itself if the window is destroyed.
  pending_ = screen;
  Screen* current = w_.navigator().current();
  // The opener may be gone by the time the first page arrives, so its token is kept instead of a
  // bare pointer. It stays null when no screen was shown.
  std::shared_ptr<WindowToken> opener = current ? current->token() : nullptr;
  // An explicit search replaces the user's saved sort; otherwise that preference is read now, not
  // when the page arrives.
  listing::ListingRequest request =
      search ? *search : listing::sorted_request(convert_choice(g.sort_preference.get()));
  screen->open(
      title, std::move(request),
      [this, opener](PostListScreen& s) {
        // If list A is waiting when the user picks B, pending_ already names B. A's late callback
        // then finds itself unwanted, leaves pending_ alone and is destroyed.
        bool wanted = pending_.get() == &s;
        if (wanted) pending_ = nullptr;
        // The user has gone elsewhere meanwhile: the list would come from
        // nowhere they are.
        Screen* now = w_.navigator().current();
        // With an opener, that same screen must still be the current one; without one, there must
        // still be no screen at all.
        if (!wanted || (opener ? opener->open_window() != now : now != nullptr)) {
          destroy_later(&s);
          return false;
        }
        // One post list at a time: its items are the shared `subrc`.
        if (Screen* old = post_list()) w_.navigator().close(old);
        return true;
      },
      [this](PostListScreen& s, std::exception_ptr error) {
        if (pending_.get() == &s) pending_ = nullptr;
        // Read before the screen is handed over for destruction, because the message below depends
        // on its source.
        bool subreddit = listing::subreddit_of(s.source()) != nullptr;
        destroy_later(&s);
        send_error2(error,
                    subreddit ? "I can't access this subreddit, maybe it is restricted?" : "I couldn't load these posts.");
      });
}

void ListingOpener::forget_lists() {
  if (Screen* waiting = pending_.get()) destroy_later(waiting);
  // A first page that still arrives for the dropped list then fails the `wanted` test in
  // browse_sub.
  pending_ = nullptr;
  g.subrc.clear();
  g.subr.set(std::nullopt);
}

// ---- home items ----

void ListingOpener::front_page() {
  reddit::RedditPtr session = g.reddit.get();
  // Without a session there is no front page to list, and nothing is said.
  if (!session) return;
  browse_sub(appglobals::PostSource{session->front(), "Front Page.", "Front Page."}, 6);
}

// r/all, titled "All."; nothing (and said) when it cannot be had.
static std::optional<appglobals::PostSource> r_all_source() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return std::nullopt;
  try {
    // The display name is left empty here, but display_name_of prefers the subreddit's own name
    // anyway.
    return appglobals::PostSource{session->subreddit("all"), "All.", std::nullopt};
  } catch (...) {
    send_error2(std::current_exception(), "I could not fetch r/all!");
    return std::nullopt;
  }
}

void ListingOpener::r_all() {
  if (auto source = r_all_source()) browse_sub(*source, 6, "All.");
}

void ListingOpener::global_search() {
  // Fetched before the question, so that a failure is told before the user has typed a query.
  std::optional<appglobals::PostSource> source = r_all_source();
  if (!source) return;
  std::string query = ask("Please enter something to search for.");
  // An empty answer starts no search and leaves the current screen as it was.
  if (query.empty()) return;
  listing::ListingRequest request;
  request.kind = listing::ListingRequest::Kind::search;
  request.query = query;
  // Makes make_listing pass the page size on; without this flag a search is sent with no limit of
  // its own.
  request.page_size = true;
  browse_sub(*source, 6, "All.", request);
}

// Shared by the home items that list the user's own things. `open` runs only if the screen that
// was current at the start is still current when the account arrives; otherwise the result is
// dropped without a message. A failed read is reported and `open` is not called.
void ListingOpener::with_me(std::function<void(const reddit::RedditorPtr& me)> open) {
  reddit::RedditPtr session = g.reddit.get();
  Screen* opener = w_.navigator().current();
  if (!session || !opener) return;
  // Fetched for the screen the user is on, and only opened while they are.
  load_async(
      *opener, [session] { return session->user().me(); },
      [this, open](Screen& s, reddit::RedditorPtr me) {
        if (w_.navigator().current() != &s) return;
        open(me);
      },
      [](Screen&, std::exception_ptr e) { send_error2(e, "I couldn't reach your Reddit account."); },
      LoadOptions{.lane = lanes::side});
}

void ListingOpener::saved_posts() {
  with_me([this](const reddit::RedditorPtr& me) {
    // The listing is wrapped in a callable that makes it on demand. It captures `me` by value
    // because the source outlives this function and needs the redditor each time it is called.
    browse_sub(appglobals::PostSource{std::make_shared<fake_reddit>([me] { return me->saved(); }),
                                      "Your saved posts.", std::nullopt},
               6, "Your saved posts.");
  });
}

void ListingOpener::upvoted_posts() {
  with_me([this](const reddit::RedditorPtr& me) {
    browse_sub(appglobals::PostSource{std::make_shared<fake_reddit>([me] { return me->upvoted(); }),
                                      "Your upvoted posts.", std::nullopt},
               6, "Your upvoted posts.");
  });
}

void ListingOpener::submissions() {
  with_me([this](const reddit::RedditorPtr& me) {
    // Needs no wrapper: what submissions() returns is accepted as a source directly.
    browse_sub(appglobals::PostSource{me->submissions(), "Your Submissions.", std::nullopt}, 6, "Your Submissions.");
  });
}

// ---- subscriptions ----

void ListingOpener::do_sub(const reddit::SubredditPtr& subreddit) { subscription(subreddit, true); }
void ListingOpener::un_sub(const reddit::SubredditPtr& subreddit) { subscription(subreddit, false); }

void ListingOpener::subscription(const reddit::SubredditPtr& subreddit, bool join) {
  if (!subreddit) return;
  // Read once before the action starts, so the work uses the stream that was set when the user
  // asked. It may be null, in which case only the subscription changes.
  reddit::MultiredditPtr stream = g.stream.get();
  act(
      [stream, subreddit, join] {
        // Stands outside the inner try: without a name the whole action fails, before the stream
        // or the subscription has been touched.
        std::string name = subreddit->display_name();
        // The stream follows the subscription; without it the subscription
        // still goes through.
        try {
          if (stream && join) stream->add(name);
          if (stream && !join) stream->remove(name);
        } catch (const std::exception& e) {
          logging::info(std::string("the stream multireddit did not follow: ") + e.what());
        }
        // Reached even when the stream could not be changed, so only a failure of this call or of
        // the name reaches the user.
        if (join) subreddit->subscribe();
        else subreddit->unsubscribe();
      },
      [join] {
        // Leaving succeeds silently; only joining is confirmed.
        if (!join) return Outcome::none();
        return Outcome::shown("You are now subscribed to the subreddit.", "You got it.");
      },
      [join](std::exception_ptr e) {
        return Outcome::failed(e, join ? "I couldn't subscribe you to the subreddit."
                                       : "I couldn't unsubscribe you from the subreddit.");
      });
}

// ---- the post menu's actions ----

void ListingOpener::change_flair() {
  // These three forward to the shown list and do nothing when there is none, for instance when the
  // post menu was opened from another screen.
  if (PostListScreen* s = post_list()) s->change_flair();
}

void ListingOpener::fill_creddit() {
  // Refills with the list's own current request, so its sort or search is kept.
  if (PostListScreen* s = post_list()) s->fill_creddit(s->callstr());
}

void ListingOpener::remove_collection_row(const reddit::ThingPtr& post) {
  if (PostListScreen* s = post_list()) s->remove_collection_row(post);
}

}  // namespace listing
