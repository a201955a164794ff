#include "program/toolkit/treeview.h"

#include <gtk/gtk.h>

#include <vector>

#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/toolkit/wx_text.h"

namespace {

struct AnyData : wxClientData {
  explicit AnyData(std::any v) : value(std::move(v)) {}
  std::any value;
};

const std::any kNoItemData;

// Keeps rows in the order they were added. The toolkit's own store compares
// siblings by their place, found by a linear search, and the GTK tree sorts
// every sibling list again on each insertion with it: thousands of comments
// took minutes.
class InsertionOrderStore : public wxDataViewTreeStore {
 public:
  bool HasDefaultCompare() const override { return false; }
};

// Rows are text only. The toolkit's own column packs an icon beside the
// text, so every row is a container of two cells that the screen reader
// walks on each move; one text cell per row is what a plain GTK tree has.
class TextOnlyRenderer : public wxDataViewTextRenderer {
 public:
  TextOnlyRenderer() : wxDataViewTextRenderer(wxDataViewIconTextRenderer::GetDefaultType()) {}

  bool SetValue(const wxVariant& value) override {
    wxDataViewIconText row;
    row << value;
    return SetTextValue(row.GetText());
  }

  bool GetValue(wxVariant& value) const override {
    wxString text;
    if (!GetTextValue(text)) return false;
    value << wxDataViewIconText(text);
    return true;
  }
};

}  // namespace

TreeView::TreeView(wxWindow* parent, const std::string& name, wxWindowID id, const wxPoint& pos,
                   const wxSize& size)
    : wxDataViewTreeCtrl(parent, id, pos, size, wxDV_NO_HEADER | wxDV_SINGLE) {
  auto* store = new InsertionOrderStore;
  AssociateModel(store);
  store->DecRef();
  ClearColumns();
  AppendColumn(new wxDataViewColumn(wxString(), new TextOnlyRenderer, 0, wxCOL_WIDTH_DEFAULT, wxALIGN_LEFT,
                                    wxDATAVIEW_COL_RESIZABLE));
  keep_cursor_in_view(this);
  set_accessible_name(this, name);
  Bind(wxEVT_DATAVIEW_ITEM_EXPANDING, &TreeView::on_expanding, this);
}

// Every node is made a container so that any row can take children later;
// GTK shows an expander only on a node that has children.
TreeView::Item TreeView::add(const Item& parent, std::size_t pos, const std::string& text, std::any data,
                             bool at_end) {
  // A placeholder parent gets real children now: it is no longer lazy.
  if (parent.IsOk() && pending_.count(parent.GetID())) {
    pending_.erase(parent.GetID());
    wxDataViewTreeCtrl::DeleteChildren(parent);
  }
  std::size_t count = GetChildrenCount(parent);
  Item item;
  if (at_end || pos >= count) {
    item = AppendContainer(parent, shown_row(text));
  } else if (pos == 0) {
    item = PrependContainer(parent, shown_row(text));
  } else {
    // Inserted before the item now at `pos`.
    item = InsertContainer(parent, GetNthChild(parent, pos), shown_row(text));
  }
  if (item.IsOk() && data.has_value()) SetItemData(item, std::move(data));
  return item;
}

TreeView::Item TreeView::AppendItem(const Item& parent, const std::string& text, std::any data) {
  return add(parent, 0, text, std::move(data), true);
}

std::vector<TreeView::Item> TreeView::AppendRoots(std::vector<Row> rows) {
  return InsertRows(root(), GetChildrenCount(root()), std::move(rows));
}

std::vector<TreeView::Item> TreeView::InsertRows(const Item& parent, std::size_t pos, std::vector<Row> rows) {
  std::vector<Item> items;
  items.reserve(rows.size());
  wxDataViewTreeStore* store = GetStore();
  if (!store || rows.empty()) return items;
  // A placeholder parent gets real children now: it is no longer lazy.
  if (parent.IsOk() && pending_.count(parent.GetID())) {
    pending_.erase(parent.GetID());
    wxDataViewTreeCtrl::DeleteChildren(parent);
  }
  // Each row goes in before the one now at `pos`, so they keep their order.
  const Item before = pos < GetChildrenCount(parent) ? GetNthChild(parent, pos) : Item();
  // Detached from its rows, the native tree hears of nothing; attached
  // again, it reads them in one pass. What was open, the cursor and the
  // selection are put back.
  bool detach = rows.size() >= kDetachAt;
  std::vector<Item> open;
  Item current, selected;
  if (detach) {
    collect_open(root(), open);
    current = GetCurrentItem();
    selected = wxDataViewTreeCtrl::GetSelection();
    store->IncRef();
    AssociateModel(nullptr);
  }
  // The store tells the native tree nothing itself: attached, each row is
  // announced as the control's own appends do.
  for (Row& row : rows) {
    Item item = before.IsOk() ? store->InsertContainer(parent, before, shown_row(row.text))
                              : store->AppendContainer(parent, shown_row(row.text));
    if (!detach) store->ItemAdded(parent, item);
    if (row.data.has_value()) store->SetItemData(item, new AnyData(std::move(row.data)));
    if (row.has_children) {
      Item placeholder = store->AppendItem(item, wxString());
      if (!detach) store->ItemAdded(item, placeholder);
      pending_.insert(item.GetID());
    }
    items.push_back(item);
  }
  if (detach) {
    AssociateModel(store);
    store->DecRef();
    for (const Item& item : open) Expand(item);
    if (current.IsOk()) SetCurrentItem(current);
    if (selected.IsOk()) Select(selected);
  }
  return items;
}

void TreeView::collect_open(const Item& parent, std::vector<Item>& open) const {
  std::size_t n = GetChildrenCount(parent);
  for (std::size_t i = 0; i < n; ++i) {
    Item child = GetNthChild(parent, i);
    if (GetChildrenCount(child) > 0 && IsExpanded(child)) {
      open.push_back(child);
      collect_open(child, open);
    }
  }
}

