// The wiki's screens driven through the real main window under Xvfb,
// against the fake Reddit's wiki world (wiki_world.h): what the user hears,
// what the screen reader sees, where the focus goes, and what Reddit got.

#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>

#include "appglobals/appglobals.h"
#include "platform/common/bidi.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/text_door.h"
#include "program/toolkit/view_text.h"
#include "program/wiki/new_page.h"
#include "program/wiki/page_editor.h"
#include "program/wiki/page_editors.h"
#include "program/wiki/revisions.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/wiki/wiki_world.h"

using namespace wiki;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// The help texts are written out here in full, not taken from the program, so new wording in a
// screen has to be made here too. F1SaysWhatEachScreensOwnKeysDo compares them character for
// character, while heard() also accepts them inside a longer announcement.
constexpr const char* kPageHelp =
    "This is a wiki page of a subreddit. You can use your web navigation keystrokes: h for heading, k for link, l for "
    "list and q for block quote to quickly jump through the page. Use tab to find the back button.";
constexpr const char* kListHelp =
    "There are no special keystrokes for this screen, only the standard arrow keys and tab key.";
constexpr const char* kEditorHelp =
    "This is the page editor. Type the page's text in markdown, then tab to the save button and press enter on it "
    "to save the page with a reason, or to the cancel button to leave without saving.";
constexpr const char* kNewPageHelp =
    "This is the new page form. Type the page's title, its body and, if you like, a reason for creating it, then "
    "tab to the save button and press enter on it to create the page, or to the cancel button to leave without "
    "saving.";
constexpr const char* kRevisionHelp =
    "This is a revision of a wiki page. You can use your web navigation keystrokes: h for heading, k for link, l "
    "for list and q for block quote to quickly jump through the text. Tab to the revert button to put the page back "
    "to this revision, or to the close button to go back to the revisions.";

