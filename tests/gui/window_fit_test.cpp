// Every screen of the main window fits the work area, filled with what
// Reddit really sends (the recorded answers where they are, else the fake
// Reddit's own): the window, frame included, lies on the work area, every
// shown control inside the window at no less than the size GTK draws it
// at, every control Tab reaches on the work area, and GTK says nothing
// while each is laid out; a control that does not fit in the window lies
// in a screen that scrolls, and Tab scrolls it into view. Run on the
// default screen and again on smaller ones (down to 800x600).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/dialog_fit.h"
#include "program/chat/chat_screen.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/login_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/core/settings.h"
#include "program/toolkit/treeview.h"
#include "program/directory/lookup_screens.h"
#include "program/directory/profile_screens.h"
#include "program/directory/subreddit_list_screen.h"
#include "program/home/drafts_screen.h"
#include "program/home/friends_screen.h"
#include "program/home/home_screen.h"
#include "program/home/learn_sounds.h"
#include "program/inbox/inbox_screen.h"
#include "program/inbox/message_view.h"
#include "program/items/comment_screen.h"
#include "program/listing/bars_screens.h"
#include "program/listing/post_list_screen.h"
#include "program/moderation/mod_detail_screen.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"
#include "program/session/account_screen.h"
#include "program/settings/preferences_screen.h"
#include "program/settings/settings_screen.h"
#include "program/thread/post_screen.h"
#include "program/wiki/page_editor.h"
#include "program/wiki/page_list.h"
#include "program/wiki/page_view.h"
#include "program/window/mywin.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/fit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/long_content.h"
#include "tests/support/recordings.h"
#include "tests/wiki/wiki_world.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t2;
using testing_support::t3;
using testing_support::t5;

constexpr const char* kMe = "tester";
constexpr const char* kSubreddit = "books";
constexpr const char* kOther = "subreddit_stats";

// The recorded answer, its placeholders given names; none without the
// recordings.
std::optional<json> recorded(const std::string& name, const std::string& method, const std::string& part) {
  std::optional<std::string> body = testing_support::recorded_answer(name, method, part);
  if (!body) return std::nullopt;
  for (const auto& [placeholder, value] :
       {std::pair<std::string, std::string>{"<USERNAME>", kMe}, {"<TEST_SUBREDDIT>", kSubreddit}}) {
    for (std::size_t at; (at = body->find(placeholder)) != std::string::npos;) body->replace(at, placeholder.size(), value);
  }
  json parsed = json::parse(*body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The children of a recorded listing.
std::vector<json> children_of(const std::optional<json>& answer) {
  std::vector<json> out;
  if (answer && answer->contains("data") && (*answer)["data"].contains("children"))
    for (const json& c : (*answer)["data"]["children"]) out.push_back(c);
  return out;
}

std::string rect_text(const wxRect& at) {
  return std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(at.width) + "x" +
         std::to_string(at.height);
}

// Every control below `window` that Tab reaches and that lies off the work
// area, one line each; `count` counts the controls Tab reaches. A control
// in a scrolled area is seen through the area's view, which must lie on
// the work area (fit_problems holds the control in the area's content).
std::vector<std::string> focusable_off_work_area(wxWindow* window, const wxRect& work, int& count) {
  std::vector<std::string> problems;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    if (child->IsEnabled() && child->AcceptsFocusFromKeyboard()) {
      ++count;
      wxWindow* area = gui_test::scrolled_area(child);
      const wxRect at = area ? wxRect(area->ClientToScreen(wxPoint(0, 0)), area->GetClientSize()) : child->GetScreenRect();
      if (!work.Contains(at))
        problems.push_back(accessible_name(child) + " (" + u8(child->GetLabel()) + ") lies at " + rect_text(at) +
                           (area ? " (its scrolled area's view)" : "") + ", off the work area");
    }
    for (const std::string& p : focusable_off_work_area(child, work, count)) problems.push_back(p);
  }
  return problems;
}

// The control of `screen` that holds GTK's focus (wxWidgets does not
// know it for a slider, whose scale inside takes it), or null.
wxWindow* focused_control(wxWindow* screen) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(wxGetTopLevelParent(screen)->GetHandle()));
  if (!focus) return nullptr;
  for (wxWindow* child : screen->GetChildren()) {
    auto* widget = static_cast<GtkWidget*>(child->GetHandle());
    if (widget && (widget == focus || gtk_widget_is_ancestor(focus, widget))) return child;
  }
  return nullptr;
}

