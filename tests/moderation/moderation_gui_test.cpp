// The moderation screen and the modmail conversation screen driven through
// the real main window under Xvfb, against a fake Reddit serving a
// moderated r/books: rows over AT-SPI, what the user hears, where the
// focus goes, and what Reddit received.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/reddit/url.h"
#include "program/compose/message_dialog.h"
#include "program/toolkit/a11y.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"
#include "program/moderation/removal_reason_dialog.h"
#include "program/moderation/rule_dialog.h"
#include "program/window/mywin.h"
#include "tests/moderation/mod_screen_fixture.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

using namespace compose;
using namespace moderation;

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::ReceivedRequest;
using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// The screen's own keys: a help saying there are none would leave the
// moves and deletions of the item list unknown.
constexpr const char* kHelp =
    "This is the moderation screen. Press enter on a category to list its items, then tab to them; enter opens or "
    "acts on the focused item. In Rules, user flairs and Post Flairs., alt up arrow and alt down arrow move the "
    "focused item one place. In Collections, user flairs and Post Flairs., delete deletes the focused item after a "
    "question.";
const Rows kConversations = {"Why was my post removed?", "Spam wave tonight"};

// The locker holds the clipboard open for this scope and closes it on return. An empty result
// stands both for a clipboard that could not be opened or holds no text and for empty text, so the
// caller polls it against the non-empty text it expects.
std::string clipboard_text() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "";
  return data.GetText().utf8_string();
}

// The wording comes from the program's own table, so the expected log rows follow a change of that
// table. A code with no entry comes back unchanged.
std::string phrase(const std::string& code) { return g.actions.find(code).value_or(code); }

// The tests build on each other's steps in a fixed order: open() first, then choose() for a
// category, then on_item() and a key. The helpers assert, and a fatal assertion leaves just the
// helper it stands in; the caller needs ASSERT_NO_FATAL_FAILURE around the call to stop the test
// as well.
class ModerationGui : public mod_test::ModScreenTest {
 protected:
  // Looked up anew on each call and null unless the current panel is a ModmailScreen, so a test
  // checks the pointer before it uses it and keeps none across the closing of the conversation.
  ModmailScreen* conversation() const { return dynamic_cast<ModmailScreen*>(w().moderation.cpanel()); }

  // Opens the screen of r/books and waits for its conversations.
  void open(const Rows& expected = kConversations) {
    // The rows come later than this call, so they are waited for while events are pumped. With an
    // empty `expected` the wait ends as soon as the list has no rows, and a test of a failed
    // opening looks for the spoken error itself.
    w().moderation.mod_inbox(session_->subreddit("books"));
    ASSERT_TRUE(screen());
    ASSERT_TRUE(gui_test::pump_until([&] { return rows() == expected; })) << rows().size();
  }
  // Enter on the category row with this text; waits for `expected`.
  void choose(const std::string& category, const Rows& expected) {
    ASSERT_NE(cats(), nullptr) << "no moderation screen";
    long row = cats()->FindString(category, true);
    ASSERT_GE(row, 0) << category;
    gui_test::focus(cats());
    // Moving the cursor does not load the category; Enter does. The focus has to be on the
    // categories by then, since the key goes to whatever window has it.
    cats()->Focus(row);
    gui_test::press(WXK_RETURN);
    // Both conditions are needed. The rows alone could be those an earlier category left, and the
    // category alone does not show that its own rows have come. The screen may also be gone, hence
    // the check before its category is read.
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return screen() && rows() == expected && moderation::category_of(screen()->category()).text == category; }))
        << category << ": " << testing::PrintToString(rows());
  }
  // Looks among the direct children for this exact label, so a button inside a nested panel is not
  // found, and of two with the same label the last one is taken. It is pressed by focus and the
  // space key, the way a keyboard user reaches it, not by calling its handler.
  static void press_button(wxWindow* parent, const std::string& label) {
    ASSERT_NE(parent, nullptr) << label;
    wxButton* button = nullptr;
    for (wxWindow* c : parent->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c); b && u8(b->GetLabel()) == label) button = b;
    ASSERT_NE(button, nullptr) << label;
    gui_test::focus(button);
    gui_test::press(WXK_SPACE);
  }
  // Climbs from the focused window through its parents, so the window itself counts as well as
  // anything inside it. With no focus at all the loop never runs and the answer is false.
  static bool focus_within(wxWindow* window) {
    for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
      if (f == window) return true;
    return false;
  }
  // Answers the next text prompt with `text` (OK).
  static void answer_prompt(const std::string& text) {
    // Has to be called before whatever opens the prompt, because that call does not return until
    // the modal dialog has ended. The text is captured by value: this function has returned long
    // before the handler runs.
    gui_test::when_dialog<mkm>("", [text](mkm* d) {
      EXPECT_EQ(u8(d->GetTitle()), "Please enter your reply.");
      d->input->SetValue(wxString::FromUTF8(text));
      d->EndModal(wxID_OK);
    });
  }
};

TEST_F(ModerationGui, OpensWithTheCategoriesAndTheConversationsReadable) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(cats()); })) << "the focus starts on the categories";
  EXPECT_EQ(cats()->GetFocusedItem(), 0);
  // The item list has its cursor on row 0 as well, though the focus is on the categories, so a
  // user who tabs there lands on a row.
  EXPECT_EQ(items()->GetFocusedItem(), 0);
  EXPECT_EQ(accessible_name(items()), "Items.");
  // g.messages holds the entries behind the rows. Conversations have no action row, so two rows
  // mean two entries.
  EXPECT_EQ(g.messages.size(), 2u);
  auto asked = server_.requests("GET", "/api/mod/conversations");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("entity"), "books");

  // What was said while the screen opened is dropped first, so the help found below is the answer
  // to F1.
  gui_test::clear_spoken();
  gui_test::press(WXK_F1);
  EXPECT_TRUE(gui_test::wait_spoken(kHelp));

  // The accessibility tree is read once into `at`, and the nodes found are pointers used while it
  // lives. A list may appear under one of three roles, so the name decides which one is meant.
  gui_test::Node at = gui_test::atspi_tree();
  auto list_named = [&](const std::string& name) {
    return at.find([&](const gui_test::Node& n) {
      return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == name;
    });
  };
  const gui_test::Node* categories = list_named("Categories.");
  ASSERT_NE(categories, nullptr);
  // Compared whole and in order: a category added, dropped, renamed or moved has to be changed
  // here too.
  EXPECT_EQ(categories->row_names(),
            (Rows{"Conversations.", "Queue.", "Bans", "Log.", "Reports.", "Edited", "Unmoderated", "spam",
                  "Moderators, including invites.", "Subreddit Contributors", "Wiki Contributors", "Rules",
                  "Collections", "user flairs", "Post Flairs.", "Removal Reasons", "Settings."}));
  const gui_test::Node* listed = list_named("Items.");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->row_names(), kConversations);
  for (const char* button : {"New Conversation.", "Close."})
    EXPECT_NE(at.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == button; }), nullptr)
        << button;
  EXPECT_EQ(gui_test::accessibility_problems(at), Rows{});

  // "New Conversation.": the new-message dialog, no recipient yet.
  std::string recipient = "not opened";
  // The starting text cannot be a recipient the dialog shows, so a dialog that never opened is
  // told apart from one that opened with an empty recipient field.
  gui_test::when_dialog<message_dlg>("", [&](message_dlg* d) {
    recipient = u8(d->recip->GetValue());
    d->EndModal(wxID_CANCEL);
  });
  screen()->new_conversation();  // what the button runs; the dialog is modal
  EXPECT_TRUE(gui_test::pump_until([&] { return recipient != "not opened"; }));
  EXPECT_EQ(recipient, "");
  EXPECT_EQ(rows(), kConversations);

  // "Close." goes back to where the screen was opened from.
  ASSERT_NO_FATAL_FAILURE(press_button(screen(), "Close."));
  // Either end counts as closed: the screen destroyed, so that the lookup gives null, or still
  // there but hidden.
  EXPECT_TRUE(gui_test::pump_until([&] { return !screen() || !screen()->IsShown(); }));
  EXPECT_TRUE(w().home.homepanel()->IsShown());
}

