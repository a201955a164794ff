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

using appglobals::g;

Mywin::Mywin(const wxString& title)
    : AppWindow(title),
      SessionScreens(static_cast<AppWindow&>(*this)),
      HomeScreens(static_cast<AppWindow&>(*this)),
      ListingScreens(static_cast<AppWindow&>(*this)),
      InboxScreens(static_cast<AppWindow&>(*this)),
      DirectoryScreens(static_cast<AppWindow&>(*this)),
      SettingsScreens(static_cast<AppWindow&>(*this)),
      ChatScreens(static_cast<AppWindow&>(*this)),
      WikiScreens(static_cast<AppWindow&>(*this)),
      ComposeScreens(static_cast<AppWindow&>(*this)),
      ThreadScreens(static_cast<AppWindow&>(*this)),
      ItemScreens(static_cast<AppWindow&>(*this), static_cast<ThreadScreens&>(*this)),
      ModerationScreens(static_cast<AppWindow&>(*this)) {
  Routes& r = routes();
  // Accounts and session.
  r.setup_login = [this] { setup_login(); };
  r.endit2 = [this] { endit2(); };
  r.saveaccount = [this] { saveaccount(); };
  // Home.
  r.setup_main = [this] {
    setup_main();
    // Closing the window now exits with the account saved.
    Unbind(wxEVT_CLOSE_WINDOW, &AppWindow::closewindow, static_cast<AppWindow*>(this));
    Unbind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(this));
    Bind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(this));
  };
  r.gohome = [this] { gohome(); };
  r.refresh_inbox = [this] { refresh_inbox(); };
  r.handle_stream = [this] { handle_stream(); };
  r.open_live_stream = [](const std::string& id) {
    if (auto session = appglobals::g.reddit.get()) home::open_live_stream(session, id);
  };
  r.has_tweet_link = [](const std::string& text) { return home::find_tweet_link(text).has_value(); };
  r.expand_tweet_text = [](const std::string& text) {
    return home::expand_tweet_row(text, settings::get().tweet_url);
  };
  r.paste_post_link = [this] { paste_post_link(); };
  // The post screen.
  r.view_thread = [this](const reddit::SubmissionPtr& post, int actual) { view_thread(post, actual); };
  // The comment screen and the item menus.
  r.show_text = [this](const reddit::ThingPtr& item) { show_text(item); };
  r.commentcontext = [this](const reddit::ThingPtr& item) { commentcontext(item); };
  r.submissioncontext = [this](const Routes::PostMenu& menu) { submissioncontext(menu); };
  r.run_red = [this](const reddit::SubmissionPtr& post, const std::string& row, int actual) {
    run_red(post, row, actual);
  };
  r.save_post = [this](const reddit::SubmissionPtr& post) { save_post(post); };
  r.refresh_inbox_later = [this] {
    appglobals::g.threads.append(BackgroundThread::run([this] { refresh_inbox(); }));
  };
  // Post lists.
  r.browse_sub = [this](int code, std::optional<std::string> caption) { browse_sub(code, std::move(caption)); };
  r.front_page = [this] { front_page(); };
  r.r_all = [this] { r_all(); };
  r.global_search = [this] { global_search(); };
  r.saved_posts = [this] { saved_posts(); };
  r.upvoted_posts = [this] { upvoted_posts(); };
  r.submissions = [this] { submissions(); };
  r.do_sub = [this](const reddit::SubredditPtr& sub) { do_sub(sub); };
  r.un_sub = [this](const reddit::SubredditPtr& sub) { un_sub(sub); };
  r.change_flair = [this] { change_flair(); };
  r.fill_creddit = [this] { fill_creddit(); };
  r.remove_collection_row = [this](const reddit::ThingPtr& post) { remove_collection_row(post); };
  // Inbox.
  r.manage_inbox = [this] { manage_inbox(); };
  // Subreddits, redditors and profiles.
  r.view_profile = [this] { view_profile(); };
  r.list_subscriptions = [this] { list_subscriptions(); };
  r.subreddit_list = [this] { subreddit_list(); };
  r.redditors_list = [this] { redditors_list(); };
  r.view_user = [this](const reddit::RedditorPtr& user, int num) { view_user(user, num); };
  // Settings.
  r.program_settings = [this] { program_settings(); };
  r.manage_preferences = [this] { manage_preferences(); };
  // Chat.
  r.chat_button = [this]() -> wxButton* { return chatbtn.get(); };
  r.gochat = [this] { gochat(); };
  // Moderation.
  r.mod_inbox = [this](const reddit::SubredditPtr& sub) { mod_inbox(sub); };
  r.mod_item_action = [](const reddit::ThingPtr& item, const std::string& handler, std::function<void()> done) {
    item_mod::run_handler(appglobals::g.reddit.get(), item, handler, std::move(done));
  };
  r.mod_item_label = [](const reddit::ThingPtr& item, const std::string& handler) {
    return item ? item_mod::menu_label(handler, item_mod::state_of(*item)) : std::string();
  };
  r.removedialog = [](const reddit::ThingPtr& item) { removedialog(appglobals::g.reddit.get(), item); };
  r.banauthor = [](const std::string& author, const std::string& subreddit) {
    banauthor(appglobals::g.reddit.get(), author, subreddit);
  };
  r.modnote = [](const reddit::ThingPtr& item) { modnote(appglobals::g.reddit.get(), item); };
  r.modactioncontext = [this](const reddit::ThingPtr& item) {
    wxWindow* owner = navigator().current();
    modactioncontext(appglobals::g.reddit.get(), item, owner ? *owner : static_cast<wxWindow&>(*this));
  };
  r.moderate_item = [this](const reddit::ThingPtr& item, const std::string& action, bool from_post_list) {
    std::function<void()> done = [this, item, action, from_post_list] {
      if (action != "kill_submission") return;
      show_item_gone(item, from_post_list);
      // A removed comment's own screen goes: back to its row in the tree.
      if (!from_post_list) close_comment_screen_of(item);
    };
    go(routes().mod_item_action, "Moderator actions.", item, action, done);
  };
  // Wiki.
  r.show_wiki_page = [this](const reddit::SubredditPtr& subreddit, int actual) {
    WikiScreens::show_wiki_page(subreddit, actual);
  };
  r.show_wiki_address = [this](const std::string& link) { return show_wiki_address(link); };
  r.view_wiki = [this](const reddit::SubredditPtr& subreddit) { WikiScreens::show_wiki_page(subreddit, 1); };
  // Choosers of item actions.
  r.launch_choose_flair = [](const std::vector<Routes::FlairTemplate>& s) { return choose_flair(s); };
  r.launch_collection_picker = [](const std::vector<reddit::CollectionPtr>& col) { return collection_picker(col); };
  r.launch_crosspost = [](const reddit::SubmissionPtr& origin) { crosspost(origin); };
  r.launch_award_dlg = [] { return award_dlg(); };
  r.launch_distinguish_dlg = [] { return distinguish_dlg(); };
  r.launch_userflair = [](const Routes::SubredditRows& reddits, int which, const std::string& redditor) {
    userflair(reddits, which, redditor);
  };
  // Composers.
  r.new_post = [this] { new_post_from_home(); };
  r.open_draft = [this](const reddit::DraftPtr& draft) { open_draft(draft); };
  r.launch_new_post = [this](const Routes::SubredditRows& reddits, int which, const std::string& title,
                             const std::string& body, const reddit::DraftPtr& draft) {
    return new_post(reddits, which, title, body, draft);
  };
  r.launch_new_message = [this](const reddit::SubredditPtr& from, const std::string& author) {
    new_message(from, author);
  };
  r.launch_make_comment = [this](const std::string& prompt, const std::string& original,
                                 std::function<reddit::ThingPtr(const std::string&)> funct,
                                 const std::string& default_value) {
    return make_comment(prompt, original, std::move(funct), default_value);
  };
  r.launch_correction = [this](const std::string& word) { return correction(word); };
  // A draft deleted from the new-post dialog leaves the drafts list with it.
  draft_row_deleted = [this](std::size_t index) {
    if (drafts && static_cast<long>(index) < drafts->GetItemCount()) drafts->DeleteItem(static_cast<long>(index));
    Refresh();
  };
  // The text prompt's spell check and markdown menu.
  set_compose_aids(compose::prompt_aids());
  // What logout must not leave for the next account, one block per
  // subsystem.
  navigator().on_clear([this] {
    homepanel = nullptr;
    homelist = nullptr;
    stream = nullptr;
    chatbtn = nullptr;
    timer = nullptr;
    draftpanel = nullptr;
    drafts = nullptr;
    soundslist = nullptr;
    rlist = nullptr;
    panel = nullptr;
  });
  navigator().on_clear([this] { clear_thread(); });
  navigator().on_clear([this] { forget_lists(); });
  navigator().on_clear([this] {
    clear_items();
    tpanel = nullptr;
    commentinfo = nullptr;
    commenttext = nullptr;
    savedbutton = nullptr;
  });
  navigator().on_clear([this] {
    unreadlist = nullptr;
    InboxScreens::messagelist = nullptr;
    messagepanel = nullptr;
    mt1 = nullptr;
    messageoptions = nullptr;
    jumpto = nullptr;
    g.messagedata.set({});
    g.messages.clear();
  });
  navigator().on_clear([this] {
    forget_pending();
    subpanel = nullptr;
    subreddits = nullptr;
    userpanel = nullptr;
    DirectoryScreens::tt1 = nullptr;
    sevent = -1;
    // The lists' subreddits hold the session of the account that is leaving.
    g.subs.set(nullptr);
    g.subr.set(std::nullopt);
  });
  navigator().on_clear([this] {
    settingspanel = nullptr;
    preferencespanel = nullptr;
    preflist = nullptr;
    preflist2 = nullptr;
  });
  navigator().on_clear([this] {
    // The chat login belongs to the account: signed out, its thread ended.
    signout();
    chatpanel = nullptr;
    channels = nullptr;
    hatpanel = nullptr;
    dipanel = nullptr;
    convo = nullptr;
  });
  navigator().on_clear([this] {
    modpanel = nullptr;
    cats = nullptr;
    ModerationScreens::messagelist = nullptr;
    cpanel = nullptr;
    ModerationScreens::tt1 = nullptr;
    modlist = nullptr;
    ind = -1;
    g.messages.clear();
  });
  navigator().on_clear([this] { clear_wiki(); });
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
  setup_login();
}

AppWindow* make_main_window(const wxString& title) { return new Mywin(title); }
