// The comment screen, the load-more nodes and the item menus driven through
// the real main window under Xvfb, on a fake Reddit: what the user hears,
// what the screen reader sees, where the focus is, and what Reddit got.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/sizer.h>

#include <algorithm>
#include <optional>
#include <set>

#include "appglobals/appglobals.h"
#include "platform/common/bidi.h"
#include "platform/common/utf8.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/markdown.h"
#include "program/frame/prompt.h"
#include "program/keeping/journal.h"
#include "program/toolkit/desktop.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/toolkit/treeview.h"
#include "program/core/text_door.h"
#include "program/toolkit/view_text.h"
#include "program/choosers/userflair_dialog.h"
#include "program/items/comment_screen.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/route_fakes.h"

using namespace choosers;
using namespace items;
using namespace thread;

namespace {

using appglobals::g;
using items::Action;
using nlohmann::json;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::listing;
using testing_support::more;
using testing_support::t1;
using testing_support::t3;
using testing_support::t5;
using namespace std::chrono_literals;
using Item = TreeView::Item;

std::string clipboard_text() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "";
  return data.GetText().utf8_string();
}

// `n` times the explicit direction mark `mark`, in UTF-8.
std::string marks(char32_t mark, std::size_t n) { return utf8::to_utf8(std::u32string(n, mark)); }

// A body that brought the program down as it was drawn: a 17-character
// period of direction marks, isolates and embeddings nesting past 125
// levels within a line.
std::string period_of_marks(std::size_t length) {
  const std::u32string period = {0x2068, 0x2069, 0x202A, 0x202B, 0x202C, 0x202D, 0x061C, 0x200E, 0x200F,
                                 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x202E, 0x2066, 0x2067};
  std::u32string out;
  while (out.size() < length) out += period;
  out.resize(length);
  return utf8::to_utf8(out);
}

// A screen below the post screen, as a post list would be.
class OpenerScreen : public Screen {
 public:
  explicit OpenerScreen(wxWindow* parent) : Screen(parent) {
    list = new ListView(this, "Screen Selection.");
    list->AppendItem("a row");
    set_accessible_name(list, "Posts.");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    set_first_focus(list);
  }
  ListView* list;
};

json comment(const std::string& id, const std::string& author, const std::string& body, json extra = json::object()) {
  json fields = {{"author", author}, {"body", body},       {"link_id", "t3_p1"},
                 {"parent_id", "t3_p1"}, {"subreddit", "cats"}, {"edited", false}};
  fields.update(extra);
  return t1(id, fields);
}

// Two comments (the first with a reply, a flair and an award; the second
// the user's own), a load-more node at the top and one "continue this
// thread." below the second.
json first_comment(bool saved = false, const std::string& body = "first **words**") {
  return comment("c1", "amy", body,
                 {{"author_flair_text", "Helper"},
                  {"gildings", {{"gid_1", 2}}},
                  {"ups", 7},
                  {"downs", 2},
                  {"saved", saved},
                  {"replies", listing({comment("c1a", "bob", "reply one", {{"parent_id", "t1_c1"}})})}});
}

json forest(json first = first_comment(), const std::string& mine = "mine") {
  return json::array(
      {std::move(first),
       comment("c2", "me", mine, {{"replies", listing({more("t1_c2", {})})}}), more("t3_p1", {"m1", "m2", "m3"})});
}

json post_json(const std::string& selftext = "Hello there") {
  return t3("p1", {{"title", "A post"},
                   {"selftext", selftext},
                   {"author", "poster"},
                   {"author_flair_text", nullptr},
                   {"subreddit", "cats"},
                   {"permalink", "/r/cats/comments/p1/a_post/"},
                   {"num_comments", 5},
                   {"saved", false}});
}

json things_answer(std::vector<json> things) {
  return {{"json", {{"errors", json::array()}, {"data", {{"things", std::move(things)}}}}}};
}

std::vector<std::string> children_of(TreeView* tree, const Item& parent) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tree->GetChildrenCount(parent); ++i)
    out.push_back(tree->GetItemText(tree->GetNthChild(parent, i)));
  return out;
}

std::vector<std::string> labels(const std::vector<items::Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

class ItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Drafts."});
    g.pack.set("default");
    g.hasmore2.set(false);
    g.msp.set(true);  // information boxes are spoken, so tests hear them
    g.log_ok.set(false);
    g.comment_sort.set("confidence");
    g.ct.set({});
    g.subr.set(std::nullopt);
    g.table.set(json::array({json::array({"Silver", "gid_1", "d", "100"})}));
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", false}})));
    server_.set_default("GET", "/comments/p1", FakeResponse::json(json::array({listing({post_json()}), listing(forest())})));
    server_.set_default("GET", "/api/info", FakeResponse::json(listing({first_comment(false)})));
    w().home.setup_main();
    gui_test::clear_spoken();
  }
  void TearDown() override {
    w().items.choose_for_tests = nullptr;
    w().navigator().clear();
    gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; });
    set_message_box_for_tests(nullptr);
    g.reddit.set(nullptr);
    g.subr.set(std::nullopt);
    g.msp.set(false);
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  bool focus_is(wxWindow* window) const {
    wxWindow* f = wxWindow::FindFocus();
    return f && (f == window || f->GetParent() == window);
  }
  PostScreen* post_screen() const { return dynamic_cast<PostScreen*>(w().thread.postpanel()); }
  CommentScreen* comment_screen() const { return dynamic_cast<CommentScreen*>(w().items.tpanel()); }
  TreeView* tree() const { return w().thread.comments(); }
  Item top(std::size_t i) const { return tree()->GetNthChild(tree()->root(), i); }
  void select(const Item& item) {
    tree()->SelectItem(item);
    EXPECT_TRUE(gui_test::pump_posted());
  }
  PostScreen* open_post(const json& listed = post_json()) {
    auto* opener = new OpenerScreen(&w());
    w().navigator().push(opener);
    reddit::ThingPtr post = session_->objectify(reddit::Value(listed));
    w().thread.view_thread(post, 0);
    bool shown = gui_test::pump_until([&] {
      return post_screen() && post_screen()->IsShown() && tree() && tree()->GetChildrenCount(tree()->root()) >= 3;
    });
    EXPECT_TRUE(shown) << "the post screen did not come";
    return post_screen();
  }
  CommentScreen* open_comment(const Item& node) {
    select(node);
    gui_test::focus(tree());
    gui_test::press(WXK_RETURN);
    bool shown = gui_test::pump_until([&] { return comment_screen() && comment_screen()->IsShown(); });
    EXPECT_TRUE(shown) << "the comment screen did not come";
    // The next key goes where the focus is: on the screen, once it is there.
    EXPECT_TRUE(gui_test::pump_until([&] {
      for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
        if (f == comment_screen()) return true;
      return false;
    })) << "the comment screen did not take the focus";
    return comment_screen();
  }
  // `view`, laid out and drawn, nests no mark past what the toolkit takes
  // and gives `source` back when all of it is copied.
  void drawn_and_copied_whole(wxTextCtrl* view, const std::string& source) {
    ASSERT_TRUE(gui_test::lay_out_and_draw(view)) << "the view was not drawn";
    EXPECT_TRUE(bidi::past_bound(utf8::to_u32(u8(view->GetValue())), bidi::Paragraphs::by_line).empty());
    gui_test::focus(view);
    view->SetSelection(-1, -1);
    if (wxTheClipboard->Open()) {
      wxTheClipboard->Clear();
      wxTheClipboard->Close();
    }
    gui_test::press('c', wxMOD_CONTROL);
    std::string copied;
    ASSERT_TRUE(gui_test::pump_until([&] { return !(copied = clipboard_text()).empty(); })) << "nothing was copied";
    EXPECT_NE(copied.find(source), std::string::npos) << "the copy holds " << copied.size() << " bytes";
  }
  // Opens the comment menu of the tree's cursor with the context key and
  // gives what it offered; `pick` chooses (nothing: dismissed).
  std::vector<std::string> comment_menu(std::optional<Action> pick = std::nullopt) {
    std::vector<std::string> offered;
    bool asked = false;
    w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
      offered = labels(items);
      asked = true;
      return pick;
    };
    gui_test::focus(tree());
    gui_test::press(WXK_MENU);
    EXPECT_TRUE(gui_test::pump_until([&] { return asked; })) << "no menu";
    w().items.choose_for_tests = nullptr;
    return offered;
  }

  FakeServer server_;
  reddit::RedditPtr session_;
};

