// Every dialog that shows what Reddit says fits the screen, filled with
// content as long as Reddit's gets (words without a space, long addresses,
// dozens of flairs, a hundred subscriptions): its window lies on the
// display, every control inside it at no less than the size GTK draws it
// at, and Tab walks every control with the toolkit quiet. Run on the
// default screen and again on a laptop's (1024x768).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/collection.h"
#include "platform/reddit/posting.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/submission.h"
#include "program/chat/conversation_screen.h"
#include "program/choosers/award_dialog.h"
#include "program/choosers/collection_dialog.h"
#include "program/choosers/crosspost_dialog.h"
#include "program/choosers/distinguish_dialog.h"
#include "program/choosers/flair_picker.h"
#include "program/choosers/userflair_dialog.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/find_redditor.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/toolkit/a11y.h"
#include "program/frame/dialogs.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/listing/search_dialog.h"
#include "program/moderation/collection_edit_dialog.h"
#include "program/moderation/flair_dialog.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/removal_reason_dialog.h"
#include "program/moderation/rule_dialog.h"
#include "program/session/address_dialog.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/fit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"
#include "tests/support/long_content.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::json;
using testing_support::long_address;
using testing_support::long_rows;
using testing_support::long_text;
using testing_support::long_word;

// The controls of `dialog` that Tab stops at.
std::size_t tab_stops(wxWindow* window) {
  // The count goes down the whole tree, so a control inside a panel counts as much as one directly
  // in the dialog. The dialog test holds this number against the length of the Tab walk.
  std::size_t n = 0;
  for (wxWindow* child : window->GetChildren()) {
    // A hidden child is skipped with everything below it, and so is a child that is a window of
    // its own, since Tab in this dialog does not reach into either.
    if (child->IsTopLevel() || !child->IsShown()) continue;
    // A disabled control, or a panel that takes no focus itself, adds nothing here, but its
    // children are still looked at below.
    if (child->IsEnabled() && child->AcceptsFocusFromKeyboard()) ++n;
    n += tab_stops(child);
  }
  return n;
}

// Gives each test a session that talks to a fake server, with the same set of long names behind
// the subscription listing, the flair answers and the rows handed to dialogs.
class DialogFit : public testing::Test {
 protected:
  void SetUp() override {
    // The token answers are registered before the session is opened with its refresh token, so
    // they are there whenever it first asks for one.
    testing_support::serve_tokens(server);
    session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
    // The dialogs and loaders can reach the session through the global as well; TearDown empties
    // it again so that the next test does not inherit this one.
    g.reddit.set(session);
    std::vector<json> subscriptions;
    for (const std::string& name : names) {
      // Each name goes into the listing the server will send and into the rows given directly to
      // dialogs, so both show the same subreddits in the same order.
      subscriptions.push_back(testing_support::t5(name));
      rows.emplace_back(session->subreddit(name), name);
      // Registered for each name, so it does not matter which subreddit a dialog asks about: it
      // gets 60 choices, the number the crosspost case waits for.
      server.set_default("POST", "/r/" + name + "/api/flairselector",
                         FakeResponse::json(testing_support::long_flair_choices(60)));
      json user_flairs = json::array();
      for (const std::string& text : long_rows(60, 64, "User"))
        user_flairs.push_back({{"id", "u" + text.substr(0, 8)}, {"text", text}, {"text_editable", false}});
      // The user flairs are 60 as well, which is the count the user flair case waits for.
      server.set_default("GET", "/r/" + name + "/api/user_flair_v2", FakeResponse::json(user_flairs));
    }
    // Set after the loop because the answer needs the whole list of subscriptions.
    server.set_default("GET", "/subreddits/mine/subscriber", FakeResponse::json(testing_support::listing(subscriptions)));
  }
  void TearDown() override {
    for (wxWindow* w : wxTopLevelWindows) {
      // EndModal hides the dialog and lets its ShowModal return, but does not take it out of the
      // list of windows, so the loop can go on over that list.
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    }
    // Loads are waited for before the session is taken out of the global, since one still running
    // may look for it there.
    gui_test::pump_until([] { return loads_running() == 0; });
    g.reddit.set(nullptr);
  }

  std::vector<Routes::FlairTemplate> flair_templates() const {
    std::vector<Routes::FlairTemplate> out;
    // Here the text comes first and the id second, the id being "id" and the first eight
    // characters of the text. The search case has to turn this order round.
    for (const std::string& text : long_rows(60, 64, "Flair")) out.push_back({text, "id" + text.substr(0, 8)});
    return out;
  }
  compose::PostDialogStart post_start() const {
    compose::PostDialogStart start;
    start.requirements = reddit::PostRequirements::from(reddit::Value(testing_support::long_post_requirements()));
    // This has to be a copy: the object it is taken from is a temporary that is gone at the end of
    // the statement, so a reference would dangle in the loop below.
    json choices = testing_support::long_flair_choices(60)["choices"];
    for (const json& c : choices)
      start.flairs.push_back({c["flair_template_id"].get<std::string>(), c["flair_text"].get<std::string>(),
                              c["flair_text_editable"].get<bool>()});
    return start;
  }