// What the wiki is opened from: a list of subreddits, as the subreddit
// list or the post list would be.
class Opener : public Screen {
 public:
  // The cursor starts on row 1, not row 0, so that a return which rebuilt the list or reset its
  // cursor can be told from one that left the opener alone: the tests look for row 1 again after
  // "Close.".
  explicit Opener(wxWindow* parent) : Screen(parent, "The opener.") {
    list = new ListView(this, "Screen Selection.");
    list->AppendItem("r/cats");
    list->AppendItem("r/dogs");
    list->Focus(1);
    set_accessible_name(list, "Subreddits.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  // Created with this screen as its parent, so the toolkit destroys it together with the screen.
  // The fixture reads it to see whether the focus has come back.
  ListView* list;
};

// Each test gets a fake server, a session and an opener of its own, but the main window, the
// values in g and the record of what was spoken are shared by the tests that run in this process.
// SetUp and TearDown therefore have to put those shared things in place and take them away again.
class WikiGui : public testing::Test {
 protected:
  // The server must know its tokens and the wiki world before the session is opened against it,
  // and the session must be in g before the screens are built. A fatal failure here makes gtest
  // skip the test's body, but TearDown still runs.
  void SetUp() override {
    // heard() searches everything recorded since the last clearing, so words left over from an
    // earlier test could satisfy this one.
    gui_test::clear_spoken();
    testing_support::serve_tokens(server_);
    testing_support::serve_wiki_world(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Inbox."});
    g.mode.set(true);
    g.msp.set(true);  // confirmations are spoken, so the recorder hears them
    g.log_ok.set(false);
    // Home is the bottom of the navigator's stack and the opener goes on top of it. Tests that
    // count the depth rely on this: home 1, opener 2, one screen of the wiki 3.
    w().home.setup_main();
    opener_ = new Opener(&w());
    w().navigator().push(opener_);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(opener_->list); }));
    // Keys reach the window's accelerators and Tab only once it is active.
    ASSERT_TRUE(gui_test::pump_until([&] { return w().IsActive(); }));
  }
  void TearDown() override {
    // Goes first, because the functions the tests install here capture their local variables by
    // reference, and those are gone once the test's body has ended. A question asked during the
    // clearing below would otherwise write into them.
    set_message_box_for_tests({});
    w().navigator().clear();
    g.reddit.set(nullptr);
    g.msp.set(false);
    // Runs what the screens have handed to the event loop while server_ and session_ still exist;
    // left queued, it would run in the middle of the next test.
    EXPECT_TRUE(gui_test::pump_posted());
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  // Null while no page view is open, which several tests check for. The pointer goes stale when a
  // page view is replaced, so ask again after each step that may open another.
  WikiPageView* view() const { return w().wiki.wppanel(); }
  WikiPageList* list() const { return w().wiki.wpanel(); }
  Screen* current() const { return w().navigator().current(); }
  // The null check matters: wxWindow::FindFocus() gives null when no window of the program has the
  // focus, and a null button from button() would then seem to be focused.
  static bool focus_is(wxWindow* window) { return window && wxWindow::FindFocus() == window; }
  // Waits until a single announcement contains `part`; a text split over two announcements is not
  // found. It looks at everything since the last clear_spoken(), so clear before the step under
  // test or an older announcement may answer for it.
  bool heard(const std::string& part) const {
    return gui_test::pump_until([&] {
      for (const auto& s : gui_test::spoken())
        if (s.find(part) != std::string::npos) return true;
      return false;
    });
  }
  // The count at this moment, without waiting. A count of 0 proves something only after the work
  // that might send has ended, which is why tests first wait with keys_reached(), pump_posted() or
  // the counters of running work.
  std::size_t sent(const std::string& method, const std::string& path) const {
    return server_.request_count(method, path);
  }
  template <class S>
  S* shown() const {
    // The cast gives null both when there is no current screen and when it is one of another kind,
    // so callers can test for the kind and fetch the screen in one step.
    return dynamic_cast<S*>(current());
  }
  // Waits until the current screen is an S and visible. The result of the wait itself is dropped:
  // after it gives up, the return value is null if another kind of screen is in front, so callers
  // assert on the pointer. shown() is asked afresh each time because the screen may change while
  // events run.
  template <class S>
  S* wait_for() const {
    gui_test::pump_until([&] { return shown<S>() && shown<S>()->IsShown(); });
    return shown<S>();
  }
  // The rows' texts from top to bottom, the command rows such as "Back." included. A null list
  // gives no rows instead of a crash, so a comparison then fails with a readable message.
  static Rows rows(ListView* l) {
    Rows out;
    for (long i = 0; l && i < l->GetItemCount(); ++i) out.push_back(l->GetItemText(i));
    return out;
  }
  // Looks only at the screen's direct children and wants the whole label, full stop included.
  // Gives null when there is none; `screen` itself must not be null.
  static wxButton* button(wxWindow* screen, const std::string& label) {
    for (wxWindow* c : screen->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) return b;
    return nullptr;
  }
  // The labels in the order the toolkit keeps the children, which is the order they were created
  // in unless they were moved. Comparing the whole list also catches a button that should not be
  // there. The way Tab goes is checked by a test of its own.
  static std::vector<std::string> buttons(wxWindow* screen) {
    std::vector<std::string> out;
    for (wxWindow* c : screen->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c)) out.push_back(u8(b->GetLabel()));
    return out;
  }
  // Space on a button of the current screen.
  void press_button(const std::string& label) {
    // An ASSERT in a helper ends only the helper, not the test that called it. Callers therefore
    // wrap press_button, enter_row and the opening helpers in ASSERT_NO_FATAL_FAILURE, or check
    // HasFatalFailure().
    wxButton* b = button(current(), label);
    ASSERT_NE(b, nullptr) << label;
    // A key goes to the window that has the focus, and the focus may arrive only after some events
    // have run. Pressing Space without the wait could press whatever was focused before.
    gui_test::focus(b);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(b); }));
    gui_test::press(WXK_SPACE);
  }
  // Enter on the row with this text of the current screen's list.
  void enter_row(ListView* l, const std::string& text) {
    ASSERT_NE(l, nullptr);
    // Stays -1 when no row has this text, and the assertion below then names the missing row. The
    // loop doesn't stop at a match, so of two equal rows the lower one is taken. In "amy", "bob",
    // "Add.", "Back." the text "bob" gives row 1.
    long row = -1;
    for (long i = 0; i < l->GetItemCount(); ++i)
      if (l->GetItemText(i) == text) row = i;
    ASSERT_GE(row, 0) << text;
    gui_test::focus(l);
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(l); }));
    l->Focus(row);
    // What the cursor's move handed on has run before the key.
    ASSERT_TRUE(gui_test::pump_posted());
    gui_test::press(WXK_RETURN);
  }
  // The next text prompt is answered with `text` (Cancel for nothing).
  void answer_prompt(std::optional<std::string> text, std::string* title = nullptr) {
    // Must be called before the key that opens the prompt, since the prompt is modal and the
    // handler is what ends it. `text` is captured by value because the handler runs after this
    // function has returned; `title` is a plain pointer, so the caller's string must live until
    // the prompt has been answered. An empty string is still answered with OK, which is a
    // different case from Cancel.
    gui_test::when_dialog<mkm>("", [text, title](mkm* d) {
      if (title) *title = u8(d->GetTitle());
      if (text) {
        d->input->SetValue(wxs(*text));
        d->EndModal(wxID_OK);
      } else {
        d->EndModal(wxID_CANCEL);
      }
    });
  }
  // Opens the wiki of r/`name` as "View Wiki." does; waits for a screen of the wiki.
  void open_wiki(const std::string& name, int actual = 1) {
    // Without a registered wiki route the call below would go through a null pointer, so this
    // stops the test first.
    ASSERT_TRUE(routes().wiki);
    routes().wiki->show_wiki_page(session_->subreddit(name), actual);
    // Accepts any screen other than the opener, because a wiki without a readable index opens its
    // page list instead of a page. Callers check which one came. It also means the opener must be
    // the current screen at the call, or the wait would be over at once.
    ASSERT_TRUE(gui_test::pump_until([&] { return current() != opener_ && current()->IsShown(); }));
  }
  // The cats wiki's page list, reached from its index page.
  void open_cats_page_list() {
    ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
    ASSERT_TRUE(view());
    ASSERT_NO_FATAL_FAILURE(press_button("Page list."));
    ASSERT_TRUE(wait_for<WikiPageList>());
    // The list can be the current screen before it has the focus, and the tests go on to send it
    // keys.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(list()->list()); }));
  }
  // Chooses the item with this label of the page list's moderator menu on
  // `row` (Escape when empty) and gives the menu's items. The menu shows
  // once the page's settings have come. The state is shared so that a look
  // still scheduled after a failure touches nothing freed.
  Rows use_menu(const std::string& row, const std::string& item) {
    focus_row(row);
    struct Look {
      Rows items;
      bool done = false;
    };
    // Shared by this function and the handler, so it lives until the later of the two has let go
    // of it. The handler is set up before the menu key is pressed so that it is waiting when the
    // menu appears.
    auto look = std::make_shared<Look>();
    gui_test::when_menu(item, [look, item](const Rows& items) {
      look->items = items;
      // The menu opens with nothing chosen: the first Down reaches the first item.
      if (!item.empty()) {
        gui_test::press(WXK_DOWN);
        // One Down has already reached item 0, so this presses as many more as the item's index.
        // "Remove from public listing." is item 3 of the moderator menu: one Down to "Edit page.",
        // then three more.
        for (std::size_t i = 0; i < items.size() && items[i] != item; ++i) gui_test::press(WXK_DOWN);
      }
      gui_test::press(item.empty() ? WXK_ESCAPE : WXK_RETURN);
      look->done = true;
    });
    gui_test::press(WXK_MENU);
    // `done` is set while the menu is still open, since the handler only sends the closing key.
    // Waiting for the menu to be gone as well keeps the caller's next key from landing in it.
    EXPECT_TRUE(gui_test::pump_until([&] { return look->done && !gui_test::menu_shown(); }));
    // What the choice handed on has run.
    EXPECT_TRUE(gui_test::pump_posted());
    return look->items;
  }
  // Whether the menu key on `row` opens a menu (one that does is closed).
  bool menu_opens(const std::string& row) {
    focus_row(row);
    bool opened = false;
    // A plain "no menu came" would also be true of a key that got lost. keys_reached() tells the
    // two apart: the answer no counts only when the key is known to have reached the program. The
    // second function ends the wait early once a menu is up, and closes that menu on the way.
    bool reached = gui_test::keys_reached([] { gui_test::press(WXK_MENU); },
                                          [&] {
                                            if (!gui_test::menu_shown()) return false;
                                            opened = true;
                                            gui_test::press(WXK_ESCAPE);
                                            return true;
                                          });
    if (opened)
      EXPECT_TRUE(gui_test::pump_until([] { return !gui_test::menu_shown(); }));
    else
      EXPECT_TRUE(reached) << "the menu key never reached the program";
    return opened;
  }
  // Puts the cursor of the page list on the row, then gives the list the focus, as the menu key
  // acts on the row under the cursor. If no row has this text, the cursor stays where it was. The
  // page list must be open.
  void focus_row(const std::string& row) {
    ListView* l = list()->list();
    for (long i = 0; i < l->GetItemCount(); ++i)
      if (l->GetItemText(i) == row) l->Focus(i);
    gui_test::focus(l);
  }

  // Declared before session_ on purpose: members are destroyed in reverse order, so the session is
  // released while the server it talks to still exists.
  FakeServer server_;
  reddit::RedditPtr session_;
  // Not owned by the fixture: the opener is a child of the main window and is handled by the
  // navigator, so nothing here deletes it. It must not be used after TearDown has cleared the
  // navigator.
  Opener* opener_ = nullptr;
};