class WindowFit : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    serve_world();
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, kMe, appglobals::all_home_items());
    g.mode.set(true);
    g.log_ok.set(false);
    hs_.add_user(kMe, "tester-pw", kMe);
    hs_.add_user("bob", "bob-pw", "bob");
    hs_.post_message(hs_.create_room("bob", {kMe}), "bob", "Hello there!");
    saved_settings_ = settings::get();
    settings::Settings s = saved_settings_;
    s.chat_server = hs_.base_url();
    settings::replace(s);
    // The stream the settings screen lists, as login finds it.
    g.stream.set(session_->multireddit(kMe, "QuorvaForRedditFeed"));
    w().home.setup_main();
  }
  void TearDown() override {
    set_message_box_for_tests({});
    w().navigator().clear();
    EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
    settings::replace(saved_settings_);
    g.reddit.set(nullptr);
    g.stream.set(nullptr);
    g.msp.set(false);
  }

  void serve_world() {
    auto& s = server_;
    auto json_or = [](std::optional<json> answer, json otherwise) {
      return FakeResponse::json(answer ? *answer : std::move(otherwise));
    };
    // The user, their profile and their friends.
    std::optional<json> me = recorded("User.test_me__bypass_cache", "GET", "/api/v1/me");
    if (me) (*me)["name"] = kMe;
    s.set_default("GET", "/api/v1/me", json_or(me, {{"name", kMe}, {"id", "t2_tester"}, {"created", 1.3e9}}));
    s.set_default("GET", std::string("/user/") + kMe + "/about",
                  json_or(recorded("User.test_me__bypass_cache", "GET", "/about"), t2(kMe)));
    s.set_default("GET", std::string("/user/") + kOther + "/about",
                  json_or(recorded("Redditor.test_message", "GET", "/about"), t2(kOther)));
    for (const char* who : {kMe, kOther}) {
      s.set_default("GET", std::string("/api/v1/user/") + who + "/trophies",
                    FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
      s.set_default("GET", std::string("/user/") + who + "/moderated_subreddits",
                    FakeResponse::json({{"data", json::array()}}));
    }
    const json no_users = {{"kind", "UserList"}, {"data", {{"children", json::array()}}}};
    s.set_default("GET", "/prefs/trusted", FakeResponse::json(no_users));
    s.set_default("GET", "/api/v1/me/friends",
                  FakeResponse::json({{"kind", "UserList"},
                                      {"data", {{"children", {{{"name", "amy"}, {"id", "t2_1"}}, {{"name", kOther}, {"id", "t2_2"}}}}}}}));
    s.set_default("GET", "/api/v1/me/prefs", json_or(recorded("Preferences.test_view", "GET", "/prefs"), {{"lang", "en"}}));
    s.set_default("GET", "/api/v1/drafts",
                  json_or(recorded("Draft.test_list", "GET", "/drafts"),
                          {{"drafts", {{{"id", "d1"}, {"title", "A draft"}, {"body", "Text."}}}}, {"subreddits", json::array()}}));
    // Subscriptions and the lookups.
    std::optional<json> subscriptions = recorded("User.test_subreddits", "GET", "/subreddits/mine/subscriber");
    s.set_default("GET", "/subreddits/mine/subscriber",
                  json_or(subscriptions, listing({t5(kSubreddit, {{"user_is_subscriber", true}}), t5("cats")})));
    s.set_default("GET", "/subreddits/popular",
                  json_or(recorded("Subreddits.test_popular", "GET", "/subreddits/popular"), listing({t5("cats")})));
    s.set_default("GET", "/users/popular", FakeResponse::json(listing({t2("amy"), t2(kOther)})));
    s.set_default("GET", "/api/multi/mine",
                  FakeResponse::json(json::array({testing_support::labeled_multi(kMe, "QuorvaForRedditFeed", {kSubreddit})})));
    s.set_default("GET", std::string("/api/multi/user/") + kMe + "/m/QuorvaForRedditFeed",
                  FakeResponse::json(testing_support::labeled_multi(kMe, "QuorvaForRedditFeed", {kSubreddit})));
    // The inbox and its messages.
    std::optional<json> inbox = recorded("Inbox.test_all", "GET", "/message/inbox");
    s.set_default("GET", "/message/inbox",
                  json_or(inbox, listing({testing_support::t4("m1", {{"subject", "Hi"}, {"author", "amy"}, {"body", "hello"}})})));
    s.set_default("GET", "/message/unread", FakeResponse::json(listing({})));
    for (const json& m : children_of(inbox))
      if (m.value("kind", "") == "t4" && (!message_ || m["data"].value("body", "").size() > (*message_)["data"].value("body", "").size()))
        message_ = m;
    // The moderated subreddit, its posts as Reddit lists a busy one, and
    // the front page as Reddit sent it.
    testing_support::serve_moderation(s, kSubreddit);
    s.set_default("GET", std::string("/r/") + kSubreddit + "/about",
                  FakeResponse::json(t5(kSubreddit, {{"user_is_moderator", true}, {"user_is_subscriber", true},
                                                     {"wiki_enabled", true}, {"title", "All about books"}})));
    std::optional<json> hot = recorded("SubredditListings.test_hot", "GET", "/hot");
    std::optional<json> top = recorded("Front.test_top", "GET", "/top");
    std::vector<json> posts;
    for (int i = 0; i < 25; ++i)
      posts.push_back(t3("p" + std::to_string(i), {{"title", "Post number " + std::to_string(i)}, {"author", "amy"},
                                                   {"subreddit", kSubreddit}}));
    for (const char* sort : {"", "/hot", "/new", "/best", "/top", "/rising", "/controversial"}) {
      s.set_default("GET", std::string("/r/") + kSubreddit + sort, json_or(hot, listing(posts)));
      if (*sort) s.set_default("GET", sort, json_or(top, listing(posts)));
    }
    // A post with its comments, as Reddit sent them.
    std::optional<json> thread = recorded("Submission.test_comments", "GET", "/comments/");
    if (thread && thread->is_array() && !thread->empty()) {
      post_id_ = (*thread)[0]["data"]["children"][0]["data"].value("id", post_id_);
    } else {
      thread = json::array({listing({t3(post_id_, {{"title", "A post"}, {"selftext", "Its text."}, {"num_comments", 1}})}),
                            listing({t1("c1", {{"author", "amy"}, {"body", "A comment."}, {"link_id", "t3_" + post_id_},
                                               {"parent_id", "t3_" + post_id_}})})});
    }
    s.set_default("GET", "/comments/" + post_id_, FakeResponse::json(*thread));
    // The wiki of r/cats, which the user moderates.
    testing_support::serve_wiki_world(s);
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  Screen* current() const { return w().navigator().current(); }
  template <class S>
  S* shown() const {
    return dynamic_cast<S*>(current());
  }
  // The current screen of kind S once it is shown and has loaded.
  template <class S>
  S* wait_for() const {
    gui_test::pump_until([&] { return shown<S>() && shown<S>()->IsShown() && !shown<S>()->loading(); });
    return shown<S>();
  }
  // The button labelled `label` of the current screen, pressed.
  void click(const std::string& label) {
    wxButton* found = nullptr;
    for (wxWindow* c : current()->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && b->IsShown() && u8(b->GetLabel()) == label) found = b;
    ASSERT_NE(found, nullptr) << label;
    wxCommandEvent e(wxEVT_BUTTON, found->GetId());
    e.SetEventObject(found);
    found->ProcessWindowEvent(e);
  }
  // Enter on the first row of `list` that starts with `text`.
  void enter_row(ListView* list, const std::string& text) {
    ASSERT_NE(list, nullptr);
    long row = -1;
    for (long i = 0; i < list->GetItemCount() && row < 0; ++i)
      if (list->GetItemText(i).rfind(text, 0) == 0) row = i;
    ASSERT_GE(row, 0) << text;
    gui_test::focus(list);
    ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == list; }));
    list->Focus(row);
    gui_test::press(WXK_RETURN);
  }

  // How the window and the shown screen fit, once the window manager has
  // given the window the size the program asked for (a moment after it
  // was asked) and GTK has laid it out.
  struct Fit {
    bool settled = false;
    std::vector<std::string> problems;
    int focusable = 0;  // controls Tab reaches
    wxRect frame;
    std::string where() const {
      return std::to_string(frame.width) + "x" + std::to_string(frame.height) + " at " + std::to_string(frame.x) + "," +
             std::to_string(frame.y);
    }
  };
  Fit fit_now() const {
    const int display = std::max(0, wxDisplay::GetFromWindow(&w()));
    const wxRect work = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    Fit fit;
    auto measure = [&] {
      fit.problems = gui_test::fit_problems(w());
      fit.focusable = 0;
      for (const std::string& p : focusable_off_work_area(current(), work, fit.focusable)) fit.problems.push_back(p);
      return fit.problems.empty();
    };
    auto settled = [&] {
      auto* top = static_cast<GtkWidget*>(w().GetHandle());
      GdkWindow* x_window = gtk_widget_get_window(top);
      GtkAllocation at{};
      gtk_widget_get_allocation(top, &at);
      const wxSize asked = w().fitted_size();
      // The X server's window (as its last configure said), GTK's layout
      // and the screen on it all at the size the window gave itself.
      return x_window && gdk_window_get_width(x_window) == asked.x && gdk_window_get_height(x_window) == asked.y &&
             at.width == asked.x && at.height == asked.y && current()->GetSize().x >= asked.x;
    };
    gui_test::pump_until([&] { return settled() && measure(); });
    fit.settled = settled();
    fit.frame = gui_test::framed(w());
    return fit;
  }

  testing_support::FakeServer server_;
  testing_support::FakeHomeserver hs_;
  reddit::RedditPtr session_;
  settings::Settings saved_settings_;
  std::string post_id_ = "abc";
  std::optional<json> message_;
};

