#pragma once
// The ways from one subsystem's screens to another's: one small interface
// per subsystem, holding only what the others call of it. A subsystem
// opens another's screen only through here (or through a header of a
// subsystem below it in the dependency table of tests/structure). The
// window registers each subsystem's opener at start-up; an interface
// nothing has registered says so instead of doing nothing.
//
//   go(routes().thread, &ThreadRoutes::view_thread, "the post screen.", post, 1);  // listing -> thread
//   if (!go(routes().inbox, &InboxRoutes::manage_inbox, "Inbox.")) ...;           // may be unregistered
//
// Names are the ones the screens' own code uses. UI thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"

class wxButton;

// A moderator's action on one post or comment, by the menu handler that
// runs it; the toggles take their direction from the item's loaded state.
enum class ModHandler {
  ignore_reports,
  unignore_reports,
  lock_submission,
  set_spoiler,
  set_stick,
  set_nsfw,
  set_original,
  manage_distinguish,
  kill_submission,
  delete_item,
};

struct SessionRoutes;
struct HomeRoutes;
struct ListingRoutes;
struct ThreadRoutes;
struct ItemRoutes;
struct DirectoryRoutes;
struct InboxRoutes;
struct ChatRoutes;
struct SettingsRoutes;
struct ModerationRoutes;
struct WikiRoutes;
struct ComposeRoutes;
struct ChooserRoutes;

// The registered interfaces (null: not registered), and the types they share.
struct Routes {
  SessionRoutes* session = nullptr;
  HomeRoutes* home = nullptr;
  ListingRoutes* listing = nullptr;
  ThreadRoutes* thread = nullptr;
  ItemRoutes* items = nullptr;
  DirectoryRoutes* directory = nullptr;
  InboxRoutes* inbox = nullptr;
  ChatRoutes* chat = nullptr;
  SettingsRoutes* settings = nullptr;
  ModerationRoutes* moderation = nullptr;
  WikiRoutes* wiki = nullptr;
  ComposeRoutes* compose = nullptr;
  ChooserRoutes* choosers = nullptr;

  // A subreddit and its row text, as the composers and choosers list them.
  using SubredditRows = std::vector<std::pair<reddit::SubredditPtr, std::string>>;
  struct FlairTemplate {
    std::string text;  // "flair_text"
    std::string id;    // "flair_template_id"
  };
  // The award chosen, whether to give it anonymously, and the message to
  // its author ("" for none).
  struct AwardChoice {
    std::string id;
    bool anonymous = false;
    std::string message;
  };
  // The post menu of a post list row (the context key or Shift+F10). The
  // post list has already checked that the row holds an item; the menu's
  // actions use what it is given here.
  struct PostMenu {
    reddit::ThingPtr post;           // the row's item (a comment in some listings)
    long row = -1;                   // its row
    reddit::SubredditPtr subreddit;  // the listing's subreddit; null for other listings
    bool moderator = false;          // the user moderates that subreddit
    std::vector<reddit::CollectionPtr> collections;  // its collections, for "Add to collection."
    reddit::CollectionPtr col;  // the collection shown (collection mode), for "Remove from collection."
  };
};

// ---- accounts and session ----
struct SessionRoutes {
  virtual ~SessionRoutes() = default;
  // The home screen, after login; closing the window then exits with the
  // account saved.
  virtual void setup_main() = 0;
  virtual void endit2() = 0;  // logout
  // Runs the home screen's refresh_inbox on a worker that logout waits for
  // (the inbox's "Home."); returns at once. UI thread.
  virtual void refresh_inbox_later() = 0;
};