TreeView::Item TreeView::InsertItem(const Item& parent, std::size_t pos, const std::string& text, std::any data) {
  return add(parent, pos, text, std::move(data), false);
}

void TreeView::SetItemText(const Item& item, const std::string& text) {
  if (item.IsOk()) wxDataViewTreeCtrl::SetItemText(item, shown_row(text));
}

std::string TreeView::GetItemText(const Item& item) const {
  if (!item.IsOk()) return {};
  return u8(wxDataViewTreeCtrl::GetItemText(item));
}

void TreeView::SetItemData(const Item& item, std::any data) {
  if (item.IsOk()) wxDataViewTreeCtrl::SetItemData(item, new AnyData(std::move(data)));
}

const std::any& TreeView::GetItemData(const Item& item) const {
  if (!item.IsOk()) return kNoItemData;
  auto* d = dynamic_cast<AnyData*>(wxDataViewTreeCtrl::GetItemData(item));
  return d ? d->value : kNoItemData;
}

void TreeView::SetItemHasChildren(const Item& item, bool has) {
  if (!item.IsOk()) return;
  bool lazy = pending_.count(item.GetID()) > 0;
  if (has) {
    if (lazy || GetChildrenCount(item) > 0) return;
    wxDataViewTreeCtrl::AppendItem(item, wxString());
    pending_.insert(item.GetID());
  } else if (lazy) {
    pending_.erase(item.GetID());
    wxDataViewTreeCtrl::DeleteChildren(item);
  }
}

bool TreeView::ItemHasChildren(const Item& item) const {
  return item.IsOk() && (pending_.count(item.GetID()) > 0 || GetChildrenCount(item) > 0);
}

TreeView::Item TreeView::GetItemParent(const Item& item) const {
  if (!item.IsOk()) return Item();
  return wxDataViewTreeCtrl::GetItemParent(item);
}

std::size_t TreeView::GetChildrenCount(const Item& item) const {
  if (item.IsOk() && pending_.count(item.GetID())) return 0;
  int n = GetChildCount(item);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

TreeView::Item TreeView::GetNthChild(const Item& parent, std::size_t n) const {
  if (n >= GetChildrenCount(parent)) return Item();
  return wxDataViewTreeCtrl::GetNthChild(parent, static_cast<unsigned int>(n));
}

namespace {
void forget_subtree(TreeView& tree, const TreeView::Item& item, std::set<void*>& pending) {
  pending.erase(item.GetID());
  int n = tree.GetChildCount(item);
  for (int i = 0; i < n; ++i) {
    forget_subtree(tree, tree.wxDataViewTreeCtrl::GetNthChild(item, static_cast<unsigned int>(i)), pending);
  }
}
}  // namespace

void TreeView::Delete(const Item& item) {
  if (!item.IsOk()) return;
  forget_subtree(*this, item, pending_);
  wxDataViewTreeCtrl::DeleteItem(item);
}

void TreeView::DeleteChildren(const Item& item) {
  if (item.IsOk()) {
    forget_subtree(*this, item, pending_);
  } else {
    pending_.clear();
  }
  wxDataViewTreeCtrl::DeleteChildren(item);
}

void TreeView::DeleteAllItems() {
  pending_.clear();
  wxDataViewTreeCtrl::DeleteAllItems();
}

TreeView::Item TreeView::GetSelection() const {
  Item current = GetCurrentItem();
  return current.IsOk() ? current : wxDataViewTreeCtrl::GetSelection();
}

void TreeView::SelectItem(const Item& item) {
  if (!item.IsOk()) return;
  // The keys move GTK's own cursor, which wx's current item of a
  // single-selection control is not: set that cursor by the item's path,
  // its place among its siblings at each level, with its parents open.
  std::vector<int> path;
  for (Item at = item; at.IsOk();) {
    Item parent = wxDataViewTreeCtrl::GetItemParent(at);
    int n = GetChildCount(parent);
    int place = -1;
    for (int i = 0; i < n && place < 0; ++i)
      if (wxDataViewTreeCtrl::GetNthChild(parent, static_cast<unsigned int>(i)) == at) place = i;
    if (place < 0) return;
    path.insert(path.begin(), place);
    if (parent.IsOk() && !IsExpanded(parent)) Expand(parent);
    at = parent;
  }
  EnsureVisible(item);
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(GetHandle()));
  if (view && GTK_IS_TREE_VIEW(view)) {
    GtkTreePath* gpath = gtk_tree_path_new_from_indicesv(path.data(), path.size());
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), gpath, nullptr, FALSE);
    gtk_tree_path_free(gpath);
  }
  if (!IsSelected(item)) Select(item);
}

bool TreeView::TryBefore(wxEvent& event) {
  // The row GTK activated may not be the cursor's: an assistive program
  // names any row. Handlers that read the cursor and the screen reader then
  // agree with the row acted on.
  if (event.GetEventType() == wxEVT_DATAVIEW_ITEM_ACTIVATED && event.GetEventObject() == this) {
    const Item item = static_cast<wxDataViewEvent&>(event).GetItem();
    if (item.IsOk() && GetSelection() != item) SelectItem(item);
  }
  return wxDataViewTreeCtrl::TryBefore(event);
}

void TreeView::fill_pending(const Item& item) {
  if (!pending_.count(item.GetID())) return;
  pending_.erase(item.GetID());
  wxDataViewTreeCtrl::DeleteChildren(item);
  if (expand_hook_) expand_hook_(item);
}

void TreeView::on_expanding(wxDataViewEvent& event) {
  fill_pending(event.GetItem());
  event.Skip();
}