TEST_F(WindowFit, EveryScreenFitsTheWorkAreaWithEveryControlOnIt) {
  // Without the recordings the fake Reddit's own answers fill the screens.
  RecordProperty("answers", testing_support::has_recordings() ? "recorded" : "the fake Reddit's own");
  struct Case {
    const char* screen;
    // Opens it from the home screen; true once it is shown and has loaded.
    std::function<bool()> open;
  };
  const Case cases[] = {
      {"home", [&] { return wait_for<home::HomeScreen>() != nullptr; }},
      {"the front page", [&] {
         w().listing.front_page();
         return wait_for<listing::PostListScreen>() != nullptr;
       }},
      {"a subreddit's post list", [&] {
         routes().listing->browse_sub(appglobals::PostSource{session_->subreddit(kSubreddit), std::nullopt, std::nullopt}, 1,
                                      std::nullopt);
         auto* list = wait_for<listing::PostListScreen>();
         return list && list->creddit()->GetItemCount() > 1;
       }},
      {"the subreddit's rules", [&] {
         routes().listing->browse_sub(appglobals::PostSource{session_->subreddit(kSubreddit), std::nullopt, std::nullopt}, 1,
                                      std::nullopt);
         if (!wait_for<listing::PostListScreen>()) return false;
         click("Rules.");
         return wait_for<listing::RulesScreen>() != nullptr;
       }},
      {"the post screen", [&] {
         w().thread.view_thread(session_->submission(post_id_), 1);
         auto* post = wait_for<thread::PostScreen>();
         return post && gui_test::pump_until([&] { return post->comments()->GetChildrenCount(TreeView::Item()) > 0; });
       }},
      {"a comment", [&] {
         w().thread.view_thread(session_->submission(post_id_), 1);
         auto* post = wait_for<thread::PostScreen>();
         TreeView* tree = post ? post->comments() : nullptr;
         if (!tree || !gui_test::pump_until([&] { return tree->GetChildrenCount(TreeView::Item()) > 0; })) return false;
         gui_test::focus(tree);
         tree->SelectItem(tree->GetNthChild(TreeView::Item(), 0));
         gui_test::press(WXK_RETURN);
         return wait_for<items::CommentScreen>() != nullptr;
       }},
      {"my profile", [&] {
         w().directory.view_profile();
         return wait_for<directory::OwnProfileScreen>() != nullptr;
       }},
      {"a profile", [&] {
         w().directory.view_user(session_->redditor(kOther), 1);
         return wait_for<directory::ProfileScreen>() != nullptr;
       }},
      {"my subscriptions", [&] {
         w().directory.list_subscriptions();
         return wait_for<directory::SubredditListScreen>() != nullptr;
       }},
      {"the subreddit lookup", [&] {
         w().directory.subreddit_list();
         return wait_for<directory::LookupMenu>() != nullptr;
       }},
      {"popular subreddits", [&] {
         w().directory.subreddit_list();
         auto* menu = wait_for<directory::LookupMenu>();
         if (!menu) return false;
         enter_row(menu->list(), "Popular");
         return wait_for<directory::SubredditListScreen>() != nullptr;
       }},
      {"popular redditors", [&] {
         w().directory.redditors_list();
         auto* menu = wait_for<directory::LookupMenu>();
         if (!menu) return false;
         enter_row(menu->list(), "Popular");
         return wait_for<directory::RedditorListScreen>() != nullptr;
       }},
      {"the inbox", [&] {
         routes().inbox->manage_inbox();
         return wait_for<inbox::InboxScreen>() != nullptr;
       }},
      {"a message", [&] {
         inbox::MessageFacts facts;
         json m = message_.value_or(testing_support::t4("m1", {{"subject", "Hi"}, {"author", "amy"}, {"body", "hello"}}));
         facts.item = session_->objectify(reddit::Value(m));
         facts.type = "unknown";
         facts.subject = m["data"].value("subject", "");
         facts.from = m["data"].value("author", "");
         facts.to = kMe;
         facts.body = m["data"].value("body", "");
         w().inbox.show_message(facts, false);
         return wait_for<inbox::MessageView>() != nullptr;
       }},
      {"drafts", [&] {
         w().home.draftlist();
         return wait_for<home::DraftsScreen>() != nullptr;
       }},
      {"friends", [&] {
         w().home.view_friends();
         return wait_for<home::FriendsScreen>() != nullptr;
       }},
      {"learning the sounds", [&] {
         w().home.learn_sounds();
         return wait_for<home::LearnSoundsScreen>() != nullptr;
       }},
      {"Program Settings", [&] {
         w().settings.program_settings();
         return wait_for<settings_ui::SettingsScreen>() != nullptr;
       }},
      {"web preferences", [&] {
         w().settings.manage_preferences();
         return wait_for<settings_ui::PreferencesScreen>() != nullptr;
       }},
      {"a wiki page", [&] {
         routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
         return wait_for<wiki::WikiPageView>() != nullptr;
       }},
      {"the wiki editor", [&] {
         routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
         if (!wait_for<wiki::WikiPageView>()) return false;
         click("Edit.");
         return wait_for<wiki::WikiPageEditor>() != nullptr;
       }},
      {"the wiki's pages", [&] {
         routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
         if (!wait_for<wiki::WikiPageView>()) return false;
         click("Page list.");
         return wait_for<wiki::WikiPageList>() != nullptr;
       }},
      {"moderation", [&] {
         w().moderation.mod_inbox(session_->subreddit(kSubreddit));
         return wait_for<moderation::ModScreen>() != nullptr;
       }},
      {"a modmail conversation", [&] {
         w().moderation.mod_inbox(session_->subreddit(kSubreddit));
         auto* mod = wait_for<moderation::ModScreen>();
         if (!mod || !gui_test::pump_until([&] { return mod->messagelist()->GetItemCount() > 0; })) return false;
         enter_row(mod->messagelist(), "");
         return wait_for<moderation::ModmailScreen>() != nullptr;
       }},
      {"a queued item", [&] {
         w().moderation.mod_inbox(session_->subreddit(kSubreddit));
         auto* mod = wait_for<moderation::ModScreen>();
         if (!mod) return false;
         enter_row(mod->cats(), "Queue.");
         if (!gui_test::pump_until([&] {
               return moderation::category_of(mod->category()).text == std::string("Queue.") && !mod->loading() &&
                      mod->messagelist()->GetItemCount() > 0;
             }))
           return false;
         enter_row(mod->messagelist(), "");
         return wait_for<moderation::ModDetailScreen>() != nullptr;
       }},
      {"signing in to chat", [&] {
         w().chat.gochat();
         return wait_for<chat_ui::ChatLoginScreen>() != nullptr;
       }},
      {"chat", [&] {
         w().chat.gochat();
         auto* login = wait_for<chat_ui::ChatLoginScreen>();
         if (!login) return false;
         login->password_field()->SetValue("tester-pw");
         gui_test::focus(login->password_field());
         gui_test::press(WXK_RETURN);
         auto* chat = wait_for<chat_ui::ChatScreen>();
         return chat && gui_test::pump_until([&] { return chat->list()->GetItemCount() > 0; });
       }},
      {"a chat conversation", [&] {
         if (!shown<chat_ui::ChatScreen>()) w().chat.gochat();
         auto* chat = wait_for<chat_ui::ChatScreen>();
         if (!chat || !gui_test::pump_until([&] { return chat->list()->GetItemCount() > 0; })) return false;
         w().chat.open_chat(0);
         return wait_for<chat_ui::ConversationScreen>() != nullptr;
       }},
      {"a new chat", [&] {
         if (!shown<chat_ui::ChatScreen>()) w().chat.gochat();
         if (!wait_for<chat_ui::ChatScreen>()) return false;
         w().chat.newchat();
         return wait_for<chat_ui::NewChatScreen>() != nullptr;
       }},
      // Last: it takes the place of every screen.
      {"the account screen", [&] {
         w().session.setup_login();
         return wait_for<session::AccountScreen>() != nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    // From the home screen, as the user goes (chat stays signed in).
    if (std::string(c.screen).find("chat") == std::string::npos || !shown<chat_ui::ChatScreen>()) w().navigator().home();
    ASSERT_TRUE(c.open()) << "it did not open";
    const Fit fit = fit_now();
    EXPECT_TRUE(fit.settled) << "the window never took the size it was given";
    RecordProperty(c.screen, fit.where());
    EXPECT_EQ(fit.problems, std::vector<std::string>{}) << "the window is " << fit.where();
    EXPECT_GT(fit.focusable, 0) << "nothing to reach";
    // What GTK said while it was laid out is this screen's.
    gui_test::fail_on_toolkit_messages();
  }
}

// Where each shown control of `screen` lies in the content it scrolls
// over, in the order of its children.
std::vector<wxRect> content_places(Screen& screen) {
  std::vector<wxRect> places;
  for (wxWindow* child : screen.GetChildren())
    if (!child->IsTopLevel() && child->IsShown())
      places.emplace_back(screen.CalcUnscrolledPosition(child->GetPosition()), child->GetSize());
  return places;
}

// How far down `screen`'s content goes: the bottom of its lowest control
// and the border the screen's sizer keeps below it.
int content_bottom(Screen& screen) {
  int bottom = 0;
  for (wxWindow* child : screen.GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    const wxSizerItem* item = screen.GetSizer() ? screen.GetSizer()->GetItem(child, true) : nullptr;
    const int border = item && (item->GetFlag() & wxBOTTOM) ? item->GetBorder() : 0;
    bottom = std::max(bottom, screen.CalcUnscrolledPosition(child->GetPosition()).y + child->GetSize().y + border);
  }
  return bottom;
}

// Why the vertical scroll bar of `screen` is not one a mouse user sees, or
// "": GTK's overlay indicator lies over the content and shows only while
// the pointer moves; a bar beside the content is always drawn.
std::string bar_unseen(Screen& screen) {
  auto* scrolled = static_cast<GtkWidget*>(screen.GetHandle());
  if (!scrolled || !GTK_IS_SCROLLED_WINDOW(scrolled)) return "the screen is no scrolled window";
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled));
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(scrolled));
  if (!bar || !gtk_widget_get_mapped(bar)) return "it shows no vertical scroll bar";
  GtkAllocation at{}, beside{};
  gtk_widget_get_allocation(bar, &at);
  gtk_widget_get_allocation(content, &beside);
  if (at.x < beside.x + beside.width)
    return "its scroll bar at x " + std::to_string(at.x) + " lies over its content, which ends at x " +
           std::to_string(beside.x + beside.width);
  return "";
}