// ---- home ----
struct HomeRoutes {
  virtual ~HomeRoutes() = default;
  virtual void gohome() = 0;         // back to the home screen
  virtual void refresh_inbox() = 0;  // recounts unread items; any thread but the UI's
  virtual void handle_stream() = 0;  // moves queued stream rows into the home screen
  // Opens the update stream of a followed live thread for the home stream,
  // unless one is open: one stream per thread. UI thread.
  virtual void open_live_stream(const std::string& thread_id) = 0;
  // Alt+T on a row of another screen: whether `text` holds a tweet link
  // (UI thread), and the text with its first tweet link replaced by the
  // tweet, or nothing when the lookup failed (waits for the tweet service:
  // never on the UI thread).
  virtual bool has_tweet_link(const std::string& text) = 0;
  virtual std::optional<std::string> expand_tweet_text(const std::string& text) = 0;
  // The home screen's chat button, null while there is no home screen:
  // chat relabels it after a sign-in and focuses it on its way back.
  virtual wxButton* chat_button() = 0;
  // A draft deleted from the new-post dialog (its index in the shared
  // drafts) leaves the drafts list with it.
  virtual void draft_row_deleted(std::size_t index) = 0;
};

// ---- post lists ----
struct ListingRoutes {
  virtual ~ListingRoutes() = default;
  // Post list over `source` (which becomes the shared `subr`, the source
  // of the list shown); `backto` is its return code, `title` its name when
  // given. The opener stays shown until the list has its first page; the
  // list then takes its place (a post list still open behind it is
  // closed). When the listing cannot be read the opener stays and the user
  // is told.
  virtual void browse_sub(const appglobals::PostSource& source, int backto, std::optional<std::string> title) = 0;
  // Home items.
  virtual void front_page() = 0;     // "Front Page."
  virtual void r_all() = 0;          // "r/all"
  virtual void global_search() = 0;  // "Global Search."
  virtual void saved_posts() = 0;    // "My Saved Posts."
  virtual void upvoted_posts() = 0;  // "My Upvoted posts."
  virtual void submissions() = 0;    // "My Submissions."
  // Subscribes the user to `subreddit` and adds it to the stream
  // multireddit; unsubscribes and takes it out. Each says how it went.
  virtual void do_sub(const reddit::SubredditPtr& subreddit) = 0;
  virtual void un_sub(const reddit::SubredditPtr& subreddit) = 0;
  // "Change flair." of the post menu: the link flair of the post list's
  // focused row.
  virtual void change_flair() = 0;
  // Refills the post list from the first page of its listing in the shown
  // sort (after a post was deleted or removed from its menu).
  virtual void fill_creddit() = 0;
  // Takes `post` out of the rows of the shown collection, once the post
  // menu has removed it from the collection on Reddit.
  virtual void remove_collection_row(const reddit::ThingPtr& post) = 0;
};

// ---- the post screen ----
struct ThreadRoutes {
  virtual ~ThreadRoutes() = default;
  // Post screen of `post`; `actual` is its return code.
  virtual void view_thread(const reddit::SubmissionPtr& post, int actual) = 0;
  virtual void paste_post_link() = 0;  // "Paste post link."
};

// ---- the comment screen and the item menus ----
struct ItemRoutes {
  virtual ~ItemRoutes() = default;
  // Enter on a row of the post facts list: the post's menu. `row` is the
  // focused row's text, `actual` the post screen's return code.
  virtual void run_red(const reddit::SubmissionPtr& post, const std::string& row, int actual) = 0;
  // Enter on a node of the comment tree (the tree's cursor node, whose data
  // is `item`): a load-more node fetches what it stands for, a comment
  // opens the comment screen.
  virtual void show_text(const reddit::ThingPtr& item) = 0;
  // The context menu of the comment tree's cursor node (`item`).
  virtual void commentcontext(const reddit::ThingPtr& item) = 0;
  // The post menu of a post list row.
  virtual void submissioncontext(const Routes::PostMenu& menu) = 0;
  // Ctrl+S on the post screen: saves the post shown.
  virtual void save_post(const reddit::SubmissionPtr& post) = 0;
};

// ---- subreddits, redditors and profiles ----
struct DirectoryRoutes {
  virtual ~DirectoryRoutes() = default;
  // Profile screen of `user`; `num` is its return code.
  virtual void view_user(const reddit::RedditorPtr& user, int num) = 0;
  virtual void view_profile() = 0;        // the user's own profile
  virtual void list_subscriptions() = 0;  // "My Subscriptions."
  virtual void subreddit_list() = 0;      // "Subreddits."
  virtual void redditors_list() = 0;      // "Redditors."
};