TEST_F(WikiGui, ViewWikiReadsTheIndexPageWithItsButtonsForAModerator) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  WikiPageView* v = view();
  ASSERT_TRUE(v);
  EXPECT_EQ(current(), v);
  EXPECT_FALSE(opener_->IsShown());
  // The code given to show_wiki_page is kept by the window; open_wiki passes 1 unless told
  // otherwise.
  EXPECT_EQ(w().wiki.wikiactual, 1);
  EXPECT_EQ(w().wiki.cur_page, v->page());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(v->text()); }));
  EXPECT_EQ(v->text()->GetInsertionPoint(), 0);
  // The expected text is made with the program's own clean_markdown and reading_form. The check is
  // therefore that the page's source passes through both and reaches the box whole, not that the
  // two functions are right.
  EXPECT_EQ(u8(v->text()->GetValue()), reading_form(clean_markdown(testing_support::kCatsIndex)));
  EXPECT_EQ(accessible_name(v->text()), "index");
  EXPECT_EQ(buttons(v), (Rows{"Edit.", "Page list.", "Close."}));
  // Exactly one read: opening the wiki must not fetch the index once to see whether it is there
  // and again to show it.
  EXPECT_EQ(sent("GET", "/r/cats/wiki/index"), 1u);

  // accessible_name() asks the program, while this tree is read from outside, over the interface a
  // screen reader uses. A name set on the wrong object would pass the first check and fail here.
  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_NE(at.find([](const gui_test::Node& n) { return n.role == "text" && n.name == "index"; }), nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(press_button("Close."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == opener_ && focus_is(opener_->list); }));
  EXPECT_EQ(opener_->list->GetFocusedItem(), 1) << "the opener is as it was";
}

TEST_F(WikiGui, TabGoesFromThePageTextThroughItsButtons) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  WikiPageView* v = view();
  ASSERT_TRUE(v);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(v->text()); }));
  // The page text must be settled as the starting point before the first Tab, or the whole
  // sequence would be off by one.
  ASSERT_TRUE(gui_test::wait_focus(v->text()));
  ASSERT_TRUE(gui_test::pump_posted());
  // Each Tab is sent only after the one before has moved the focus. Sent in a burst, the keys
  // could not show which button was skipped.
  for (const char* label : {"Edit.", "Page list.", "Close."}) {
    gui_test::press(WXK_TAB);
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(button(v, label)); })) << label;
  }
}

TEST_F(WikiGui, ThePageViewHasHelpButNoEscape) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  WikiPageView* v = view();
  ASSERT_TRUE(v);
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(v->text()); }));
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard(kPageHelp));
  // No Escape on the wiki's screens.
  gui_test::press(WXK_ESCAPE);
  // Nothing is supposed to happen, so there is no change to wait for. The empty action makes
  // keys_reached() wait only until the Escape above has arrived; without it the check below could
  // pass before the key was handled.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(current(), v);
}

// F1 says what the keys and buttons of the screen at hand do, not those
// of another screen.
TEST_F(WikiGui, F1SaysWhatEachScreensOwnKeysDo) {
  // `open` starts at the opener and brings one screen to the front. It gives null on failure
  // because gtest's ASSERT macros can't be used in a function that returns a value; the loop then
  // asserts on the pointer.
  struct Case {
    const char* screen;
    std::function<Screen*()> open;
    const char* help;
  };
  const Case cases[] = {
      {"page editor",
       [this]() -> Screen* {
         open_wiki("cats");
         // press_button asserts inside itself, and that ends only the helper. Without this check
         // the next step would go on with a screen that never came.
         if (HasFatalFailure()) return nullptr;
         press_button("Edit.");
         if (HasFatalFailure()) return nullptr;
         return wait_for<WikiPageEditor>();
       },
       kEditorHelp},
      {"new page form",
       [this]() -> Screen* {
         open_cats_page_list();
         if (HasFatalFailure()) return nullptr;
         enter_row(list()->list(), "New Page.");
         if (HasFatalFailure()) return nullptr;
         return wait_for<WikiNewPage>();
       },
       kNewPageHelp},
      {"revision view",
       [this]() -> Screen* {
         open_cats_page_list();
         if (HasFatalFailure()) return nullptr;
         use_menu("index", "Revisions.");
         auto* revisions = wait_for<WikiRevisions>();
         // More than one row means that at least one revision stands above "Back.". Taking row 0
         // earlier could pick "Back." itself and leave the screen.
         if (!revisions || !gui_test::pump_until([&] { return revisions->list()->GetItemCount() > 1; })) return nullptr;
         enter_row(revisions->list(), revisions->list()->GetItemText(0));
         if (HasFatalFailure()) return nullptr;
         return wait_for<WikiRevisionView>();
       },
       kRevisionHelp},
      {"page view", [this]() -> Screen* {
         open_wiki("cats");
         if (HasFatalFailure()) return nullptr;
         return wait_for<WikiPageView>();
       }, kPageHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    while (current() != opener_) w().navigator().close(current());
    // The loop above has closed everything down to the opener, which open_wiki needs: it waits for
    // the current screen to differ from the opener, so a screen left over from the case before
    // would end that wait too early.
    Screen* screen = c.open();
    ASSERT_NE(screen, nullptr);
    // Being visible is not enough: the key goes to the focused window, so the focus must be
    // somewhere inside this screen before F1 is pressed.
    ASSERT_TRUE(gui_test::pump_until([&] { return screen->IsShown() && screen->IsDescendant(wxWindow::FindFocus()); }));
    gui_test::clear_spoken();
    gui_test::press(WXK_F1);
    ASSERT_TRUE(gui_test::pump_until([] { return !gui_test::spoken().empty(); }));
    // Compares the whole record, not a part of it: one announcement, and exactly this screen's
    // help. A screen that also read out another one's help at the same time would fail.
    EXPECT_EQ(gui_test::spoken(), Rows{c.help});
  }
}

// Checks the jumps forward and, with Shift, backward, through what is announced at each stop.
TEST_F(WikiGui, TheReadingKeysJumpThroughThePage) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(view()->text()); }));
  struct Step {
    int key;
    int modifiers;
    std::string said;
  };
  // The steps hang together, because each jump starts where the last one ended. From the top, h, l
  // and q go down to the heading, the list and the quote; Shift+H then goes back up to the same
  // heading, and Shift+K from there to the link above it. Changing the order changes the expected
  // words.
  for (const Step& s : {Step{'h', wxMOD_NONE, "Heading Level2  Good cats"}, Step{'l', wxMOD_NONE, "List with 2 items:"},
                        Step{'q', wxMOD_NONE, "Block quote begins"}, Step{'h', wxMOD_SHIFT, "Heading Level2  Good cats"},
                        Step{'k', wxMOD_SHIFT, "link(the rules)"}}) {
    gui_test::clear_spoken();
    gui_test::press(s.key, s.modifiers);
    EXPECT_TRUE(heard(s.said)) << static_cast<char>(s.key) << " heard: " << testing::PrintToString(gui_test::spoken());
  }
  // Enter on the link hands its address to the desktop.
  gui_test::record_opened();
  // The cursor still stands on the link "the rules", where the last step above left it, so Enter
  // opens that one.
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([] { return !gui_test::opened().empty(); }));
  EXPECT_EQ(gui_test::opened(), Rows{"https://www.reddit.com/r/cats/wiki/rules"});
}

