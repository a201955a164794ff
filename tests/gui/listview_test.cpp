/*
 * Tests the list control through its own calls, its events, GTK's model and the accessibility
 * tree. A test builds a ListScreen, fills the rows and, when it needs keys, focus or a screen
 * reader's view, shows the screen before acting. Keys and signals are followed by pumping the
 * event loop, and the results are then read back from the list or from vectors that bound handlers
 * filled. The main window is shared, so each test's screen is destroyed when its ListScreen goes
 * out of scope.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/sizer.h>

#include <memory>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/window/mywin.h"
#include "program/frame/screen.h"
#include "tests/support/gui/gui.h"

namespace {

// A screen holding one list that fills it, built hidden from the tests' view until show() is
// called. The list is a child of the panel, so destroying the panel takes the list along and
// nothing may delete it separately.
struct ListScreen {
  Screen* panel;
  ListView* list;
  explicit ListScreen(const std::string& name = "Test list.") {
    window::Mywin& w = gui_test::main_window();
    panel = new Screen(&w);
    list = new ListView(panel);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    panel->SetSizer(sizer);
    set_accessible_name(list, name);
  }
  // Needed before a test presses keys, since the list must have the focus to receive them.
  void show() {
    gui_test::main_window().showpanel(panel);
    gui_test::focus(list);
  }
  ~ListScreen() { panel->Destroy(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
    return out;
  }
  // Reads each row's data as an int, with -1 standing for a row that has none, so no test should
  // store -1 as a real value.
  std::vector<int> data() const {
    std::vector<int> out;
    for (long i = 0; i < list->GetItemCount(); ++i) {
      const int* v = list->item_data<int>(i);
      out.push_back(v ? *v : -1);
    }
    return out;
  }
};



TEST(ListView, RowsAndTheirDataStayTogether) {
  ListScreen s;
  ListView& l = *s.list;
  // The rows grow as b; a b; a b d; a b c d; a b c d e. Each call returns the index where the row
  // really landed, which is why 99 gives 2 and -5 gives 4.
  EXPECT_EQ(l.AppendItem("b", 2), 0);
  EXPECT_EQ(l.InsertItem(0, "a", 1), 0);
  EXPECT_EQ(l.InsertItem(99, "d", 4), 2);   // past the end appends
  EXPECT_EQ(l.InsertItem(2, "c", 3), 2);
  EXPECT_EQ(l.InsertItem(-5, "e"), 4);      // a negative index appends
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(s.data(), (std::vector<int>{1, 2, 3, 4, -1}));

  // Row 1 is "b", so its 2 must go with it; were only the text removed, "c" would now show the
  // wrong data. Indexes outside the list are refused and change nothing.
  EXPECT_TRUE(l.DeleteItem(1));
  EXPECT_FALSE(l.DeleteItem(10));
  EXPECT_FALSE(l.DeleteItem(-1));
  EXPECT_EQ(s.texts(), (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_EQ(s.data(), (std::vector<int>{1, 3, 4, -1}));

  EXPECT_TRUE(l.SetItemText(1, "C, with ünïcode"));
  EXPECT_EQ(l.GetItemText(1), "C, with ünïcode");
  // For a row that does not exist the setter reports false, while the getter gives an empty
  // string.
  EXPECT_FALSE(l.SetItemText(7, "x"));
  EXPECT_EQ(l.GetItemText(7), "");
  // Row 3 is "e", added without data, so its -1 turns into 5 and the other rows keep theirs.
  l.SetItemData(3, 5);
  EXPECT_EQ(s.data(), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_FALSE(l.GetItemData(12).has_value());

  l.DeleteAllItems();
  EXPECT_EQ(l.GetItemCount(), 0);
  EXPECT_EQ(l.GetFocusedItem(), -1);
  EXPECT_EQ(l.GetFirstSelected(), -1);
}

// The rows' model as GTK holds it.
GtkTreeModel* model_of(ListView& list) {
  // The list's handle is the outer scrolling container; the tree view that has the model is its
  // single child.
  auto* outer = static_cast<GtkWidget*>(list.GetHandle());
  return gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(outer))));
}

// A row given the words it already shows is left alone: changed, GTK would
// draw it again and the screen would lay itself out again (an unread count
// that has not moved comes every half minute).
TEST(ListView, TheWordsARowAlreadyShowsLeaveItAlone) {
  ListScreen s;
  ListView& l = *s.list;
  l.AppendItem("Inbox");
  l.AppendItem("Friends.");
  int changed = 0;
  // The plus turns the captureless lambda into a plain function pointer, which G_CALLBACK can
  // cast. The counter therefore arrives through the user data pointer rather than a capture.
  auto count = +[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer n) { ++*static_cast<int*>(n); };
  const gulong handler = g_signal_connect(model_of(l), "row-changed", G_CALLBACK(count), &changed);
  struct Case {
    long row;
    std::string text;
    int changes;
  };
  // The order matters, as each case starts from the text the one before left: row 0 goes Inbox,
  // then "Inbox, 3" (one change), the same again (none), and back to Inbox (one change).
  const Case cases[] = {
      {0, "Inbox", 0},         {0, "Inbox, 3", 1}, {0, "Inbox, 3", 0}, {1, "Friends.", 0},
      {1, "a\nb", 1},          {1, "a\nb", 0},      // the same once made fit to show
      {0, "Inbox", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    changed = 0;
    EXPECT_TRUE(l.SetItemText(c.row, c.text));
    EXPECT_EQ(changed, c.changes);
    EXPECT_EQ(l.GetItemText(c.row), shown_row(c.text).utf8_string());
  }
  // The handler holds the address of a local that is destroyed before the screen is, so it must be
  // cut off first.
  g_signal_handler_disconnect(model_of(l), handler);
}

TEST(ListView, FocusMovesCursorAndSelectionAndTellsTheScreen) {
  ListScreen s;
  ListView& l = *s.list;
  for (const char* t : {"zero", "one", "two"}) l.AppendItem(t);
  std::vector<std::pair<long, std::string>> selected, focused;
  // Showing the screen may send events too, so the checks below look at the last entry and not at
  // the number of them.
  l.Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) { selected.push_back({e.GetIndex(), e.GetText().utf8_string()}); });
  l.Bind(wxEVT_LIST_ITEM_FOCUSED, [&](wxListEvent& e) { focused.push_back({e.GetIndex(), e.GetText().utf8_string()}); });
  s.show();
  l.Focus(2);
  EXPECT_EQ(l.GetFocusedItem(), 2);
  EXPECT_EQ(l.GetFirstSelected(), 2);
  EXPECT_TRUE(l.IsSelected(2));
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(selected.back(), (std::pair<long, std::string>{2, "two"}));
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused.back(), (std::pair<long, std::string>{2, "two"}));

  // Deselecting leaves no row selected. Selecting row 0 afterwards must move the cursor as well,
  // from 2 to 0.
  l.Select(2, false);
  EXPECT_EQ(l.GetFirstSelected(), -1);
  l.Select(0);
  EXPECT_EQ(l.GetFocusedItem(), 0);
  EXPECT_TRUE(l.IsSelected(0));
}

TEST(ListView, ArrowKeysAndEnterGiveListEvents) {
  ListScreen s;
  ListView& l = *s.list;
  // The data is stored as std::string because the activation handler asks for that type and
  // dereferences the result without a check.
  for (const char* t : {"alpha", "beta", "gamma"}) l.AppendItem(t, std::string(t) + "-data");
  std::vector<long> focused;
  std::vector<std::string> activated;
  l.Bind(wxEVT_LIST_ITEM_FOCUSED, [&](wxListEvent& e) { focused.push_back(e.GetIndex()); });
  l.Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) {
    activated.push_back(e.GetText().utf8_string() + "|" + *l.item_data<std::string>(e.GetIndex()));
  });
  s.show();
  l.Focus(0);
  // Drops the events of showing the list and focusing row 0, so that the two Down presses alone
  // account for 1 and 2.
  focused.clear();
  gui_test::press(WXK_DOWN);
  gui_test::press(WXK_DOWN);
  gui_test::pump_until([&] { return focused.size() >= 2; });
  EXPECT_EQ(focused, (std::vector<long>{1, 2}));
  EXPECT_EQ(l.GetFocusedItem(), 2);
  gui_test::press(WXK_RETURN);
  gui_test::pump_until([&] { return !activated.empty(); });
  EXPECT_EQ(activated, (std::vector<std::string>{"gamma|gamma-data"}));
}

// GTK activates the row its request names (a double click's, an
// assistive program's), which need not be the cursor's: that row is acted
// on, and the cursor is on it before the screen hears of it.
TEST(ListView, AnActivatedRowIsActedOnWithTheCursorOnIt) {
  ListScreen s;
  ListView& l = *s.list;
  for (const char* t : {"alpha", "beta", "gamma", "delta"}) l.AppendItem(t);
  // The cursor is recorded inside the handler, because a look at it afterwards could not tell
  // whether it had moved before or after the event.
  struct Seen {
    long row;
    std::string text;
    long cursor;
  };
  std::vector<Seen> activated;
  l.Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) {
    activated.push_back({e.GetIndex(), e.GetText().utf8_string(), l.GetFocusedItem()});
  });
  s.show();
  // Each round starts with the cursor on row 1, which is never the activated row, and covers rows
  // both below and above it.
  for (long row : {2L, 0L, 3L}) {
    SCOPED_TRACE(row);
    l.Focus(1);
    activated.clear();
    auto* view = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(l.GetHandle())));
    // The index list ends at -1 and is read as ints, hence the cast from long. The path belongs to
    // the caller and is freed after the signal.
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
    gtk_tree_view_row_activated(view, path, gtk_tree_view_get_column(view, 0));
    gtk_tree_path_free(path);
    ASSERT_TRUE(gui_test::pump_posted());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].row, row);
    EXPECT_EQ(activated[0].text, l.GetItemText(row));
    EXPECT_EQ(activated[0].cursor, row) << "the cursor was elsewhere when the row was acted on";
    EXPECT_EQ(l.GetFocusedItem(), row);
    EXPECT_TRUE(l.IsSelected(row));
  }
}

TEST(ListView, LettersDoNotOpenASearchBox) {
  ListScreen s;
  ListView& l = *s.list;
  for (const char* t : {"apple", "banana", "cherry"}) l.AppendItem(t);
  s.show();
  l.Focus(0);
  // "cherry" is row 2, so a search by letter that did work would show up as a cursor that left row
  // 0.
  gui_test::press('c');
  ASSERT_TRUE(gui_test::keys_reached([] {}));  // a search box would take it from the list
  ASSERT_TRUE(gui_test::pump_posted());
  // The list keeps the focus and its cursor.
  EXPECT_EQ(wxWindow::FindFocus(), &l);
  EXPECT_EQ(l.GetFocusedItem(), 0);
}

TEST(ListView, ScreenReaderSeesTheNamedListAndEveryRow) {
  ListScreen s("Accounts.");
  for (const char* t : {"alice", "bob", "carol"}) s.list->AppendItem(t);
  s.show();
  s.list->Focus(1);
  gui_test::Node tree = gui_test::atspi_tree();
  // The list is accepted under any of three roles; the name is what singles it out.
  const gui_test::Node* table = tree.find([](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == "Accounts.";
  });
  ASSERT_NE(table, nullptr) << "no list named Accounts.";
  EXPECT_EQ(table->row_names(), (std::vector<std::string>{"alice", "bob", "carol"}));
  const gui_test::Node* bob = table->find([](const gui_test::Node& n) { return n.name == "bob"; });
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(bob->has_state("selected"));
  EXPECT_EQ(accessible_name(s.list), "Accounts.");
  EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
}

// What a row is given is what Reddit sent: the row holds it clean, bounded
// and without the program's secrets, and the screen reader reads that.
TEST(ListView, RowsAreCleanBoundedAndHoldNoSecret) {
  // Remembered before any row is added, so the leaked token is already known when its row is made.
  scrub::remember("the-refresh-token-9");
  ListScreen s("Posts.");
  ListView& l = *s.list;
  const std::string huge = "Huge title " + std::string(5u << 20, 'x') + " by alice";
  // The length is given because a plain literal would end at the NUL. The 28 bytes become a title
  // with just that byte dropped.
  l.AppendItem(std::string("A title\0 with a NUL by alice", 28));
  // An invisible character splits the token, so it is found only if such characters are dropped
  // before the search. The three short rows also take three ways in: append, insert and a later
  // change of text.
  l.InsertItem(0, "Leaked the-refresh\U000E0020-token-9 by eve");
  l.AppendItem("placeholder");
  l.SetItemText(2, "Cute \u202egpj.exe\u2066 by \U0001D173bob");
  l.AppendItem(huge);
  // Shown on one line, a row as wide as this whole text could not be drawn.
  std::string wide = "Wide ";
  // Each of these is one code point but three bytes in UTF-8, so the text has 4005 code points in
  // 12005 bytes. The limit checked below is counted in code points.
  for (int i = 0; i < 4000; ++i) wide += "\uFDFD";
  l.AppendItem(wide);
  const std::vector<std::string> want{"Leaked [removed] by eve", "A title with a NUL by alice",
                                      "Cute gpj.exe by bob"};
  std::vector<std::string> texts = s.texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), want);
  EXPECT_EQ(utf8::to_u32(texts[3]).size(), scrub::kLongestRow);
  // Finding the text at position 0 means the row begins with it: the cut keeps the start and drops
  // the end.
  EXPECT_EQ(texts[3].rfind("Huge title xxx", 0), 0u);
  EXPECT_EQ(utf8::to_u32(texts[4]).size(), scrub::kLongestRow);
  s.show();
  gui_test::Node tree = gui_test::atspi_tree();
  const gui_test::Node* table = tree.find([](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == "Posts.";
  });
  ASSERT_NE(table, nullptr) << "no list named Posts.";
  std::vector<std::string> read = table->row_names();
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(read.begin(), read.begin() + 3), want);
  EXPECT_EQ(read[3], texts[3]);
  EXPECT_EQ(read[4], texts[4]);
  scrub::forget_all();
}

}  // namespace