// The user makes the window smaller by hand than Program Settings needs:
// every control stays inside the window or in the screen's content, which
// scrolls with a scroll bar a mouse user sees; Tab and Shift+Tab reach
// every control and scroll each into view, its start first where it is
// larger than the view; the window stays the size the user gave it. Made
// as large as it opened again, the screen scrolls only as far as its
// content goes, every control where it was at the opening.
TEST_F(WindowFit, AScreenScrollsInAWindowMadeSmallerByHand) {
  w().settings.program_settings();
  auto* settings = wait_for<settings_ui::SettingsScreen>();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(fit_now().settled);
  const wxSize opened = w().GetClientSize();
  const std::vector<wxRect> opened_places = content_places(*settings);
  if (settings->GetVirtualSize().y > settings->GetClientSize().y) {
    EXPECT_EQ(bar_unseen(*settings), "") << "at the opening size " << opened.x << "x" << opened.y;
  }
  auto* top = static_cast<GtkWidget*>(w().GetHandle());
  // Past the toolkit, on the X window, as the window manager resizes it
  // when the user drags its edge: the program asks for nothing.
  auto resize = [&](const wxSize& size, bool scrolls) {
    gdk_window_resize(gtk_widget_get_window(top), size.x, size.y);
    auto at_size = [&] {
      GtkAllocation at{};
      gtk_widget_get_allocation(top, &at);
      return at.width == size.x && at.height == size.y && w().GetClientSize() == size &&
             settings->GetSize() == size && (!scrolls || settings->GetVirtualSize().y > settings->GetClientSize().y);
    };
    std::vector<std::string> problems;
    EXPECT_TRUE(gui_test::pump_until([&] {
      problems = gui_test::fit_problems(w());
      return at_size() && problems.empty();
    })) << "the window is " << w().GetClientSize().x << "x" << w().GetClientSize().y << ": "
        << testing::PrintToString(problems);
  };
  // Why the focused control's start (its top-left corner, where reading
  // it begins) is not in view, or "".
  auto start_unseen = [&](wxWindow* at) -> std::string {
    if (!at) return "nothing has the focus";
    const wxPoint corner = at->GetScreenPosition();
    const wxRect inside(w().ClientToScreen(wxPoint(0, 0)), w().GetClientSize());
    const wxRect view(settings->ClientToScreen(wxPoint(0, 0)), settings->GetClientSize());
    if (inside.Contains(corner) && view.Contains(corner)) return "";
    return "it starts at " + std::to_string(corner.x) + "," + std::to_string(corner.y) + ", outside the view " +
           std::to_string(view.x) + "," + std::to_string(view.y) + " " + std::to_string(view.width) + "x" +
           std::to_string(view.height);
  };
  auto name_of = [](wxWindow* at) { return accessible_name(at).empty() ? u8(at->GetLabel()) : accessible_name(at); };

  struct Case {
    wxSize size;
    // Tab from the first control round to it, then Shift+Tab round; or Tab
    // to the last control only and the window made as large as it opened.
    bool round;
  };
  const Case cases[] = {{{640, 480}, true}, {{520, 380}, true}, {{400, 300}, true}, {{640, 480}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y) +
                 (c.round ? ", round both ways" : ", enlarged back"));
    resize(c.size, true);
    EXPECT_TRUE(settings->IsScrollbarShown(wxVERTICAL)) << "nothing tells a mouse there is more";
    EXPECT_EQ(bar_unseen(*settings), "");
    if (c.round) {
      // The wheel over a control that does not scroll itself moves the
      // screen by lines, each way it has more to show, and back.
      settings->Scroll(0, 0);
      wxWindow* under = nullptr;
      for (wxWindow* child : settings->GetChildren())
        if (!under && dynamic_cast<wxCheckBox*>(child) && child->GetRect().GetBottom() < settings->GetClientSize().y)
          under = child;
      ASSERT_NE(under, nullptr);
      const wxPoint at = under->GetScreenPosition() + wxPoint(5, under->GetSize().y / 2);
      auto view_start = [&] {
        int x = 0, y = 0;
        settings->GetViewStart(&x, &y);
        return wxPoint(x, y);
      };
      struct Turn {
        const char* button;  // of the X server: 4 up, 5 down, 6 left, 7 right
        wxPoint way;
      };
      std::vector<Turn> turns = {{"5", {0, 1}}, {"4", {0, -1}}};
      if (settings->GetVirtualSize().x > settings->GetClientSize().x) {
        turns.push_back({"7", {1, 0}});
        turns.push_back({"6", {-1, 0}});
      }
      for (const Turn& turn : turns) {
        SCOPED_TRACE(std::string("wheel button ") + turn.button);
        const wxPoint before = view_start();
        const std::string wheel =
            "xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click " + turn.button;
        ASSERT_EQ(std::system(wheel.c_str()), 0) << wheel;
        EXPECT_TRUE(gui_test::pump_until([&] { return view_start() != before; })) << "the wheel did not scroll it";
        const wxPoint moved = view_start() - before;
        const bool across = turn.way.x != 0;
        const int along = across ? moved.x * turn.way.x : moved.y * turn.way.y;
        const wxSize view = settings->GetClientSize();
        const wxSize beyond = settings->GetVirtualSize() - view;
        EXPECT_GE(along, std::min(settings->GetCharHeight(), across ? beyond.x : beyond.y))
            << "less than a line, or the wrong way: moved " << moved.x << "," << moved.y;
        EXPECT_LT(along, across ? view.x : view.y) << "more than a view";
      }
      EXPECT_EQ(view_start(), wxPoint(0, 0));
    }

    int focusable = 0;
    for (wxWindow* child : settings->GetChildren())
      if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard()) ++focusable;
    wxWindow* first = settings->first_focus();
    ASSERT_NE(first, nullptr);
    gui_test::focus(first);
    ASSERT_TRUE(gui_test::pump_until([&] { return focused_control(settings) == first; }));
    for (int key_modifiers : c.round ? std::vector<int>{wxMOD_NONE, wxMOD_SHIFT} : std::vector<int>{wxMOD_NONE}) {
      SCOPED_TRACE(key_modifiers == wxMOD_SHIFT ? "Shift+Tab" : "Tab");
      std::vector<wxWindow*> reached;
      std::vector<std::string> walked;
      for (wxWindow* at = first; at && std::find(reached.begin(), reached.end(), at) == reached.end();) {
        reached.push_back(at);
        walked.push_back(name_of(at));
        std::string why;
        EXPECT_TRUE(gui_test::pump_until([&] { return (why = start_unseen(at)).empty(); }))
            << name_of(at) << ": " << why;
        // One that fits in the view is seen whole.
        if (at->GetSize().x <= settings->GetClientSize().x && at->GetSize().y <= settings->GetClientSize().y) {
          EXPECT_TRUE(gui_test::pump_until([&] { return (why = gui_test::out_of_view(w(), at)).empty(); }))
              << name_of(at) << ": " << why;
        }
        if (!c.round && name_of(at) == "Save and close.") break;
        ASSERT_TRUE(gui_test::keys_reached([&] { gui_test::press(WXK_TAB, key_modifiers); }));
        at = focused_control(settings);
      }
      if (c.round) {
        EXPECT_EQ(static_cast<int>(reached.size()), focusable) << testing::PrintToString(walked);
      }
      EXPECT_NE(std::find(walked.begin(), walked.end(), "Save and close."), walked.end())
          << testing::PrintToString(walked);
    }
    EXPECT_EQ(w().GetClientSize(), c.size) << "the window went back to a size of its own";

    if (!c.round) {
      resize(opened, false);
      const int view = settings->GetClientSize().y;
      const int bottom = content_bottom(*settings);
      EXPECT_TRUE(gui_test::pump_until([&] {
        return settings->GetVirtualSize().y == std::max(view, bottom) && content_places(*settings) == opened_places;
      })) << "it scrolls over " << settings->GetVirtualSize().y << " px in a view of " << view
          << " where its content goes down to " << bottom;
      EXPECT_EQ(content_places(*settings), opened_places) << "its controls are not where they were at the opening";
      int x = 0, y = 0;
      settings->GetViewStart(&x, &y);
      int unit_x = 0, unit_y = 0;
      settings->GetScrollPixelsPerUnit(&unit_x, &unit_y);
      EXPECT_LE(y * unit_y, std::max(0, settings->GetVirtualSize().y - view)) << "it is scrolled past its content";
      EXPECT_EQ(gui_test::out_of_view(w(), focused_control(settings)), "");
    }
    gui_test::fail_on_toolkit_messages();
  }
}