// Escape closes the new-message dialog that "New Conversation." opens, as
// it closes every dialog: nothing is sent and the screen is as it was.
TEST_F(ModerationGui, EscapeClosesTheNewConversationDialog) {
  open();
  // Empty until the handler has finished, then whether Escape closed the dialog. The test waits
  // for a value first and judges it afterwards, so a dialog that never opened and one that stayed
  // open fail at different checks.
  std::optional<bool> closed;
  gui_test::when_dialog<message_dlg>("New Message.", [&](message_dlg* d) {
    // The dialog may be destroyed once Escape has closed it, which would leave `d` dangling. The
    // weak reference turns null instead, and null counts as closed.
    wxWeakRef<wxDialog> shown(d);
    gui_test::type_text("amy");
    // The typed letters go to the focused window, so this also shows that the dialog starts in the
    // recipient field. Waiting for them keeps Escape from overtaking the typing.
    ASSERT_TRUE(gui_test::pump_until([&] { return u8(d->recip->GetValue()) == "amy"; }));
    gui_test::press(WXK_ESCAPE);
    closed = gui_test::pump_until([&] { return !shown || !shown->IsModal(); });
    // A dialog that ignored Escape is ended by hand; otherwise its modal loop would go on and the
    // test would hang instead of reporting the failure.
    if (!*closed && shown) shown->EndModal(wxID_CANCEL);
  });
  press_button(screen(), "New Conversation.");
  ASSERT_TRUE(gui_test::pump_until([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed) << "Escape left the dialog open";
  // The focus may come back to the screen itself or to any control inside it; which one is not
  // fixed here.
  EXPECT_TRUE(gui_test::pump_until([&] { return screen() && screen()->IsShown() && focus_within(screen()); }));
  EXPECT_EQ(rows(), kConversations);
  EXPECT_EQ(server_.request_count("POST", "/api/compose"), 0u);
}

TEST_F(ModerationGui, AFailedOpeningIsSaidAndTheScreenOpensEmpty) {
  // Queued before the screen opens, since the opening itself sends this request. A queued answer
  // serves one request, and later ones get the fake's usual answer again.
  server_.enqueue("GET", "/api/mod/conversations", FakeResponse::text("down", 503));
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_TRUE(heard("An error occurred while fetching your Moderator Conversations."));
  // An empty list has no cursor row, which reads as -1, and the entries are empty with it.
  EXPECT_EQ(items()->GetFocusedItem(), -1);
  EXPECT_TRUE(g.messages.empty());
  EXPECT_TRUE(focus_is(cats()));
}

// Every category against the fake r/books: the rows, the list's name after
// the category, and the focus left on the categories.
TEST_F(ModerationGui, EachCategoryListsItsRowsWithItsActionRow) {
  // Formatted by the program's own function, so the expected ban rows hold whatever the time zone
  // or date format of the machine running the test.
  const std::string date = nice_date(1600000000);
  // `entries` counts the things behind the rows and leaves out an action row such as "Add" or
  // "Invite.": Bans has three rows but two entries, while Settings has six of both.
  struct Case {
    std::string category;
    Rows rows;
    std::size_t entries;
  };
  // Conversations come last on purpose of the check: the screen opens on them, so here they have
  // to be loaded again after other categories have replaced them. "spam" is the case with neither
  // entries nor an action row.
  const std::vector<Case> cases = {
      {"Queue.", {"Submission: Buy cheap books now", "Comment on What are you reading?"}, 2},
      {"Bans",
       {"spammer1 was banned permanently on " + date, "troll2 was banned on " + date + ". There are 3 days left.", "Add"},
       2},
      {"Log.",
       {phrase("removelink") + " by modbob", phrase("banuser") + " by modbob", phrase("approvecomment") + " by modamy"},
       3},
      {"Reports.", {"Submission: Free ebooks, click here"}, 1},
      {"Edited", {"Comment on Best fantasy of the year"}, 1},
      {"Unmoderated", {"Submission: New here, hello"}, 1},
      {"spam", {}, 0},
      {"Moderators, including invites.", {"modbob", "modamy", "newmod", "Invite."}, 3},
      {"Subreddit Contributors", {"amy", "Invite."}, 1},
      {"Wiki Contributors", {"zed", "Invite."}, 1},
      {"Rules", {"Be kind", "No spam", "Stay on topic", "Add."}, 3},
      {"Collections", {"Book of the month", "Classics", "New."}, 2},
      {"user flairs", {"Bookworm", "Librarian", "Author", "Add."}, 3},
      {"Post Flairs.", {"Discussion", "Review", "Mod post", "Add."}, 3},
      {"Removal Reasons", {"Spam", "Off topic", "Add."}, 2},
      {"Settings.",
       {"allow_images: Enabled", "over_18: Disabled", "spam_selfposts: high", "submit_text: Not Set.",
        "suggested_comment_sort: Not Set.", "title: All about books"},
       6},
      {"Conversations.", kConversations, 2},
  };
  ASSERT_NO_FATAL_FAILURE(open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    gui_test::clear_spoken();
    ASSERT_NO_FATAL_FAILURE(choose(c.category, c.rows));
    // The focus stays on the categories: the item list says it filled.
    std::string said = c.entries == 0   ? std::string("No items.")
                       : c.entries == 1 ? std::string("1 item.")
                                        : std::to_string(c.entries) + " items.";
    // The number said is that of the entries, not of the rows: for Rules the list shows four rows,
    // "Add." included, and the user hears "3 items."
    EXPECT_TRUE(gui_test::wait_spoken(said));
    EXPECT_EQ(g.messages.size(), c.entries);
    // The list takes the name of the category it shows, so a test that looks for "Items." finds it
    // under that name just after the opening.
    EXPECT_EQ(accessible_name(items()), c.category);
    EXPECT_EQ(items()->GetFocusedItem(), c.rows.empty() ? -1 : 0);
    EXPECT_TRUE(focus_is(cats())) << "the focus stays on the categories";
  }
  // The same category again asks Reddit again.
  std::size_t before = server_.request_count("GET", "/r/books/about/rules");
  ASSERT_NO_FATAL_FAILURE(choose("Rules", {"Be kind", "No spam", "Stay on topic", "Add."}));
  EXPECT_EQ(server_.request_count("GET", "/r/books/about/rules"), before + 1);

  // The tree is read again because the one a screen reader sees has changed since: the list is now
  // found as "Rules" and carries the rows of that category.
  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* listed = at.find([](const gui_test::Node& n) {
    return (n.role == "list" || n.role == "list box" || n.role == "table") && n.name == "Rules";
  });
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->row_names(), (Rows{"Be kind", "No spam", "Stay on topic", "Add."}));
}

TEST_F(ModerationGui, AFailedCategoryIsSaidAndKeepsOnlyTheActionRowItPromises) {
  struct Case {
    std::string category, path, sentence;
    Rows rows;
  };
  // The outcome differs by category. Rules and Collections keep their action row when the fetch
  // fails; Bans and Removal Reasons, which end in one when it works, are left with no rows; the
  // log has no action row either way.
  const std::vector<Case> cases = {
      {"Rules", "/r/books/about/rules", "An error occurred while fetching your rules.", {"Add."}},
      {"Collections", "/api/v1/collections/subreddit_collections", "An error occurred while fetching your collections.",
       {"New."}},
      {"Bans", "/r/books/about/banned", "An error occurred while fetching your list of banned users.", {}},
      {"Removal Reasons", "/api/v1/books/removal_reasons", "An error occurred while fetching your removal reasons.", {}},
      {"Log.", "/r/books/about/log", "An error occurred while fetching your Moderator Log.", {}},
  };
  ASSERT_NO_FATAL_FAILURE(open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    gui_test::clear_spoken();
    // Queued for this category's path before "Queue." is chosen. That category asks at another
    // path, so the failure is still waiting when the category under test is opened.
    server_.enqueue("GET", c.path, FakeResponse::text("down", 500));
    // Something else first, so the failure has rows to clear.
    ASSERT_NO_FATAL_FAILURE(choose("Queue.", {"Submission: Buy cheap books now", "Comment on What are you reading?"}));
    ASSERT_NO_FATAL_FAILURE(choose(c.category, c.rows));
    EXPECT_TRUE(heard(c.sentence));
    // The entries are empty even where an action row remains: row 0 is then "Add." or "New." with
    // nothing behind it.
    EXPECT_TRUE(g.messages.empty());
  }
}

TEST_F(ModerationGui, EnterOnAnItemFollowsTheCategoryShownNotTheCategoryCursor) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The cursor moves to "Removal Reasons" without Enter: the items are
  // still conversations, and Enter opens one.
  cats()->Focus(cats()->FindString("Removal Reasons", true));
  // Puts the cursor on the second conversation, whose index is checked below; had the category
  // cursor decided, Enter would have been taken for a removal reason.
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return conversation() && conversation()->IsShown(); }));
  EXPECT_EQ(w().moderation.ind, 1);
  EXPECT_NE(u8(w().moderation.tt1()->GetValue()).find("Spam wave tonight"), std::string::npos);
}

