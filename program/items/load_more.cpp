// The load-more nodes of the comment tree: Enter fetches the comments a
// node stands for on a worker, and they take the node's place, once, in
// Reddit's order, while the post screen is still there.

#include "appglobals/appglobals.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/things.h"
#include "program/frame/loader.h"
#include "program/core/feedback.h"
#include "program/toolkit/treeview.h"
#include "program/items/comment_model.h"
#include "program/items/item_opener.h"
#include "program/thread/post_load.h"
#include "program/thread/post_screen.h"
#include "program/thread/thread_opener.h"

namespace items {

using appglobals::g;

namespace {

// The post screen's lane of load-more fetches.
constexpr int kMoreLane = 2;

// The row visible just above `node`: the last open descendant of the
// sibling before it, or its parent; none for the tree's first row.
TreeView::Item row_above(const TreeView& tree, const TreeView::Item& node) {
  TreeView::Item parent = tree.GetItemParent(node);
  std::size_t count = tree.GetChildrenCount(parent);
  std::size_t index = 0;
  while (index < count && tree.GetNthChild(parent, index) != node) ++index;
  if (index == 0 || index >= count) return parent;
  TreeView::Item above = tree.GetNthChild(parent, index - 1);
  while (tree.IsExpanded(above) && tree.GetChildrenCount(above) > 0)
    above = tree.GetNthChild(above, tree.GetChildrenCount(above) - 1);
  return above;
}

std::size_t index_in_parent(const TreeView& tree, const TreeView::Item& node) {
  TreeView::Item parent = tree.GetItemParent(node);
  std::size_t count = tree.GetChildrenCount(parent);
  for (std::size_t i = 0; i < count; ++i)
    if (tree.GetNthChild(parent, i) == node) return i;
  return count;
}

void put_in_place(thread::PostScreen& screen, const reddit::MoreCommentsPtr& more, const reddit::MoreChildren& got) {
  TreeView* tree = screen.comments();
  TreeView::Item node = screen.find_node(more.get());
  // Gone meanwhile (a refresh rebuilt the tree): nothing to replace.
  if (!node.IsOk()) return;
  TreeView::Item parent = tree->GetItemParent(node);
  std::size_t at = index_in_parent(*tree, node);
  TreeView::Item above = row_above(*tree, node);
  tree->Freeze();
  tree->Delete(node);
  // Every new node is of the node's own level: "Load more comments." or
  // "continue this thread." whatever the level. They go in in one piece, as
  // the first load's rows do: row by row, thousands held the window for
  // minutes.
  std::vector<TreeView::Row> rows;
  rows.reserve(got.nodes.size());
  for (const reddit::ThingPtr& item : got.nodes) {
    std::optional<thread::TopRow> row = thread::node_row(item, true);
    if (row) rows.push_back({row->text, row->item, row->has_children});
  }
  std::vector<TreeView::Item> added = tree->InsertRows(parent, at, std::move(rows));
  TreeView::Item first = added.empty() ? TreeView::Item() : added.front();
  tree->Thaw();
  speak_outcome(items::retrieved_text(got.count));
  // The cursor goes to the row above, where the user reads on into the new
  // comments; on the tree's first row, to the first of them.
  TreeView::Item target = above.IsOk() ? above : first;
  if (target.IsOk()) tree->SelectItem(target);
  screen.Refresh();
}

}  // namespace

void ItemOpener::load_more(const reddit::MoreCommentsPtr& more) {
  auto* screen = dynamic_cast<thread::PostScreen*>(thread_.postpanel());
  if (!screen || !screen->post()) return;
  // One fetch per node: a second Enter while it loads does nothing.
  std::erase_if(loading_, [](const std::weak_ptr<reddit::Thing>& w) { return w.expired(); });
  for (const auto& w : loading_)
    if (w.lock().get() == more.get()) return;
  loading_.push_back(more);
  std::string link = screen->post()->fullname();
  std::string sort = g.comment_sort.get();
  // Fetches of several nodes run side by side, apart from the screen's own loads.
  load_async(
      *screen, [more, link, sort] { return reddit::more_children(*more, link, sort); },
      [this, more](thread::PostScreen& s, reddit::MoreChildren got) {
        std::erase_if(loading_, [&](const std::weak_ptr<reddit::Thing>& w) { return w.lock().get() == more.get(); });
        // Only into the post screen shown now.
        if (thread_.postpanel() != &s) return;
        put_in_place(s, more, got);
      },
      [this, more](thread::PostScreen&, std::exception_ptr) {
        // The node stays as it was, to be tried again.
        speak_outcome("I couldn't load more comments.");
        std::erase_if(loading_, [&](const std::weak_ptr<reddit::Thing>& w) { return w.lock().get() == more.get(); });
      },
      LoadOptions{.waiting = "Loading more comments.", .lane = kMoreLane, .replaces = false});
}

}  // namespace items