// ---- the comment screen ----

TEST_F(ItemsTest, TheCommentScreenShowsItsFactsAndTextAndClosesBackToItsNode) {
  open_post();
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  EXPECT_FALSE(post_screen()->IsShown());
  std::vector<std::string> rows;
  for (long i = 0; i < s->commentinfo()->GetItemCount(); ++i) rows.push_back(s->commentinfo()->GetItemText(i));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "Author: amy");
  EXPECT_EQ(rows[1], "Author flair: Helper");
  EXPECT_EQ(rows[3], "Replies: 1");
  EXPECT_EQ(rows[5], "Upvotes: 7");
  EXPECT_EQ(rows[7], "Subreddit: cats");
  EXPECT_EQ(accessible_name(s->commentinfo()), "Comment Information.");
  EXPECT_EQ(accessible_name(s->t1()), "Comment.");
  EXPECT_EQ(u8(s->t1()->GetValue()).substr(0, 38), "Awarded: 2 Silver.\namy, Helper:\nfirst ");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(s->t1()); }));
  EXPECT_EQ(s->t1()->GetInsertionPoint(), 0);
  EXPECT_FALSE(s->modbutton()->IsShown());

  // F1 and the fact keys describe the comment.
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(
      "This is a comment. Press escape to close. Navigate the screen using the tab key. You can also press control 1 "
      "to control 7 to hear pieces of information about the comment."));
  gui_test::press('1', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::wait_spoken("Author: amy"));

  // Escape: the post screen with the cursor on the comment's node.
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return post_screen()->IsShown() && !w().items.tpanel(); }));
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));
  EXPECT_EQ(tree()->GetSelection(), top(0));
  gui_test::clear_spoken();
  gui_test::press('1', wxMOD_CONTROL);
  EXPECT_TRUE(gui_test::wait_spoken("Author: poster")) << "the fact keys describe the post again";

  // "Close." does the same.
  s = open_comment(top(0));
  ASSERT_TRUE(s);
  gui_test::focus(s->closebutton());
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return post_screen()->IsShown() && !w().items.tpanel(); }));
}

TEST_F(ItemsTest, SaveAsksRedditAndDoesTheOtherAndModeratorsGetTheirButton) {
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  server_.set_default("POST", "/api/save", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/unsave", FakeResponse::json(json::object()));
  open_post();
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  EXPECT_TRUE(gui_test::pump_until([&] { return s->modbutton()->IsShown(); }));
  EXPECT_EQ(u8(s->savedbutton()->GetLabel()), "Save.");

  // Not saved on Reddit: the press saves.
  gui_test::focus(s->savedbutton());
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(s->savedbutton()->GetLabel()) == "Unsave."; }));
  EXPECT_EQ(server_.requests("POST", "/api/save").at(0).form_value("id"), "t1_c1");

  // Saved elsewhere meanwhile: Reddit is asked again, and the press unsaves.
  server_.set_default("GET", "/api/info", FakeResponse::json(listing({first_comment(true)})));
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/unsave") == 1; }));
  EXPECT_TRUE(gui_test::pump_until([&] { return u8(s->savedbutton()->GetLabel()) == "Save."; }));

  // A failed save: said, and the label stays with what Reddit holds.
  server_.set_default("GET", "/api/info", FakeResponse::json(listing({first_comment(false)})));
  server_.set_default("POST", "/api/save", FakeResponse::json({{"message", "Forbidden"}}, 403));
  gui_test::clear_spoken();
  gui_test::press(WXK_SPACE);
  EXPECT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/save") == 2; }));
  EXPECT_TRUE(gui_test::pump_until([] {
    for (const std::string& said : gui_test::spoken())
      if (said.find("I couldn't save the comment.") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(u8(s->savedbutton()->GetLabel()), "Save.");
}

// ---- load-more nodes ----

TEST_F(ItemsTest, LoadMoreReplacesTheNodeInOrderAndTheCursorGoesToTheRowAbove) {
  server_.enqueue("POST", "/api/morechildren",
                  FakeResponse::json(things_answer({comment("m1", "fay", "one"),
                                                    comment("m1r", "gus", "deeper", {{"parent_id", "t1_m1"}}),
                                                    comment("m2", "hal", "two"), more("t3_p1", {"m9"})})));
  open_post();
  select(top(2));
  gui_test::focus(tree());
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("3 comments retrieved.")) << "m1, its reply and m2; the new node is none";
  EXPECT_EQ(children_of(tree(), tree()->root()),
            (std::vector<std::string>{"amy - first **words**", "me - mine", "fay - one", "hal - two",
                                      "Load more comments."}));
  EXPECT_TRUE(tree()->ItemHasChildren(top(2))) << "m1's reply waits under it";
  EXPECT_EQ(tree()->GetSelection(), top(1));
  auto sent = server_.requests("POST", "/api/morechildren");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("children"), "m1,m2,m3");
  EXPECT_EQ(sent[0].form_value("link_id"), "t3_p1");
  EXPECT_EQ(sent[0].form_value("sort"), "confidence");
  EXPECT_FALSE(w().items.tpanel()) << "a load-more node opens no comment screen";

  // The reply came with its parent: opening it needs no request.
  tree()->Expand(top(2));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(tree(), top(2)), std::vector<std::string>{"gus - deeper"});
}