// The user doesn't moderate r/dogs, so neither editing nor the page list is offered. Code 3 is
// passed instead of the default 1 to show that the window keeps the code it was given.
TEST_F(WikiGui, AnyoneElseGetsTheTextAndCloseOnly) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("dogs", 3));
  ASSERT_TRUE(view());
  EXPECT_EQ(buttons(view()), Rows{"Close."});
  EXPECT_EQ(w().wiki.wikiactual, 3);
  EXPECT_EQ(u8(view()->text()->GetValue()), reading_form(clean_markdown("Dogs are good.\n\n## Walks\nTwice a day.")));
  ASSERT_NO_FATAL_FAILURE(press_button("Close."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == opener_ && focus_is(opener_->list); }));
}

TEST_F(WikiGui, AWikiWithoutAReadableIndexOpensItsPageListWithoutAWord) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("empty"));
  ASSERT_TRUE(shown<WikiPageList>());
  EXPECT_EQ(view(), nullptr);
  EXPECT_EQ(rows(list()->list()), (Rows{"New Page.", "Back."}));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(list()->list()); }));
  // The toolkit keeps a list's cursor and its selection apart, and a row can have one without the
  // other. Both have to be on the first row.
  EXPECT_EQ(list()->list()->GetFocusedItem(), 0);
  EXPECT_TRUE(list()->list()->IsSelected(0));
  // The search is for the lower-case word, which the program's message "An error occurred while
  // fetching the wiki." contains. A missing index is an ordinary state here, so no such message
  // may be spoken.
  for (const auto& s : gui_test::spoken()) EXPECT_EQ(s.find("error"), std::string::npos) << s;
  ASSERT_NO_FATAL_FAILURE(enter_row(list()->list(), "Back."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == opener_ && focus_is(opener_->list); }));
}

TEST_F(WikiGui, APageThatCannotBeReadSaysSoUnderItsName) {
  // A queued answer takes the place of the one the wiki world would give at this path. It is
  // queued before anything asks for the page.
  server_.enqueue("GET", "/r/cats/wiki/faq", FakeResponse::json({{"reason", "MAY_NOT_VIEW"}}, 403));
  routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
  ASSERT_TRUE(wait_for<WikiPageView>());
  // The route above takes a subreddit and opens its index; this call takes one page. It is made
  // while the index is showing, so the new view has to replace an existing one.
  w().wiki.show_wiki_page(session_->subreddit("cats")->wiki().page("faq"), 2);
  // Waiting just for a page view would end at once, since the index is already in one. The page's
  // name tells the new view from the old.
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->page()->name() == "faq" && view()->IsShown(); }));
  EXPECT_EQ(u8(view()->text()->GetValue()), "Unable to retrieve page.");
  EXPECT_EQ(accessible_name(view()->text()), "faq");
  // Home, the opener and one page view make 3; a view stacked on the old one would make 4.
  EXPECT_EQ(w().navigator().depth(), 3u) << "one page view at a time: the new one took the old one's place";
  // The user moderates r/cats: the page can still be written, the others reached.
  EXPECT_EQ(buttons(view()), (Rows{"Edit.", "Page list.", "Close."}));
}

TEST_F(WikiGui, AnUnreadablePageOfAnotherSubredditHasCloseOnly) {
  server_.enqueue("GET", "/r/dogs/wiki/faq", FakeResponse::json({{"reason", "MAY_NOT_VIEW"}}, 403));
  w().wiki.show_wiki_page(session_->subreddit("dogs")->wiki().page("faq"), 2);
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->page()->name() == "faq" && view()->IsShown(); }));
  EXPECT_EQ(u8(view()->text()->GetValue()), "Unable to retrieve page.");
  // The same refusal as in r/cats, yet two buttons fewer: what is offered depends on whether the
  // user moderates the subreddit, not on whether the page could be read.
  EXPECT_EQ(buttons(view()), Rows{"Close."});
}

TEST_F(WikiGui, ThePageListOpensPagesOverItselfAndItsBackReturnsToTheWikisOpener) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  EXPECT_EQ(view(), nullptr) << "the page list takes the page view's place";
  EXPECT_EQ(rows(list()->list()), (Rows{"index", "rules", "faq", "New Page.", "Back."}));
  EXPECT_EQ(accessible_name(list()->list()), "Pages.");
  // g.pages holds the pages alone, so it is two shorter than the list, whose last rows are "New
  // Page." and "Back.". For the rows above those, row number and index agree: row 1 is "rules" in
  // both.
  ASSERT_EQ(g.pages.size(), 3u);
  EXPECT_EQ(g.pages.at(1).value()->name(), "rules");

  gui_test::Node at = gui_test::atspi_tree();
  // The role a list is given outside the program can differ, so three are accepted; the name is
  // what has to be exact.
  const gui_test::Node* pages = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Pages.";
  });
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->row_names(), (Rows{"index", "rules", "faq", "New Page.", "Back."}));
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard(kListHelp));

  // A page opens over the list with code 2; closing it shows the same list.
  ASSERT_NO_FATAL_FAILURE(enter_row(list()->list(), "rules"));
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->IsShown(); }));
  EXPECT_EQ(w().wiki.wikiactual, 2);
  EXPECT_EQ(w().wiki.wikifrom, 1) << "where the wiki was opened from is kept apart";
  EXPECT_EQ(u8(view()->text()->GetValue()), reading_form(clean_markdown("1. Be kind to cats.\n2. No dogs.")));
  // Kept to compare by address later: closing the page must bring back this very list with its
  // cursor, not a freshly built one.
  WikiPageList* first = list();
  ASSERT_NO_FATAL_FAILURE(press_button("Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == first && focus_is(first->list()); }));
  EXPECT_EQ(first->list()->GetFocusedItem(), 1);

  // "Page list." of that page: a new list replaces the old one, and its
  // "Back." leads to the screen the wiki was opened from.
  ASSERT_NO_FATAL_FAILURE(enter_row(first->list(), "faq"));
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->IsShown(); }));
  ASSERT_NO_FATAL_FAILURE(press_button("Page list."));
  // From here on `first` serves only as an address to compare with. The list it pointed to has
  // been replaced and must not be used any more.
  ASSERT_TRUE(gui_test::pump_until([&] { return list() && list() != first && list()->IsShown(); }));
  EXPECT_EQ(w().navigator().depth(), 3u) << "home, the opener and one page list";
  ASSERT_NO_FATAL_FAILURE(enter_row(list()->list(), "Back."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == opener_ && focus_is(opener_->list); }));
}

TEST_F(WikiGui, TheListIsReadAgainEachTimeAndAFailureIsSaidBeforeItShows) {
  // Queued before the list is opened, so the only read of the pages fails. The list screen must
  // still come up, and open_cats_page_list passes on that alone.
  server_.enqueue("GET", "/r/cats/wiki/pages", FakeResponse::text("down", 503));
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  EXPECT_TRUE(heard("An error occurred while fetching the wiki."));
  // The two command rows don't depend on the answer, so the user can still make a page or leave.
  EXPECT_EQ(rows(list()->list()), (Rows{"New Page.", "Back."}));
  EXPECT_EQ(g.pages.size(), 0u);
}

