#pragma once
// What the moderation screen's GUI tests share: a fake Reddit serving a
// moderated r/books, a session on it, spoken message boxes (so the speech
// recorder hears them), and the screen's item list as rows.
//
//   class MyTest : public mod_test::ModScreenTest {};
//   TEST_F(MyTest, X) { w().moderation.mod_inbox(session_->subreddit("books")); ... rows() ...; heard("..."); }

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/moderation/mod_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/kept_note.h"

namespace mod_test {

using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

class ModScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    using appglobals::g;
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    testing_support::serve_moderation(server_, "books");
    server_.set_default("GET", "/api/v1/me", testing_support::FakeResponse::json({{"name", "me"}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Inbox.", "Drafts."});
    g.msp.set(true);  // message boxes are spoken, so the recorder hears them
    g.log_ok.set(false);
    w().home.setup_main();
  }
  void TearDown() override {
    using appglobals::g;
    // An action the test started is heard when it ends, whatever comes
    // next: it ends while its boxes are still spoken, not as a real box
    // over the next test.
    EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_TRUE(gui_test::pump_posted());  // its outcome, handed to the UI thread
    set_message_box_for_tests({});
    w().navigator().clear();
    g.reddit.set(nullptr);
    g.msp.set(false);
    EXPECT_TRUE(gui_test::pump_posted());
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  moderation::ModScreen* screen() const { return w().moderation.modpanel(); }
  ListView* cats() const { return w().moderation.cats(); }
  ListView* items() const { return w().moderation.messagelist(); }

  // The item list's rows, top to bottom.
  Rows rows() const {
    Rows out;
    if (ListView* list = items())
      for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i));
    return out;
  }
  // Whether something spoken since the last clear holds `part` by now;
  // `heard` waits for it.
  static bool said_now(const std::string& part) {
    for (const auto& s : gui_test::spoken())
      if (s.find(part) != std::string::npos || testing_support::without_kept_note(s).find(part) != std::string::npos)
        return true;
    return false;
  }
  bool heard(const std::string& part) const {
    return gui_test::pump_until([&] { return said_now(part); });
  }
  bool focus_is(wxWindow* window) const { return window && wxWindow::FindFocus() == window; }
  // The item list with the keyboard focus and its cursor on `row`.
  void on_item(long row) {
    ASSERT_NE(items(), nullptr) << "no moderation screen";
    gui_test::focus(items());
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
    items()->Focus(row);
    // What the cursor's move handed on has run before the next key.
    ASSERT_TRUE(gui_test::pump_posted());
  }

  testing_support::FakeServer server_;
  reddit::RedditPtr session_;
};

}  // namespace mod_test