TEST_F(ItemsTest, ContinueThisThreadGoesUnderItsCommentAndAFailureLeavesTheNode) {
  open_post();
  tree()->Expand(top(1));
  ASSERT_TRUE(gui_test::pump_posted());
  Item node = tree()->GetNthChild(top(1), 0);
  // Among replies a node names how many it stands for, none here.
  ASSERT_EQ(tree()->GetItemText(node), "Load more comments, (0 available.");

  // A failure: the node stays, and the user hears it.
  server_.enqueue("GET", "/comments/p1/_/c2", FakeResponse::json({{"message", "oops"}}, 500));
  select(node);
  gui_test::focus(tree());
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("I couldn't load more comments."));
  EXPECT_EQ(children_of(tree(), top(1)), std::vector<std::string>{"Load more comments, (0 available."});
  EXPECT_EQ(tree()->GetSelection(), node);

  json parent = comment("c2", "me", "mine",
                        {{"replies", listing({comment("r1", "ivy", "below", {{"parent_id", "t1_c2"}})})}});
  server_.enqueue("GET", "/comments/p1/_/c2",
                  FakeResponse::json(json::array({listing({post_json()}), listing({parent})})));
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("1 comment retrieved."));
  EXPECT_EQ(children_of(tree(), top(1)), std::vector<std::string>{"ivy - below"});
  EXPECT_EQ(tree()->GetSelection(), top(1)) << "the first child's row above is its parent";
}

// Reddit sends back nothing the user gets: a node that stands for itself
// alone, or a comment whose parent is elsewhere. Said as a Load More that
// brings nothing, never as a count of what did not appear.
TEST_F(ItemsTest, ALoadMoreThatBringsNoCommentSaysSo) {
  struct Case {
    const char* what;
    std::vector<json> things;
    std::vector<std::string> rows;  // the top level afterwards
  } cases[] = {
      {"the node sent back", {more("t3_p1", {"m1"})},
       {"amy - first **words**", "me - mine", "Load more comments."}},
      {"a comment answering one that is not here", {comment("m1", "fay", "stray", {{"parent_id", "t1_gone"}})},
       {"amy - first **words**", "me - mine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.enqueue("POST", "/api/morechildren", FakeResponse::json(things_answer(c.things)));
    open_post();
    select(top(2));
    gui_test::focus(tree());
    gui_test::clear_spoken();
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::wait_spoken("No more comments."));
    EXPECT_EQ(children_of(tree(), tree()->root()), c.rows);
    for (const std::string& said : gui_test::spoken()) EXPECT_EQ(said.find("retrieved"), std::string::npos) << said;
    w().thread.endpost();
    ASSERT_TRUE(gui_test::pump_until([&] { return !w().thread.postpanel(); }));
  }
}

TEST_F(ItemsTest, ASecondEnterWhileLoadingOrClosingThePostDoesNoHarm) {
  FakeResponse slow = FakeResponse::json(things_answer({comment("m1", "fay", "one")}));
  slow.delay = 600ms;
  server_.set_default("POST", "/api/morechildren", slow);
  open_post();
  select(top(2));
  gui_test::focus(tree());
  gui_test::press(WXK_RETURN);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return tree()->GetChildrenCount(tree()->root()) == 3 &&
                                                 tree()->GetItemText(top(2)) == "fay - one"; }));
  // A second fetch from the second Enter would still be running, or sent.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(server_.request_count("POST", "/api/morechildren"), 1u);
  EXPECT_EQ(children_of(tree(), tree()->root()),
            (std::vector<std::string>{"amy - first **words**", "me - mine", "fay - one"}));

  // Closing the post while a fetch is out: its answer touches nothing.
  w().thread.endpost();
  gui_test::pump_until([&] { return !w().thread.postpanel(); });
  open_post();
  select(top(2));
  gui_test::focus(tree());
  testing_support::HeldRoute fetch(server_, "POST", "/api/morechildren");
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::wait_held(server_)) << "the fetch did not go out";
  w().thread.endpost();
  fetch.release();
  EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(w().thread.postpanel());
}

TEST_F(ItemsTest, ClosingTheCommentScreenWhileRedditIsAskedLeavesNothingBehind) {
  FakeResponse slow = FakeResponse::json(listing({first_comment(false)}));
  slow.delay = 500ms;
  server_.set_default("GET", "/api/info", slow);
  server_.set_default("POST", "/api/save", FakeResponse::json(json::object()));
  open_post();
  // Closed while its saved state is asked, for sure: Reddit answers once
  // the screen is gone.
  std::optional<testing_support::HeldRoute> info;
  info.emplace(server_, "GET", "/api/info");
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w().items.tpanel() && post_screen()->IsShown(); }));
  info.reset();
  EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  // Closed while the save button's question is out.
  s = open_comment(top(0));
  ASSERT_TRUE(s);
  gui_test::focus(s->savedbutton());
  gui_test::press(WXK_SPACE);
  gui_test::press(WXK_ESCAPE);
  EXPECT_TRUE(gui_test::pump_until([&] { return !w().items.tpanel(); }));
  EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_TRUE(post_screen()->IsShown());
  EXPECT_TRUE(focus_is(tree()));
  EXPECT_EQ(w().thread.cpost, reddit::ThingPtr(w().thread.post()));
}

