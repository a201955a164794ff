// A moderator's actions on one item, driven as a user drives them under
// Xvfb against the fake Reddit server: what each sends and says, what a
// refusal says, that no dialog acts when it is cancelled, and the post
// moderator menu's entries. Reddit calls must stay off the UI thread (a
// request made there ends the test).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <functional>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/moderation/item_mod_actions.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/post_mod_menu.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::t1;
using testing_support::t3;
using namespace std::chrono_literals;

struct Box {
  std::string caption;
  std::string message;
};

class ModActions : public testing::Test {
 protected:
  void SetUp() override {
    gui_test::main_window();
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.msp.set(false);
    g.log_ok.set(false);
    server_.set_fallback(FakeResponse::json(json::object()));
    set_message_box_for_tests([this](const std::string& message, const std::string& caption, long) {
      boxes_.push_back({caption, message});
      return wxOK;
    });
  }
  void TearDown() override {
    set_message_box_for_tests(nullptr);
    g.reddit.set(nullptr);
  }
  // Items carry every field Reddit's listings give, so reading their state
  // fetches nothing.
  reddit::ThingPtr post(json fields = json::object()) {
    json full = {{"subreddit", "books"},  {"locked", false},  {"spoiler", false},
                 {"stickied", false},     {"over_18", false}, {"is_original_content", false},
                 {"distinguished", nullptr}, {"suggested_sort", nullptr}, {"author", "bob"}};
    if (fields.is_object()) full.update(fields);
    fields = full;
    return session_->objectify(reddit::Value(t3("p1", fields)));
  }
  reddit::ThingPtr comment(json fields = json::object()) {
    json full = {{"subreddit", "books"}, {"locked", false}, {"distinguished", nullptr}, {"author", "bob"}};
    if (fields.is_object()) full.update(fields);
    fields = full;
    return session_->objectify(reddit::Value(t1("c1", fields)));
  }
  std::vector<testing_support::ReceivedRequest> posts() {
    std::vector<testing_support::ReceivedRequest> out;
    for (auto& r : server_.requests())
      if (r.method == "POST" && r.path != testing_support::kTokenPath) out.push_back(r);
    return out;
  }
  bool wait_box() {
    return gui_test::pump_until([this] { return !boxes_.empty(); });
  }

  FakeServer server_;
  reddit::RedditPtr session_;
  std::vector<Box> boxes_;
};

// ---- each toggle: its request, its confirmation, its refusal ----

struct ToggleCase {
  const char* handler;
  bool on_post;
  json state;  // fields of the item as loaded
  const char* path;
  std::vector<std::pair<std::string, std::string>> form;
  const char* confirmation;
  const char* failure;
};

TEST_F(ModActions, EachToggleSendsItsChangeConfirmsItAndSaysWhyItFailed) {
  const char* cannot_edit = "I can't edit this for some reason. Are you actually a moderator?";
  const ToggleCase cases[] = {
      {"ignore_reports", true, {}, "/api/ignore_reports", {{"id", "t3_p1"}}, "Reports are now being ignored.", cannot_edit},
      {"unignore_reports", false, {}, "/api/unignore_reports", {{"id", "t1_c1"}}, "No longer ignoring reports.", cannot_edit},
      {"lock_submission", false, {{"locked", false}}, "/api/lock", {{"id", "t1_c1"}}, "The selected item has been locked.", cannot_edit},
      {"lock_submission", true, {{"locked", true}}, "/api/unlock", {{"id", "t3_p1"}}, "The selected item has been unlocked.", cannot_edit},
      {"set_spoiler", true, {{"spoiler", false}}, "/api/spoiler", {{"id", "t3_p1"}},
       "The selected item has been marked as containing spoilers.", cannot_edit},
      {"set_stick", true, {{"stickied", true}}, "/api/set_subreddit_sticky", {{"id", "t3_p1"}, {"state", "false"}},
       "The selected item has been set as not being sticky.", cannot_edit},
      {"set_nsfw", true, {{"over_18", true}}, "/api/unmarknsfw", {{"id", "t3_p1"}},
       "The selected item has been marked as safe for work.", cannot_edit},
      {"set_original", true, {{"is_original_content", false}}, "/api/set_original_content",
       {{"id", "t3_p1"}, {"should_set_oc", "true"}}, "The selected item has been marked as original content.", cannot_edit},
      {"manage_distinguish", false, {{"distinguished", "moderator"}}, "/api/distinguish", {{"id", "t1_c1"}, {"how", "no"}},
       "The distinction has been removed.", "something went wrong. Isn't that helpful?"},
      {"approve", false, {}, "/api/approve", {{"id", "t1_c1"}}, "Comment approved.", "The comment could not be approved!"},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + " " + c.path);
    reddit::ThingPtr item = c.on_post ? post(c.state) : comment(c.state);
    server_.set_fallback(FakeResponse::json(json::object()));
    server_.clear_log();
    boxes_.clear();
    bool done = false;
    ASSERT_TRUE(item_mod::run_handler(session_, item, c.handler, [&done] { done = true; }));
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().message, c.confirmation);
    EXPECT_TRUE(done);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    for (auto& [k, v] : c.form) EXPECT_EQ(sent[0].form_value(k), v) << k;

    server_.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    boxes_.clear();
    done = false;
    item_mod::run_handler(session_, item, c.handler, [&done] { done = true; });
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().message.rfind(c.failure, 0), 0u) << boxes_.back().message;
    EXPECT_FALSE(done);
  }
}

