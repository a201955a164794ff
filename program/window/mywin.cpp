#include "program/window/mywin.h"

#include <wx/button.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/submission.h"
#include "program/choosers/choosers.h"
#include "program/core/listview.h"
#include "program/compose/aids.h"
#include "program/core/prompt.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/moderation/item_mod_actions.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_action_menu.h"
#include "program/home/stream_jobs.h"
#include "program/home/tweet_link.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"

namespace window {

using appglobals::g;

Mywin::Mywin(const wxString& title) : AppWindow(title) {
  Routes& r = routes();
  // Accounts and session.
  r.endit2 = [this] { session.endit2(); };
  // Home.
  r.setup_main = [this] {
    home.setup_main();
    // Closing the window now exits with the account saved.
    Unbind(wxEVT_CLOSE_WINDOW, &AppWindow::closewindow, static_cast<AppWindow*>(this));
    Unbind(wxEVT_CLOSE_WINDOW, &session::SessionOpener::endit, &session);
    Bind(wxEVT_CLOSE_WINDOW, &session::SessionOpener::endit, &session);
  };
  r.gohome = [this] { home.gohome(); };
  r.refresh_inbox = [this] { home.refresh_inbox(); };
  r.handle_stream = [this] { home.handle_stream(); };
  r.open_live_stream = [](const std::string& id) {
    if (auto reddit = appglobals::g.reddit.get()) home::open_live_stream(reddit, id);
  };
  r.has_tweet_link = [](const std::string& text) { return home::find_tweet_link(text).has_value(); };
  r.expand_tweet_text = [](const std::string& text) {
    return home::expand_tweet_row(text, settings::get().tweet_url);
  };
  r.paste_post_link = [this] { thread.paste_post_link(); };
  // The post screen.
  r.view_thread = [this](const reddit::SubmissionPtr& post, int actual) { thread.view_thread(post, actual); };
  // The comment screen and the item menus.
  r.show_text = [this](const reddit::ThingPtr& item) { items.show_text(item); };
  r.commentcontext = [this](const reddit::ThingPtr& item) { items.commentcontext(item); };
  r.submissioncontext = [this](const Routes::PostMenu& menu) { items.submissioncontext(menu); };
  r.run_red = [this](const reddit::SubmissionPtr& post, const std::string& row, int actual) {
    items.run_red(post, row, actual);
  };
  r.save_post = [this](const reddit::SubmissionPtr& post) { items.save_post(post); };
  r.refresh_inbox_later = [this] {
    appglobals::g.threads.append(session::BackgroundThread::run([this] { home.refresh_inbox(); }));
  };
  // Post lists.
  r.browse_sub = [this](const appglobals::PostSource& source, int code, std::optional<std::string> caption) {
    listing.browse_sub(source, code, std::move(caption));
  };
  r.front_page = [this] { listing.front_page(); };
  r.r_all = [this] { listing.r_all(); };
  r.global_search = [this] { listing.global_search(); };
  r.saved_posts = [this] { listing.saved_posts(); };
  r.upvoted_posts = [this] { listing.upvoted_posts(); };
  r.submissions = [this] { listing.submissions(); };
  r.do_sub = [this](const reddit::SubredditPtr& sub) { listing.do_sub(sub); };
  r.un_sub = [this](const reddit::SubredditPtr& sub) { listing.un_sub(sub); };
  r.change_flair = [this] { listing.change_flair(); };
  r.fill_creddit = [this] { listing.fill_creddit(); };
  r.remove_collection_row = [this](const reddit::ThingPtr& post) { listing.remove_collection_row(post); };
  // Inbox.
  r.manage_inbox = [this] { inbox.manage_inbox(); };
  // Subreddits, redditors and profiles.
  r.view_profile = [this] { directory.view_profile(); };
  r.list_subscriptions = [this] { directory.list_subscriptions(); };
  r.subreddit_list = [this] { directory.subreddit_list(); };
  r.redditors_list = [this] { directory.redditors_list(); };
  r.view_user = [this](const reddit::RedditorPtr& user, int num) { directory.view_user(user, num); };
  // Settings.
  r.program_settings = [this] { settings.program_settings(); };
  r.manage_preferences = [this] { settings.manage_preferences(); };
  // Chat.
  r.chat_button = [this]() -> wxButton* { return home.chatbtn(); };
  r.gochat = [this] { chat.gochat(); };
  // Moderation.
  r.mod_inbox = [this](const reddit::SubredditPtr& sub) { moderation.mod_inbox(sub); };
  r.mod_item_action = [](const reddit::ThingPtr& item, ModHandler handler, std::function<void()> done) {
    moderation::run_handler(appglobals::g.reddit.get(), item, handler, std::move(done));
  };
  r.modactioncontext = [this](const reddit::ThingPtr& item) {
    wxWindow* owner = navigator().current();
    moderation::modactioncontext(appglobals::g.reddit.get(), item, owner ? *owner : static_cast<wxWindow&>(*this));
  };
  // Wiki.
  r.show_wiki_page = [this](const reddit::SubredditPtr& subreddit, int actual) {
    wiki.show_wiki_page(subreddit, actual);
  };
  r.show_wiki_address = [this](const std::string& link) { return wiki.show_wiki_address(link); };
  r.view_wiki = [this](const reddit::SubredditPtr& subreddit) { wiki.show_wiki_page(subreddit, 1); };
  // Choosers of item actions.
  r.launch_choose_flair = [](const std::vector<Routes::FlairTemplate>& s) { return choosers::choose_flair(s); };
  r.launch_collection_picker = [](const std::vector<reddit::CollectionPtr>& col) { return choosers::collection_picker(col); };
  // Composers.
  r.new_post = [this] { compose.new_post_from_home(); };
  r.open_draft = [this](const reddit::DraftPtr& draft) { compose.open_draft(draft); };
  r.launch_new_post = [this](const Routes::SubredditRows& reddits, int which, const std::string& title,
                             const std::string& body, const reddit::DraftPtr& draft) {
    return compose.new_post(reddits, which, title, body, draft);
  };
  r.launch_new_message = [this](const reddit::SubredditPtr& from, const std::string& author) {
    compose.new_message(from, author);
  };
  r.launch_make_comment = [this](const std::string& prompt, const std::string& original,
                                 std::function<reddit::ThingPtr(const std::string&)> funct,
                                 const std::string& default_value) {
    return compose.make_comment(prompt, original, std::move(funct), default_value);
  };
  compose.draft_row_deleted = [this](std::size_t index) { home.draft_row_deleted(index); };
  // The text prompt's spell check and markdown menu.
  set_compose_aids(compose::prompt_aids());
  // What logout must not leave for the next account, one block per
  // subsystem: state beyond the screens, which the navigator closes.
  navigator().on_clear([this] { thread.clear_thread(); });
  navigator().on_clear([this] { listing.forget_lists(); });
  navigator().on_clear([this] { items.clear_items(); });
  navigator().on_clear([] {
    g.messagedata.set({});
    g.messages.clear();
  });
  navigator().on_clear([this] {
    directory.forget_pending();
    // The lists' subreddits hold the session of the account that is leaving.
    g.subs.set(nullptr);
    g.subr.set(std::nullopt);
  });
  // The chat login belongs to the account: signed out, its thread ended.
  navigator().on_clear([this] { chat.signout(); });
  navigator().on_clear([this] {
    moderation.ind = -1;
    g.messages.clear();
  });
  navigator().on_clear([this] { wiki.clear_wiki(); });
}

Mywin::~Mywin() {
  routes() = Routes{};
  set_compose_aids({});
}

void Mywin::start() {
  // Interrupted saves leave whole records, tokens and all. Only after the
  // single-instance check (the constructor): before it another copy of the
  // program may be in the middle of a save.
  if (auto folder = g.path.get()) session::remove_stale_temporary_files(*folder);
  session.setup_login();
}

}  // namespace window

AppWindow* make_main_window(const wxString& title) { return new window::Mywin(title); }