// A node of 500 ids: one request takes the first batch, whose comments go
// in in one piece where the node was, and a "Load more comments." row
// stands for the rest; pressing it fetches the next batch.
TEST_F(ItemsTest, FiveHundredMoreCommentsComeInBatchesAndKeepTheCursorWhereTheUserWas) {
  std::vector<std::string> ids;
  for (int i = 0; i < 500; ++i) ids.push_back("n" + std::to_string(i));
  auto answer_for = [&](std::size_t from) {
    std::vector<json> things;
    for (std::size_t i = from; i < from + reddit::kMoreBatch; ++i)
      things.push_back(comment(ids[i], "u" + std::to_string(i), "comment " + std::to_string(i)));
    return FakeResponse::json(things_answer(things));
  };
  auto batch = [&](std::size_t from) {
    std::string list;
    for (std::size_t i = from; i < from + reddit::kMoreBatch; ++i) list += (list.empty() ? "" : ",") + ids[i];
    return list;
  };
  server_.set_default("GET", "/comments/p1",
                      FakeResponse::json(json::array({listing({post_json()}),
                                                      listing({comment("c1", "amy", "first"), more("t3_p1", ids),
                                                               comment("c3", "zed", "after")})})));
  server_.enqueue("POST", "/api/morechildren", answer_for(0));
  open_post();
  select(top(1));
  gui_test::focus(tree());
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("100 comments retrieved."));
  auto sent = server_.requests("POST", "/api/morechildren");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("children"), batch(0));
  EXPECT_EQ(tree()->GetChildrenCount(tree()->root()), 103u);
  EXPECT_EQ(tree()->GetItemText(top(1)), "u0 - comment 0");
  EXPECT_EQ(tree()->GetItemText(top(100)), "u99 - comment 99");
  EXPECT_EQ(tree()->GetItemText(top(101)), "Load more comments.");
  EXPECT_EQ(tree()->GetItemText(top(102)), "zed - after");
  EXPECT_EQ(tree()->GetSelection(), top(0));
  EXPECT_TRUE(focus_is(tree()));

  // The rest stays behind its row: the next press takes the next batch.
  server_.enqueue("POST", "/api/morechildren", answer_for(100));
  select(top(101));
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("100 comments retrieved."));
  sent = server_.requests("POST", "/api/morechildren");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].form_value("children"), batch(100));
  EXPECT_EQ(tree()->GetChildrenCount(tree()->root()), 203u);
  EXPECT_EQ(tree()->GetItemText(top(101)), "u100 - comment 100");
  EXPECT_EQ(tree()->GetItemText(top(200)), "u199 - comment 199");
  EXPECT_EQ(tree()->GetItemText(top(201)), "Load more comments.");
  EXPECT_EQ(tree()->GetItemText(top(202)), "zed - after");
  EXPECT_EQ(tree()->GetSelection(), top(100));
}

// Comments whose answers leave out a field a row reads (distinguished) make
// their rows as they are: no comment asks Reddit for itself, neither on the
// first load (a worker) nor when "Load more comments." puts its comments in
// (the UI thread, where any request would end the test).
TEST_F(ItemsTest, CommentsLackingAFieldMakeTheirRowsWithoutARequestEach) {
  auto bare = [](json c) {
    c["data"].erase("distinguished");
    c["data"].erase("author_flair_text");
    return c;
  };
  std::vector<json> things;
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    std::string id = "n" + std::to_string(i);
    ids.push_back(id);
    things.push_back(bare(comment(id, "u" + std::to_string(i), "comment " + std::to_string(i))));
  }
  server_.set_default("GET", "/comments/p1",
                      FakeResponse::json(json::array({listing({post_json()}),
                                                      listing({bare(comment("c1", "amy", "first")), more("t3_p1", ids),
                                                               bare(comment("c3", "zed", "after"))})})));
  server_.enqueue("POST", "/api/morechildren", FakeResponse::json(things_answer(things)));
  open_post();
  EXPECT_EQ(tree()->GetItemText(top(0)), "amy - first");
  EXPECT_EQ(tree()->GetItemText(top(2)), "zed - after");
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 0u) << "the first load";
  select(top(1));
  gui_test::focus(tree());
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("30 comments retrieved."));
  EXPECT_EQ(tree()->GetChildrenCount(tree()->root()), 32u);
  EXPECT_EQ(tree()->GetItemText(top(1)), "u0 - comment 0");
  EXPECT_EQ(tree()->GetItemText(top(30)), "u29 - comment 29");
  EXPECT_EQ(server_.request_count("GET", "/api/info"), 0u) << "the comments the node stood for";
}

// ---- the comment menu ----

TEST_F(ItemsTest, TheCommentMenuOffersByAuthorAndModeratorAndOpensFromTheFacts) {
  open_post();
  select(top(0));
  EXPECT_EQ(comment_menu(), (std::vector<std::string>{"View Comment Author.", "Edit comment.", "Award Comment.",
                                                      "Report Comment.", "Enable inbox notifications.",
                                                      "Disable inbox notifications."}));
  select(top(1));
  EXPECT_EQ(comment_menu().at(1), "Assign user flair.") << "the user's own comment";

  // The last post list shown was a subreddit the user moderates.
  g.subr.set(appglobals::PostSource{session_->subreddit("cats"), std::nullopt, std::nullopt});
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  select(top(0));
  std::vector<std::string> mod = comment_menu();
  ASSERT_EQ(mod.size(), 12u);
  EXPECT_EQ(mod[1], "Delete user flair.");
  EXPECT_EQ(mod.back(), "Remove.");

  // A load-more node has no menu.
  select(top(2));
  bool asked = false;
  w().items.choose_for_tests = [&](const std::vector<items::Item>&) {
    asked = true;
    return std::nullopt;
  };
  gui_test::press(WXK_MENU);
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(asked);
  w().items.choose_for_tests = nullptr;

  // Enter on a fact of the comment screen: the same menu for its comment.
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  std::vector<std::string> offered;
  w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
    offered = labels(items);
    return std::nullopt;
  };
  gui_test::focus(s->commentinfo());
  s->commentinfo()->Focus(4);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return !offered.empty(); }));
  EXPECT_EQ(offered, mod);
}

// "Remove." from the comment screen: the row reads "deleted.", the comment
// screen closes and the tree has the focus; from the tree only the row
// changes.
TEST_F(ItemsTest, RemovingACommentFromItsScreenClosesTheScreen) {
  g.subr.set(appglobals::PostSource{session_->subreddit("cats"), std::nullopt, std::nullopt});
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  server_.set_default("POST", "/api/remove", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/v1/modactions/removal_reasons", FakeResponse::json(json::object()));
  auto answer_prompt = [] {
    gui_test::when_dialog<mkm>("Please enter the reason this item is being removed.", [](mkm* d) {
      gui_test::type_text("spam");
      gui_test::focus(d->FindWindow(wxID_OK));
      gui_test::press(WXK_SPACE);
    });
  };
  open_post();
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  wxWeakRef<CommentScreen> screen(s);
  w().items.choose_for_tests = [](const std::vector<items::Item>&) { return std::optional<Action>(Action::remove); };
  answer_prompt();
  gui_test::clear_spoken();
  gui_test::focus(s->commentinfo());
  s->commentinfo()->Focus(0);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: The selected item has been deleted."))
      << testing::PrintToString(gui_test::spoken());
  w().items.choose_for_tests = nullptr;
  EXPECT_EQ(server_.requests("POST", "/api/remove").at(0).form_value("id"), "t1_c1");
  EXPECT_EQ(tree()->GetItemText(top(0)), "deleted.");
  EXPECT_TRUE(gui_test::pump_until([&] { return !screen || !screen->IsShown(); }));
  EXPECT_EQ(w().items.tpanel(), nullptr);
  EXPECT_EQ(w().shown_panel(), post_screen());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(tree()); }));

  // From the tree, with no comment screen open: only the row changes.
  select(top(1));
  answer_prompt();
  gui_test::clear_spoken();
  comment_menu(Action::remove);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: The selected item has been deleted."));
  EXPECT_EQ(tree()->GetItemText(top(1)), "deleted.");
  EXPECT_EQ(w().shown_panel(), post_screen());
}