TEST_F(ModActions, PostOnlyTogglesAreNotOfferedForComments) {
  reddit::ThingPtr c = comment();
  for (const char* h : {"set_spoiler", "set_stick", "set_nsfw", "set_original"}) {
    EXPECT_EQ(item_mod::menu_label(h, item_mod::state_of(*c)), "") << h;
    EXPECT_FALSE(item_mod::run_handler(session_, c, h));
  }
  EXPECT_EQ(item_mod::menu_label("lock_submission", item_mod::state_of(*comment({{"locked", true}}))), "Unlock.");
  EXPECT_EQ(item_mod::menu_label("set_nsfw", item_mod::state_of(*post({{"over_18", true}}))), "Mark as &Safe for work.");
  EXPECT_EQ(item_mod::menu_label("delete_item", item_mod::state_of(*c)), "Delete comment.");
  gui_test::pump_for(200ms);
  EXPECT_TRUE(posts().empty());
}

// ---- closing or cancelling never acts ----

enum class End { cancel_button, escape, close_box };

struct CancelCase {
  const char* launcher;
  End end;
};

TEST_F(ModActions, NoDialogActsWhenCancelled) {
  server_.set_default("GET", "/api/v1/books/removal_reasons",
                      FakeResponse::json({{"data", {{"r1", {{"id", "r1"}, {"title", "Spam"}, {"message", "m"}}}}},
                                          {"order", {"r1"}}}));
  const CancelCase cases[] = {
      {"removedialog", End::cancel_button}, {"removedialog", End::escape},   {"removedialog", End::close_box},
      {"banauthor", End::cancel_button},    {"banauthor", End::escape},      {"banauthor", End::close_box},
      {"sort_mode", End::escape},           {"sort_mode", End::close_box},   {"distinguish", End::escape},
      {"distinguish", End::close_box},      {"kill_submission", End::escape}, {"kill_submission", End::close_box},
      {"modnote", End::cancel_button},      {"modnote", End::escape},         {"modnote", End::close_box},
  };
  for (const CancelCase& c : cases) {
    std::string launcher = c.launcher;
    SCOPED_TRACE(launcher + " " + std::to_string(static_cast<int>(c.end)));
    server_.clear_log();
    boxes_.clear();
    bool ended = false;
    gui_test::run_later([&] {
      wxDialog* d = gui_test::wait_for_dialog();
      ASSERT_NE(d, nullptr);
      if (c.end == End::cancel_button) {
        wxButton* cancel = nullptr;
        if (auto* r = dynamic_cast<removeit*>(d)) cancel = r->cancel_button;
        if (auto* b = dynamic_cast<banscreen*>(d)) cancel = b->cancel_button;
        if (auto* n = dynamic_cast<moddialog*>(d)) cancel = n->cancel_button;
        ASSERT_NE(cancel, nullptr);
        gui_test::focus(cancel);
        gui_test::press(WXK_SPACE);
      } else if (c.end == End::escape) {
        gui_test::press(WXK_ESCAPE);
      } else {
        d->Close();
      }
      ended = true;
    });
    reddit::ThingPtr item = post();
    if (launcher == "removedialog") removedialog(session_, item);
    if (launcher == "banauthor") banauthor(session_, "bob", "books");
    if (launcher == "sort_mode") sort_mode(session_, std::dynamic_pointer_cast<reddit::Submission>(item));
    if (launcher == "distinguish") item_mod::manage_distinguish(session_, item);
    if (launcher == "kill_submission") item_mod::kill_submission(session_, item);
    if (launcher == "modnote") modnote(session_, item);
    ASSERT_TRUE(gui_test::pump_until([&] { return ended; }));
    gui_test::pump_for(300ms);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(boxes_.empty());
  }
}