  // Declared before the session, so it is destroyed after it: members go in reverse order, and the
  // fixture lets go of its session while the server still stands.
  testing_support::FakeServer server;
  reddit::RedditPtr session;
  // A hundred subscriptions at Reddit's longest names.
  const std::vector<std::string> names = testing_support::long_subreddit_names(100);
  // Filled in SetUp, a pair of subreddit and name for each entry of `names`. Cases that pass 0
  // beside it mean its first entry, the one `sub` is taken from.
  Routes::SubredditRows rows;
};

TEST_F(DialogFit, EveryDialogFitsTheScreenWithLongContentAndTabWalksItQuietly) {
  reddit::SubredditPtr sub = rows.front().first;
  const std::string name20 = long_word(20);
  // A row makes its dialog only when its turn comes, so one dialog is up at a time. The dialog is
  // made with new and destroyed at the end of its round. An empty `loaded` tests as false and
  // skips the wait.
  struct Case {
    const char* dialog;
    std::function<wxDialog*()> make;
    // What it loads once shown is there (none: it loads nothing).
    std::function<bool(wxDialog&)> loaded = {};
  };
  // The lambdas capture by reference, which holds because the table, `sub` and `name20` all live
  // until the test ends.
  const Case cases[] = {
      {"the text prompt", [&] { return new mkm(nullptr, "Please enter the new text label for the flair.", "", false, long_word(64)); }},
      {"a report reason", [&] { return new mkm(nullptr, "What is your reason for reporting?", "", true, long_text()); }},
      {"an edit", [&] {
         return new mkm(nullptr, "Please enter the edit for this comment.", "", true, long_text(), long_text());
       }},
      {"a text viewer", [] { return new datapro2(nullptr, "Widget information.", long_text()); }},
      {"the consent", [] { return new datapro(nullptr, "Quick piece of admin.", long_text(1)); }},
      {"the address to copy", [] { return new session::AddressDialog(nullptr, long_address(2000)); }},
      {"the search", [&] {
         std::vector<reddit::FlairTemplate> flairs;
         // The two types of template order their fields differently: {text, id} from the fixture
         // becomes {id, text, false} here.
         for (const Routes::FlairTemplate& t : flair_templates()) flairs.push_back({t.id, t.text, false});
         return new listing::searchdialog(appglobals::PostSource{sub, std::nullopt, std::nullopt}, flairs, long_word(300));
       }},
      {"the emoji", [] { return new chat_ui::emoji_l(); }},
      {"a new message", [&] { return new compose::message_dlg(nullptr, nullptr, name20); }},
      {"a new modmail conversation", [&] { return new compose::message_dlg(nullptr, sub, name20); }},
      {"the redditor search", [] { return new compose::find_redditor(nullptr); }},
      {"a spelling correction", [] { return new compose::correction_dlg(nullptr, long_word(300)); }},
      {"a reply", [] {
         // The callback sends nothing and returns an empty pointer; the round ends with Cancel.
         return new compose::comment_dlg(nullptr, "What is your reply?", long_text(),
                                         [](const std::string&) { return reddit::ThingPtr(); }, long_text(2));
       }},
      {"a new post", [&] {
         return new compose::PostDialog(nullptr, rows, 0, long_word(300), long_text(), nullptr, post_start());
       }},
      {"a distinction", [] { return new choosers::distinguish(); }},
      {"an award", [] {
         std::vector<AwardRow> awards;
         // The first field is cut to 40 characters while the third keeps the whole row, so the
         // dialog gets a moderate text and a very long one for the same award.
         for (const std::string& text : long_rows(200, 300, "Award")) awards.push_back({text.substr(0, 40), "gid", text, "500"});
         return new choosers::AwardDialog(awards);
       }},
      {"a collection", [&] {
         std::vector<reddit::CollectionPtr> collections;
         for (const std::string& text : long_rows(30, 300, "Collection"))
           collections.push_back(std::make_shared<reddit::Collection>(
               session, reddit::Value(json{{"collection_id", text.substr(0, 12)}, {"title", text}, {"description", long_text()}}),
               true));
         return new choosers::collection_dlg(collections);
       }},
      {"a link flair", [&] { return new choosers::FlairPicker(flair_templates()); }},
      {"a crosspost", [&] {
         // objectify returns a more general type, so the cast narrows it to the submission the
         // dialog takes. The JSON is a t3, the kind that stands for a post.
         auto origin = std::dynamic_pointer_cast<reddit::Submission>(session->objectify(
             reddit::Value(testing_support::t3("abc", {{"title", long_word(300)}, {"subreddit", "elsewhere"}}))));
         return new choosers::crosspost_dlg(origin, session);
       },
       [](wxDialog& d) {
         // The cast needs no check because `make` in this same row built exactly this type. The
         // counts come from the fixture: 100 names and 60 flairs for each. Measuring earlier would
         // judge lists that are still empty.
         auto& x = static_cast<choosers::crosspost_dlg&>(d);
         return x.bmenu->GetItemCount() == 100 && x.flairs_for() == 0 && x.flairs->GetItemCount() == 60;
       }},
      {"a user flair", [&] { return new choosers::userflair_dlg(rows, 0, name20); },
       [](wxDialog& d) {
         // As with the crosspost, the flairs must have arrived for entry 0, the one passed to the
         // constructor, before anything is measured.
         auto& u = static_cast<choosers::userflair_dlg&>(d);
         return u.flairs_for() == 0 && u.flairs->GetItemCount() == 60;
       }},
      {"a removal", [] { return new moderation::removeit(long_rows(40, 300, "Reason")); }},
      {"a ban", [&] { return new moderation::banscreen(name20); }},
      {"a list choice", [] { return new moderation::listdialog(long_rows(40, 300, "Option"), 3); }},
      {"a moderator note", [] { return new moderation::moddialog(true); }},
      {"a new collection", [] { return new moderation::new_collection_dlg(); }},
      {"a collection's edit", [] { return new moderation::edit_collection_dlg(long_word(300), long_text()); }},
      {"a new user flair", [] { return new moderation::new_flair_dlg(); }},
      {"a user flair's edit", [] { return new moderation::edit_flair_dlg(long_word(64), true, false); }},
      {"a new removal reason", [] { return new moderation::newreason_dlg(); }},
      {"a removal reason's edit", [&] {
         return new moderation::removalupdate(std::make_shared<reddit::RemovalReason>(
             session, reddit::Value(json{{"id", "r1"}, {"title", long_word(300)}, {"message", long_text()}}), true));
       }},
      {"a rule's edit", [&] {
         return new moderation::rule_dlg(
             sub, std::make_shared<reddit::Rule>(
                      session, reddit::Value(json{{"short_name", long_word(100)}, {"description", long_text()}, {"kind", "all"}}),
                      true));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    wxDialog* dialog = c.make();
    bool shown = false;
    std::vector<std::string> problems, walked;
    std::size_t stops = 0;
    // Registered before ShowModal, which does not return until the dialog is ended. Matching the
    // pointer keeps another dialog from being measured in its place, and asking for IsModal waits
    // until it is really running.
    gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog& d) {
      shown = true;
      if (c.loaded) {
        // EXPECT and not ASSERT: a failed ASSERT would leave the lambda before EndModal, and
        // ShowModal below would go on waiting.
        EXPECT_TRUE(gui_test::pump_until([&] { return c.loaded(d); })) << "what it loads did not come";
      }
      problems = gui_test::fit_problems(d);
      // Counted before the walk, so the number describes the dialog as it opened, whatever moving
      // the focus may change.
      stops = tab_stops(&d);
      walked = gui_test::tab_walk(d);
      // Walking showed nothing that does not fit.
      for (const std::string& p : gui_test::fit_problems(d)) problems.push_back("after Tab: " + p);
      d.EndModal(wxID_CANCEL);
    });
    // Blocks until the handler calls EndModal. The results come back through the locals it
    // captured, so they can be checked only after this line.
    dialog->ShowModal();
    EXPECT_TRUE(shown) << "the dialog never had the keyboard";
    // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
    // the problems themselves.
    EXPECT_EQ(problems, std::vector<std::string>{});
    // With 12 stops the walk must name 12 controls: fewer means Tab misses one, more means it
    // lands somewhere the count does not know.
    EXPECT_EQ(walked.size(), stops) << testing::PrintToString(walked);
    // An empty name would be a control that the walk reached but found nothing to call.
    for (const std::string& name : walked) EXPECT_FALSE(name.empty()) << testing::PrintToString(walked);
    // Ending the modal loop only hides the dialog; it was made with new, so it has to be destroyed
    // here or it would linger into the next round.
    dialog->Destroy();
    // What it started ends with it.
    gui_test::pump_until([] { return loads_running() == 0; });
    // What GTK said while it was up is this dialog's.
    gui_test::fail_on_toolkit_messages();
  }
}

