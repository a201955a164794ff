#pragma once
// The inbox screen: the seven categories beside the message tree, and the
// buttons "New message.", "Mark all as read." and "Home.". Every node of
// the tree carries its key in the message store (`g.messagedata`), which
// leads to the inbox item it shows or, for "Load More.", to nothing.
// Pages load off the UI thread; a newer load makes an older one stale.

#include <wx/timer.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"
#include "program/inbox/inbox_model.h"

class ListView;
class wxKeyEvent;

namespace inbox {

class InboxOpener;

class InboxScreen : public Screen {
 public:
  InboxScreen(wxWindow* parent, InboxOpener& opener);

  ListView* unreadlist() const { return unreadlist_; }
  TreeView* messagelist() const { return messagelist_; }
  // The listing the tree shows ("unread", "comment_replies"...): its name.
  std::string tree_name() const;

  // The first page of unread items, as the screen opens.
  void load_first(const reddit::RedditPtr& session);
  // Enter on a category: the tree starts again with that category's first page.
  void read_unread(const std::string& row_text);
  // Enter on a node: "Load More." fetches the next page, any other node
  // opens its item in the message view.
  void showunread();
  // "Mark all as read.": every item read on Reddit; the unread tree empties.
  void markall();
  // "New message." and "Home.".
  void new_message();
  void gohomefrominbox();
  // The tree's keys: Delete deletes the selected item after a question;
  // every other key goes on to the tree.
  void handle_messagelist(wxKeyEvent& event);
  // The selection came to a node: the new-message cue for an unread item,
  // outside the unread category.
  void playunread();

  // The store key a node carries; empty for none.
  std::optional<int> key_of(const TreeView::Item& item) const;
  // The node that carries `key`; none when it has left the tree.
  TreeView::Item node_of(int key) const;

  // Adds a planned page after the top-level nodes, with store keys; returns
  // the first new top-level node.
  TreeView::Item add_page(const std::vector<inbox::PlannedNode>& plan);

  void on_return() override;

 private:
  void next_page(int load_more_key);
  void open_message(int key, const reddit::ThingPtr& item);
  void delete_item(int key, const reddit::ThingPtr& item);
  // Takes the node of a message just opened from the unread tree away once
  // the screen reader has moved on to the message view (or when the user
  // comes back, if sooner): a row taken away under the screen reader's
  // focus leaves it on nothing, and it then misses the view.
  void remove_soon(int key);
  void remove_opened();

  InboxOpener& opener_;
  ListView* unreadlist_;
  TreeView* messagelist_;
  std::vector<int> opened_;
  wxTimer removal_;
};

}  // namespace inbox