// ---- the dialogs' Go. ----

TEST_F(ModActions, ARemovalWithAReasonSendsTheNoteSpamFlagAndFocusedReason) {
  server_.set_default("GET", "/api/v1/books/removal_reasons",
                      FakeResponse::json({{"data",
                                           {{"r1", {{"id", "r1"}, {"title", "Spam"}, {"message", "m"}}},
                                            {"r2", {{"id", "r2"}, {"title", "Off topic"}, {"message", "m"}}}}},
                                          {"order", {"r1", "r2"}}}));
  std::vector<std::string> rows;
  gui_test::run_later([&] {
    auto* d = dynamic_cast<removeit*>(gui_test::wait_for_dialog());
    ASSERT_NE(d, nullptr);
    for (long i = 0; i < d->idlist->GetItemCount(); ++i) rows.push_back(d->idlist->GetItemText(i));
    d->t1->ChangeValue("not about books");
    d->mod->SetValue(true);
    d->idlist->Focus(1);
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
  });
  removedialog(session_, post());
  ASSERT_TRUE(wait_box());
  EXPECT_EQ(rows, (std::vector<std::string>{"Spam", "Off topic"}));
  EXPECT_EQ(boxes_.back().message, "That has been removed successfully.");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/api/remove");
  EXPECT_EQ(sent[0].form_value("spam"), "true");
  auto body = json::parse(sent[1].body);
  EXPECT_EQ(body["mod_note"], "not about books");
  EXPECT_EQ(body["reason_id"], "r2");
}

TEST_F(ModActions, TheBanDialogRefusesAnEmptyNameAndBansTheEditedOneForTheFocusedLength) {
  std::vector<std::string> rows;
  bool refused_stayed_open = false;
  gui_test::run_later([&] {
    auto* d = dynamic_cast<banscreen*>(gui_test::wait_for_dialog());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->t1->GetValue(), "bob");
    EXPECT_EQ(d->idlist->GetFocusedItem(), 0);
    for (long i = 0; i < d->idlist->GetItemCount(); ++i) rows.push_back(d->idlist->GetItemText(i));
    d->t1->ChangeValue("");
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
    gui_test::pump_for(200ms);
    refused_stayed_open = d->IsModal();
    d->t1->ChangeValue("carol");
    d->t2->ChangeValue("spam");
    d->idlist->Focus(28);
    gui_test::focus(d->go);
    gui_test::press(WXK_SPACE);
  });
  banauthor(session_, "bob", "books");
  ASSERT_TRUE(gui_test::pump_until([this] { return boxes_.size() >= 2; }));
  EXPECT_TRUE(refused_stayed_open);
  EXPECT_EQ(boxes_[0].message, "User to ban is a required field.");
  EXPECT_EQ(boxes_[1].message, "The selected person, carol has been banned!");
  ASSERT_EQ(rows.size(), 34u);
  EXPECT_EQ(rows[0], "permanent");
  EXPECT_EQ(rows[27], "27 days");
  EXPECT_EQ(rows[33], "400 days");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/r/books/api/friend");
  EXPECT_EQ(sent[0].form_value("name"), "carol");
  EXPECT_EQ(sent[0].form_value("ban_reason"), "spam");
  EXPECT_EQ(sent[0].form_value("duration"), "56");
}