// A question longer than the screen is wide wraps inside the dialog, and
// the screen reader still reads it whole.
TEST_F(DialogFit, ALongQuestionWrapsAndReadsWhole) {
  // The word of 400 characters has no space in it, so wrapping at spaces alone cannot make the
  // question fit; the line has to break inside the word.
  const std::string question = "Please enter the text for " + long_word(400) + ", as it should read.";
  std::vector<std::string> problems, trouble;
  std::string label_name;
  int label_width = 0, label_height = 0, line_height = 0;
  gui_test::when_dialog<mkm>("", [&](mkm* d) {
    problems = gui_test::fit_problems(*d);
    for (wxWindow* child : d->GetChildren()) {
      // Only direct children are looked at, and if there were several static texts the last would
      // be the one measured.
      if (auto* label = dynamic_cast<wxStaticText*>(child)) {
        label_width = label->GetSize().x;
        label_height = label->GetSize().y;
        // The height of one line in the label's own font, by which its total height is turned into
        // a number of lines.
        line_height = label->GetCharHeight();
      }
    }
    // Taken while the dialog is still up. The node pointers below point into this tree, so it has
    // to outlive them.
    gui_test::Node tree = gui_test::atspi_tree();
    // The dialog itself is expected to carry the whole question as its accessible name; if it does
    // not, `shown` is null, label_name stays empty and the check after ShowModal fails.
    const gui_test::Node* shown =
        tree.find([&](const gui_test::Node& n) { return n.role == "dialog" && n.name == question; });
    const gui_test::Node* label = shown ? shown->find([](const gui_test::Node& n) { return n.role == "label"; }) : nullptr;
    if (label) label_name = label->name;
    trouble = gui_test::accessibility_problems(tree);
    d->EndModal(wxID_CANCEL);
  });
  // On the stack, unlike the dialogs of the table, so it goes at the end of the test without a
  // call to Destroy.
  mkm dialog(nullptr, question, "");
  dialog.ShowModal();
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_LE(label_width, wxDisplay(0u).GetGeometry().width);
  EXPECT_GE(label_height, 3 * line_height) << "the question is on " << label_height / std::max(line_height, 1) << " lines";
  // The breaks put in for display must not reach the screen reader: the name has to equal the
  // question as it was passed in.
  EXPECT_EQ(label_name, question);
  EXPECT_EQ(trouble, std::vector<std::string>{});
}