// Content longer than Reddit's own (rows and words longer than the screen
// is wide, dozens of buttons, buttons made after the screen was shown)
// wraps or scrolls inside the window; a wrapped label reads whole.
TEST_F(WindowFit, LongContentWrapsOrScrollsInsteadOfWideningTheWindow) {
  const std::string long_label = "Read this: " + testing_support::long_word(400) + " and more.";
  struct Case {
    const char* content;
    std::function<void(Screen&, wxBoxSizer&)> fill;
    // Made after the screen was shown, as a screen that loads makes them.
    std::function<void(Screen&, wxBoxSizer&)> later = {};
  };
  auto list = [](Screen& s, const std::vector<std::string>& rows) {
    auto* l = new ListView(&s, "Rows.");
    for (const std::string& r : rows) l->AppendItem(r);
    return l;
  };
  auto buttons = [](Screen& s, wxBoxSizer& row, int n) {
    for (int i = 0; i < n; ++i) add_to_row(&row, new wxButton(&s, wxID_ANY, "Button number " + std::to_string(i) + "."), 1);
  };
  const Case cases[] = {
      {"rows longer than the screen is wide",
       [&](Screen& s, wxBoxSizer& row) {
         add_to_row(&row, new wxStaticText(&s, wxID_ANY, "Rows."), 0);
         add_to_row(&row, list(s, testing_support::long_rows(200, 600, "Row")), 1);
       }},
      {"a label longer than a line",
       [&](Screen& s, wxBoxSizer& row) {
         add_to_row(&row, new wxStaticText(&s, wxID_ANY, wxs(long_label)), 0);
         add_to_row(&row, list(s, {"a row"}), 1);
       }},
      {"forty buttons", [&](Screen& s, wxBoxSizer& row) { buttons(s, row, 40); }},
      {"two lists and buttons made once the screen was shown",
       [&](Screen& s, wxBoxSizer& row) {
         add_to_row(&row, list(s, testing_support::long_rows(30, 300, "First")), 1);
         add_to_row(&row, list(s, testing_support::long_rows(30, 300, "Second")), 1);
       },
       [&](Screen& s, wxBoxSizer& row) {
         buttons(s, row, 20);
         s.Layout();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto* screen = new Screen(&w(), "Help.");
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    c.fill(*screen, *row);
    column->Add(row, 1, wxEXPAND, 0);
    screen->SetSizer(column);
    w().navigator().push(screen);
    if (c.later) c.later(*screen, *row);
    const Fit fit = fit_now();
    EXPECT_TRUE(fit.settled) << "the window never took the size it was given";
    EXPECT_EQ(fit.problems, std::vector<std::string>{}) << "the window is " << fit.where();
    // The long label keeps its words and goes over several lines.
    for (wxWindow* child : screen->GetChildren())
      if (auto* label = dynamic_cast<wxStaticText*>(child); label && u8(label->GetLabel()) == long_label) {
        EXPECT_GE(label->GetSize().y, 3 * label->GetCharHeight()) << "the label is on one line";
      }
    w().navigator().back();
    gui_test::fail_on_toolkit_messages();
  }
}


// The row the cursor is on in every list and tree of `screen` that does
// not show it whole, one line each.
std::vector<std::string> cursors_out_of_view(Screen& screen) {
  std::vector<std::string> out;
  for (wxWindow* child : screen.GetChildren()) {
    if (!child->IsShown() || !(dynamic_cast<ListView*>(child) || dynamic_cast<TreeView*>(child))) continue;
    auto* scrolled = static_cast<GtkWidget*>(child->GetHandle());
    GtkWidget* inner = scrolled && GTK_IS_SCROLLED_WINDOW(scrolled) ? gtk_bin_get_child(GTK_BIN(scrolled)) : nullptr;
    if (!inner || !GTK_IS_TREE_VIEW(inner)) continue;
    GtkTreeView* tv = GTK_TREE_VIEW(inner);
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(tv, &path, nullptr);
    if (!path) continue;
    GdkRectangle row{}, view{};
    gtk_tree_view_get_background_area(tv, path, nullptr, &row);
    gtk_tree_view_get_visible_rect(tv, &view);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // The row in the coordinates of what the list shows, 0 at its top.
    if (row.y < 0 || row.y + row.height > view.height)
      out.push_back(accessible_name(child) + ": row " + std::to_string(index + 1) + " lies at " +
                    std::to_string(row.y) + ", " + std::to_string(row.height) + " high, in a view " +
                    std::to_string(view.height) + " high");
  }
  return out;
}

// The rows of the lists and trees of `screen`, top-level rows of a tree.
long rows_of(Screen& screen) {
  long rows = 0;
  for (wxWindow* child : screen.GetChildren()) {
    if (auto* list = dynamic_cast<ListView*>(child)) rows += list->GetItemCount();
    if (auto* tree = dynamic_cast<TreeView*>(child)) rows += static_cast<long>(tree->GetChildrenCount(TreeView::Item()));
  }
  return rows;
}

// Each control of `screen` that lies elsewhere than in `before`, one line
// each ("Subreddits on stream.: 765,85 240x196, now 765,85 253x196").
std::vector<std::string> moved(Screen& screen, const std::vector<wxRect>& before) {
  std::vector<std::string> out;
  const std::vector<wxRect> now = content_places(screen);
  if (now.size() != before.size()) return {std::to_string(before.size()) + " controls, now " + std::to_string(now.size())};
  std::size_t i = 0;
  for (wxWindow* child : screen.GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    if (now[i] != before[i]) {
      const std::string name = accessible_name(child).empty() ? u8(child->GetLabel()) : accessible_name(child);
      out.push_back(name + ": " + rect_text(before[i]) + ", now " + rect_text(now[i]));
    }
    ++i;
  }
  return out;
}

// A screen whose lists Reddit fills after it has shown (its answer held
// until then) is laid out for its rows as soon as they come: every control
// where that layout put it stays there when the window is made a pixel
// narrower or lower and its own size again, or 640x480 and its own size
// again, and every list keeps the row its cursor is on in view at every
// size. The moderation settings list stays beside the categories at the
// window's own size and larger.
TEST_F(WindowFit, AScreenComesBackAsItOpenedWithRowsThatCameLater) {
  auto* top = static_cast<GtkWidget*>(w().GetHandle());
  // As the window manager resizes it when the user drags its edge.
  auto resize = [&](const wxSize& size) {
    gdk_window_resize(gtk_widget_get_window(top), size.x, size.y);
    return gui_test::pump_until([&] {
             GtkAllocation at{};
             gtk_widget_get_allocation(top, &at);
             return at.width == size.x && at.height == size.y && w().GetClientSize() == size &&
                    current()->GetSize() == size;
           }) &&
           gui_test::pump_posted();
  };
  auto mod = [&] { return shown<moderation::ModScreen>(); };
  // Why the moderation items do not lie beside the categories, or "".
  auto items_not_beside = [&]() -> std::string {
    const wxRect cats = mod()->cats()->GetRect();
    const wxRect items = mod()->messagelist()->GetRect();
    if (items.y == cats.y && items.x > cats.GetRight()) return "";
    return "the items lie at " + rect_text(items) + ", the categories at " + rect_text(cats);
  };
  struct Case {
    const char* screen;
    // The answer that fills its lists, held until the screen has shown.
    const char* method;
    std::string path;
    // Starts opening it once the answer is held; true once it is shown.
    std::function<bool()> open;
    // Why the screen is not laid out as it must be at any size, or "".
    std::function<std::string()> check = [] { return std::string(); };
    // Goes from the home screen to where `open` starts; true once there.
    std::function<bool()> before = [] { return true; };
  };
  auto open_moderation = [&] {
    w().moderation.mod_inbox(session_->subreddit(kSubreddit));
    return wait_for<moderation::ModScreen>() != nullptr;
  };
  const Case cases[] = {
      {"Program Settings", "GET", "/subreddits/mine/subscriber",
       [&] {
         w().settings.program_settings();
         return shown<settings_ui::SettingsScreen>() != nullptr;
       }},
      {"moderation, Settings.", "GET", std::string("/r/") + kSubreddit + "/about/edit",
       [&] {
         enter_row(mod()->cats(), "Settings.");
         return true;
       },
       items_not_beside, open_moderation},
      {"moderation", "GET", "/api/mod/conversations",
       [&] {
         w().moderation.mod_inbox(session_->subreddit(kSubreddit));
         return mod() != nullptr;
       },
       items_not_beside},
      {"the inbox", "GET", "/message/unread",
       [&] {
         server_.set_default("GET", "/message/unread",
                             FakeResponse::json(listing({testing_support::t4(
                                 "m1", {{"subject", "Hi"}, {"author", "amy"}, {"body", "hello"}, {"new", true}})})));
         routes().inbox->manage_inbox();
         return shown<inbox::InboxScreen>() != nullptr;
       }},
  };
  const int display = std::max(0, wxDisplay::GetFromWindow(&w()));
  const wxSize room = fitting::room_inside(w(), wxDisplay(static_cast<unsigned>(display)).GetClientArea());
  // GTK scrolls a list smoothly, over a few frames.
  auto cursors_in_view = [&](Screen& screen) {
    std::vector<std::string> out;
    gui_test::pump_until([&] { return (out = cursors_out_of_view(screen)).empty(); });
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    w().navigator().home();
    ASSERT_NE(wait_for<home::HomeScreen>(), nullptr);
    ASSERT_TRUE(c.before());
    server_.hold(c.method, c.path);
    const bool opened = c.open() && gui_test::pump_until([&] { return current()->IsShown(); });
    const bool asked = gui_test::wait_held(server_);
    // Shown and settled without its rows, as a slow answer finds it.
    const bool settled_empty = fit_now().settled;
    const long before = rows_of(*current());
    server_.release(c.method, c.path);
    ASSERT_TRUE(opened) << "it did not open";
    ASSERT_TRUE(asked) << "it never asked Reddit for " << c.path;
    EXPECT_TRUE(settled_empty) << "the window never took the size it was given";
    Screen& screen = *current();
    ASSERT_TRUE(gui_test::pump_until([&] { return rows_of(screen) > before && !screen.loading(); }))
        << "its rows never came";
    const Fit filled = fit_now();
    EXPECT_TRUE(filled.settled) << "the window never took the size it was given";
    const wxSize own = w().GetClientSize();
    const std::vector<wxRect> places = content_places(screen);
    RecordProperty(c.screen, filled.where());
    EXPECT_EQ(c.check(), "") << "at its own size";
    EXPECT_EQ(cursors_in_view(screen), std::vector<std::string>{}) << "at its own size";

    struct Step {
      const char* what;
      wxSize size;
    };
    const Step steps[] = {{"a pixel narrower", own - wxSize(1, 0)},
                          {"a pixel lower", own - wxSize(0, 1)},
                          {"640x480", {640, 480}},
                          {"larger", {std::min(own.x + 100, room.x), std::min(own.y + 100, room.y)}}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      if (step.size == own) continue;  // no larger on this display
      ASSERT_TRUE(resize(step.size)) << "the window is " << w().GetClientSize().x << "x" << w().GetClientSize().y;
      EXPECT_EQ(cursors_in_view(screen), std::vector<std::string>{});
      if (step.size.x >= own.x && step.size.y >= own.y) {
        EXPECT_EQ(c.check(), "");
      }
      ASSERT_TRUE(resize(own)) << "the window is " << w().GetClientSize().x << "x" << w().GetClientSize().y;
      EXPECT_EQ(moved(screen, places), std::vector<std::string>{}) << "made its own size again";
      EXPECT_EQ(cursors_in_view(screen), std::vector<std::string>{}) << "made its own size again";
    }
    gui_test::fail_on_toolkit_messages();
  }
}

}  // namespace