// A name the check refuses costs its own row only: the other pages are
// listed and open, and the list says how many it left out.
TEST_F(WikiGui, ThePageListLeavesOutOnlyTheNamesItCannotOpenAndSaysHowMany) {
  // Six entries, three of them not usable as page names: "../settings", the null and "two words".
  // That gives the 3 in the announcement and leaves index, rules and faq, in the order Reddit sent
  // them.
  server_.enqueue("GET", "/r/cats/wiki/pages",
                  FakeResponse::json({{"kind", "wikipagelisting"},
                                      {"data", {"index", "../settings", "rules", nullptr, "faq", "two words"}}}));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  EXPECT_TRUE(heard("3 pages of this wiki are not listed: their names are not wiki page names."));
  EXPECT_EQ(rows(list()->list()), (Rows{"index", "rules", "faq", "New Page.", "Back."}));
  // The left-out entries may leave no gaps here, or the rows and the pages behind them would drift
  // apart. "faq" came fifth in the answer but is row 2, and must be index 2 as well.
  ASSERT_EQ(g.pages.size(), 3u);
  for (const auto& said : gui_test::spoken())
    EXPECT_EQ(said.find("An error occurred while fetching the wiki."), std::string::npos) << said;
  // The check by use: Enter on the row after the gaps has to open faq itself, and the request
  // count below shows that this was the page asked for.
  ASSERT_NO_FATAL_FAILURE(enter_row(list()->list(), "faq"));
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->page()->name() == "faq" && view()->IsShown(); }));
  EXPECT_EQ(server_.request_count("GET", "/r/cats/wiki/faq"), 1u);
}

TEST_F(WikiGui, EditSavesTheTextWithAReasonAndThePageViewShowsIt) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  ASSERT_TRUE(view());
  WikiPageView* v = view();
  ASSERT_NO_FATAL_FAILURE(press_button("Edit."));
  auto* editor = wait_for<WikiPageEditor>();
  ASSERT_TRUE(editor);
  // The editor holds the markdown source as Reddit has it, not the reading form the page view
  // shows. Putting the reading form here would change the page on the next save.
  EXPECT_EQ(u8(editor->box()->GetValue()), testing_support::kCatsIndex);
  EXPECT_EQ(accessible_name(editor->box()), "Page Editor.");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(editor->box()); }));
  EXPECT_EQ(editor->box()->GetInsertionPoint(), 0);
  EXPECT_EQ(buttons(editor), (Rows{"Save.", "Cancel."}));
  EXPECT_EQ(sent("GET", "/r/cats/wiki/index"), 2u) << "the editor starts from the page as it stands";
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(heard(kEditorHelp));

  // An empty reason, or none, sends nothing and keeps the editor.
  editor->box()->SetValue("# Cats\nNew text.");
  // The two ways to give no reason: an empty field confirmed with OK, and Cancel. Both must end
  // the same way.
  for (std::optional<std::string> reason : {std::optional<std::string>(""), std::optional<std::string>()}) {
    answer_prompt(reason);
    ASSERT_NO_FATAL_FAILURE(press_button("Save."));
    // Again nothing is to happen, so the key's arrival and the events it caused are waited for
    // first. With no action left running, the count of 0 can't be overtaken by a request still on
    // its way.
    ASSERT_TRUE(gui_test::keys_reached([] {}));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(actions_running(), 0);
    EXPECT_EQ(sent("POST", "/r/cats/api/wiki/edit"), 0u);
    EXPECT_EQ(current(), editor);
  }

  std::string title;
  answer_prompt("Tidied up", &title);
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  EXPECT_TRUE(heard("Awesome!: Page saved!"));
  EXPECT_EQ(title, "Please enter a reason for your edit. This may not be left blank.");
  auto edit = server_.wait_for("POST", "/r/cats/api/wiki/edit");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->form_value("page"), "index");
  EXPECT_EQ(edit->form_value("content"), "# Cats\nNew text.");
  EXPECT_EQ(edit->form_value("reason"), "Tidied up");
  // The same page view comes back, not a new one, and its text below must be the saved one
  // although the view was built with the old.
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == v && focus_is(v->text()); }));
  EXPECT_EQ(u8(v->text()->GetValue()), reading_form(clean_markdown("# Cats\nNew text.")));
  EXPECT_EQ(v->text()->GetInsertionPoint(), 0);
}

// "Cancel." leaves a changed page only after a question (No by default:
// the editor stays, text and all); an unchanged page it leaves at once.
TEST_F(WikiGui, CancelLeavesThePageAsItWas) {
  std::vector<std::string> asked;
  // Captured by reference in the function below, so the test can change the answer between two
  // presses without installing a new function.
  int answer = wxNO;
  set_message_box_for_tests([&](const std::string& m, const std::string& c, long style) {
    asked.push_back(c + " " + m);
    // No has to be the default button, so that an Enter pressed in haste keeps the text.
    EXPECT_EQ(style, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return answer;
  });
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  WikiPageView* v = view();
  std::string before = u8(v->text()->GetValue());
  // The unchanged case runs first and must ask nothing; the changed case then starts from the same
  // page view, with the record of questions emptied.
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    asked.clear();
    ASSERT_NO_FATAL_FAILURE(press_button("Edit."));
    auto* editor = wait_for<WikiPageEditor>();
    ASSERT_TRUE(editor);
    if (changed) {
      editor->box()->SetValue("Thrown away");
      answer = wxNO;
      ASSERT_NO_FATAL_FAILURE(press_button("Cancel."));
      // After the answer No, wait for the question to have been asked and for what followed to
      // run; only then does the editor still being there mean anything.
      ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
      ASSERT_TRUE(gui_test::pump_posted());
      EXPECT_EQ(current(), editor);
      EXPECT_EQ(u8(editor->box()->GetValue()), "Thrown away");
      EXPECT_TRUE(focus_is(button(editor, "Cancel.")));
      answer = wxYES;
    }
    ASSERT_NO_FATAL_FAILURE(press_button("Cancel."));
    ASSERT_TRUE(gui_test::pump_until([&] { return current() == v && focus_is(v->text()); }));
    EXPECT_EQ(u8(v->text()->GetValue()), before);
    EXPECT_EQ(sent("POST", "/r/cats/api/wiki/edit"), 0u);
    // The changed case asks twice, once for the No and once for the Yes, each time with the same
    // words. The unchanged case asks nothing.
    EXPECT_EQ(asked, changed ? std::vector<std::string>(2, "Confirmation. Discard what you wrote?")
                             : std::vector<std::string>{});
  }
}

