// The subreddit list screen and its context menu.

#include "program/directory/subreddit_list_screen.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/directory/common.h"
#include "program/directory/directory_opener.h"
#include "program/directory/layout.h"
#include "program/directory/side_screens.h"

namespace directory {

using appglobals::g;

namespace {

constexpr const char* kListHelp =
    "This is a list of subreddits. Press enter to open it, or press the context menu (shift f10 on some systems) to "
    "bring up more options such as subscribe, messaging the mods and more.";

// The menu's items and what each does, in order after the subscribe toggle.
constexpr const char* kDescription = "Description.";
constexpr const char* kModerators = "List The Moderators.";
constexpr const char* kMessage = "Send a message to The Moderators.";
constexpr const char* kWiki = "View Wiki.";

}  // namespace

SubredditListScreen::SubredditListScreen(wxWindow* parent, DirectoryOpener& opener, int kind)
    : Screen(parent, kListHelp), opener_(opener), subs_(std::make_shared<appglobals::SubredditList>()) {
  subs_->kind = kind;
  ScreenRow row(this);
  row.label("Subreddits.");
  subreddits_ = new ListView(this, "Screen Selection.");
  row.add(subreddits_);
  subreddits_->InsertItem(0, "Back.");
  subreddits_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { change_subreddit(e.GetIndex()); });
  subreddits_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { view_subreddit(); });
  subreddits_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { redditcontext(); });
  subreddits_->Focus(0);
  if (kind == 1) {
    auto* all = new wxButton(this, wxID_ANY, "Unsubscribe from all.");
    all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { unsuball(); });
    row.add(all);
  }
  set_accessible_name(subreddits_, "Subreddits.");
  row.done();
  set_first_focus(subreddits_);
  set_keys({{wxACCEL_NORMAL, WXK_ESCAPE, "subreddits.force_home", [this](wxCommandEvent&) { force_home(); }}});
}

long SubredditListScreen::rows_before_back() const { return static_cast<long>(subs_->entries.size()); }

void SubredditListScreen::load_subscriptions(const reddit::RedditPtr& session,
                                             std::function<void(SubredditListScreen&)> ready) {
  bool sml = g.sml.get();
  load_async(
      *this, [session, sml] { return directory::fetch_subscriptions(session, sml); },
      [ready](SubredditListScreen& s, std::vector<directory::SubredditRow> rows) {
        s.add_rows(std::move(rows));
        ready(s);
      },
      [ready](SubredditListScreen& s, std::exception_ptr e) {
        send_error2(e, "An error occurred while fetching your subscriptions.");
        ready(s);
      });
}

void SubredditListScreen::load_lookup(directory::Source source, std::function<void(SubredditListScreen&)> ready) {
  bool sml = g.sml.get();
  load_async(*this, [source = std::move(source), sml, ready](const LoadTicket& t) {
    std::optional<std::vector<directory::SubredditRow>> rows;
    try {
      rows = directory::read_lookup(source, sml, [t] { return t.current(); });
    } catch (...) {
      std::exception_ptr e = std::current_exception();
      t.deliver<SubredditListScreen>([e, ready](SubredditListScreen& s) {
        send_error2(e, "An error occurred while fetching your requested subreddit list.");
        ready(s);
      });
      return;
    }
    if (!rows) return;
    t.deliver<SubredditListScreen>([rows = std::move(*rows), ready](SubredditListScreen& s) {
      if (rows.empty()) speak_outcome("No subreddits were found.");
      s.add_rows(rows);
      ready(s);
    });
  });
}

void SubredditListScreen::add_rows(std::vector<directory::SubredditRow> rows) {
  bool first = subs_->entries.empty();
  for (auto& r : rows) {
    // The entry and its row together: row i is entry i at every moment.
    long at = rows_before_back();
    subs_->entries.push_back(std::move(r.entry));
    subreddits_->InsertItem(at, r.text);
  }
  if (first && rows_before_back() > 0) {
    subreddits_->Focus(0);
    // Selected by the program counts as selected by the user, also where
    // the hidden list sends no event for it.
    change_subreddit(0);
  }
  Refresh();
}

void SubredditListScreen::change_subreddit(long row) {
  if (row < 0 || row >= rows_before_back()) return;
  g.subr.set(subs_->entries[static_cast<std::size_t>(row)]);
  Refresh();
}

void SubredditListScreen::view_subreddit() {
  long row = subreddits_->GetFocusedItem();
  if (row < 0 || row >= rows_before_back()) {
    directory::close_screen(this);
    return;
  }
  const appglobals::PostSource entry = subs_->entries[static_cast<std::size_t>(row)];
  go(routes().listing, &ListingRoutes::browse_sub, subreddits_->GetItemText(row), entry, 0, std::optional<std::string>());
}