TEST_F(ItemsTest, LockingOrUnlockingACommentReadsItAgainAndItsNextMenuFollows) {
  g.subr.set(appglobals::PostSource{session_->subreddit("cats"), std::nullopt, std::nullopt});
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_moderator", true}})));
  server_.set_default("POST", "/api/lock", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/unlock", FakeResponse::json(json::object()));
  auto c1 = [](bool locked) {
    json c = first_comment();
    c["data"]["locked"] = locked;
    return FakeResponse::json(listing({c}));
  };
  server_.set_default("GET", "/api/info", c1(false));
  auto offers = [](const std::vector<std::string>& menu, const std::string& label) {
    return std::find(menu.begin(), menu.end(), label) != menu.end();
  };
  open_post();
  select(top(0));
  EXPECT_TRUE(offers(comment_menu(), "Lock."));
  // Reddit has it locked by someone else meanwhile: the menu reads what the
  // node holds, without asking.
  server_.set_default("GET", "/api/info", c1(true));
  EXPECT_TRUE(offers(comment_menu(), "Lock."));

  struct Step {
    const char* what;
    const char* sent;
    FakeResponse info;  // what Reddit gives when the comment is read again
    const char* heard;
    const char* next;   // what the node's next menu offers
    bool locked_after;  // what the node's comment holds then
  };
  const Step steps[] = {
      {"lock", "/api/lock", c1(true), "Okay!: The selected item has been locked.", "Unlock.", true},
      {"unlock", "/api/unlock", c1(false), "Okay!: The selected item has been unlocked.", "Lock.", false},
      {"lock, the comment not read again", "/api/lock", FakeResponse::json({{"message", "oops"}}, 500),
       "Okay!: The selected item has been locked.", "Lock.", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    server_.set_default("GET", "/api/info", step.info);
    std::size_t reads = server_.request_count("GET", "/api/info");
    std::size_t sent = server_.request_count("POST", step.sent);
    gui_test::clear_spoken();
    comment_menu(Action::lock);
    EXPECT_TRUE(gui_test::wait_spoken(step.heard));
    ASSERT_TRUE(gui_test::pump_until([&] {
      return server_.request_count("GET", "/api/info") > reads && actions_running() == 0;
    }));
    EXPECT_EQ(server_.request_count("POST", step.sent), sent + 1);
    EXPECT_EQ(server_.requests("POST", step.sent).back().form_value("id"), "t1_c1");
    for (const std::string& said : gui_test::spoken())
      EXPECT_EQ(said.find("Extra information"), std::string::npos) << "a failed read is not reported: " << said;
    const auto* data = tree()->item_data<reddit::ThingPtr>(top(0));
    ASSERT_TRUE(data && *data);
    EXPECT_EQ((*data)->field("locked").boolean(), step.locked_after);
    select(top(0));
    EXPECT_TRUE(offers(comment_menu(), step.next));
  }
  // The node's replies came with the post, not with the new reading: they
  // are still there to open.
  tree()->Expand(top(0));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(children_of(tree(), top(0)), std::vector<std::string>{"bob - reply one"});

  // The post screen closed while the comment is read again: nothing is left
  // to touch, and nothing breaks.
  FakeResponse slow = c1(true);
  slow.delay = 500ms;
  server_.set_default("GET", "/api/info", slow);
  select(top(0));
  comment_menu(Action::lock);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: The selected item has been locked."));
  w().thread.endpost();
  EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(w().thread.postpanel());
}

TEST_F(ItemsTest, TheRealPopupIsReadByTheScreenReaderAndTakesItsIdsOnce) {
  open_post();
  select(top(0));
  std::vector<std::string> items;
  gui_test::when_menu("View Comment Author.", [&](const std::vector<std::string>& shown) {
    items = shown;
    gui_test::press(WXK_ESCAPE);
  });
  gui_test::focus(tree());
  gui_test::press(WXK_MENU);
  EXPECT_TRUE(gui_test::pump_until([&] { return !items.empty(); }));
  EXPECT_EQ(items, (std::vector<std::string>{"View Comment Author.", "Edit comment.", "Award Comment.",
                                             "Report Comment.", "Enable inbox notifications.",
                                             "Disable inbox notifications."}));

  // Many openings take no new ids.
  std::size_t ids = w().command_count();
  for (int i = 0; i < 10; ++i) {
    bool closed = false;
    gui_test::when_menu("View Comment Author.", [&](const std::vector<std::string>&) {
      gui_test::press(WXK_ESCAPE);
      closed = true;
    });
    gui_test::press(WXK_MENU);
    ASSERT_TRUE(gui_test::pump_until([&] { return closed; })) << i;
  }
  EXPECT_EQ(w().command_count(), ids);
}

TEST_F(ItemsTest, EditAndInboxRepliesAndDeleteActOnTheSelectedComment) {
  server_.set_default("POST", "/api/sendreplies", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/del", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/editusertext",
                      FakeResponse::json(things_answer({comment("c2", "me", "changed words")})));
  open_post();
  // Someone else's comment cannot be edited: no prompt, nothing sent.
  select(top(0));
  comment_menu(Action::edit_comment);
  EXPECT_TRUE(gui_test::wait_spoken("Uh oh.: I can't edit this submission."));
  EXPECT_EQ(server_.request_count("POST", "/api/editusertext"), 0u);

  // The user's own: the prompt holds the text; the node reads the new one.
  select(top(1));
  gui_test::when_dialog<mkm>("Please enter the edit for this comment.", [](mkm* d) {
    gui_test::type_text(" now");
    gui_test::focus(d->FindWindow(wxID_OK));
    gui_test::press(WXK_SPACE);
  });
  gui_test::clear_spoken();
  comment_menu(Action::edit_comment);
  EXPECT_TRUE(gui_test::wait_spoken("Great!: Body changed."));
  auto edits = server_.requests("POST", "/api/editusertext");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].form_value("thing_id"), "t1_c2");
  EXPECT_EQ(edits[0].form_value("text").substr(0, 4), "mine");
  EXPECT_EQ(tree()->GetItemText(top(1)), edits[0].form_value("text"));

  gui_test::clear_spoken();
  comment_menu(Action::disable_inbox_comment);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: All set."));
  EXPECT_EQ(server_.requests("POST", "/api/sendreplies").back().form_value("state"), "false");

  gui_test::clear_spoken();
  comment_menu(Action::delete_comment);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: The selected item has been deleted."));
  EXPECT_EQ(server_.requests("POST", "/api/del").back().form_value("id"), "t1_c2");
  EXPECT_EQ(tree()->GetItemText(top(1)), "deleted.");
}

