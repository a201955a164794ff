#pragma once
// A tree that the screen reader reads node by node: a native GTK tree
// (wxDataViewTreeCtrl) with a hidden root, offering what a wxTreeCtrl
// offers, so code reads the same. Use it for every tree of a screen.
//
//   auto* tree = new TreeView(panel, "Comments.");
//   auto top = tree->AppendItem(tree->root(), "alice - hello", comment_ptr);
//   tree->SetItemHasChildren(top);                 // expander, filled on demand
//   tree->on_expand([tree](TreeView::Item item) {  // the first time it opens
//     tree->AppendItem(item, "bob - reply", reply_ptr);
//   });
//   tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, ...);        // Enter, double click, an assistive program's activate
//   tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, ...);     // the cursor moved
//   tree->SelectItem(top);                         // cursor, selection, scrolled to
//
// Items are wxDataViewItem; an invalid item (IsOk() false) is "none", and
// root() is the hidden root whose children are the top-level rows. When a
// row is activated, the cursor is on it before the handlers run.
// UI thread only.

#include <wx/dataview.h>

#include <any>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TreeView : public wxDataViewTreeCtrl {
 public:
  using Item = wxDataViewItem;

  explicit TreeView(wxWindow* parent, const std::string& name = "Screen Selection.",
                    wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

  Item root() const { return Item(); }

  Item AppendItem(const Item& parent, const std::string& text, std::any data = {});
  // Many top-level rows at once, after those there. A long batch goes in
  // one rebuild of the native tree (row by row, thousands take seconds),
  // which keeps what is open, the cursor and the selection. Returns the new
  // items in order.
  struct Row {
    std::string text;
    std::any data;
    bool has_children = false;  // an expander, filled on first expansion
  };
  std::vector<Item> AppendRoots(std::vector<Row> rows);
  // The same anywhere: many rows as children of `parent` from `pos` on (at
  // the end when pos is past it), in one piece.
  std::vector<Item> InsertRows(const Item& parent, std::size_t pos, std::vector<Row> rows);
  // Inserts as the child at `pos` of `parent` (at the end when pos is past it).
  Item InsertItem(const Item& parent, std::size_t pos, const std::string& text, std::any data = {});

  void SetItemText(const Item& item, const std::string& text);
  std::string GetItemText(const Item& item) const;

  // Any value per item, deleted with the item.
  void SetItemData(const Item& item, std::any data);
  const std::any& GetItemData(const Item& item) const;
  template <class T>
  const T* item_data(const Item& item) const {
    return std::any_cast<T>(&GetItemData(item));
  }

  // Shows an expander on an item that has no children yet; the expansion
  // hook fills it the first time it is expanded.
  void SetItemHasChildren(const Item& item, bool has = true);
  bool ItemHasChildren(const Item& item) const;
  void on_expand(std::function<void(Item)> hook) { expand_hook_ = std::move(hook); }

  Item GetItemParent(const Item& item) const;
  std::size_t GetChildrenCount(const Item& item) const;  // direct children
  Item GetNthChild(const Item& parent, std::size_t n) const;

  void Delete(const Item& item);
  void DeleteChildren(const Item& item);
  void DeleteAllItems();
  // The toolkit's own would leave the item among the pending ones.
  void DeleteItem(const Item& item) { Delete(item); }

  // The cursor row; Item() when none.
  Item GetSelection() const;
  // Puts the cursor on `item`, selects it and scrolls it into view.
  void SelectItem(const Item& item);

 protected:
  // Puts the cursor on an activated row first.
  bool TryBefore(wxEvent& event) override;

 private:
  Item add(const Item& parent, std::size_t pos, const std::string& text, std::any data, bool at_end);
  void fill_pending(const Item& item);
  void collect_open(const Item& parent, std::vector<Item>& open) const;
  // Batches at least this long are added in one rebuild.
  static constexpr std::size_t kDetachAt = 16;
  void on_expanding(wxDataViewEvent& event);

  // Items that show an expander and hold a placeholder until first opened.
  std::set<void*> pending_;
  std::function<void(Item)> expand_hook_;
};