TEST_F(ModerationGui, AConversationReadsWholeAndAFailedReplyKeepsItsText) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(on_item(0));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return conversation() && conversation()->IsShown(); }));
  // The moderation screen is hidden and not destroyed while the conversation is open, which lets
  // it come back with its rows and its focus once a reply has been sent.
  EXPECT_FALSE(screen()->IsShown());
  // Opening a conversation marks it as read on Reddit, with one request that carries the id of the
  // row opened.
  auto read = server_.requests("POST", "/api/mod/conversations/read");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].form_value("conversationIds"), "c1");
  std::string text = u8(w().moderation.tt1()->GetValue());
  // An rfind from position 0 that gives 0 means "starts with": the subject comes first, then the
  // author's name with a colon on a line of its own, then the message.
  EXPECT_EQ(text.rfind("Why was my post removed?\namy:\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nmodbob:\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("**"), std::string::npos) << "read as text, not as markdown: " << text;
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(w().moderation.tt1()); }));
  // The caret is at the very start, so reading begins with the subject and not at the end of the
  // text just filled in.
  EXPECT_EQ(w().moderation.tt1()->GetInsertionPoint(), 0);
  EXPECT_EQ(accessible_name(w().moderation.tt1()), "Conversation.");

  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* box = at.find([](const gui_test::Node& n) {
    return n.name == "Conversation." && n.text.find("amy:") != std::string::npos;
  });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text.rfind("Why was my post removed?", 0), 0u) << box->text;
  for (const char* button : {"Reply.", "Archive.", "Close."})
    EXPECT_NE(at.find([&](const gui_test::Node& n) { return n.role == "push button" && n.name == button; }), nullptr)
        << button;
  EXPECT_EQ(gui_test::accessibility_problems(at), Rows{});

  // Refused: said, the text on the clipboard, the screen still there.
  server_.enqueue("POST", "/api/mod/conversations/c1", FakeResponse::text("down", 500));
  // One handler answers one prompt, so it is registered again before every reply in this test, and
  // each time before replymod() blocks on the dialog.
  answer_prompt("I'll look into it.\nThanks");
  conversation()->replymod();  // what "Reply." runs; the prompt is modal
  EXPECT_TRUE(heard("An error occurred while sending your reply."));
  // The refused reply is not lost: the user can paste it into the next prompt. The line break has
  // to survive the trip, so the whole text is compared.
  EXPECT_TRUE(gui_test::pump_until([] { return clipboard_text() == "I'll look into it.\nThanks"; }));
  EXPECT_TRUE(conversation() && conversation()->IsShown());

  // Sent: said, and back on the item list as it was.
  gui_test::clear_spoken();
  answer_prompt("I'll look into it.\nThanks");
  conversation()->replymod();  // what "Reply." runs; the prompt is modal
  EXPECT_TRUE(heard("Nice one.: Reply sent!"));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));
  // Both replies went to the same path, the refused one first; back() takes the one that was
  // accepted.
  EXPECT_EQ(server_.requests("POST", "/api/mod/conversations/c1").back().form_value("body"), "I'll look into it.\nThanks");
  EXPECT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
  EXPECT_EQ(rows(), kConversations);

  // An empty answer sends nothing.
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return conversation() && conversation()->IsShown(); }));
  // The count is taken before the empty answer and compared afterwards, so the check does not rest
  // on what was sent to this conversation earlier.
  std::size_t replies = server_.request_count("POST", "/api/mod/conversations/c2");
  answer_prompt("");
  conversation()->replymod();  // what "Reply." runs; the prompt is modal
  // An unchanged count proves something only when nothing is still on its way. Posted events are
  // run first, and then no action may be running, so no request can follow the comparison below.
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_EQ(server_.request_count("POST", "/api/mod/conversations/c2"), replies);
  EXPECT_TRUE(conversation()->IsShown());

  gui_test::clear_spoken();
  ASSERT_NO_FATAL_FAILURE(press_button(conversation(), "Archive."));
  EXPECT_TRUE(heard("Okay!: Conversation archived."));
  ASSERT_TRUE(gui_test::pump_until([&] { return screen()->IsShown(); }));
  EXPECT_EQ(server_.request_count("POST", "/api/mod/conversations/c2/archive"), 1u);
  EXPECT_EQ(rows(), kConversations) << "the archived conversation stays listed";
}

