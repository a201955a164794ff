#pragma once
// The moderation screen of one subreddit: the seventeen categories beside
// the item list of the category chosen last (at first the modmail
// conversations), "New Conversation." and "Close.". Categories load off the
// UI thread and the focus stays on the category list; Enter on an item
// acts by the category whose items are listed (enter_action), or says why
// it does not. The item list's keys delete and reorder (mod_keys.cpp);
// removal reasons are added, edited and deleted from their menu
// (removal_menu.cpp); flair templates, collections and rules are made and
// edited from their rows (flair_actions.cpp, collection_actions.cpp,
// rule_actions.cpp). Every action's Reddit call runs on a worker.

#include <wx/weakref.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/moderation/mod_items.h"
#include "program/moderation/mod_listings.h"

class ListView;
class wxKeyEvent;

namespace moderation {

class ModerationOpener;

class ModScreen : public Screen {
 public:
  // `below` is the screen it was opened over (the post list), whose own
  // list takes the focus back when this screen closes.
  ModScreen(wxWindow* parent, ModerationOpener& opener, reddit::SubredditPtr sub, Screen* below);

  ListView* cats() const { return cats_; }
  ListView* messagelist() const { return messagelist_; }
  const reddit::SubredditPtr& subreddit() const { return sub_; }
  // The category whose items the list holds (or is loading).
  CategoryKind category() const { return category_; }
  moderation::ItemList& items() { return *items_; }

  // The modmail conversations, as the screen opens.
  void load_conversations();
  // Enter on a category: the item list starts again with its items. Any
  // text that is no category's row does nothing.
  void change_mod_view(const std::string& category);
  void change_mod_view(CategoryKind category);
  // Enter on an item, by the category whose items are listed
  // (enter_action): a conversation or a report opens, a menu shows, a
  // flair template, collection or rule is made or edited; a row the
  // program does not act on says so.
  void handle_mod(long row);
  // "New Conversation.": the new-message dialog, sending from the subreddit.
  void new_conversation();
  // "Close.": back to the post list.
  void endmod();

  // The item list's keys (mod_keys.cpp): Delete, Alt+Up and Alt+Down.
  void movestuff(wxKeyEvent& event);

  // The removal reason menu (removal_menu.cpp): on "Add." a new reason,
  // on a reason "Edit." and "Delete.".
  void removal_context();
  void editreason(long row);
  void deletereason(long row);

  // User flair templates (flair_actions.cpp): "Add." makes one, Enter on
  // one edits its text and switches.
  void new_flair();
  void edit_flair(long row);
  // Post flair templates: Enter on one offers a new text and turning its
  // moderator-only switch over. Delete deletes a template of either list
  // after a question.
  void post_flair_context(long row);
  void edit_label_of_flair(long row);
  void flip_flair(long row);
  void delete_flair(long row);
  // Collections (collection_actions.cpp): "New." makes one in this
  // subreddit, Enter on one edits its title and description.
  void new_collection();
  void edit_collection(long row);
  // Rules (rule_actions.cpp): "Add." opens the rule editor for a new rule,
  // Enter on a rule opens it for that rule (update, delete); the list
  // follows what the editor did.
  void new_rule();
  void edit_rule(long row);

  // Back from a conversation: the item list as it was, with the focus.
  void on_return() override;

 private:
  void open_conversation(long row);
  // Whether `row` is the category's closing action row ("Add.", "New.").
  bool is_action_row(long row) const;
  void delete_collection(long row);
  void move_entry(long from, long to);
  // The orders of one listing on their way to Reddit. UI thread.
  struct OrderQueue {
    long listing = -1;
    bool rules = false;        // else flair templates
    bool user_flairs = false;  // else post flairs
    CategoryKind category = CategoryKind::rules;
    reddit::SubredditPtr sub;
    std::shared_ptr<WindowToken> screen;
    bool running = false;                                 // a request is out
    std::optional<std::vector<reddit::ThingPtr>> waiting;  // the order to send next
  };
  // Sends the order shown; one request at a time, the newest order last.
  void send_order();
  static void send_queued(const std::shared_ptr<OrderQueue>& queue, std::vector<reddit::ThingPtr> entries);
  void add_reason();

  ModerationOpener& opener_;
  reddit::SubredditPtr sub_;
  wxWeakRef<Screen> below_;
  ListView* cats_;
  ListView* messagelist_;
  std::unique_ptr<ControlRows> rows_;
  std::unique_ptr<moderation::ItemList> items_;
  CategoryKind category_ = CategoryKind::conversations;
  // Counts the listings shown: an action's answer changes rows only while
  // the listing it acted on is still shown.
  long listing_ = 0;
  std::shared_ptr<OrderQueue> orders_;
};

}  // namespace moderation
