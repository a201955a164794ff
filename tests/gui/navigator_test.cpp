// The navigator's stack and focus, and the one loader, in the real window.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/navigator.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui.h"

namespace {

using namespace std::chrono_literals;

// A screen with a list of three rows and a button.
class TestScreen : public Screen {
 public:
  explicit TestScreen(const std::string& name) : Screen(&gui_test::main_window(), name + " help.") {
    list = new ListView(this, name + ".");
    for (const char* row : {"one", "two", "three"}) list->AppendItem(row);
    list->Focus(0);
    button = new wxButton(this, wxID_ANY, name + " button.");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(list, 1, wxEXPAND);
    sizer->Add(button, 0);
    SetSizer(sizer);
    set_first_focus(list);
  }
  void on_return() override { ++returns; }
  void on_close() override { ++closes; }

  ListView* list;
  wxButton* button;
  int returns = 0;
  int closes = 0;
  std::vector<std::string> got;
};

Navigator& nav() { return gui_test::main_window().navigator(); }

bool focus_in(wxWindow* w) { return wxWindow::FindFocus() == w; }

class NavigatorTest : public testing::Test {
 protected:
  void TearDown() override { nav().clear(); }
};

TEST_F(NavigatorTest, BackShowsTheScreenBelowWithTheFocusWhereItWas) {
  auto* a = new TestScreen("A");
  nav().reset(a);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_in(a->list); }));
  a->button->SetFocus();  // the user tabbed to the button
  auto* b = new TestScreen("B");
  wxWeakRef<TestScreen> b_ref(b);
  nav().push(b);
  EXPECT_EQ(nav().current(), b);
  EXPECT_EQ(nav().depth(), 2u);
  EXPECT_FALSE(a->IsShown());
  EXPECT_TRUE(b->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_in(b->list); }));
  EXPECT_EQ(gui_test::main_window().shown_panel(), b);

  EXPECT_TRUE(nav().back());
  EXPECT_EQ(nav().current(), a);
  EXPECT_TRUE(a->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_in(a->button); }));
  EXPECT_EQ(a->returns, 1);
  ASSERT_TRUE(b_ref);
  EXPECT_EQ(b_ref->closes, 1);
  EXPECT_FALSE(b_ref->IsShown());
  EXPECT_TRUE(gui_test::pump_until([&] { return !b_ref; })) << "a closed screen is destroyed later";
  EXPECT_FALSE(nav().back()) << "nothing below the last screen";
  EXPECT_EQ(nav().current(), a);
}

// The nodes from the root down to the first node that `match` takes, or
// none.
std::vector<const gui_test::Node*> path_to(const gui_test::Node& root,
                                          const std::function<bool(const gui_test::Node&)>& match) {
  if (match(root)) return {&root};
  for (const gui_test::Node& child : root.children) {
    auto below = path_to(child, match);
    if (!below.empty()) {
      below.insert(below.begin(), &root);
      return below;
    }
  }
  return {};
}

std::vector<std::string> roles_of(const std::vector<const gui_test::Node*>& path) {
  std::vector<std::string> roles;
  for (const gui_test::Node* n : path) roles.push_back(n->role);
  return roles;
}