// A deleted account's words, whether Reddit keeps its name or says
// "[deleted]", are read as a deleted account's, as the post, comment and
// message views say it; the user's and the moderators' under their names.
TEST_F(ModerationGui, AConversationReadsADeletedAccountsMessagesAsDeleted) {
  // Set before the screen opens, and as the default, so every reading of c1 in this test gets
  // these four messages. Two are from deleted accounts: one still has its name and carries a flag,
  // the other has an empty name and no flag.
  server_.set_default("GET", "/api/mod/conversations/c1",
                      FakeResponse::json(testing_support::modmail_conversation(
                          "c1", "Why was my post removed?", "books",
                          {{"m1", "amy", "My post vanished.", {{"isOp", true}}},
                           {"m2", "gonewind", "Mine too.", {{"isDeleted", true}}},
                           {"m3", "", "And mine."},
                           {"m4", "modbob", "It broke rule 2.", {{"isMod", true}, {"isHidden", true}}}})));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(on_item(0));
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return conversation() && conversation()->IsShown(); }));
  // Each body under the line that names its author.
  auto authors = [](const std::string& text) {
    std::map<std::string, std::string> by_body;
    std::istringstream lines(text);
    std::string line, above;
    while (std::getline(lines, line)) {
      if (!above.empty() && above.back() == ':') by_body[line] = above;
      above = line;
    }
    return by_body;
  };
  // The moderator's message has isHidden set and is still expected under modbob, since the readers
  // here are moderators. The name "gonewind" must not show up although the answer contains it.
  const std::map<std::string, std::string> expected = {{"My post vanished.", "amy:"},
                                                       {"Mine too.", "Deleted.:"},
                                                       {"And mine.", "Deleted.:"},
                                                       {"It broke rule 2.", "modbob:"}};
  const std::string shown = u8(w().moderation.tt1()->GetValue());
  EXPECT_EQ(authors(shown), expected) << shown;
  // What the screen reader reads.
  gui_test::Node at = gui_test::atspi_tree();
  const gui_test::Node* box = at.find([](const gui_test::Node& n) {
    return n.name == "Conversation." && n.text.find("My post vanished.") != std::string::npos;
  });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(authors(box->text), expected) << box->text;
  EXPECT_EQ(box->text.find("books"), std::string::npos) << "no message read as the subreddit's: " << box->text;
}

TEST_F(ModerationGui, DeleteAsksAndKeepsTheRowWhenRedditRefuses) {
  std::vector<std::string> asked;
  int answer = wxYES;
  // Takes the place of the modal question and records caption and text as one string, so the test
  // can check both what was asked and how often.
  set_message_box_for_tests([&](const std::string& message, const std::string& caption, long) {
    asked.push_back(caption + " " + message);
    return answer;
  });
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Collections", {"Book of the month", "Classics", "New."}));

  // The action row asks nothing.
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  gui_test::press(WXK_DELETE);
  // Nothing asked means something only after the key has been handled, so the test waits for that
  // before it looks at the empty list.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  EXPECT_TRUE(asked.empty());

  // No: nothing sent.
  answer = wxNO;
  ASSERT_NO_FATAL_FAILURE(on_item(0));
  gui_test::press(WXK_DELETE);
  // The question is counted, so a second one for the same key press would show up as well. The
  // focus stays on row 0, and the next two Delete presses act on the same collection.
  ASSERT_TRUE(gui_test::pump_until([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0], "Confirmation. Are you sure you wish to delete this collection?");
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0) << "No deletes nothing";
  EXPECT_EQ(server_.request_count("POST", "/api/v1/collections/delete_collection"), 0u);

  // Refused: said, row and entry stay.
  answer = wxYES;
  server_.enqueue("POST", "/api/v1/collections/delete_collection", FakeResponse::text("down", 500));
  gui_test::press(WXK_DELETE);
  EXPECT_TRUE(heard("an error occurred while deleting your collection."));
  EXPECT_EQ(rows(), (Rows{"Book of the month", "Classics", "New."}));
  // The row and its entry leave together or not at all. Two entries stand behind three rows here,
  // because "New." has none.
  EXPECT_EQ(g.messages.size(), 2u);

  // Deleted: that row and its entry go.
  gui_test::press(WXK_DELETE);
  // The queued refusal has been used up, so the same key on the same row now succeeds. The id
  // sent, k1, is that of "Book of the month", the collection in row 0.
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Classics", "New."}; }));
  EXPECT_EQ(server_.requests("POST", "/api/v1/collections/delete_collection").back().form_value("collection_id"), "k1");
  EXPECT_EQ(g.messages.size(), 1u);

  // A user flair template by its id.
  ASSERT_NO_FATAL_FAILURE(choose("user flairs", {"Bookworm", "Librarian", "Author", "Add."}));
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_DELETE);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Bookworm", "Author", "Add."}; }));
  EXPECT_EQ(asked.back(), "Confirmation. Are you sure you wish to delete this flair?");
  // Row 1 is "Librarian" and its template is uf2: the id comes from the entry at the index of the
  // focused row.
  EXPECT_EQ(server_.requests("POST", "/r/books/api/deleteflairtemplate").back().form_value("flair_template_id"), "uf2");
}

TEST_F(ModerationGui, MovesSendTheOrderShownAndAFailureShowsRedditsOrderAgain) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("user flairs", {"Bookworm", "Librarian", "Author", "Add."}));
  ASSERT_NO_FATAL_FAILURE(on_item(0));
  gui_test::clear_spoken();
  gui_test::press(WXK_UP, wxMOD_ALT);
  EXPECT_TRUE(heard("Aw, snap.: You can't move any further up."));
  EXPECT_EQ(server_.request_count("PATCH", "/r/books/api/flair_template_order"), 0u);

  gui_test::press(WXK_DOWN, wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Librarian", "Bookworm", "Author", "Add."}; }));
  ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("PATCH", "/r/books/api/flair_template_order") == 1; }));
  ReceivedRequest sent = server_.requests("PATCH", "/r/books/api/flair_template_order").back();
  // The list starts as uf1, uf2, uf3. Moving row 0 down swaps the first two, so the whole new
  // order uf2, uf1, uf3 is sent, not just the flair that moved.
  EXPECT_EQ(json::parse(sent.body), json::array({"uf2", "uf1", "uf3"}));
  EXPECT_EQ(sent.param("flair_type"), "USER_FLAIR");
  // The cursor does not follow the flair that was moved. Row 0 held "Bookworm" and now holds
  // "Librarian", so a second alt down would move "Librarian" back down.
  EXPECT_EQ(items()->GetFocusedItem(), 0) << "the cursor keeps its row";

  // The row above the action row cannot go further down.
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  // Row 2 is "Author", the last flair; row 3 is "Add.", which has no place in the order and cannot
  // be swapped with it.
  gui_test::clear_spoken();
  gui_test::press(WXK_DOWN, wxMOD_ALT);
  EXPECT_TRUE(heard("You can't move any further down."));

  // Refused: said, and Reddit's own order is listed again.
  server_.enqueue("PATCH", "/r/books/api/flair_template_order", FakeResponse::text("down", 500));
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_UP, wxMOD_ALT);
  EXPECT_TRUE(heard("An error occurred while reordering your flairs."));
  EXPECT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Bookworm", "Librarian", "Author", "Add."}; }));

  // Post flairs as link flairs; rules by their names, all of them.
  ASSERT_NO_FATAL_FAILURE(choose("Post Flairs.", {"Discussion", "Review", "Mod post", "Add."}));
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_DOWN, wxMOD_ALT);
  // The third reorder request of this test: one was accepted for the user flairs, one was refused,
  // and the moves at either end of the list sent none.
  ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("PATCH", "/r/books/api/flair_template_order") == 3; }));
  sent = server_.requests("PATCH", "/r/books/api/flair_template_order").back();
  EXPECT_EQ(json::parse(sent.body), json::array({"lf1", "lf3", "lf2"}));
  EXPECT_EQ(sent.param("flair_type"), "LINK_FLAIR");

  ASSERT_NO_FATAL_FAILURE(choose("Rules", {"Be kind", "No spam", "Stay on topic", "Add."}));
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  gui_test::press(WXK_UP, wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", "/api/reorder_subreddit_rules") == 1; }));
  EXPECT_EQ(rows(), (Rows{"Be kind", "Stay on topic", "No spam", "Add."}));
  // Rules are ordered by name and not by id. Each name is encoded by itself and the results are
  // joined with plain commas, so the expected value is built the same way.
  EXPECT_EQ(server_.requests("POST", "/api/reorder_subreddit_rules").back().form_value("new_rule_order"),
            reddit::encode("Be kind") + "," + reddit::encode("Stay on topic") + "," + reddit::encode("No spam"));
  // Delete does nothing to rules.
  gui_test::press(WXK_DELETE);
  // Three waits and checks stand behind "does nothing": the key has been handled, the events it
  // may have posted have run, and no action is under way. Without them the unchanged rows could
  // simply have been read too early.
  ASSERT_TRUE(gui_test::keys_reached([] {}));
  ASSERT_TRUE(gui_test::pump_posted());
  EXPECT_EQ(actions_running(), 0);
  EXPECT_EQ(rows(), (Rows{"Be kind", "Stay on topic", "No spam", "Add."}));
}