TEST_F(WikiGui, APageThatCannotBeReadOpensNoEditorSoNoPlaceholderIsEverSaved) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  WikiPageView* v = view();
  // Queued only after the page view has opened, so the view has its text and it is the editor's
  // own reading of the page that fails.
  server_.enqueue("GET", "/r/cats/wiki/index", FakeResponse::text("down", 503));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Edit."));
  EXPECT_TRUE(heard("I couldn't read this page from Reddit, so it can't be edited now."));
  // An editor that opened late would go unnoticed if the checks ran now, so both kinds of
  // background work must have ended first.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(current(), v);
  EXPECT_EQ(w().wiki.rewpanel(), nullptr);
  EXPECT_EQ(sent("POST", "/r/cats/api/wiki/edit"), 0u);
}

TEST_F(WikiGui, AFailedSaveKeepsTheEditorAndItsText) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  ASSERT_NO_FATAL_FAILURE(press_button("Edit."));
  auto* editor = wait_for<WikiPageEditor>();
  ASSERT_TRUE(editor);
  editor->box()->SetValue("Mine");
  // The save reaches Reddit and is refused there with 409, unlike the tests where the program
  // itself holds it back.
  server_.enqueue("POST", "/r/cats/api/wiki/edit", FakeResponse::json({{"reason", "EDIT_CONFLICT"}}, 409));
  answer_prompt("Because");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  EXPECT_TRUE(heard("An error cropped up while editing this page."));
  EXPECT_EQ(current(), editor);
  EXPECT_EQ(u8(editor->box()->GetValue()), "Mine");
  // The failed save must also end the editor's busy state, not just announce the error.
  EXPECT_FALSE(editor->busy());
}

// A page nested too deep for the toolkit opens in the editor without the
// direction marks past the bound, which is said once; saving sends the
// page without them.
TEST_F(WikiGui, TheEditorLeavesOutMarksNestedTooDeepAndSaysSoOnce) {
  ASSERT_NO_FATAL_FAILURE(open_wiki("cats"));
  // Repeats one mark n times; the marks take several bytes each in UTF-8, so they are handled as
  // strings, not characters.
  const auto marks = [](const char* mark, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += mark;
    return out;
  };
  // U+2067 opens a right-to-left isolate and U+2069 closes the latest one, so "Deep" stands 40
  // levels down. In `kept` the pairs beyond bidi::kDeepest are gone, the opening marks and their
  // closing ones alike, so what is left is still balanced and no letter is lost. The test needs
  // kDeepest to be below 40.
  const std::string deep = "# Cats\n" + marks("\u2067", 40) + "Deep" + marks("\u2069", 40) + "\n";
  const std::string kept =
      "# Cats\n" + marks("\u2067", bidi::kDeepest) + "Deep" + marks("\u2069", bidi::kDeepest) + "\n";
  // Queued after the page view has its own answer, so the deep text goes to the editor alone.
  server_.enqueue("GET", "/r/cats/wiki/index",
                  FakeResponse::json({{"kind", "wikipage"}, {"data", {{"content_md", deep}, {"may_revise", true}}}}));
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Edit."));
  auto* editor = wait_for<WikiPageEditor>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(u8(editor->box()->GetValue()), kept);
  EXPECT_TRUE(gui_test::lay_out_and_draw(editor->box()));
  EXPECT_TRUE(heard(std::string(kMarksLeftOut)));

  answer_prompt("Tidied up");
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  EXPECT_TRUE(heard("Awesome!: Page saved!"));
  auto edit = server_.wait_for("POST", "/r/cats/api/wiki/edit");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->form_value("content"), kept);
  const auto said = gui_test::spoken();
  // Nothing has been cleared since before "Edit.", so the record covers opening, drawing and
  // saving. Here the announcement must equal the text as a whole, and exactly one may.
  EXPECT_EQ(std::count(said.begin(), said.end(), std::string(kMarksLeftOut)), 1);
}

TEST_F(WikiGui, TheModeratorMenuTogglesThePublicListing) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  Rows items = use_menu("index", "Remove from public listing.");
  // The index is listed, so the last item offers to remove it; the label follows the page's
  // present setting, which is why the menu can only show after the settings have been read.
  EXPECT_EQ(items, (Rows{"Edit page.", "Revisions.", "Contributors.", "Remove from public listing."}));
  auto update = server_.wait_for("POST", "/r/cats/wiki/settings/index");
  ASSERT_TRUE(update);
  // The update carries the permission level next to the listing, so both are checked: changing one
  // must not drop the other from the request.
  EXPECT_EQ(update->form_value("listed"), "false");
  EXPECT_EQ(update->form_value("permlevel"), "0");
  EXPECT_TRUE(heard("Right Oh.: Setting updated!"));
  EXPECT_EQ(w().wiki.cur_page->name(), "index");

  // An unlisted page offers the other item, and the menu on "New Page." is none.
  EXPECT_EQ(use_menu("rules", "")[3], "Add to public listing.");
  EXPECT_EQ(w().wiki.cur_page->name(), "rules") << "the page stays chosen after Escape";
  // Taken before the key, as opening the menu on "rules" has already read these settings. An
  // unchanged count afterwards shows that the key on "New Page." didn't act on the page chosen
  // last.
  std::size_t reads = sent("GET", "/r/cats/wiki/settings/rules");
  EXPECT_FALSE(menu_opens("New Page."));
  EXPECT_EQ(w().wiki.cur_page->name(), "rules");
  EXPECT_EQ(sent("GET", "/r/cats/wiki/settings/rules"), reads);
}

TEST_F(WikiGui, EditPageFromTheMenuReturnsToThePageList) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  use_menu("faq", "Edit page.");
  auto* editor = wait_for<WikiPageEditor>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(u8(editor->box()->GetValue()), "**Do cats sleep?** Yes.");
  // Set up ahead of "Save.", because the prompt for the reason comes up as a result of that press.
  answer_prompt("Shorter");
  editor->box()->SetValue("Yes.");
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  // The editor was opened from the list's menu, so a save leads back to the list, not to a page
  // view as it does from "Edit.".
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == list() && focus_is(list()->list()); }));
  auto edit = server_.wait_for("POST", "/r/cats/api/wiki/edit");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->form_value("page"), "faq");
  EXPECT_EQ(edit->form_value("content"), "Yes.");
}