// A screen reader walks from the window down to the focused row on every
// key it handles: the shown screen's rows sit as deep as in a bare GTK list
// (window, scrolled window, list, row), and the screens kept to go back to
// are not in what it walks until they are shown again.
TEST_F(NavigatorTest, AScreenReaderSeesTheShownScreenAloneWithItsRowsAsDeepAsInABareList) {
  auto named = [](const std::string& name) { return [name](const gui_test::Node& n) { return n.name == name; }; };
  auto* behind = new TestScreen("Behind");
  nav().reset(behind);
  auto* front = new TestScreen("Front");
  nav().push(front);
  gui_test::focus(front->list);
  gui_test::Node tree;
  ASSERT_TRUE(gui_test::pump_until([&] {
    tree = gui_test::atspi_tree();
    return !path_to(tree, named("Front.")).empty();
  }));
  EXPECT_TRUE(path_to(tree, named("Behind.")).empty()) << "a covered screen's list is still there";
  EXPECT_TRUE(path_to(tree, named("Behind button.")).empty()) << "a covered screen's button is still there";
  auto to_row = path_to(tree, [](const gui_test::Node& n) { return n.role == "table cell" && n.name == "two"; });
  EXPECT_EQ(roles_of(to_row),
            (std::vector<std::string>{"application", "frame", "scroll pane", "table", "table cell"}));
  auto to_button = path_to(tree, named("Front button."));
  EXPECT_EQ(roles_of(to_button), (std::vector<std::string>{"application", "frame", "push button"}));

  // Back: the screen below is there again, as the one it covered was.
  ASSERT_TRUE(nav().back());
  ASSERT_TRUE(gui_test::pump_until([&] {
    tree = gui_test::atspi_tree();
    return !path_to(tree, named("Behind.")).empty();
  }));
  EXPECT_TRUE(path_to(tree, named("Front.")).empty()) << "a closed screen's list is still there";
  EXPECT_EQ(roles_of(path_to(tree, [](const gui_test::Node& n) { return n.role == "table" && n.name == "Behind."; })),
            (std::vector<std::string>{"application", "frame", "scroll pane", "table"}));
}

TEST_F(NavigatorTest, HomeReplaceCloseAndClear) {
  auto* a = new TestScreen("A");
  auto* b = new TestScreen("B");
  auto* c = new TestScreen("C");
  nav().reset(a);
  nav().push(b);
  nav().push(c);
  EXPECT_EQ(nav().depth(), 3u);

  // Closing one below the top leaves the top where it is.
  nav().close(b);
  EXPECT_EQ(nav().current(), c);
  EXPECT_EQ(nav().depth(), 2u);
  EXPECT_EQ(b->closes, 1);

  auto* d = new TestScreen("D");
  nav().replace(d);
  EXPECT_EQ(c->closes, 1);
  EXPECT_EQ(nav().current(), d);
  EXPECT_EQ(nav().depth(), 2u);

  nav().home();
  EXPECT_EQ(nav().current(), a);
  EXPECT_EQ(nav().depth(), 1u);
  EXPECT_EQ(d->closes, 1);
  EXPECT_EQ(a->returns, 1);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_in(a->list); }));

  // A registered clean-up runs once per clear, after the screens closed.
  auto cleaned = std::make_shared<int>(0);
  nav().on_clear([cleaned] {
    if (!nav().current()) ++*cleaned;
  });
  nav().clear();
  EXPECT_EQ(nav().current(), nullptr);
  EXPECT_EQ(a->closes, 1);
  EXPECT_EQ(*cleaned, 1);
}

// A worker that waits for the test's word before it answers.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard l(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock l(m);
    cv.wait_for(l, gui_test::kLimit, [this] { return open; });
  }
};

// A screen that makes its controls only once its content is there, after
// the window has already settled its Tab chain without them.
class LateScreen : public Screen {
 public:
  LateScreen() : Screen(&gui_test::main_window(), "Late help.") {}
  void build() {
    text = new FocusText(this, wxID_ANY, "Some text.", wxDefaultPosition, wxSize(300, 200),
                         wxTE_READONLY | wxTE_MULTILINE);
    first = new wxButton(this, wxID_ANY, "First.");
    second = new wxButton(this, wxID_ANY, "Second.");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* w : {static_cast<wxWindow*>(text), static_cast<wxWindow*>(first), static_cast<wxWindow*>(second)})
      sizer->Add(w, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(text);
  }
  wxTextCtrl* text = nullptr;
  wxButton* first = nullptr;
  wxButton* second = nullptr;
};