// A move made while Reddit still holds the last one waits its turn, and
// goes even when the screen has closed meanwhile: the last order the user
// heard is the one Reddit keeps.
TEST_F(ModerationGui, AMoveWaitingBehindAnotherIsSentAfterTheScreenCloses) {
  const std::string rule_order = "/api/reorder_subreddit_rules";
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Rules", {"Be kind", "No spam", "Stay on topic", "Add."}));
  // From here the fake keeps a reorder request without answering it until release(), which makes
  // the order of events below certain instead of a matter of timing.
  server_.hold("POST", rule_order);
  ASSERT_NO_FATAL_FAILURE(on_item(0));
  gui_test::press(WXK_DOWN, wxMOD_ALT);
  // The first move has to be at Reddit, unanswered, before the second is made; otherwise the
  // second would have nothing to wait behind.
  ASSERT_TRUE(gui_test::wait_held(server_));
  // The first move left "No spam", "Be kind", "Stay on topic". Row 1 is therefore "Be kind" again,
  // and moving it down once more puts it last.
  ASSERT_NO_FATAL_FAILURE(on_item(1));
  gui_test::press(WXK_DOWN, wxMOD_ALT);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"No spam", "Stay on topic", "Be kind", "Add."}; }));
  // The text now in row 1, where the cursor stayed, and not the name of the rule that was moved.
  EXPECT_TRUE(heard("Stay on topic"));
  // The screen goes while one order is held and another waits, so the waiting one cannot depend on
  // the screen to be sent.
  screen()->endmod();
  ASSERT_TRUE(gui_test::pump_until([&] { return !screen(); }));
  server_.release("POST", rule_order);

  ASSERT_TRUE(gui_test::pump_until([&] { return server_.request_count("POST", rule_order) == 2; }));
  EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  auto sent = server_.requests("POST", rule_order);
  ASSERT_EQ(sent.size(), 2u) << "one request per order, the waiting one last";
  // Builds the value a reorder request carries: the encoded names in the order given, with a comma
  // before every name but the first.
  auto order = [](std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) out += (out.empty() ? "" : ",") + reddit::encode(n);
    return out;
  };
  // The orders are compared one by one. The first is the list as it stood after one move, the
  // second after both, so neither request was skipped nor sent with the other's order.
  EXPECT_EQ(sent[0].form_value("new_rule_order"), order({"No spam", "Be kind", "Stay on topic"}));
  EXPECT_EQ(sent[1].form_value("new_rule_order"), order({"No spam", "Stay on topic", "Be kind"}));
}

TEST_F(ModerationGui, ANewRemovalReasonGetsItsEntryAndTheDialogChecksItsFields) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Removal Reasons", {"Spam", "Off topic", "Add."}));
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  gui_test::clear_spoken();
  std::vector<std::string> names;
  // Runs inside the dialog's modal loop while handle_mod() below is still waiting. That is why it
  // can capture the test's locals by reference and pump events of its own.
  gui_test::when_dialog<newreason_dlg>("", [&](newreason_dlg* d) {
    names = {accessible_name(d), accessible_name(d->t1), accessible_name(d->t2)};
    EXPECT_TRUE(gui_test::pump_until([&] { return wxWindow::FindFocus() == d->t1; }));
    // The checks come one at a time: an empty title is reported before the message is looked at,
    // and a filled title brings up the message. Neither refusal may close the dialog, which is
    // what IsModal() confirms before the last call succeeds.
    d->end1();  // both empty: the title is asked for first
    EXPECT_TRUE(heard("Oops.: Title is a required field."));
    d->t1->SetValue("Late");
    d->end1();
    EXPECT_TRUE(heard("Oops.: Message is a required field."));
    EXPECT_TRUE(d->IsModal());
    d->t2->SetValue("Posted too late.");
    d->end1();
  });
  screen()->handle_mod(2);  // Enter on "Add."; the dialog is modal
  // The new reason goes in above the action row, so it takes index 2 and "Add." moves to 3.
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Spam", "Off topic", "Late", "Add."}; }));
  EXPECT_EQ(names, (Rows{"New removal reason.", "Title", "MEssage"}));
  ReceivedRequest added = server_.requests("POST", "/api/v1/books/removal_reasons").back();
  EXPECT_EQ(added.form_value("title"), "Late");
  EXPECT_EQ(added.form_value("message"), "Posted too late.");
  ASSERT_EQ(g.messages.size(), 3u);

  // The new row has its entry: it can be deleted at once.
  screen()->deletereason(2);
  // The id rr9 was not in the list read at the start; it belongs to the reason just made. Deleting
  // by it shows that the new entry carries the id Reddit gave back.
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Spam", "Off topic", "Add."}; }));
  EXPECT_EQ(server_.request_count("DELETE", "/api/v1/books/removal_reasons/rr9"), 1u);

  // The action row has no entry: deleting it is refused, nothing sent.
  gui_test::clear_spoken();
  // The same index as before, but the list has shrunk: two entries are left at 0 and 1, and row 2
  // is "Add.", one past the last entry.
  screen()->deletereason(2);
  EXPECT_TRUE(heard("I could not delete the removal reason."));
  EXPECT_EQ(rows(), (Rows{"Spam", "Off topic", "Add."}));

  // Editing starts from the reason's texts and renames its row.
  gui_test::when_dialog<removalupdate>("", [&](removalupdate* d) {
    EXPECT_EQ(accessible_name(d), "Edit removal reason.");
    EXPECT_EQ(u8(d->t1->GetValue()), "Off topic");
    EXPECT_EQ(u8(d->t2->GetValue()), "This subreddit is about books.");
    d->t1->SetValue("Not about books");
    d->end1();
  });
  screen()->editreason(1);
  // The row is renamed in place and the number of rows stays the same. The request carries both
  // fields, with the message unchanged although the user edited the title alone.
  ASSERT_TRUE(gui_test::pump_until([&] { return rows() == Rows{"Spam", "Not about books", "Add."}; }));
  ReceivedRequest put = server_.requests("PUT", "/api/v1/books/removal_reasons/rr2").back();
  EXPECT_EQ(put.form_value("title"), "Not about books");
  EXPECT_EQ(put.form_value("message"), "This subreddit is about books.");
}

