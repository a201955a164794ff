/*
 * Drives the program's tree control inside the real main window, adding, moving through and
 * activating rows, then reading the result back through the control's own getters, the GTK widget
 * beneath it or the accessibility tree. Each test builds its own panel and tree, fills it, and
 * shows it only where focus, keys, activation or a screen reader matter. Expansion, keys and
 * activation may take effect through queued events, so the tests pump the loop before checking
 * what those did. A row's children may be supplied up front or by an expansion handler, and
 * several tests check that the handler is asked no more than once for a row.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/sizer.h>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"
#include "program/toolkit/a11y.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"
#include "tests/support/gui/gui.h"

namespace {

using Item = TreeView::Item;

// Holds a panel filled by one tree for the length of a test. Rows can be added before show(),
// which puts the panel into the main window and gives the tree the keyboard focus that simulated
// keys need.
struct TreeScreen {
  Screen* panel;
  TreeView* tree;
  explicit TreeScreen(const std::string& name = "Comments.") {
    window::Mywin& w = gui_test::main_window();
    panel = new Screen(&w);
    tree = new TreeView(panel, name);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tree, 1, wxEXPAND);
    panel->SetSizer(sizer);
  }
  void show() {
    gui_test::main_window().showpanel(panel);
    gui_test::focus(tree);
  }
  // Destroying the panel takes the tree with it, since wxWidgets destroys child windows with their
  // parent; the tree must not be deleted on its own.
  ~TreeScreen() { panel->Destroy(); }
  // Reads the direct children by position, so one comparison with a list checks their number,
  // order and text together.
  std::vector<std::string> children(const Item& parent) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tree->GetChildrenCount(parent); ++i) out.push_back(tree->GetItemText(tree->GetNthChild(parent, i)));
    return out;
  }
};

TEST(TreeView, ChildrenGoWhereTheyAreAskedWithTheirData) {
  TreeScreen s;
  TreeView& t = *s.tree;
  // The positions are chosen for their edges: "a" at 0 goes before "b", "c" at 2 equals the count
  // and so goes last, "d" at 50 is past the end and goes last too, and "a2" at 1 lands between "a"
  // and "b".
  Item b = t.AppendItem(t.root(), "b", 2);
  t.InsertItem(t.root(), 0, "a", 1);
  t.InsertItem(t.root(), 2, "c", 3);
  t.InsertItem(t.root(), 50, "d", 4);
  t.InsertItem(t.root(), 1, "a2");
  EXPECT_EQ(s.children(t.root()), (std::vector<std::string>{"a", "a2", "b", "c", "d"}));

  // Any row can take children, also one made as a leaf.
  Item b1 = t.AppendItem(b, "b1", 21);
  t.AppendItem(b1, "b1x");
  EXPECT_EQ(s.children(b), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(t.GetItemParent(b1), b);
  // A top-level row reports no parent at all, so code climbing from a reply can stop at the first
  // item that is not OK.
  EXPECT_FALSE(t.GetItemParent(b).IsOk());
  EXPECT_EQ(*t.item_data<int>(b), 2);
  EXPECT_EQ(*t.item_data<int>(b1), 21);
  // Position 1 is "a2", the row inserted without data: its data is empty, not a zero. Position 9
  // is past the five rows and gives an item that is not OK.
  EXPECT_FALSE(t.GetItemData(t.GetNthChild(t.root(), 1)).has_value());
  EXPECT_FALSE(t.GetNthChild(t.root(), 9).IsOk());

  t.SetItemText(b1, "B one ✓");
  EXPECT_EQ(t.GetItemText(b1), "B one ✓");

  // Deleting a row that has children and grandchildren leaves its siblings in their order.
  t.Delete(b);
  EXPECT_EQ(s.children(t.root()), (std::vector<std::string>{"a", "a2", "c", "d"}));
  t.DeleteAllItems();
  EXPECT_EQ(t.GetChildrenCount(t.root()), 0u);
}

TEST(TreeView, LazyChildrenAreAskedForOnceOnFirstExpansion) {
  TreeScreen s;
  TreeView& t = *s.tree;
  Item top = t.AppendItem(t.root(), "alice - hello");
  Item other = t.AppendItem(t.root(), "bob - no replies");
  t.SetItemHasChildren(top);
  EXPECT_TRUE(t.ItemHasChildren(top));
  EXPECT_FALSE(t.ItemHasChildren(other));
  EXPECT_EQ(t.GetChildrenCount(top), 0u);  // the placeholder is not a child
  int calls = 0;
  // The handler fills the row while it is being asked, which is how a comment's replies can be
  // fetched only when wanted.
  t.on_expand([&](Item item) {
    ++calls;
    EXPECT_EQ(item, top);
    t.AppendItem(item, "carol - reply");
    t.AppendItem(item, "dave - reply");
  });
  s.show();
  t.Expand(top);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.children(top), (std::vector<std::string>{"carol - reply", "dave - reply"}));
  // Closing and opening again must reuse the two children: a second call would raise the counter
  // to 2 and append both names again, making four.
  t.Collapse(top);
  t.Expand(top);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.GetChildrenCount(top), 2u);
}

TEST(TreeView, ChildrenAddedBeforeExpansionReplaceThePlaceholder) {
  TreeScreen s;
  TreeView& t = *s.tree;
  Item top = t.AppendItem(t.root(), "top");
  t.SetItemHasChildren(top);
  int calls = 0;
  t.on_expand([&](Item) { ++calls; });
  // Adding a real child by hand counts as filling the row, so the later expansion has nothing to
  // ask for and the handler stays uncalled.
  t.AppendItem(top, "real child");
  EXPECT_EQ(s.children(top), (std::vector<std::string>{"real child"}));
  s.show();
  t.Expand(top);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(calls, 0);
  t.SetItemHasChildren(top, false);  // has real children: nothing to take back
  EXPECT_EQ(t.GetChildrenCount(top), 1u);
}

TEST(TreeView, KeysMoveTheCursorExpandAndActivate) {
  TreeScreen s;
  TreeView& t = *s.tree;
  Item first = t.AppendItem(t.root(), "first");
  Item second = t.AppendItem(t.root(), "second");
  t.SetItemHasChildren(second);
  t.on_expand([&](Item item) { t.AppendItem(item, "second's child"); });
  std::vector<std::string> activated;
  t.Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [&](wxDataViewEvent& e) { activated.push_back(t.GetItemText(e.GetItem())); });
  s.show();
  t.SelectItem(first);
  EXPECT_EQ(t.GetSelection(), first);
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return t.GetSelection() == second; }));
  gui_test::press(WXK_RIGHT, wxMOD_SHIFT);  // GTK expands with Shift+Right
  EXPECT_TRUE(gui_test::pump_until([&] { return t.IsExpanded(second); }));
  EXPECT_EQ(s.children(second), (std::vector<std::string>{"second's child"}));
  // With "second" open, its child is the next visible row, so Down goes into it and Return
  // activates the child and not the parent.
  gui_test::press(WXK_DOWN);
  gui_test::press(WXK_RETURN);
  gui_test::pump_until([&] { return !activated.empty(); });
  EXPECT_EQ(activated, (std::vector<std::string>{"second's child"}));
}

// GTK activates the row its request names (a double click's, an
// assistive program's), which need not be the cursor's: the handlers see
// that row with the cursor on it, a reply inside a closed comment too.
TEST(TreeView, AnActivatedRowIsActedOnWithTheCursorOnIt) {
  TreeScreen s;
  TreeView& t = *s.tree;
  Item first = t.AppendItem(t.root(), "first");
  Item second = t.AppendItem(t.root(), "second");
  Item reply = t.AppendItem(second, "second's reply");
  struct Seen {
    std::string row, cursor;
  };
  std::vector<Seen> activated;
  t.Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [&](wxDataViewEvent& e) {
    // The selection is read inside the handler, because a check made afterwards would also pass if
    // the cursor arrived only after the row had been acted on.
    activated.push_back({t.GetItemText(e.GetItem()), t.GetItemText(t.GetSelection())});
  });
  s.show();
  // The control's handle is an outer GTK container; the GtkTreeView that takes the activation is
  // its child.
  auto* view = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(t.GetHandle())));
  const struct {
    Item item;
    std::vector<int> path;  // where GTK has it, its parent open
  } cases[] = {{second, {1}}, {reply, {1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(t.GetItemText(c.item));
    // Each case starts with the cursor on "first", a row that is never the one activated. For the
    // reply, path {1, 0} means the first child of the second top-level row, so its parent is
    // opened first.
    t.Collapse(second);
    t.SelectItem(first);
    if (c.path.size() > 1) t.Expand(second);
    activated.clear();
    GtkTreePath* path = gtk_tree_path_new_from_indicesv(const_cast<int*>(c.path.data()), c.path.size());
    gtk_tree_view_row_activated(view, path, gtk_tree_view_get_column(view, 0));
    // GTK copies the indices into a path of its own, which the caller has to free.
    gtk_tree_path_free(path);
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].row, t.GetItemText(c.item));
    EXPECT_EQ(activated[0].cursor, t.GetItemText(c.item)) << "the cursor was elsewhere when the row was acted on";
    EXPECT_EQ(t.GetSelection(), c.item);
  }
}

TEST(TreeView, RowsAddedManyAtOnceKeepOrderDataAndWhatIsOpen) {
  TreeScreen s;
  TreeView& t = *s.tree;
  s.show();
  std::vector<std::string> added;
  t.on_expand([&](Item item) {
    added.push_back(t.GetItemText(item));
    t.AppendItem(item, "child of " + t.GetItemText(item));
  });
  // A short batch goes row by row, a long one in one rebuild; both end the
  // same, after the rows already there.
  std::vector<TreeView::Row> few{{"a", 1, true}, {"b", 2, false}};
  std::vector<Item> first = t.AppendRoots(std::move(few));
  ASSERT_EQ(first.size(), 2u);
  // One row is opened and the cursor put on the other before the long batch arrives, so that a
  // rebuild losing either state would show.
  t.Expand(first[0]);
  t.SelectItem(first[1]);
  ASSERT_TRUE(gui_test::pump_posted());
  std::vector<TreeView::Row> many;
  // Row i carries the number 100 + i, and the even ones claim children. Row 299 thus holds 399,
  // and stands at position 301 behind the two earlier rows.
  for (int i = 0; i < 300; ++i) many.push_back({"row " + std::to_string(i), 100 + i, i % 2 == 0});
  std::vector<Item> rest = t.AppendRoots(std::move(many));
  ASSERT_EQ(rest.size(), 300u);
  ASSERT_TRUE(gui_test::pump_posted());
  std::vector<std::string> rows = s.children(t.root());
  ASSERT_EQ(rows.size(), 302u);
  EXPECT_EQ(rows[0], "a");
  EXPECT_EQ(rows[1], "b");
  EXPECT_EQ(rows[2], "row 0");
  EXPECT_EQ(rows[301], "row 299");
  EXPECT_EQ(*t.item_data<int>(rest[299]), 399);
  EXPECT_TRUE(t.IsExpanded(first[0])) << "what was open stays open";
  EXPECT_EQ(s.children(first[0]), std::vector<std::string>{"child of a"});
  EXPECT_EQ(t.GetSelection(), first[1]) << "the cursor stays";
  EXPECT_TRUE(t.ItemHasChildren(rest[0]));
  EXPECT_FALSE(t.ItemHasChildren(rest[1]));
  // The second call finds the row already open and must not ask again. "a" also appears just once
  // in the list, so the rebuild did not refill the row it kept open.
  t.Expand(rest[0]);
  t.Expand(rest[0]);
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(added, (std::vector<std::string>{"a", "row 0"})) << "each filled once, on its first expansion";
  // Keys move through the rows in the order they were added.
  t.SelectItem(rest[10]);
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return t.GetSelection() == rest[11]; }));
}

// Selecting puts the keyboard's cursor there too: the next key moves on
// from the selected row, also one deep in the tree and far down the list.
TEST(TreeView, SelectingMovesTheCursorTheKeysMoveFrom) {
  TreeScreen s;
  TreeView& t = *s.tree;
  std::vector<Item> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(t.AppendItem(t.root(), "row " + std::to_string(i)));
  Item inner = t.AppendItem(rows[20], "row 20's child");
  t.AppendItem(rows[20], "row 20's second child");
  s.show();
  // Simulated keys go to whatever has the focus, so the test waits for the tree to have it before
  // pressing any.
  ASSERT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == s.tree; }));
  t.SelectItem(rows[25]);
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return t.GetSelection() == rows[26]; }))
      << t.GetItemText(t.GetSelection());
  // The child's parent is still closed here: selecting the child has to open row 20, or the cursor
  // would have no visible row to stand on.
  t.SelectItem(inner);
  EXPECT_TRUE(t.IsExpanded(rows[20]));
  gui_test::press(WXK_DOWN);
  EXPECT_TRUE(gui_test::pump_until([&] { return t.GetItemText(t.GetSelection()) == "row 20's second child"; }))
      << t.GetItemText(t.GetSelection());
}

TEST(TreeView, ScreenReaderSeesTheNamedTreeAndItsRows) {
  TreeScreen s("Comments.");
  TreeView& t = *s.tree;
  Item a = t.AppendItem(t.root(), "alice - first comment");
  t.AppendItem(a, "bob - a reply");
  t.AppendItem(t.root(), "carol - second comment");
  s.show();
  t.Expand(a);
  t.SelectItem(a);
  ASSERT_TRUE(gui_test::pump_posted());
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* view = tree.find([](const gui_test::Node& n) {
    return (n.role == "tree table" || n.role == "tree") && n.name == "Comments.";
  });
  ASSERT_NE(view, nullptr) << "no tree named Comments.";
  // "alice" was expanded above, so the reply is listed between the two top-level comments, in the
  // order they are read on screen.
  EXPECT_EQ(view->row_names(),
            (std::vector<std::string>{"alice - first comment", "bob - a reply", "carol - second comment"}));
  // Each row is one cell holding its own words, as a plain GTK tree's rows
  // are: a row made of several cells (an icon beside the text) is walked by
  // the screen reader on every key.
  std::vector<const gui_test::Node*> cells =
      view->find_all([](const gui_test::Node& n) { return n.role == "table cell"; });
  EXPECT_EQ(cells.size(), 3u);
  for (const gui_test::Node* cell : cells) {
    EXPECT_FALSE(cell->name.empty());
    EXPECT_TRUE(cell->children.empty()) << cell->name << " is made of " << cell->children.size() << " cells";
  }
  EXPECT_EQ(accessible_name(s.tree), "Comments.");
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
}

// Nodes hold what they are given clean, bounded and without the program's
// secrets, whichever way they are added.
TEST(TreeView, NodesAreCleanBoundedAndHoldNoSecret) {
  // The remembered secret is shared by the whole process, so it is forgotten again at the end of
  // the test to keep it from altering text in later ones.
  scrub::remember("the-refresh-token-9");
  TreeScreen s("Comments.");
  TreeView& t = *s.tree;
  // The length is given because the text holds a NUL: 5 letters, the NUL and 16 characters after
  // it make 22. Without it the string would end at "alice".
  Item a = t.AppendItem(t.root(), std::string("alice\0 - first comment", 22));
  // A zero-width space splits the token, so the secret is recognised only if invisible characters
  // are dropped before it is looked for.
  t.AppendItem(a, "bob - my token is the-refresh\u200b-token-9");
  // Replacing a row's text is a separate way in from adding it, so the unwanted characters come
  // with SetItemText here.
  Item c = t.InsertItem(t.root(), 1, "placeholder");
  t.SetItemText(c, "carol - \u202ereversed\ufffb");
  std::vector<TreeView::Row> many;
  // Each row gets 1 MiB of filler to go past the length bound, and an invisible tag character near
  // its start.
  for (int i = 0; i < 20; ++i) many.push_back({"dave\U000E0001 " + std::to_string(i) + std::string(1u << 20, 'y')});
  t.AppendRoots(std::move(many));
  std::vector<std::string> top = s.children(t.root());
  ASSERT_EQ(top.size(), 22u);
  EXPECT_EQ(top[0], "alice - first comment");
  EXPECT_EQ(top[1], "carol - reversed");
  EXPECT_EQ(s.children(a), std::vector<std::string>{"bob - my token is [removed]"});
  for (std::size_t i = 2; i < top.size(); ++i) {
    // Two rows stand before the batch, so top[2] is "dave 0" and top[21] is "dave 19". The "yyy"
    // after the number keeps "dave 1" from matching "dave 10", and searching from the end back to
    // position 0 accepts a match at the very start only.
    EXPECT_EQ(top[i].rfind("dave " + std::to_string(i - 2) + "yyy", 0), 0u) << i;
    // The bound counts code points, not bytes, hence the conversion before measuring.
    EXPECT_EQ(utf8::to_u32(top[i]).size(), scrub::kLongestRow) << i;
  }
  scrub::forget_all();
}

}  // namespace