TEST_F(NavigatorTest, TabGoesThroughAScreenWhoseControlsWereMadeLate) {
  // Made while hidden and built just before it is shown (a loaded page), or
  // shown empty and built while shown; either way the window settled its
  // Tab chain before the controls were there.
  for (bool shown_empty : {false, true}) {
    SCOPED_TRACE(shown_empty ? "shown empty" : "built before shown");
    auto* a = new TestScreen("A");
    nav().reset(a);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_in(a->list); }));
    auto* late = new LateScreen();
    // Shown, the screen is laid out and drawn empty before the controls come.
    if (shown_empty) {
      nav().push(late);
      ASSERT_TRUE(gui_test::pump_until([&] { return late->IsShownOnScreen(); }));
      ASSERT_TRUE(gui_test::drawn(late));
    }
    ASSERT_TRUE(gui_test::pump_posted());
    late->build();
    if (!shown_empty) nav().push(late);
    late->Layout();
    late->text->SetFocus();
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_in(late->text); }));
    for (wxWindow* next : {static_cast<wxWindow*>(late->first), static_cast<wxWindow*>(late->second),
                           static_cast<wxWindow*>(late->text)}) {
      gui_test::press(WXK_TAB);
      EXPECT_TRUE(gui_test::pump_until([&] { return focus_in(next); })) << next->GetLabel();
    }
    nav().clear();
  }
}

TEST_F(NavigatorTest, ALoadDeliversOnlyWhileItIsTheScreensCurrentLoad) {
  auto* a = new TestScreen("A");
  nav().reset(a);
  auto gate = std::make_shared<Gate>();
  // The first load is overtaken by a second one before it answers.
  load_async(
      *a, [gate] { gate->wait(); return std::string("first"); },
      [](TestScreen& s, std::string v) { s.got.push_back(v); });
  load_async(*a, [] { return std::string("second"); }, [](TestScreen& s, std::string v) { s.got.push_back(v); });
  EXPECT_TRUE(gui_test::pump_until([&] { return !a->got.empty(); }));
  gate->release();
  // The first load has ended and handed over what it would deliver.
  EXPECT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  EXPECT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(a->got, std::vector<std::string>{"second"});

  // A failure reaches `failed` on the UI thread.
  std::string failure;
  load_async(
      *a, []() -> int { throw std::runtime_error("offline"); }, [](TestScreen&, int) {},
      [&failure](TestScreen&, std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          failure = x.what();
        }
      });
  EXPECT_TRUE(gui_test::pump_until([&] { return failure == "offline"; }));
}

TEST_F(NavigatorTest, AClosedScreensLoadDeliversNothingAndTheWorkerEnds) {
  auto* a = new TestScreen("A");
  auto* b = new TestScreen("B");
  nav().reset(a);
  nav().push(b);
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> delivered{false};
  std::atomic<bool> saw_stale{false};
  std::atomic<bool> started{false};
  load_async(*b, [gate, &saw_stale, &delivered, &started](const LoadTicket& t) {
    started = true;
    gate->wait();
    saw_stale = !t.current();
    t.deliver([&delivered](Screen&) { delivered = true; });
  });
  int running = loads_running();
  EXPECT_GE(running, 1);
  ASSERT_TRUE(gui_test::pump_until([&] { return started.load(); }));
  nav().back();  // b is closed while its load waits
  gate->release();
  EXPECT_TRUE(gui_test::pump_until([&] { return loads_running() <= running - 1; })) << loads_running() << " of " << running;
  EXPECT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(saw_stale);
}

TEST_F(NavigatorTest, ASlowLoadIsAnnouncedAndAFastOneIsNot) {
  auto* a = new TestScreen("A");
  nav().reset(a);
  gui_test::focus(a->list);
  auto gate = std::make_shared<Gate>();
  gui_test::clear_spoken();
  load_async(
      *a, [] { return 1; }, [](TestScreen& s, int) { s.got.push_back("fast"); }, nullptr,
      LoadOptions{"Fast one.", 200ms});
  load_async(
      *a, [gate] { gate->wait(); return 2; }, [](TestScreen& s, int) { s.got.push_back("slow"); }, nullptr,
      LoadOptions{"Still loading.", 200ms});
  EXPECT_TRUE(gui_test::wait_spoken("Still loading."));
  gate->release();
  EXPECT_TRUE(gui_test::pump_until([&] { return !a->got.empty() && a->got.back() == "slow"; }));
  EXPECT_EQ(gui_test::spoken(), std::vector<std::string>{"Still loading."});
}

}  // namespace