TEST_F(ModerationGui, TheRuleEditorShowsTheRuleAndUpdatesItByName) {
  // The answer contains the rule as it is after the change, with the kind "comment". The test
  // checks below that the rule object has taken this over.
  server_.set_default("POST", "/api/update_subreddit_rule",
                      FakeResponse::json(testing_support::rules_changed(
                          {testing_support::rule("Be gentle", "comment", 0, "Be gentle with each other.")})));
  auto rules = session_->subreddit("books")->mod().rules();
  reddit::RulePtr rule;
  // The fetch runs on a thread of its own. join() comes before `rule` is read, so the pointer is
  // set by then and the two threads never touch it at the same time.
  std::thread([&] { rule = rules.list().at(0); }).join();
  ASSERT_TRUE(rule);

  Rows buttons;
  std::string kind_row;
  // Registered before make_rule(), which does not return until the editor has closed; the locals
  // captured by reference therefore outlive the handler.
  gui_test::when_dialog<rule_dlg>("", [&](rule_dlg* d) {
    EXPECT_EQ(u8(d->GetTitle()), "Rule Editor.");
    EXPECT_EQ(u8(d->subject->GetValue()), "Be kind");
    EXPECT_EQ(u8(d->body->GetValue()), "No insults.");
    EXPECT_EQ(accessible_name(d->subject), "Short Name.");
    EXPECT_EQ(accessible_name(d->body), "Rule Description.");
    EXPECT_EQ(accessible_name(d->bmenu), "rule Type.");
    kind_row = d->bmenu->GetItemText(d->bmenu->GetFocusedItem());
    for (wxWindow* c : d->GetChildren())
      if (auto* b = dynamic_cast<wxButton*>(c)) buttons.push_back(u8(b->GetLabel()));
    d->subject->SetValue("Be gentle");
    // Row 1 of the kinds is the one sent as "comment"; the editor opened with "all" focused, so
    // this is a real change.
    d->bmenu->Focus(1);
    d->update_rule();
  });
  reddit::RulePtr updated = make_rule(session_->subreddit("books"), rule);
  EXPECT_EQ(buttons, (Rows{"Update.", "Delete.", "Cancel."}));
  EXPECT_EQ(kind_row, "all");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->short_name(), "Be gentle");
  // The caller's own pointer is looked at here, not the returned one: the rule passed in was
  // updated in place, so others that hold it see the new kind.
  EXPECT_EQ(rule->kind(), "comment") << "the rule itself holds what Reddit gave back";
  ReceivedRequest sent = server_.requests("POST", "/api/update_subreddit_rule").back();
  EXPECT_EQ(sent.form_value("old_short_name"), "Be kind") << "found by its name, not its place";
  EXPECT_EQ(sent.form_value("short_name"), "Be gentle");
  EXPECT_EQ(sent.form_value("kind"), "comment");
}