struct InboxRoutes {
  virtual ~InboxRoutes() = default;
  virtual void manage_inbox() = 0;  // "Inbox."
};

struct ChatRoutes {
  virtual ~ChatRoutes() = default;
  virtual void gochat() = 0;  // the home screen's chat button
};

struct SettingsRoutes {
  virtual ~SettingsRoutes() = default;
  virtual void program_settings() = 0;    // "Program Settings."
  virtual void manage_preferences() = 0;  // "Web Preferences."
};

// ---- moderator tools ----
struct ModerationRoutes {
  virtual ~ModerationRoutes() = default;
  // The moderation screen of `subreddit` ("Moderation." of the post list).
  virtual void mod_inbox(const reddit::SubredditPtr& subreddit) = 0;
  // "Moderator Actions." of the post screen and of the comment screen: the
  // moderator menu of the post or the comment shown.
  virtual void modactioncontext(const reddit::ThingPtr& item) = 0;
  // A moderator's action on one post or comment (the item menus). Direction
  // by the item's loaded state; confirms or reports itself; `done` runs on
  // the UI thread after success (the caller brings its rows in line there).
  virtual void mod_item_action(const reddit::ThingPtr& item, ModHandler handler, std::function<void()> done) = 0;
};

// ---- the wiki ----
struct WikiRoutes {
  virtual ~WikiRoutes() = default;
  // The wiki of `subreddit` at its page "index"; `actual` is the return
  // code (3 from the post list). Closing it shows the post list again.
  virtual void show_wiki_page(const reddit::SubredditPtr& subreddit, int actual) = 0;
  // "View Wiki." of a subreddit list: the wiki of `subreddit` at its page
  // "index", or its page list when that page cannot be read. Leaving the
  // wiki shows the subreddit list again.
  virtual void view_wiki(const reddit::SubredditPtr& subreddit) = 0;
};

// ---- the composers; the dialogs are modal, UI thread ----
struct ComposeRoutes {
  virtual ~ComposeRoutes() = default;
  virtual void new_post() = 0;  // "New Post."
  // A draft chosen on the drafts screen, in the new-post dialog.
  virtual void open_draft(const reddit::DraftPtr& draft) = 0;
  // new_post(reddits, which, title, body, draft): 1 when a post was made.
  virtual int launch_new_post(const Routes::SubredditRows& reddits, int which, const std::string& title,
                              const std::string& body, const reddit::DraftPtr& draft) = 0;
  // new_message(func, author): `from` null sends as the user.
  virtual void launch_new_message(const reddit::SubredditPtr& from, const std::string& author) = 0;
  // make_comment(prompt, original, funct, default_value): what `funct`
  // returned once the user posted (it runs off the UI thread), or null.
  virtual reddit::ThingPtr launch_make_comment(const std::string& prompt, const std::string& original,
                                               std::function<reddit::ThingPtr(const std::string& text)> funct,
                                               const std::string& default_value) = 0;
};

// ---- choosers of item actions; modal, UI thread ----
// Each gives nothing when the user cancelled.
struct ChooserRoutes {
  virtual ~ChooserRoutes() = default;
  virtual std::optional<std::string> launch_choose_flair(const std::vector<Routes::FlairTemplate>& templates) = 0;
  // A collection_id.
  virtual std::optional<std::string> launch_collection_picker(
      const std::vector<reddit::CollectionPtr>& collections) = 0;
};

Routes& routes();

// Says that `what` cannot be opened yet.
void say_not_available(const std::string& what);

// Runs `method` of `to` with `args` when that interface is registered;
// otherwise says that `what` is not available yet and returns false.
// (Methods with a result are called directly after checking that their
// interface is registered.)
template <class I, class... P, class... Args>
bool go(I* to, void (I::*method)(P...), const std::string& what, Args&&... args) {
  if (!to) {
    say_not_available(what);
    return false;
  }
  (to->*method)(std::forward<Args>(args)...);
  return true;
}