TEST_F(WikiGui, RevisionsListEveryPageOfTheListingAndRevertAsks) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  use_menu("index", "Revisions.");
  auto* revisions = wait_for<WikiRevisions>();
  ASSERT_TRUE(revisions);
  // Three revisions and "Back.". The listing comes in two parts, so waiting for the full count
  // also waits for the second one.
  ASSERT_TRUE(gui_test::pump_until([&] { return revisions->list()->GetItemCount() == 4; }));
  Rows got = rows(revisions->list());
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The date itself isn't compared, only the words around it.
  EXPECT_EQ(got[0].rfind("Added the quote Created on ", 0), 0u) << got[0];
  EXPECT_EQ(got[1].rfind("Original. Created on ", 0), 0u) << got[1];
  // " by bob" is 7 characters long, so this is the end of the row.
  EXPECT_EQ(got[1].substr(got[1].size() - 7), " by bob");
  // A revision without a reason: the row starts right at the space before "Created on".
  EXPECT_EQ(got[2].rfind(" Created on ", 0), 0u) << got[2];
  EXPECT_EQ(got[3], "Back.");
  // One id for each revision row and in the same order, with none for "Back.". Row 1 is therefore
  // aa11-2, the revision opened and reverted to below.
  EXPECT_EQ(revisions->ids(), (Rows{"aa11-1", "aa11-2", "aa11-3"}));
  EXPECT_EQ(accessible_name(revisions->list()), "Revisions.");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(revisions->list()); }));
  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* node = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Revisions.";
  });
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->row_names(), got);
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});
  auto pages = server_.requests("GET", "/r/cats/wiki/revisions/index");
  // Two requests for one listing: the second asks for what comes after aa11-2, the last of the
  // first part, and brings the third revision.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].param("after"), "WikiRevision_aa11-2");

  ASSERT_NO_FATAL_FAILURE(enter_row(revisions->list(), got[1]));
  auto* rv = wait_for<WikiRevisionView>();
  ASSERT_TRUE(rv);
  EXPECT_EQ(u8(rv->text()->GetValue()), reading_form(clean_markdown("# Welcome to cats\nAn older text.")));
  EXPECT_EQ(accessible_name(rv->text()), "Revision text.");
  EXPECT_EQ(buttons(rv), (Rows{"Revert.", "Close."}));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(rv->text()); }));

  std::vector<std::string> asked;
  int answer = wxNO;
  // The style is put into the recorded text, so one comparison covers the caption, the question
  // and its two buttons.
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long style) {
    asked.push_back(caption + ": " + message + (style == wxYES_NO ? " (yes/no)" : ""));
    return answer;
  });
  ASSERT_NO_FATAL_FAILURE(press_button("Revert."));
  // The result isn't looked at, since the comparison that follows fails on an empty record anyway
  // and shows what was asked.
  gui_test::pump_until([&] { return !asked.empty(); });
  EXPECT_EQ(asked, Rows{"Confirmation: Are you sure you wish to revert the page to this version? (yes/no)"});
  EXPECT_EQ(sent("POST", "/r/cats/api/wiki/revert"), 0u);

  answer = wxYES;
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Revert."));
  EXPECT_TRUE(heard("Awesome: I have successfully reverted the page."));
  auto revert = server_.wait_for("POST", "/r/cats/api/wiki/revert");
  ASSERT_TRUE(revert);
  EXPECT_EQ(revert->form_value("page"), "index");
  EXPECT_EQ(revert->form_value("revision"), "aa11-2");
  EXPECT_EQ(w().wiki.cur_page->revision_id(), "aa11-2");

  ASSERT_NO_FATAL_FAILURE(press_button("Close."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == revisions && focus_is(revisions->list()); }));
  // The list is the one that was opened before, with its rows as they were: reverting must not
  // empty or reorder it.
  EXPECT_EQ(rows(revisions->list()), got);
  ASSERT_NO_FATAL_FAILURE(enter_row(revisions->list(), "Back."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == list() && focus_is(list()->list()); }));
}

TEST_F(WikiGui, ARevisionsListingThatFailsSaysSoAndKeepsBack) {
  server_.enqueue("GET", "/r/cats/wiki/revisions/index", FakeResponse::text("down", 503));
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  use_menu("index", "Revisions.");
  auto* revisions = wait_for<WikiRevisions>();
  ASSERT_TRUE(revisions);
  EXPECT_TRUE(heard("An error occurred while fetching the revisions."));
  // Only "Back." is left, so a failed listing still leaves the user a way out.
  EXPECT_EQ(rows(revisions->list()), Rows{"Back."});
}

TEST_F(WikiGui, EditorsAreAddedAndRemovedAndTheListIsReadAgain) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  use_menu("faq", "Contributors.");
  auto* editors = wait_for<WikiEditors>();
  ASSERT_TRUE(editors);
  EXPECT_EQ(rows(editors->list()), (Rows{"amy", "Add.", "Back."}));
  EXPECT_EQ(accessible_name(editors->list()), "Editors.");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(editors->list()); }));
  EXPECT_EQ(editors->list()->GetFocusedItem(), 0);

  // Cancel sends nothing.
  answer_prompt(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "Add."));
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_EQ(sent("POST", "/r/cats/api/wiki/alloweditor/add"), 0u);

  // What the second reading of the settings will answer. The new row has to come from Reddit's
  // list after the change, not from the name that was typed.
  server_.enqueue("GET", "/r/cats/wiki/settings/faq",
                  FakeResponse::json({{"kind", "wikipagesettings"},
                                      {"data", {{"listed", true}, {"permlevel", 1},
                                                {"editors", {testing_support::t2("amy"), testing_support::t2("bob")}}}}}));
  std::string title;
  // Typed as people write it, with spaces around it and the u/ in front. Both have to be gone from
  // the request: " u/bob " is sent as "bob".
  answer_prompt(" u/bob ", &title);
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "Add."));
  EXPECT_TRUE(heard("Awesome: I have successfully added the entered redditor as an editor of this wiki page!"));
  EXPECT_EQ(title, "Please enter the name of a redditor you wish to add.");
  auto add = server_.wait_for("POST", "/r/cats/api/wiki/alloweditor/add");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->form_value("page"), "faq");
  EXPECT_EQ(add->form_value("username"), "bob");
  EXPECT_EQ(rows(editors->list()), (Rows{"amy", "bob", "Add.", "Back."}));
  EXPECT_EQ(editors->list()->GetFocusedItem(), 0);

  // A name that is none is refused before anything is sent.
  answer_prompt("not a name!");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "Add."));
  EXPECT_TRUE(heard("An error cropped up while adding an editor."));
  // Still the one request that added bob, so the bad name was stopped in the program.
  EXPECT_EQ(server_.requests("POST", "/r/cats/api/wiki/alloweditor/add").size(), 1u);

  // Says Yes to the exact question about bob and No to anything else, so the same function serves
  // the removal of bob and the refused removal of amy further down.
  set_message_box_for_tests([](const std::string& message, const std::string&, long) {
    return message == "Are you sure you wish to remove bob as an editor of this page?" ? wxYES : wxNO;
  });
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "bob"));
  EXPECT_TRUE(heard("Awesome: I have successfully removed the selected redditor as an editor of this wiki page!"));
  auto del = server_.wait_for("POST", "/r/cats/api/wiki/alloweditor/del");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->form_value("username"), "bob");
  EXPECT_EQ(rows(editors->list()), (Rows{"amy", "Add.", "Back."}));

  // Answered No: nothing is sent.
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "amy"));
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  // The one request is bob's; amy's removal was answered No and sent nothing.
  EXPECT_EQ(server_.requests("POST", "/r/cats/api/wiki/alloweditor/del").size(), 1u);

  WikiPageList* pages = list();
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "Back."));
  EXPECT_TRUE(gui_test::pump_until([&] { return current() == pages && focus_is(pages->list()); }));
}

