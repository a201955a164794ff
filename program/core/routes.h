#pragma once
// The ways from one subsystem's screens to another's. A subsystem opens
// another's screen only through here (or through a header of a subsystem
// below it in the dependency table of tests/structure). The window fills
// each route at start-up with the subsystem that owns the screen; a route
// nothing has filled says so instead of doing nothing.
//
//   routes().view_thread(post, 1);                    // listing -> thread
//   if (!go(routes().manage_inbox, "Inbox.")) ...;    // may be unfilled
//
// Names are the ones the screens' own code uses. UI thread only.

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
  approve,
  manage_distinguish,
  kill_submission,
  delete_item,
};

struct Routes {
  // ---- accounts and session ----
  std::function<void()> setup_main;   // the home screen, after login
  std::function<void()> endit2;       // logout

  // ---- home ----
  std::function<void()> gohome;         // back to the home screen
  std::function<void()> refresh_inbox;  // recounts unread items; any thread but the UI's
  // Runs refresh_inbox on a worker that logout waits for (the
  // inbox's "Home."); returns at once. UI thread.
  std::function<void()> refresh_inbox_later;
  std::function<void()> handle_stream;  // moves queued stream rows into the home screen
  // Opens the update stream of a followed live thread for the home stream,
  // unless one is open: one stream per thread. UI thread.
  std::function<void(const std::string& thread_id)> open_live_stream;
  // Alt+T on a row of another screen: whether `text` holds a tweet link
  // (UI thread), and the text with its first tweet link replaced by the
  // tweet, or nothing when the lookup failed (waits for the tweet service:
  // never on the UI thread).
  std::function<bool(const std::string& text)> has_tweet_link;
  std::function<std::optional<std::string>(const std::string& text)> expand_tweet_text;
  // The home screen's chat button, null while there is no home screen:
  // chat relabels it after a sign-in and focuses it on its way back.
  std::function<wxButton*()> chat_button;

  // ---- home items that open another subsystem's screen ----
  std::function<void()> front_page;       // "Front Page."
  std::function<void()> r_all;            // "r/all"
  std::function<void()> global_search;    // "Global Search."
  std::function<void()> saved_posts;      // "My Saved Posts."
  std::function<void()> upvoted_posts;    // "My Upvoted posts."
  std::function<void()> submissions;      // "My Submissions."
  std::function<void()> new_post;         // "New Post."
  std::function<void()> paste_post_link;  // "Paste post link."
  // A draft chosen on the drafts screen, in the new-post dialog.
  std::function<void(const reddit::DraftPtr& draft)> open_draft;

  // ---- dialogs of the composers; modal, UI thread ----
  // new_post(reddits, which, title, body, draft): 1 when a post was made.
  using SubredditRows = std::vector<std::pair<reddit::SubredditPtr, std::string>>;
  std::function<int(const SubredditRows& reddits, int which, const std::string& title, const std::string& body,
                    const reddit::DraftPtr& draft)>
      launch_new_post;
  // new_message(func, author): `from` null sends as the user.
  std::function<void(const reddit::SubredditPtr& from, const std::string& author)> launch_new_message;
  // make_comment(prompt, original, funct, default_value): what `funct`
  // returned once the user posted (it runs off the UI thread), or null.
  std::function<reddit::ThingPtr(const std::string& prompt, const std::string& original,
                                 std::function<reddit::ThingPtr(const std::string& text)> funct,
                                 const std::string& default_value)>
      launch_make_comment;

  // ---- choosers of item actions; modal, UI thread ----
  // Each gives nothing when the user cancelled.
  struct FlairTemplate {
    std::string text;  // "flair_text"
    std::string id;    // "flair_template_id"
  };
  std::function<std::optional<std::string>(const std::vector<FlairTemplate>& templates)> launch_choose_flair;
  std::function<std::optional<std::string>(const std::vector<reddit::CollectionPtr>& collections)>
      launch_collection_picker;  // a collection_id
  // The award chosen, whether to give it anonymously, and the message to
  // its author ("" for none).
  struct AwardChoice {
    std::string id;
    bool anonymous = false;
    std::string message;
  };

