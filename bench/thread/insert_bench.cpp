// How long putting 10,000 comment rows into the comment tree takes, where a
// "Load more comments." row was, in the real main window under Xvfb: one
// InsertItem at a time (as a load-more answer once went in) against
// InsertRows in one piece (as every answer goes in now).
//
//   QUORVA_SOURCE_DIR=. QUORVA_BUILD_DIR=build tests/support/gui-session.sh build/insert_bench

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <cstdio>

#include "program/toolkit/treeview.h"
#include "tests/support/gui/gui.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Both halves of the test insert this many rows, so their times and the expected child count
// compare like with like.
constexpr std::size_t kRows = 10000;

// A shown frame holding 200 root rows, with row 100 focused and selected. Each measurement builds
// its own, so both start from the same state.
struct Tree {
  wxFrame* frame;
  TreeView* tree;
  Tree() {
    frame = new wxFrame(nullptr, wxID_ANY, "Insert bench", wxDefaultPosition, wxSize(600, 500));
    tree = new TreeView(frame, "Comments.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tree, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    std::vector<TreeView::Row> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({"before - comment " + std::to_string(i), {}, i % 3 == 0});
    tree->AppendRoots(std::move(rows));
    gui_test::focus(tree);
    tree->SelectItem(tree->GetNthChild(tree->root(), 100));
    // Lets the events from showing, focusing and selecting run here, before the caller starts its
    // clock.
    gui_test::pump_for(300ms);
  }
  // Destroy also takes the tree, a child of the frame; wxWidgets may put off the deletion until
  // pending events are handled.
  ~Tree() { frame->Destroy(); }
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

TEST(InsertBench, TenThousandRowsWhereALoadMoreRowWas) {
  double one_by_one = 0, in_one_piece = 0;
  {
    Tree t;
    auto start = Clock::now();
    t.tree->Freeze();
    t.tree->Delete(t.tree->GetNthChild(t.tree->root(), 100));
    // Starts at the index the deleted row had and moves on with each insert, keeping the rows in
    // order: i = 0 lands at 100, i = 9999 at 10099, and the old row 101 ends at 10100.
    std::size_t at = 100;
    for (std::size_t i = 0; i < kRows; ++i) {
      auto item = t.tree->InsertItem(t.tree->root(), at++, "user - comment " + std::to_string(i));
      if (i % 3 == 0) t.tree->SetItemHasChildren(item);
    }
    t.tree->Thaw();
    // Handled before the clock is read, so work the inserts posted for later counts too.
    gui_test::pump_posted();
    one_by_one = ms_since(start);
    // 200 rows less the deleted one, plus 10,000, makes 10,199.
    EXPECT_EQ(t.tree->GetChildrenCount(t.tree->root()), 199 + kRows);
  }
  {
    Tree t;
    auto start = Clock::now();
    t.tree->Freeze();
    t.tree->Delete(t.tree->GetNthChild(t.tree->root(), 100));
    // Filled inside the timed span, since the other half also builds its strings while timed.
    std::vector<TreeView::Row> rows;
    rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) rows.push_back({"user - comment " + std::to_string(i), {}, i % 3 == 0});
    t.tree->InsertRows(t.tree->root(), 100, std::move(rows));
    t.tree->Thaw();
    gui_test::pump_posted();
    in_one_piece = ms_since(start);
    EXPECT_EQ(t.tree->GetChildrenCount(t.tree->root()), 199 + kRows);
    EXPECT_EQ(t.tree->GetItemText(t.tree->GetNthChild(t.tree->root(), 100)), "user - comment 0");
  }
  std::printf("10,000 rows where a load-more row was, among 200: one by one %.0f ms, in one piece %.0f ms "
              "(%.1fx)\n",
              one_by_one, in_one_piece, one_by_one / in_one_piece);
  std::fflush(stdout);
}

}  // namespace
