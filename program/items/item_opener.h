#pragma once
// The main window's opener for the comment screen and the item menus: the
// entry points the post list and the post screen reach through routes
// (Enter and the context key on a comment node, the post menu of a post
// list row, Enter on a post fact, Ctrl+S on a post), and the comment
// screen's controls, asked of the navigator while it is open.
//
//   items.show_text(item);           // a comment opens its screen; a load-more node fetches
//   items.commentcontext(comment);   // the comment menu
//   items.submissioncontext(menu);   // the post menu of a post list row
//   items.run_red(post, row, 0);     // the post facts menu
//
// Menus take one command id per item kind, once for the window's life, and
// open without a request on the UI thread: what decides their items is
// read on a worker first (usually from what the client holds already). What
// an item runs is an action (action.h): its outcome is told even when the
// screen it came from has closed.

#include <wx/weakref.h>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"
#include "program/items/menus.h"
#include "program/thread/post_screen.h"
#include "program/thread/thread_opener.h"

class AppWindow;
class Screen;
class ListView;
class wxButton;
class wxTextCtrl;
class wxDataViewItem;

namespace items {

struct Target;
class CommentScreen;

class ItemOpener : public ItemRoutes {
 public:
  ItemOpener(AppWindow& window, thread::ThreadOpener& thread);
  ~ItemOpener() override;

  // Enter on a node of the post screen's comment tree: a comment opens the
  // comment screen; a load-more node puts what it stands for in its place.
  void show_text(const reddit::ThingPtr& item) override;
  // The comment menu of `item` (the tree's cursor node, or the comment the
  // comment screen shows); nothing for anything but a comment.
  void commentcontext(const reddit::ThingPtr& item) override;
  // The post menu of a post list row.
  void submissioncontext(const Routes::PostMenu& menu) override;
  // The post facts menu: `row` is the activated row's text, `actual` the
  // post screen's return code.
  void run_red(const reddit::SubmissionPtr& post, const std::string& row, int actual) override;
  // Ctrl+S on the post screen.
  void save_post(const reddit::SubmissionPtr& post) override;
  // Saves a post or a comment among a list's rows.
  void save_item(const reddit::ThingPtr& item);
  // Logout: what loads and menus wait for is dropped.
  void clear_items();

  // The comment screen and its controls, while it is open.
  Screen* tpanel() const;
  ListView* commentinfo() const;
  wxButton* savedbutton() const;

  // How long the last menu took from its key to its popup; for tests and
  // the benchmark.
  std::chrono::steady_clock::duration last_menu_wait{};
  // Tests choose an item without a popup: given the items offered, the one
  // to run (nothing: dismissed). Empty: the real popup.
  std::function<std::optional<items::Action>(const std::vector<items::Item>&)> choose_for_tests;

  // After an item left Reddit: the post list is read again, or the
  // comment's node says "deleted.".
  void show_item_gone(const reddit::ThingPtr& item, bool from_post_list);
  // Closes the comment screen when it shows `item` (a removal).
  void close_comment_screen_of(const reddit::ThingPtr& item);

 private:
  friend class CommentScreen;
  // Shows the items as a popup menu and gives the one chosen.
  std::optional<items::Action> popup(const std::vector<items::Item>& items,
                                     std::chrono::steady_clock::time_point asked);
  void load_more(const reddit::MoreCommentsPtr& more);
  // Reads what a menu needs, as a load of the current screen, then `show`s
  // it while that screen is open.
  void menu_load(std::function<items::Target()> read, std::function<void(items::Target)> show);
  void comment_shown(CommentScreen* screen);
  void comment_closed(CommentScreen* screen);
  // Closes the comment screen, when one is open, back to the post screen.
  void close_comment_screen();

  // ---- what the menus' items do; `target` was read when the menu opened ----
  void run_comment_action(items::Action action, const items::Target& target);
  void run_post_action(items::Action action, const Routes::PostMenu& menu, const items::Target& target);
  void run_facts_action(items::Action action, const items::Target& target, const std::string& row, int actual);

  void edit_item(const items::Target& target, bool comment);
  void award_item(const reddit::ThingPtr& item, bool comment);
  void report_item(const reddit::ThingPtr& item);
  void inbox_replies(const reddit::ThingPtr& item, bool on, const std::string& failure);
  void delete_item(const reddit::ThingPtr& item, bool from_post_list);
  void assign_flair(const items::Target& target);
  void delete_flair(const items::Target& target);
  void view_author(const items::Target& target, bool leave_comment_screen);
  void open_listing(const items::Target& target, bool author_posts);
  void moderate(const reddit::ThingPtr& item, items::Action action, bool from_post_list);
  // The node of `item` in the post screen's tree, when both are there.
  void with_node(const reddit::Thing* item, const std::function<void(thread::PostScreen&, const wxDataViewItem&)>& fn);

  AppWindow& w_;
  thread::ThreadOpener& thread_;
  // Load-more nodes whose comments are on their way.
  std::vector<std::weak_ptr<reddit::Thing>> loading_;
  // A comment screen still waiting for its comment.
  wxWeakRef<CommentScreen> pending_;
  // Bumped by logout and by every menu opened: an older menu's facts that
  // arrive late open nothing.
  long menu_generation_ = 0;
};

}  // namespace items