  // ---- screens of later subsystems; each fills its own ----
  // Post list over `source` (which becomes the shared `subr`, the source
  // of the list shown); `backto` is its return code, `title` its name when
  // given. The opener stays shown until
  // the list has its first page; the list then takes its place (a post
  // list still open behind it is closed). When the listing cannot be read
  // the opener stays and the user is told.
  std::function<void(const appglobals::PostSource& source, int backto, std::optional<std::string> title)>
      browse_sub;
  // Post screen of `post`; `actual` is its return code.
  std::function<void(const reddit::SubmissionPtr& post, int actual)> view_thread;
  // Profile screen of `user`; `num` is its return code.
  std::function<void(const reddit::RedditorPtr& user, int num)> view_user;
  std::function<void()> view_profile;        // the user's own profile
  std::function<void()> list_subscriptions;  // "My Subscriptions."
  std::function<void()> subreddit_list;      // "Subreddits."
  std::function<void()> redditors_list;      // "Redditors."
  std::function<void()> manage_inbox;        // "Inbox."
  std::function<void()> gochat;              // the home screen's chat button
  std::function<void()> program_settings;    // "Program Settings."
  std::function<void()> manage_preferences;  // "Web Preferences."

  // ---- from the post screen to the item menus and moderator tools ----
  // Enter on a row of the post facts list: the post's menu. `row` is the
  // focused row's text, `actual` the post screen's return code.
  std::function<void(const reddit::SubmissionPtr& post, const std::string& row, int actual)> run_red;
  // Enter on a node of the comment tree (the tree's cursor node, whose data
  // is `item`): a load-more node fetches what it stands for, a comment
  // opens the comment screen.
  std::function<void(const reddit::ThingPtr& item)> show_text;
  // The context menu of the comment tree's cursor node (`item`).
  std::function<void(const reddit::ThingPtr& item)> commentcontext;
  // Ctrl+S on the post screen: saves the post shown.
  std::function<void(const reddit::SubmissionPtr& post)> save_post;
  // "Moderator Actions." of the post screen and of the comment screen: the
  // moderator menu of the post or the comment shown.
  std::function<void(const reddit::ThingPtr& item)> modactioncontext;

  // ---- a moderator's actions on one post or comment (the item menus) ----
  // Direction by the item's loaded state; confirms or reports itself;
  // `done` runs on the UI thread after success (the caller brings its rows
  // in line there).
  std::function<void(const reddit::ThingPtr& item, ModHandler handler, std::function<void()> done)>
      mod_item_action;

  // ---- what the post list does for others ----
  // Subscribes the user to `subreddit` and adds it to the stream
  // multireddit; unsubscribes and takes it out. Each says how it went.
  std::function<void(const reddit::SubredditPtr& subreddit)> do_sub;
  std::function<void(const reddit::SubredditPtr& subreddit)> un_sub;
  // "Change flair." of the post menu: the link flair of the post list's
  // focused row.
  std::function<void()> change_flair;
  // Refills the post list from the first page of its listing in the shown
  // sort (after a post was deleted or removed from its menu).
  std::function<void()> fill_creddit;
  // Takes `post` out of the rows of the shown collection, once the post
  // menu has removed it from the collection on Reddit.
  std::function<void(const reddit::ThingPtr& post)> remove_collection_row;

  // ---- what the post list asks of later subsystems ----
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
  std::function<void(const PostMenu& menu)> submissioncontext;
  // The wiki of `subreddit` at its page "index"; `actual` is the return
  // code (3 from the post list). Closing it shows the post list again.
  std::function<void(const reddit::SubredditPtr& subreddit, int actual)> show_wiki_page;
  // The moderation screen of `subreddit` ("Moderation." of the post list).
  std::function<void(const reddit::SubredditPtr& subreddit)> mod_inbox;

  // ---- what the subreddit lists ask of the wiki ----
  // "View Wiki." of a subreddit list: the wiki of `subreddit` at its page
  // "index", or its page list when that page cannot be read. Leaving the
  // wiki shows the subreddit list again.
  std::function<void(const reddit::SubredditPtr& subreddit)> view_wiki;
  // The wiki page a link names (https://www.reddit.com/r/<sub>/wiki/<page>,
  // /r/<sub>/wiki/<page>, r/<sub>/wiki, .../wiki/pages for the page list),
  // opened as above. False, with nothing done, for any other link, which
  // the caller then opens as it would have.
  std::function<bool(const std::string& link)> show_wiki_address;
};

Routes& routes();

// Says that `what` cannot be opened yet.
void say_not_available(const std::string& what);

// Runs `route` with `args` when it is filled; otherwise says that `what`
// is not available yet and returns false. (Routes with a result are called
// directly after checking they are filled.)
template <class... A, class... Args>
bool go(const std::function<void(A...)>& route, const std::string& what, Args&&... args) {
  if (!route) {
    say_not_available(what);
    return false;
  }
  route(std::forward<Args>(args)...);
  return true;
}