// The rule editor as a user reaches it: Enter on "Add." of the Rules makes
// a rule, Enter on a rule updates or deletes that rule, and Cancel sends
// nothing. Each time the editor is named and starts from what it edits,
// Reddit gets the change, the user hears how it went, and the rows and the
// entries behind them follow.
TEST_F(ModerationGui, TheRuleEditorOpensByEnterFromTheRulesAndTheListFollowsIt) {
  // One row per way of leaving the editor. The cases run in the order listed and share one screen,
  // so `row`, `name` and `after` of a case depend on what the cases before it did.
  struct Case {
    const char* what;
    long row;                                  // Enter on it
    std::string name, description, kind_row;   // what the editor shows first
    Rows buttons;
    std::function<void(rule_dlg*)> edit;       // what the user types and picks
    std::string button;                        // then presses
    std::string path;                          // what Reddit gets; empty: nothing
    std::vector<std::pair<std::string, std::string>> form;
    std::string said;
    Rows after;
  };
  // The list grows and shrinks along the way: "No spoilers" comes in with the first case, "No
  // spam" becomes "No ads" in the second, the third changes nothing, and the fourth takes "Be
  // kind" out of row 0. A case put in between changes the expected rows of those after it.
  const Case cases[] = {
      {"a new rule",
       3,
       "",
       "",
       "all",
       {"Create.", "Cancel."},
       [](rule_dlg* d) {
         // Typed and not set, so it shows that a new rule starts with the focus in the name field.
         // The description is set directly, as the focus is not there.
         gui_test::type_text("No spoilers");
         ASSERT_TRUE(gui_test::pump_until([&] { return u8(d->subject->GetValue()) == "No spoilers"; }));
         d->body->SetValue("Mark them.");
         d->bmenu->Focus(1);
       },
       "Create.",
       "/api/add_subreddit_rule",
       {{"short_name", "No spoilers"}, {"description", "Mark them."}, {"kind", "comment"}, {"r", "books"}},
       "Rule Created!",
       {"Be kind", "No spam", "Stay on topic", "No spoilers", "Add."}},
      {"a rule updated",
       1,
       "No spam",
       "No advertising.",
       "",  // Reddit's "link" has no row: the rule keeps its own kind
       {"Update.", "Delete.", "Cancel."},
       [](rule_dlg* d) { d->subject->SetValue("No ads"); },
       "Update.",
       "/api/update_subreddit_rule",
       {{"old_short_name", "No spam"}, {"short_name", "No ads"}, {"kind", "link"}, {"r", "books"}},
       "Rule updated!",
       {"Be kind", "No ads", "Stay on topic", "No spoilers", "Add."}},
      {"a rule cancelled",
       0,
       "Be kind",
       "No insults.",
       "all",
       {"Update.", "Delete.", "Cancel."},
       [](rule_dlg*) {},
       "Cancel.",
       "",
       {},
       "",
       {"Be kind", "No ads", "Stay on topic", "No spoilers", "Add."}},
      {"a rule deleted",
       0,
       "Be kind",
       "No insults.",
       "all",
       {"Update.", "Delete.", "Cancel."},
       [](rule_dlg*) {},
       "Delete.",
       "/api/remove_subreddit_rule",
       {{"short_name", "Be kind"}, {"r", "books"}},
       "Rule Deleted.",
       {"No ads", "Stay on topic", "No spoilers", "Add."}},
  };
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(choose("Rules", {"Be kind", "No spam", "Stay on topic", "Add."}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(on_item(c.row));
    // Cleared once the cursor is on the row, so that what is found afterwards was sent and said
    // because of the editor.
    server_.clear_log();
    gui_test::clear_spoken();
    struct Seen {
      bool opened = false;
      std::string title, name, description, kind_row;
      Rows buttons;
      bool named = false;
    };
    // Shared with the handler and not captured by reference: a failed assertion can leave this
    // loop while the handler is still registered, and it must not then write to a local that is
    // gone. The cases themselves live until the end of the test.
    auto seen = std::make_shared<Seen>();
    gui_test::when_dialog<rule_dlg>("", [seen, &c](rule_dlg* d) {
      seen->opened = true;
      seen->title = u8(d->GetTitle());
      seen->name = u8(d->subject->GetValue());
      seen->description = u8(d->body->GetValue());
      // No kind row is focused when the rule's kind has none, as with "link"; the negative index
      // must not reach GetItemText, so the text is left empty.
      long kind = d->bmenu->GetFocusedItem();
      seen->kind_row = kind >= 0 ? u8(d->bmenu->GetItemText(kind)) : "";
      gui_test::Node at = gui_test::atspi_tree();
      seen->named = at.find([](const gui_test::Node& n) {
        // Looks for the state as well as the name, so an editor that is open but is not the active
        // window does not count.
        return (n.role == "dialog" || n.role == "frame") && n.name == "Rule Editor." && n.has_state("active");
      }) != nullptr;
      wxButton* press = nullptr;
      for (wxWindow* child : d->GetChildren())
        if (auto* b = dynamic_cast<wxButton*>(child)) {
          // The labels are gathered in the order of the dialog's children, which is the order
          // `buttons` expects, and the button to press is picked out on the same walk.
          seen->buttons.push_back(u8(b->GetLabel()));
          if (u8(b->GetLabel()) == c.button) press = b;
        }
      // Edits first and moves the focus to the button afterwards, since the typed text of the
      // first case needs the focus where the editor put it.
      c.edit(d);
      ASSERT_NE(press, nullptr) << c.button;
      gui_test::focus(press);
      gui_test::press(WXK_SPACE);
    });
    gui_test::press(WXK_RETURN);  // the editor is modal
    ASSERT_TRUE(gui_test::pump_until([&] { return seen->opened; }));
    // Back on the rules once the editor has closed.
    ASSERT_TRUE(gui_test::pump_until([&] { return focus_is(items()); }));
    EXPECT_TRUE(gui_test::pump_until([&] { return rows() == c.after; })) << testing::PrintToString(rows());
    EXPECT_EQ(seen->title, "Rule Editor.");
    EXPECT_TRUE(seen->named) << "the screen reader finds the editor by its name";
    EXPECT_EQ(seen->name, c.name);
    EXPECT_EQ(seen->description, c.description);
    EXPECT_EQ(seen->kind_row, c.kind_row);
    EXPECT_EQ(seen->buttons, c.buttons);
    if (c.path.empty()) {
      // Cancelling may still let the list be read again, so GET requests are allowed; any other
      // method would mean a change had been sent.
      for (const ReceivedRequest& r : server_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
    } else {
      EXPECT_TRUE(heard(c.said));
      auto sent = server_.requests("POST", c.path);
      ASSERT_EQ(sent.size(), 1u);
      // The form pairs listed are those that matter to the case; a field that is sent but not
      // listed does not fail the test.
      for (const auto& [k, v] : c.form) EXPECT_EQ(sent[0].form_value(k), v) << k;
    }
    // Row i shows entry i: a rule is its row's.
    Rows entries;
    for (const reddit::ThingPtr& e : g.messages.get()) entries.push_back(std::dynamic_pointer_cast<reddit::Rule>(e)->short_name());
    // The last row is the action row, which has no entry, so it is cut off before the comparison.
    // After the first case that leaves four names for five rows.
    EXPECT_EQ(entries, Rows(c.after.begin(), c.after.end() - 1));
  }
  // A reorder now sends the rules as the list shows them.
  ASSERT_NO_FATAL_FAILURE(on_item(2));
  // After the four cases the rows are "No ads", "Stay on topic", "No spoilers". Moving row 2 up
  // gives "No ads", "No spoilers", "Stay on topic", the order expected below, with the rule added
  // and the rule renamed both in it.
  gui_test::press(WXK_UP, wxMOD_ALT);
  auto order = server_.wait_for("POST", "/api/reorder_subreddit_rules");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->form_value("new_rule_order"),
            reddit::encode("No ads") + "," + reddit::encode("No spoilers") + "," + reddit::encode("Stay on topic"));
}

// A row the program does not act on says so when Enter is pressed on it,
// in one sentence, and nothing goes to Reddit.
TEST_F(ModerationGui, EnterOnARowTheProgramDoesNotActOnSaysSo) {
  // `row` is either the action row at the end or a row with an entry. Three of the categories
  // appear twice, once for each, because the two say different things.
  struct Case {
    std::string category;
    Rows rows;
    long row;
    std::string said;
  };
  const Rows settings = {"allow_images: Enabled", "over_18: Disabled", "spam_selfposts: high", "submit_text: Not Set.",
                         "suggested_comment_sort: Not Set.", "title: All about books"};
  const std::vector<Case> cases = {
      {"Moderators, including invites.", {"modbob", "modamy", "newmod", "Invite."}, 3,
       "Inviting a moderator is not available in this program; invite them on Reddit's web site."},
      {"Moderators, including invites.", {"modbob", "modamy", "newmod", "Invite."}, 1,
       "A moderator's row only shows the name; nothing opens from it."},
      {"Subreddit Contributors", {"amy", "Invite."}, 1,
       "Adding a contributor is not available in this program; add them on Reddit's web site."},
      {"Subreddit Contributors", {"amy", "Invite."}, 0, "A contributor's row only shows the name; nothing opens from it."},
      {"Wiki Contributors", {"zed", "Invite."}, 1,
       "Adding a wiki contributor is not available in this program; add them on Reddit's web site."},
      {"Wiki Contributors", {"zed", "Invite."}, 0,
       "A wiki contributor's row only shows the name; nothing opens from it."},
      {"Post Flairs.", {"Discussion", "Review", "Mod post", "Add."}, 3,
       "Adding a post flair is not available in this program; add it on Reddit's web site."},
      {"Settings.", settings, 2, "The settings are shown here to read; change them on Reddit's web site."},
  };
  ASSERT_NO_FATAL_FAILURE(open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category + ", row " + std::to_string(c.row));
    ASSERT_NO_FATAL_FAILURE(choose(c.category, c.rows));
    ASSERT_NO_FATAL_FAILURE(on_item(c.row));
    // Choosing the category has just read its list from Reddit. That request is dropped from the
    // log so that what remains comes from Enter.
    server_.clear_log();
    gui_test::clear_spoken();
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(heard(c.said));
    // The sentence can be heard before the key's other effects are through, so the rest is waited
    // for before the rows, the focus and the requests are checked as unchanged.
    ASSERT_TRUE(gui_test::keys_reached([] {}));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(rows(), c.rows);
    EXPECT_TRUE(focus_is(items())) << "the focus stays on the row";
    EXPECT_EQ(items()->GetFocusedItem(), c.row);
    for (const ReceivedRequest& r : server_.requests()) EXPECT_EQ(r.method, "GET") << r.path;
  }
}