void SubredditListScreen::force_home() {
  subreddits_->Focus(subreddits_->GetItemCount() - 1);
  view_subreddit();
}

std::vector<std::string> SubredditListScreen::menu_items(long row) const {
  if (row < 0 || row >= rows_before_back()) return {};
  const appglobals::PostSource& entry = subs_->entries[static_cast<std::size_t>(row)];
  reddit::SubredditPtr sub = directory::subreddit_of(entry);
  if (!sub || entry.title == std::optional<std::string>(directory::kFrontPage)) return {};
  return {directory::held_subscribed(*sub) ? "Unsubscribe." : "Subscribe.", kDescription, kModerators, kMessage,
          kWiki};
}

void SubredditListScreen::redditcontext() {
  long row = subreddits_->GetFocusedItem();
  if (row < 0) {
    show_dialog("No item was selected.", "Oops.", directory::kInfoBox);
    return;
  }
  sevent_ = row;
  std::vector<std::string> items = menu_items(row);
  if (items.empty()) return;
  AppWindow& w = app_window();
  // Ids are taken once per item; the handlers are bound on the menu, so
  // they go with it.
  const std::vector<std::pair<std::string, std::function<void()>>> actions = {
      {"subreddits.menu.subscription", [this] { manage_sub(); }},
      {"subreddits.menu.description", [this] { show_description(); }},
      {"subreddits.menu.moderators", [this] { show_mods(); }},
      {"subreddits.menu.message", [this] { mail_mods(); }},
      {"subreddits.menu.wiki", [this] { view_wiki(); }},
  };
  wxMenu menu;
  for (std::size_t i = 0; i < items.size(); ++i) {
    int id = w.command_id(actions[i].first);
    menu.Append(id, wxs(items[i]));
    menu.Bind(wxEVT_MENU, [action = actions[i].second](wxCommandEvent&) { action(); }, id);
  }
  w.PopupMenu(&menu);
}

reddit::SubredditPtr SubredditListScreen::menu_subreddit() const {
  long row = sevent_;
  if (row < 0 || row >= rows_before_back()) return nullptr;
  return directory::subreddit_of(subs_->entries[static_cast<std::size_t>(row)]);
}

void SubredditListScreen::manage_sub() {
  // The row under the cursor, as the menu's label said.
  long row = subreddits_->GetFocusedItem();
  if (row < 0 || row >= rows_before_back()) return;
  reddit::SubredditPtr sub = directory::subreddit_of(subs_->entries[static_cast<std::size_t>(row)]);
  if (!sub) return;
  if (directory::held_subscribed(*sub)) {
    go(routes().listing, &ListingRoutes::un_sub, "Unsubscribe.", sub);
  } else {
    go(routes().listing, &ListingRoutes::do_sub, "Subscribe.", sub);
  }
}

void SubredditListScreen::show_description() {
  reddit::SubredditPtr sub = menu_subreddit();
  if (!sub) return;
  auto* screen = new DescriptionScreen(&opener_.window());
  opener_.pending().begin(opener_.window(), screen, "Loading the description.");
  screen->load(sub, [this](DescriptionScreen& s) { opener_.pending().show(s); });
}

void SubredditListScreen::show_mods() {
  reddit::SubredditPtr sub = menu_subreddit();
  if (!sub) return;
  opener_.list_users(
      [sub] {
        std::vector<reddit::ThingPtr> out;
        for (auto& m : reddit::SubredditPage(sub).moderators()) out.push_back(m);
        return out;
      },
      1);
}

void SubredditListScreen::mail_mods() {
  reddit::SubredditPtr sub = menu_subreddit();
  if (!sub) return;
  auto message = directory::ask_message();
  if (!message) return;
  act(
      *this, [sub, message = *message] { reddit::SubredditPage(sub).message(message.first, message.second); },
      [](SubredditListScreen*) { return Outcome::shown("Message sent!", "Okay!", directory::kInfoBox); },
      [body = message->second](SubredditListScreen*, std::exception_ptr e) {
        return Outcome::failed_keeping(e, "Message did not send.", body);
      },
      ActOptions{directory::kWaiting}.keeping(message->second));
}

void SubredditListScreen::view_wiki() {
  reddit::SubredditPtr sub = menu_subreddit();
  if (sub) go(routes().wiki, &WikiRoutes::view_wiki, kWiki, sub);
}

void SubredditListScreen::unsuball() {
  std::optional<int> answer =
      show_dialog("Are you sure you wish to unsubscribe from all your subreddits?", "Confirmation.", wxYES_NO);
  if (!answer || *answer != wxYES) return;
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  auto* screen = new UnsubscribeAllScreen(&opener_.window());
  opener_.window().navigator().push(screen);
  screen->start(session);
}

void SubredditListScreen::on_return() { subreddits_->SetFocus(); }

}  // namespace directory
