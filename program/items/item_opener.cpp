// The item menus: what decides their items (read by a load of the screen
// the menu is asked on, in its side lane), the popup,
// and the comment screen's way in and out. The actions the menus run are in
// item_actions.cpp, the load-more nodes in load_more.cpp.

#include "program/items/item_opener.h"

#include <wx/menu.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/frame/loader.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/screen.h"
#include "program/items/comment_screen.h"
#include "program/items/item_facts.h"
#include "program/thread/thread_opener.h"

namespace items {

using appglobals::g;

ItemOpener::ItemOpener(AppWindow& window, thread::ThreadOpener& thread) : w_(window), thread_(thread) {}
ItemOpener::~ItemOpener() = default;

// ---- the popup ----

std::optional<items::Action> ItemOpener::popup(const std::vector<items::Item>& items,
                                                std::chrono::steady_clock::time_point asked) {
  if (items.empty()) return std::nullopt;
  if (choose_for_tests) {
    last_menu_wait = std::chrono::steady_clock::now() - asked;
    return choose_for_tests(items);
  }
  wxMenu menu;
  for (const items::Item& item : items) menu.Append(w_.command_id(items::command_name(item.action)), wxs(item.label));
  last_menu_wait = std::chrono::steady_clock::now() - asked;
  int chosen = w_.GetPopupMenuSelectionFromUser(menu);
  if (chosen == wxID_NONE) return std::nullopt;
  for (const items::Item& item : items)
    if (w_.command_id(items::command_name(item.action)) == chosen) return item.action;
  return std::nullopt;
}

void ItemOpener::menu_load(std::function<items::Target()> read,
                            std::function<void(items::Target)> show) {
  // A menu that could not be read is not shown, as a menu the user left is not.
  load_for_current(
      std::move(read), [show](wxWindow&, items::Target target) { show(std::move(target)); },
      [](wxWindow&, std::exception_ptr) {});
}

// ---- the comment menu ----

void ItemOpener::commentcontext(const reddit::ThingPtr& item) {
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(item);
  reddit::RedditPtr session = g.reddit.get();
  if (!comment || !session) return;
  auto asked = std::chrono::steady_clock::now();
  long generation = ++menu_generation_;
  menu_load([session, comment] { return items::read_comment_target(session, comment); },
            [this, generation, asked](items::Target target) {
              // Only the latest menu, and only while its comment's tree is there.
              if (generation != menu_generation_ || !thread_.comments()) return;
              std::optional<items::Action> chosen = popup(items::comment_menu(target.comment_facts()), asked);
              if (chosen) run_comment_action(*chosen, target);
            });
}

// ---- the post menu of a post list row ----

void ItemOpener::submissioncontext(const Routes::PostMenu& menu) {
  reddit::RedditPtr session = g.reddit.get();
  if (!menu.post || !session) return;
  auto asked = std::chrono::steady_clock::now();
  long generation = ++menu_generation_;
  menu_load([session, menu] { return items::read_post_target(session, menu); },
            [this, generation, asked, menu](items::Target target) {
              if (generation != menu_generation_) return;
              std::optional<items::Action> chosen = popup(items::post_menu(target.post_facts()), asked);
              if (chosen) run_post_action(*chosen, menu, target);
            });
}

// ---- the post facts menu ----

void ItemOpener::run_red(const reddit::SubmissionPtr& post, const std::string& row, int actual) {
  reddit::RedditPtr session = g.reddit.get();
  if (!post || !session) return;
  auto asked = std::chrono::steady_clock::now();
  long generation = ++menu_generation_;
  menu_load([session, post] { return items::read_facts_target(session, post); },
            [this, generation, asked, row, actual](items::Target target) {
              if (generation != menu_generation_ || !thread_.postpanel()) return;
              std::optional<items::Action> chosen = popup(items::facts_menu(target.facts_facts()), asked);
              if (chosen) run_facts_action(*chosen, target, row, actual);
            });
}

// ---- the comment screen ----

void ItemOpener::show_text(const reddit::ThingPtr& item) {
  if (auto more = std::dynamic_pointer_cast<reddit::MoreComments>(item)) {
    load_more(more);
    return;
  }
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(item);
  if (!comment) return;
  // A newer opening replaces one still reading its comment.
  if (CommentScreen* waiting = pending_.get()) destroy_later(waiting);
  auto* screen = new CommentScreen(&w_, *this, thread_, comment);
  pending_ = screen;
  screen->open();
}

void ItemOpener::comment_shown(CommentScreen* screen) {
  if (!screen->opened()) return;
  if (pending_.get() != screen && !w_.navigator().contains(screen)) {
    // Replaced by a newer opening before its comment came.
    destroy_later(screen);
    return;
  }
  if (pending_.get() == screen) {
    pending_ = nullptr;
    // Opened for a post screen that is gone: nothing to show it over.
    if (!thread_.postpanel()) {
      destroy_later(screen);
      return;
    }
    w_.navigator().push(screen);
  }
  // The fact keys describe the comment while its screen is shown.
  thread_.cpost = screen->comment();
}

void ItemOpener::comment_closed(CommentScreen* screen) {
  if (pending_.get() == screen) {
    pending_ = nullptr;
    return;
  }
  if (!screen->opened()) return;
  // Back on the post screen the fact keys describe the post again.
  thread_.cpost = thread_.post();
}

Screen* ItemOpener::tpanel() const { return w_.navigator().find<CommentScreen>(); }

ListView* ItemOpener::commentinfo() const {
  auto* s = w_.navigator().find<CommentScreen>();
  return s ? s->commentinfo() : nullptr;
}

wxButton* ItemOpener::savedbutton() const {
  auto* s = w_.navigator().find<CommentScreen>();
  return s ? s->savedbutton() : nullptr;
}

void ItemOpener::close_comment_screen() {
  if (Screen* screen = tpanel()) w_.navigator().close(screen);
}

void ItemOpener::close_comment_screen_of(const reddit::ThingPtr& item) {
  auto* screen = w_.navigator().find<CommentScreen>();
  if (!screen || !item || !screen->comment()) return;
  // By name: the tree's node may hold another object of the same comment.
  if (screen->comment() == item || screen->comment()->fullname() == item->fullname()) w_.navigator().close(screen);
}

void ItemOpener::clear_items() {
  ++menu_generation_;
  if (CommentScreen* waiting = pending_.get()) destroy_later(waiting);
  pending_ = nullptr;
  loading_.clear();
}

}  // namespace items