TEST_F(ModActions, ANoteOnACommentGoesToItsAuthorWithTheAttachedItemAndCategory) {
  struct Case {
    bool tick_comment;
    bool tick_post;
    const char* attached;
  };
  for (const Case& c : {Case{true, false, "t1_c1"}, Case{false, true, "t3_p1"}, Case{false, false, ""}}) {
    SCOPED_TRACE(c.attached);
    server_.clear_log();
    boxes_.clear();
    bool had_both_boxes = false;
    gui_test::run_later([&] {
      auto* d = dynamic_cast<moddialog*>(gui_test::wait_for_dialog());
      ASSERT_NE(d, nullptr);
      had_both_boxes = d->mod1 && d->mod2;
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);  // empty note: refused, the dialog stays
      gui_test::pump_for(200ms);
      d->t1->ChangeValue("warned about links");
      if (c.tick_comment) {
        gui_test::focus(d->mod1);
        gui_test::press(WXK_SPACE);
      }
      if (c.tick_post) {
        gui_test::focus(d->mod2);
        gui_test::press(WXK_SPACE);
      }
      d->idlist->Focus(6);
      gui_test::focus(d->go);
      gui_test::press(WXK_SPACE);
    });
    modnote(session_, comment({{"author", "dave"}, {"link_id", "t3_p1"}}));
    ASSERT_TRUE(gui_test::pump_until([this] { return boxes_.size() >= 2; }));
    EXPECT_TRUE(had_both_boxes);
    EXPECT_EQ(boxes_[0].message, "Note can not be left empty.");
    EXPECT_EQ(boxes_[1].message, "Note added.");
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/mod/notes");
    EXPECT_EQ(sent[0].form_value("user"), "dave");
    EXPECT_EQ(sent[0].form_value("subreddit"), "books");
    EXPECT_EQ(sent[0].form_value("label"), "SPAM_WARNING");
    EXPECT_EQ(sent[0].form_value("note"), "warned about links");
    EXPECT_EQ(sent[0].has_form("reddit_id"), *c.attached != 0);
    EXPECT_EQ(sent[0].form_value("reddit_id"), c.attached);
  }
}

TEST_F(ModActions, TheSuggestedSortChooserStartsAtThePostsSort) {
  struct Case {
    json state;
    long focused;
  };
  for (const Case& c : {Case{json::object(), 7}, Case{{{"suggested_sort", "qa"}}, 6}, Case{{{"suggested_sort", "live"}}, -1}}) {
    EXPECT_EQ(mod_dialogs::suggested_sort_row(post(c.state)->field("suggested_sort").optional_str()), c.focused);
  }
  gui_test::run_later([&] {
    auto* d = dynamic_cast<listdialog*>(gui_test::wait_for_dialog());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->idlist->GetFocusedItem(), 7);
    gui_test::press(WXK_RETURN);
  });
  sort_mode(session_, std::dynamic_pointer_cast<reddit::Submission>(post()));
  ASSERT_TRUE(wait_box());
  EXPECT_EQ(boxes_.back().message, "Suggested sort order now set.");
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form_value("sort"), "blank");
}

// ---- the post moderator menu ----

TEST_F(ModActions, ThePostMenuFollowsThePostsStateAndEachMarkSaysHowItWent) {
  item_mod::ItemState plain;
  plain.is_post = true;
  item_mod::ItemState marked = plain;
  marked.distinguished = marked.over_18 = marked.spoiler = marked.original = true;
  EXPECT_EQ(post_mod_menu_labels(plain),
            (std::vector<std::string>{"Remove.", "Ban author.", "Create note.", "Suggest sort mode.",
                                      "Add moderator distinction.", "Mark as Not Safe for Work.",
                                      "Mark as containing spoilers.", "Mark as being original."}));
  EXPECT_EQ(post_mod_menu_labels(marked)[4], "Remove moderator distinction.");
  EXPECT_EQ(post_mod_menu_labels(marked)[7], "Mark as not being original.");

  auto p = std::dynamic_pointer_cast<reddit::Submission>(post());
  struct Case {
    const char* label;
    const char* path;
    const char* confirmation;
  };
  for (const Case& c : {Case{"Mark as containing spoilers.", "/api/spoiler", "The post is now shown as containing spoilers"},
                        Case{"Add moderator distinction.", "/api/distinguish", "This post now has the moderator distinction."},
                        Case{"Mark as Safe for Work.", "/api/unmarknsfw", "The post is now safe for work."}}) {
    SCOPED_TRACE(c.label);
    server_.set_fallback(FakeResponse::json(json::object()));
    server_.clear_log();
    boxes_.clear();
    ASSERT_TRUE(modcon(session_, p, c.label));
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().caption, "All done.");
    EXPECT_EQ(boxes_.back().message, c.confirmation);
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].path, c.path);

    server_.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    boxes_.clear();
    modcon(session_, p, c.label);
    ASSERT_TRUE(wait_box());
    EXPECT_EQ(boxes_.back().message.rfind("An error cropped up while marking the post.", 0), 0u);
  }
  EXPECT_FALSE(modcon(session_, p, "Mark as spoiler"));
}

}  // namespace