TEST_F(WikiGui, AFailedRefillIsSaidBeforeTheConfirmation) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  use_menu("faq", "Contributors.");
  auto* editors = wait_for<WikiEditors>();
  ASSERT_TRUE(editors);
  // Queued once the editors' list is already open. The adding itself succeeds, and it is the
  // reading of the list afterwards that fails.
  server_.enqueue("GET", "/r/cats/wiki/settings/faq", FakeResponse::text("down", 503));
  answer_prompt("carl");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(enter_row(editors->list(), "Add."));
  // Waits for the later of the two messages, so the copy taken next holds both. The positions must
  // come from one copy to be comparable.
  ASSERT_TRUE(heard("I have successfully added"));
  Rows said = gui_test::spoken();
  // The position of the first announcement containing `part`, or -1 if there is none.
  auto at = [&](const std::string& part) {
    for (std::size_t i = 0; i < said.size(); ++i)
      if (said[i].find(part) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  // Needed for the comparison below: a message that was never spoken has position -1, which is
  // less than any other and would pass as "said before".
  EXPECT_GE(at("An error occurred while fetching the wiki."), 0);
  EXPECT_LT(at("An error occurred while fetching the wiki."), at("I have successfully added"));
  // Without a fresh answer no names are shown, amy's included, but both commands stay.
  EXPECT_EQ(rows(editors->list()), (Rows{"Add.", "Back."}));
}

TEST_F(WikiGui, ANewPageIsMadeAndGetsItsRowAboveNewPage) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  WikiPageList* pages = list();
  ASSERT_NO_FATAL_FAILURE(enter_row(pages->list(), "New Page."));
  auto* form = wait_for<WikiNewPage>();
  ASSERT_TRUE(form);
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(form->title()); }));
  EXPECT_EQ(accessible_name(form->title()), "Page Title.");
  EXPECT_EQ(accessible_name(form->body()), "Page Editor.");
  EXPECT_EQ(accessible_name(form->reason()), "Page creation reason, optional.");
  gui_test::Node at = gui_test::atspi_tree();
  EXPECT_EQ(gui_test::accessibility_problems(at), std::vector<std::string>{});

  struct Case {
    std::string title, body, said;
  };
  // With both fields empty only the missing body is named, so the body is checked before the
  // title; the second case has a body and gets to the title. The count of 1 below keeps a second
  // complaint from following the first.
  for (const Case& c : {Case{"", "", "Oops.: Body is required to create the page"},
                        Case{"", "Text", "Oops.: Title is required to create the page"}}) {
    form->title()->SetValue(wxs(c.title));
    form->body()->SetValue(wxs(c.body));
    gui_test::clear_spoken();
    ASSERT_NO_FATAL_FAILURE(press_button("Save."));
    EXPECT_TRUE(heard(c.said));
    EXPECT_EQ(gui_test::spoken().size(), 1u) << c.said;
  }
  EXPECT_EQ(sent("POST", "/r/cats/api/wiki/edit"), 0u);

  form->title()->SetValue("Cat Food");
  form->body()->SetValue("Fish.");
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == pages && focus_is(pages->list()); }));
  auto made = server_.wait_for("POST", "/r/cats/api/wiki/edit");
  ASSERT_TRUE(made);
  // The title "Cat Food" becomes the page name "cat_food", in lower case with an underscore for
  // the space, while the new row further down keeps the title as typed.
  EXPECT_EQ(made->form_value("page"), "cat_food");
  EXPECT_EQ(made->form_value("content"), "Fish.");
  // The reason field was left empty, so this default is sent in its place.
  EXPECT_EQ(made->form_value("reason"), "Original Creation");
  EXPECT_EQ(rows(pages->list()), (Rows{"index", "rules", "faq", "Cat Food", "New Page.", "Back."}));
  // The new row goes in at 3, behind the three old pages and before "New Page.", and takes the
  // cursor. The page is added at index 3 of g.pages, so rows and pages still agree.
  EXPECT_EQ(pages->list()->GetFocusedItem(), 3);
  ASSERT_EQ(g.pages.size(), 4u);
  EXPECT_EQ(g.pages.at(3).value()->name(), "cat_food");

  // The new row opens the new page, from what it was made with.
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return view() && view()->IsShown(); }));
  EXPECT_EQ(u8(view()->text()->GetValue()), "Fish.");
  EXPECT_EQ(w().wiki.wikiactual, 2);
}

TEST_F(WikiGui, ANewPageFormCancelledOrRefusedByRedditStaysOrLeavesAsItShould) {
  ASSERT_NO_FATAL_FAILURE(open_cats_page_list());
  WikiPageList* pages = list();
  ASSERT_NO_FATAL_FAILURE(enter_row(pages->list(), "New Page."));
  auto* form = wait_for<WikiNewPage>();
  ASSERT_TRUE(form);
  // The question mark can't be part of a page name. The count of 0 at the end shows that this was
  // found out before anything was sent.
  form->title()->SetValue("Bad Name?");
  form->body()->SetValue("Text");
  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button("Save."));
  EXPECT_TRUE(heard("Error creating page."));
  EXPECT_EQ(current(), form);
  EXPECT_EQ(u8(form->title()->GetValue()), "Bad Name?");
  // What was typed goes once the user agrees.
  std::vector<std::string> asked;
  set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
    asked.push_back(c + " " + m);
    return wxYES;
  });
  ASSERT_NO_FATAL_FAILURE(press_button("Cancel."));
  ASSERT_TRUE(gui_test::pump_until([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::string>{"Confirmation. Discard what you wrote?"});
  ASSERT_TRUE(gui_test::pump_until([&] { return current() == pages && focus_is(pages->list()); }));
  EXPECT_EQ(rows(pages->list()), (Rows{"index", "rules", "faq", "New Page.", "Back."}));
  EXPECT_EQ(sent("POST", "/r/cats/api/wiki/edit"), 0u);
}

TEST_F(WikiGui, NothingJumpsInFrontOfAUserWhoMovedOnWhileTheWikiLoaded) {
  // The delay leaves time for the user to go elsewhere before the page has come. open_wiki can't
  // be used here, because it waits for the very screen that must not appear.
  server_.enqueue("GET", "/r/cats/wiki/index",
                  FakeResponse::json({{"kind", "wikipage"}, {"data", {{"content_md", "Slow"}}}}).with_delay(1500ms));
  gui_test::clear_spoken();
  routes().wiki->show_wiki_page(session_->subreddit("cats"), 1);
  EXPECT_TRUE(heard("Loading the wiki."));
  EXPECT_EQ(current(), opener_) << "the opener stays until the page has come";
  // The user leaves the opener meanwhile.
  w().navigator().back();
  // Waits until the delayed answer has come in and been dealt with. Checked sooner, the test would
  // pass simply because the page was still on its way.
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(view(), nullptr);
  // Going back from the opener leads to the home screen, and that is where the user must still be.
  EXPECT_EQ(current(), w().home.homepanel());
}

}  // namespace