// The item is offered to a moderator of the listing's subreddit, and acts
// there at once: no question, nothing sent to the comment's own subreddit.
TEST_F(ItemsTest, DeletingAUserFlairActsAtOnceInTheListingsSubreddit) {
  server_.set_default("POST", "/r/dogs/api/deleteflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  g.subr.set(appglobals::PostSource{session_->subreddit("dogs"), std::nullopt, std::nullopt});
  server_.set_default("GET", "/r/dogs/about", FakeResponse::json(t5("dogs", {{"user_is_moderator", true}})));
  std::vector<std::string> asked;
  set_message_box_for_tests([&](const std::string& m, const std::string& caption, long) {
    asked.push_back(caption + ": " + m);
    return wxYES;
  });
  open_post();
  select(top(0));
  gui_test::clear_spoken();
  std::vector<std::string> offered = comment_menu(Action::delete_comment_flair);
  EXPECT_TRUE(gui_test::wait_spoken("Great!: Flair removed. You may need to refresh the post to see this take affect."));
  EXPECT_NE(std::find(offered.begin(), offered.end(), "Delete user flair."), offered.end());
  EXPECT_TRUE(asked.empty()) << asked.front();
  auto sent = server_.requests("POST", "/r/dogs/api/deleteflair");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("name"), "amy");
  EXPECT_EQ(server_.request_count("POST", "/r/cats/api/deleteflair"), 0u);

  // A list that is no subreddit has no flair to delete: said, nothing sent.
  g.subr.set(appglobals::PostSource{session_->front(), "Front Page.", "Front Page."});
  gui_test::clear_spoken();
  comment_menu(Action::delete_comment_flair);
  EXPECT_TRUE(gui_test::pump_until([] {
    for (const std::string& said : gui_test::spoken())
      if (said.find("An error occurred and the flair was not removed.") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(server_.requests("POST", "/r/dogs/api/deleteflair").size(), 1u);
  EXPECT_TRUE(asked.empty());
}

TEST_F(ItemsTest, AssigningAUserFlairOffersTheModeratedSubredditsAndTheListings) {
  // The user moderates beta, Alpha and gamma (in that order) and not cats.
  server_.set_default("GET", "/subreddits/mine/subscriber",
                      FakeResponse::json(listing({t5("beta", {{"user_is_moderator", true}}),
                                                  t5("zoo", {{"user_is_moderator", false}}),
                                                  t5("Alpha", {{"user_is_moderator", true}}),
                                                  t5("gamma", {{"user_is_moderator", true}})})));
  server_.set_default("GET", "/r/gamma/api/user_flair_v2", FakeResponse::json(json::array()));
  server_.set_default("GET", "/r/beta/api/user_flair_v2", FakeResponse::json(json::array()));
  server_.set_default("GET", "/r/Alpha/api/user_flair_v2", FakeResponse::json(json::array()));
  open_post();
  select(top(1));  // the user's own comment: flair rights without moderating

  // No post list since start-up: the failure is said, and the rows
  // gathered come in their own order, the first preselected.
  std::vector<std::string> rows;
  long chosen = -1;
  auto read_dialog = [&] {
    gui_test::when_dialog<userflair_dlg>("", [&](userflair_dlg* dialog) {
      rows.clear();
      for (long i = 0; i < dialog->bmenu->GetItemCount(); ++i) rows.push_back(dialog->bmenu->GetItemText(i));
      chosen = dialog->bmenu->GetFocusedItem();
      gui_test::press(WXK_ESCAPE);
    });
  };
  read_dialog();
  gui_test::clear_spoken();
  comment_menu(Action::assign_comment_flair);
  EXPECT_TRUE(gui_test::pump_until([&] { return !rows.empty(); }));
  EXPECT_EQ(rows, (std::vector<std::string>{"beta", "Alpha", "gamma"}));
  EXPECT_EQ(chosen, 0);
  bool told = false;
  for (const auto& said : gui_test::spoken())
    told = told || said.find("An error occurred while fetching your subscriptions.") != std::string::npos;
  EXPECT_TRUE(told);

  // The listing's subreddit is among them: sorted, and it is preselected.
  g.subr.set(appglobals::PostSource{session_->subreddit("gamma"), std::nullopt, std::nullopt});
  read_dialog();
  comment_menu(Action::assign_comment_flair);
  EXPECT_TRUE(gui_test::pump_until([&] { return rows.size() == 3 && rows[0] == "Alpha"; }));
  EXPECT_EQ(rows, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(chosen, 2);
}

// ---- the post facts menu ----

TEST_F(ItemsTest, TheFactsMenuCopiesTheRowAndThePostLink) {
  open_post();
  std::vector<std::string> offered;
  std::optional<Action> pick = Action::copy;
  w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
    offered = labels(items);
    return pick;
  };
  gui_test::focus(w().thread.postinfo());
  w().thread.postinfo()->Focus(0);
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until([&] { return clipboard_text() == "Author: poster"; }));
  EXPECT_EQ(offered, (std::vector<std::string>{"Copy.", "View Author Profile.", "Message author.",
                                               "View author submissions.", "View subreddit.", "Copy post link.",
                                               "Launch in browser."}));
  pick = Action::copy_link;
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::pump_until(
      [&] { return clipboard_text() == session_->config().www_base + "/r/cats/comments/p1/a_post/"; }));
  EXPECT_TRUE(focus_is(w().thread.postinfo()));
}

// An author whose account is gone is said to be deleted, from the comment
// menu and from the post's facts, and no profile opens over the post: the
// one request is the profile's, and the focus stays where it was.
// A report with nobody logged in to send it as is never dropped unsaid:
// nobody logged in when it is chosen, it says so and asks for no reason;
// gone while the reason was written, it says so, and the reason is kept
// as a failed send's is (the clipboard and the journal). Nothing is sent.
TEST_F(ItemsTest, AReportWithNobodyLoggedInSaysSoAndKeepsTheReason) {
  open_post();
  select(top(0));
  const std::string nobody = "Oops.: Nobody is logged in to report this as.";
  for (bool gone_while_written : {false, true}) {
    SCOPED_TRACE(gone_while_written ? "gone while the reason was written" : "nobody from the start");
    journal::reset_for_tests();
    copy_to_clipboard("");
    gui_test::clear_spoken();
    // Nobody from the start: no reason is asked for (a prompt would hold
    // the test until it failed).
    if (gone_while_written) {
      gui_test::when_dialog<mkm>("Please enter a summary of what you want to report about this item.", [](mkm* d) {
        gui_test::type_text("spam links");
        g.reddit.set(nullptr);
        gui_test::focus(d->FindWindow(wxID_OK));
        gui_test::press(WXK_SPACE);
      });
    }
    bool chose = false;
    w().items.choose_for_tests = [&](const std::vector<items::Item>&) {
      chose = true;
      if (!gone_while_written) g.reddit.set(nullptr);
      return std::optional<Action>(Action::report_comment);
    };
    gui_test::focus(tree());
    gui_test::press(WXK_MENU);
    ASSERT_TRUE(gui_test::pump_until([&] { return chose; })) << "no menu";
    w().items.choose_for_tests = nullptr;
    if (gone_while_written) {
      EXPECT_TRUE(gui_test::wait_spoken(nobody + " " + Outcome::kKeptNote)) << testing::PrintToString(gui_test::spoken());
      EXPECT_EQ(clipboard_text(), "spam links");
      ASSERT_EQ(journal::kept().size(), 1u) << "the reason was dropped";
      EXPECT_EQ(journal::kept()[0].typed, "spam links");
    } else {
      EXPECT_TRUE(gui_test::wait_spoken(nobody)) << testing::PrintToString(gui_test::spoken());
      EXPECT_TRUE(journal::kept().empty());
    }
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_EQ(server_.request_count("POST", "/api/report"), 0u);
    g.reddit.set(session_);
  }
}

TEST_F(ItemsTest, ADeletedAuthorIsSaidToBeDeletedAndThePostStays) {
  for (const char* who : {"amy", "poster"})
    server_.set_default("GET", std::string("/user/") + who + "/about",
                        FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  PostScreen* post = open_post();
  ASSERT_TRUE(post);
  struct Case {
    const char* name;
    std::function<void()> ask;
    std::function<wxWindow*()> focus;
    std::string sent;
  } cases[] = {
      {"the comment menu",
       [&] {
         select(top(0));
         comment_menu(Action::view_comment_author);
       },
       [&]() -> wxWindow* { return tree(); }, "GET /user/amy/about"},
      {"the post's facts",
       [&] {
         w().items.choose_for_tests = [](const std::vector<items::Item>&) {
           return std::optional<Action>(Action::author_profile);
         };
         gui_test::focus(w().thread.postinfo());
         w().thread.postinfo()->Focus(0);
         gui_test::press(WXK_RETURN);
       },
       [&]() -> wxWindow* { return w().thread.postinfo(); }, "GET /user/poster/about"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    gui_test::clear_spoken();
    c.ask();
    EXPECT_TRUE(gui_test::pump_until([] {
      for (const std::string& said : gui_test::spoken())
        if (said.find("This account has been deleted.") != std::string::npos) return true;
      return false;
    }));
    w().items.choose_for_tests = nullptr;
    ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(w().navigator().current(), post);
    EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(c.focus()); }));
    std::vector<std::string> sent;
    for (const auto& r : server_.requests())
      if (r.path.rfind("/user/", 0) == 0) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, std::vector<std::string>{c.sent});
  }
}