// A message box with words longer than the screen is wide (a string Reddit
// refuses, an address) breaks them and stays on the screen.
TEST_F(DialogFit, AMessageBoxBreaksWordsLongerThanALine) {
  gui_test::main_window();
  g.msp.set(false);
  const std::string message =
      "The post was refused: " + long_word(400) + " is not allowed here. Read " + long_address(600) + " first.";
  // Stays empty until the box has been found and measured, which tells "not found" apart from a
  // box of size zero.
  std::optional<wxRect> frame;
  std::string text;
  gui_test::when_window("Uh oh!", [&] {
    // The box is looked for among GTK's own windows, by its GTK type. Only a mapped one counts, so
    // a message dialog that exists but is not on the screen is passed over.
    GtkWidget* box = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) box = GTK_WIDGET(l->data);
    // Frees the list alone; the windows in it belong to GTK, and `box` stays usable afterwards.
    g_list_free(tops);
    if (!box) return;
    // As the window manager frames it, once it has.
    EXPECT_TRUE(gui_test::pump_until([&] {
      // Read afresh at each try, so `frame` ends with the values of the last one. Until a title
      // bar is added both heights are equal: a window 300 high with a 30 pixel bar gives 330, and
      // only then is the wait over.
      GdkWindow* window = gtk_widget_get_window(box);
      GdkRectangle r{};
      gdk_window_get_frame_extents(window, &r);
      frame = wxRect(r.x, r.y, r.width, r.height);
      return r.height > gdk_window_get_height(window);
    })) << "the box was never framed";
    char* shown = nullptr;
    // For a string property this hands back a copy, which may be null and has to be freed with
    // g_free. The closing nullptr ends the list of properties.
    g_object_get(box, "text", &shown, nullptr);
    text = shown ? shown : "";
    g_free(shown);
    // Pressed last, because the box may be gone once it is answered, and everything above reads
    // from it.
    gui_test::press(WXK_RETURN);
  });
  show_dialog(message, "Uh oh!", wxOK | wxICON_INFORMATION);
  // ASSERT, since the lines below dereference `frame` and must not run when it is empty.
  ASSERT_TRUE(frame.has_value()) << "the box was not found";
  const wxRect display = wxDisplay(0u).GetGeometry();
  // The whole frame has to lie inside, not just its corner: on a display 1024 wide, a box 950 wide
  // at x 100 would end at 1050 and fail.
  EXPECT_TRUE(display.Contains(*frame)) << "the box is " << frame->width << "x" << frame->height << " at "
                                        << frame->x << "," << frame->y << " on a display of " << display.width
                                        << "x" << display.height;
  // Breaking the long words is a matter of layout only: the text the box holds must still be the
  // message, with no break or hyphen added.
  EXPECT_EQ(text, message);
}

}  // namespace