// A long list is walked row by row without a freeze. How fast, and how
// soon rows follow Reddit's answer: bench/screens.
TEST_F(ModerationGui, ALongLogIsWalkedRowByRow) {
  // Even entries are removals and odd ones bans. The texts are not compared below, just their
  // number, which is why the category is opened by hand here and not through choose().
  std::vector<json> entries;
  for (int i = 0; i < 100; ++i) entries.push_back(testing_support::modaction(i % 2 ? "banuser" : "removelink", "modbob"));
  server_.enqueue("GET", "/r/books/about/log", FakeResponse::json(listing(entries)));
  ASSERT_NO_FATAL_FAILURE(open());
  long row = cats()->FindString("Log.", true);
  gui_test::focus(cats());
  cats()->Focus(row);
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return rows().size() == 100; }));

  // A thousand rows, walked with the arrow keys.
  std::vector<reddit::ThingPtr> many;
  Rows texts;
  for (int i = 0; i < 1000; ++i) {
    // The entries are made in memory from a bare id, with no request to the fake, because this
    // part is about walking the list and not about filling it.
    many.push_back(std::make_shared<reddit::ModAction>(session_, reddit::Value(json{{"id", std::to_string(i)}}), true));
    texts.push_back("removed link by mod" + std::to_string(i));
  }
  // Entries and texts go in together and have the same length, so row i still stands for entry i.
  screen()->items().show(many, texts, "");
  // Each Down moves the cursor one row, and its selection handler runs.
  int focused = 0;
  // Counts the focus events and passes them on. Without Skip() the event would stop here and the
  // program's own handler for a focused row would not run, though it is part of what is being
  // walked through.
  items()->Bind(wxEVT_LIST_ITEM_FOCUSED, [&focused](wxListEvent& e) {
    ++focused;
    e.Skip();
  });
  // Going to row 500 raises focus events of its own, so the counter is set back to zero after it.
  ASSERT_NO_FATAL_FAILURE(on_item(500));
  focused = 0;
  // How long the UI thread stalls on the way is the bench's figure.
  for (int i = 1; i <= 40; ++i) {
    gui_test::press(WXK_DOWN);
    // Every key is waited for before the next is pressed, so a lost or doubled step is reported
    // with its number and not just as a wrong end row.
    ASSERT_TRUE(gui_test::pump_until([&] { return items()->GetFocusedItem() == 500 + i; })) << i;
  }
  EXPECT_GE(focused, 40);
  // Row 500 and forty steps down give row 540, and the text there ends in the same number because
  // the texts were numbered from 0.
  EXPECT_EQ(u8(items()->GetItemText(items()->GetFocusedItem())), "removed link by mod540");
}

// The focus keeps its row on a move, and that row now shows another entry:
// its new text is said (a screen reader says nothing of a focused row whose
// text changed), once, at a priority the key's own echo does not cancel;
// the order shown goes to Reddit. At either end the notice is said and
// nothing is sent.
TEST_F(ModerationGui, AMoveSaysTheFocusedRowsNewTextAndSendsTheOrderShown) {
  ASSERT_NO_FATAL_FAILURE(open());
  const Rows flairs = {"Bookworm", "Librarian", "Author", "Add."};
  const Rows post_flairs = {"Discussion", "Review", "Mod post", "Add."};
  const Rows rules = {"Be kind", "No spam", "Stay on topic", "Add."};
  const std::string flair_order = "/r/books/api/flair_template_order";
  const std::string rule_order = "/api/reorder_subreddit_rules";
  // What `order` holds depends on the method. For PATCH it is the JSON list of ids, a space and
  // the flair type; for POST it is the encoded rule names joined by commas. In a case at either
  // end of the list `after` equals `before` and the last three fields are empty.
  struct Case {
    const char* category;
    Rows before;
    long row;
    int key;
    Rows after;
    std::string said;
    std::string method, path;  // empty: nothing is sent
    std::string order;         // what the request carries
  };
  // Each case starts from a list read again, so none follows one that
  // left the same rows.
  const Case cases[] = {
      {"user flairs", flairs, 0, WXK_DOWN, {"Librarian", "Bookworm", "Author", "Add."}, "Librarian", "PATCH",
       flair_order, R"(["uf2","uf1","uf3"] USER_FLAIR)"},
      {"user flairs", flairs, 0, WXK_UP, flairs, "Aw, snap.: You can't move any further up.", "", "", ""},
      {"Post Flairs.", post_flairs, 1, WXK_DOWN, {"Discussion", "Mod post", "Review", "Add."}, "Mod post", "PATCH",
       flair_order, R"(["lf1","lf3","lf2"] LINK_FLAIR)"},
      {"Post Flairs.", post_flairs, 2, WXK_DOWN, post_flairs, "Aw, snap.: You can't move any further down.", "", "",
       ""},
      {"Rules", rules, 2, WXK_UP, {"Be kind", "Stay on topic", "No spam", "Add."}, "No spam", "POST", rule_order,
       reddit::encode("Be kind") + "," + reddit::encode("Stay on topic") + "," + reddit::encode("No spam")},
      {"Rules", rules, 0, WXK_UP, rules, "Aw, snap.: You can't move any further up.", "", "", ""},
      {"user flairs", flairs, 2, WXK_UP, {"Bookworm", "Author", "Librarian", "Add."}, "Librarian", "PATCH",
       flair_order, R"(["uf1","uf3","uf2"] USER_FLAIR)"},
      {"Rules", rules, 2, WXK_DOWN, rules, "Aw, snap.: You can't move any further down.", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + ", row " + std::to_string(c.row) + (c.key == WXK_UP ? ", up" : ", down"));
    ASSERT_NO_FATAL_FAILURE(choose(c.category, c.before));
    ASSERT_NO_FATAL_FAILURE(on_item(c.row));
    server_.clear_log();
    // Cleared after the cursor has been placed, because `said` is counted below and what landing
    // on the row made the program say must not be added to it.
    gui_test::clear_spoken();
    gui_test::press(c.key, wxMOD_ALT);
    EXPECT_TRUE(heard(c.said));
    EXPECT_TRUE(gui_test::pump_until([&] { return rows() == c.after; })) << testing::PrintToString(rows());
    EXPECT_EQ(items()->GetFocusedItem(), c.row) << "the cursor keeps its row";
    if (!c.path.empty()) {
      // The rows change without telling whether the request has arrived yet, so the request is
      // waited for and not just looked up.
      auto sent = server_.wait_for(c.method, c.path);
      ASSERT_TRUE(sent);
      if (c.method == "PATCH") {
        // The body is parsed and written out again, so spaces in the JSON sent make no difference
        // to the comparison.
        EXPECT_EQ(json::parse(sent->body).dump() + " " + sent->param("flair_type"), c.order);
      } else {
        EXPECT_EQ(sent->form_value("new_rule_order"), c.order);
      }
    }
    EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    ASSERT_TRUE(gui_test::keys_reached([] {}));  // a second move would follow the key
    ASSERT_TRUE(gui_test::pump_posted());
    // Both reorder paths are added up, so a move that went to the wrong one, or to both, fails as
    // well. The waits above make sure that no late second request is missed.
    EXPECT_EQ(server_.request_count("PATCH", flair_order) + server_.request_count("POST", rule_order),
              c.path.empty() ? 0u : 1u);
    // Said once, where the key's echo cannot cut it off.
    int times = 0;
    // Counts exact matches in all that was said and skips the rest, so other speech around the
    // move is allowed but a repeat of the same sentence is not.
    for (const speech::Spoken& s : gui_test::spoken_in_full()) {
      if (s.text != c.said) continue;
      ++times;
      EXPECT_NE(s.priority, speech::Priority::text);
    }
    EXPECT_EQ(times, 1);
  }
}

}  // namespace