// ---- the post menu ----

TEST_F(ItemsTest, ThePostMenuActsOnTheRowsPostAndTheListingsSubreddit) {
  server_.set_default("GET", "/r/cats/about",
                      FakeResponse::json(t5("cats", {{"user_is_moderator", true}, {"user_is_subscriber", true}})));
  server_.set_default("POST", "/api/sendreplies", FakeResponse::json(json::object()));
  Routes::PostMenu menu;
  menu.post = session_->objectify(reddit::Value(post_json()));
  menu.row = 0;
  menu.subreddit = session_->subreddit("cats");
  menu.moderator = true;
  std::vector<std::string> offered;
  std::optional<Action> pick = Action::enable_inbox;
  w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
    offered = labels(items);
    return pick;
  };
  routes().items->submissioncontext(menu);
  EXPECT_TRUE(gui_test::wait_spoken("Okay!: All set."));
  EXPECT_EQ(server_.requests("POST", "/api/sendreplies").back().form_value("id"), "t3_p1");
  ASSERT_GE(offered.size(), 9u);
  EXPECT_EQ(offered[3], "Unsubscribe from subreddit.");
  EXPECT_EQ(offered[4], "Award post.");
  EXPECT_EQ(offered[8], "Change flair.");
  EXPECT_EQ(offered[9], "Distinguish.") << "no collections: no collection item";

  // A moderator item goes to the moderator's tools, which act on the row's post.
  server_.set_default("POST", "/api/lock", FakeResponse::json(json::object()));
  pick = Action::lock;
  gui_test::clear_spoken();
  routes().items->submissioncontext(menu);
  ASSERT_TRUE(gui_test::pump_until([&] { return !server_.requests("POST", "/api/lock").empty(); }));
  EXPECT_EQ(server_.requests("POST", "/api/lock").back().form_value("id"), "t3_p1");
}

TEST_F(ItemsTest, InCollectionModeTheMenuActsOnThePostTheRowShows) {
  server_.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"user_is_subscriber", false}})));
  server_.set_default("POST", "/api/v1/collections/remove_post_in_collection", FakeResponse::json(json::object()));
  server_.set_default("POST", "/api/save", FakeResponse::json(json::object()));
  std::vector<std::string> removed;
  testing_support::ListingFake listing(
      {.remove_collection_row = [&](const reddit::ThingPtr& post) { removed.push_back(post->id()); }});
  Routes::PostMenu menu;
  // The row shows the collection's second post; the listing's own posts
  // are not what the row shows.
  menu.post = session_->objectify(reddit::Value(t3("q2", {{"author", "someone"}, {"subreddit", "cats"}})));
  menu.row = 1;
  menu.subreddit = session_->subreddit("cats");
  menu.moderator = true;
  menu.col = session_->subreddit("cats")->collection("0a1b2c3d-aaaa-4bbb-8ccc-0123456789ab");
  std::vector<std::string> offered;
  std::optional<Action> pick = Action::remove_from_collection;
  w().items.choose_for_tests = [&](const std::vector<items::Item>& items) {
    offered = labels(items);
    return pick;
  };
  routes().items->submissioncontext(menu);
  EXPECT_TRUE(gui_test::pump_until([&] { return !removed.empty(); }));
  EXPECT_EQ(removed, std::vector<std::string>{"q2"});
  auto sent = server_.requests("POST", "/api/v1/collections/remove_post_in_collection");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("link_fullname"), "t3_q2");
  EXPECT_EQ(sent[0].form_value("collection_id"), "0a1b2c3d-aaaa-4bbb-8ccc-0123456789ab");
  ASSERT_GE(offered.size(), 10u);
  EXPECT_EQ(offered[3], "Subscribe to Subreddit.");
  EXPECT_EQ(offered[9], "Remove from collection.");

  // "Save post." saves that same post.
  pick = Action::save_post;
  gui_test::clear_spoken();
  routes().items->submissioncontext(menu);
  EXPECT_TRUE(gui_test::wait_spoken("You got it!: Post saved successfully!"));
  EXPECT_EQ(server_.requests("POST", "/api/save").back().form_value("id"), "t3_q2");
}

// A list of comments (the user's, a redditor's) gives its rows the post
// menu: "Save post." saves the row's comment.
TEST_F(ItemsTest, SavePostOnACommentRowSavesThatComment) {
  server_.set_default("POST", "/api/save", FakeResponse::json(json::object()));
  Routes::PostMenu menu;
  menu.post = session_->objectify(reddit::Value(comment("c7", "me", "my words")));
  menu.row = 0;
  w().items.choose_for_tests = [](const std::vector<items::Item>&) { return std::optional<Action>(Action::save_post); };
  routes().items->submissioncontext(menu);
  EXPECT_TRUE(gui_test::wait_spoken("You got it!: Post saved successfully!"));
  auto sent = server_.requests("POST", "/api/save");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("id"), "t1_c7");
}

TEST_F(ItemsTest, EveryControlOfTheCommentScreenHasARoleAndAName) {
  open_post();
  CommentScreen* s = open_comment(top(0));
  ASSERT_TRUE(s);
  ASSERT_TRUE(gui_test::pump_posted());
  gui_test::Node tree_now = gui_test::atspi_tree();
  const gui_test::Node* facts = tree_now.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Comment Information.";
  });
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->row_names().size(), 10u);
  const gui_test::Node* text =
      tree_now.find([](const gui_test::Node& n) { return n.name == "Comment." && n.role == "text"; });
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text.substr(0, 18), "Awarded: 2 Silver.");
  EXPECT_NE(tree_now.find([](const gui_test::Node& n) { return n.role == "push button" && n.name == "Close."; }),
            nullptr);
  EXPECT_EQ(gui_test::accessibility_problems(tree_now), std::vector<std::string>{});
}


// ---- Reddit's text in the views ----

// Bodies of explicit direction marks nested far past what the toolkit lays
// out: the post screen and the comment screen show them, laid out and
// drawn, and copying gives them as written; the reading keys find a link
// among them where the source has it.
TEST_F(ItemsTest, BodiesOfNestedDirectionMarksAreDrawnAndCopiedAsWritten) {
  const bool mode = g.mode.get();
  g.mode.set(false);  // the view shows the markdown as written
  struct Case {
    const char* name;
    std::string body;
    bool link;
  };
  const std::string link = "[a link](https://example.com/a)";
  const Case cases[] = {
      {"the period, 1,000 characters", period_of_marks(1000), false},
      // Lines of the longest run: the view's breaks start lines inside the nesting.
      {"the period, 20,000 characters", period_of_marks(20000), false},
      {"isolates open at an information separator", marks(0x2067, 3) + "a\x1c\tb", false},
      // The key finds a link that ends its line.
      {"a link inside 100 isolates", marks(0x2066, 100) + link + "\n\n" + marks(0x2069, 100), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json post = post_json(c.body);
    const json first = first_comment(false, c.body);
    server_.set_default("GET", "/comments/p1", FakeResponse::json(json::array({listing({post}), listing(forest(first))})));
    server_.set_default("GET", "/api/info", FakeResponse::json(listing({first})));
    const std::string shown = clean_markdown(c.body);

    ASSERT_TRUE(open_post(post));
    ASSERT_NO_FATAL_FAILURE(drawn_and_copied_whole(w().thread.tt1(), shown));
    CommentScreen* s = open_comment(top(0));
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(drawn_and_copied_whole(s->t1(), shown));
    if (c.link) {
      gui_test::focus(s->t1());
      s->t1()->SetInsertionPoint(0);
      gui_test::clear_spoken();
      gui_test::press('k');
      EXPECT_TRUE(gui_test::wait_spoken(link)) << "the link was not found";
      const long caret = s->t1()->GetInsertionPoint();
      EXPECT_EQ(u8(s->t1()->GetRange(caret, caret + 1)), "[");
    }
    w().navigator().clear();
    gui_test::pump_until([] { return loads_running() == 0; });
  }
  g.mode.set(mode);
}

// The edit prompt of the user's own comment nested past the bound holds it
// without the marks past it, says so once, and sends what it held.
TEST_F(ItemsTest, EditingATextNestedTooDeepLeavesOutTheMarksPastTheBoundAndSaysSoOnce) {
  server_.set_default("POST", "/api/editusertext",
                      FakeResponse::json(things_answer({comment("c2", "me", "changed words")})));
  const std::string mine = marks(0x2066, 40) + "mine" + marks(0x2069, 40);
  const std::string kept = marks(0x2066, bidi::kDeepest) + "mine" + marks(0x2069, bidi::kDeepest);
  server_.set_default("GET", "/comments/p1",
                      FakeResponse::json(json::array({listing({post_json()}), listing(forest(first_comment(), mine))})));
  open_post();
  select(top(1));
  std::string in_prompt;
  bool drawn = false;
  gui_test::when_dialog<mkm>("Please enter the edit for this comment.", [&](mkm* d) {
    in_prompt = u8(d->input->GetValue());
    drawn = gui_test::lay_out_and_draw(d->input);
    gui_test::focus(d->FindWindow(wxID_OK));
    gui_test::press(WXK_SPACE);
  });
  gui_test::clear_spoken();
  comment_menu(Action::edit_comment);
  EXPECT_TRUE(gui_test::wait_spoken("Great!: Body changed."));
  EXPECT_TRUE(drawn);
  EXPECT_EQ(in_prompt, kept);
  auto edits = server_.requests("POST", "/api/editusertext");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].form_value("text"), kept);
  const auto said = gui_test::spoken();
  EXPECT_EQ(std::count(said.begin(), said.end(), std::string(kMarksLeftOut)), 1);
}

}  // namespace
