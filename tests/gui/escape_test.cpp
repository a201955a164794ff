// Escape closes every dialog of the program, as it closes a dialog anywhere
// on the desktop: each is opened as its opener opens it (modal), Escape is
// pressed once it has the keyboard, and its modal run must end.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/chat/conversation_screen.h"
#include "program/choosers/award_dialog.h"
#include "program/choosers/collection_dialog.h"
#include "program/choosers/distinguish_dialog.h"
#include "program/choosers/flair_picker.h"
#include "program/compose/comment_dialog.h"
#include "program/compose/correction_dialog.h"
#include "program/compose/find_redditor.h"
#include "program/compose/message_dialog.h"
#include "program/compose/post_dialog.h"
#include "program/frame/dialogs.h"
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
#include "tests/support/gui/gui.h"
#include "tests/support/gui/gui_internal.h"

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::json;

// Each case goes through the same round: the dialog is built, a callback is left waiting for it,
// ShowModal blocks, and the callback presses Escape from inside the modal loop. The result comes
// back through a local variable that is checked once ShowModal has returned. The server is
// declared first, so it is destroyed after the session and the subreddit that were made from it.
TEST(Dialogs, EscapeClosesEveryDialog) {
  testing_support::FakeServer server;
  // The answers are in place before the session opens and before a dialog can ask for anything.
  testing_support::serve_tokens(server);
  // What the new-post dialog asks about its subreddit once it is up.
  server.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  server.set_default("GET", "/api/v1/test/post_requirements", FakeResponse::json(json::object()));
  reddit::RedditPtr session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
  // Dialogs that are given no session in their constructor can find this one in the global.
  g.reddit.set(session);
  reddit::SubredditPtr sub = session->subreddit("test");

  // A case holds a function and not a dialog, so each dialog is built only when its turn comes and
  // no two cases' dialogs are up together.
  struct Case {
    const char* dialog;
    std::function<wxDialog*()> make;
  };
  // One class may have several rows when its arguments give it different forms: mkm with and
  // without several lines, message_dlg with neither recipient nor subreddit, with a subreddit, and
  // with a name.
  const Case cases[] = {
      {"a question", [] { return new mkm(nullptr, "Please enter your reply.", ""); }},
      {"a question of several lines", [] { return new mkm(nullptr, "Edit.", "", true, "text", std::string("was")); }},
      {"the consent", [] { return new datapro(nullptr, "Quick piece of admin.", "May we report errors?"); }},
      {"a text viewer", [] { return new datapro2(nullptr, "Widget information.", "Some text."); }},
      {"the address to copy", [] { return new session::AddressDialog(nullptr, "https://example.invalid/a"); }},
      {"the search", [sub] { return new listing::searchdialog(appglobals::PostSource{sub, std::nullopt, std::nullopt}, {}); }},
      {"the emoji", [] { return new chat_ui::emoji_l(); }},
      {"a new message", [] { return new compose::message_dlg(nullptr, nullptr, ""); }},
      {"a new conversation", [sub] { return new compose::message_dlg(nullptr, sub, ""); }},
      {"a message to an author", [] { return new compose::message_dlg(nullptr, nullptr, "amy"); }},
      {"the redditor search", [] { return new compose::find_redditor(nullptr); }},
      {"a spelling correction", [] { return new compose::correction_dlg(nullptr, "wrod"); }},
      {"a reply", [] {
         // The callback only fills the argument; if it ran, it would send nothing and return an
         // empty pointer.
         return new compose::comment_dlg(nullptr, "What is your reply?", "the original",
                                         [](const std::string&) { return reddit::ThingPtr(); });
       }},
      {"a new post", [sub] {
         // The subreddit is the one whose two requests the server answers above.
         return new compose::PostDialog(nullptr, {{sub, "test"}}, 0, "", "", nullptr, compose::PostDialogStart{});
       }},
      {"a distinction", [] { return new choosers::distinguish(); }},
      {"an award", [] { return new choosers::AwardDialog(std::vector<AwardRow>{{"Gold", "gid_2", "Gold.", "500"}}); }},
      {"a collection", [] { return new choosers::collection_dlg({}); }},
      {"a flair", [] { return new choosers::FlairPicker(std::vector<Routes::FlairTemplate>{{"Funny", "f1"}}); }},
      {"a removal", [] { return new moderation::removeit({"Spam"}); }},
      {"a ban", [] { return new moderation::banscreen("amy"); }},
      {"a list choice", [] { return new moderation::listdialog({"one", "two"}, 0); }},
      {"a new collection", [] { return new moderation::new_collection_dlg(); }},
      {"a new flair", [] { return new moderation::new_flair_dlg(); }},
      {"a new removal reason", [] { return new moderation::newreason_dlg(); }},
      {"a new rule", [sub] { return new moderation::rule_dlg(sub, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    wxDialog* dialog = c.make();
    // Three outcomes are told apart: empty means the callback never ran, false means Escape was
    // pressed but the dialog stayed modal, true means it closed.
    std::optional<bool> closed;
    // This has to be registered before ShowModal, which does not return while the dialog is open.
    // Comparing addresses keeps the key from going to some other dialog, and IsModal holds it back
    // until the modal run has begun.
    gui_test::when_dialog_if([dialog](wxDialog& d) { return &d == dialog && d.IsModal(); }, "", [&](wxDialog& d) {
      // The weak reference turns null if the dialog is destroyed, so the wait below can test it
      // without touching freed memory.
      wxWeakRef<wxDialog> shown(&d);
      gui_test::press(WXK_ESCAPE);
      closed = gui_test::pump_until([&] { return !shown || !shown->IsModal(); });
      // A dialog that ignored Escape is ended by hand; otherwise ShowModal would never return and
      // the remaining cases would not run.
      if (!*closed && shown) shown->EndModal(wxID_CANCEL);
    });
    dialog->ShowModal();
    EXPECT_TRUE(closed.has_value()) << "the dialog never had the keyboard";
    // An empty result counts as false here, so a dialog that never got the keyboard fails both
    // expectations.
    EXPECT_TRUE(closed.value_or(false)) << "Escape left it open";
    // Ending the modal run only hides the dialog. It was made with new, so it must be destroyed
    // here, and the pumping that follows gives a deferred deletion its chance to run.
    dialog->Destroy();
    // What it started (the new post's flairs) ends with it.
    gui_test::pump_until([] { return loads_running() == 0; });
    // What GTK said while it was up is this dialog's.
    gui_test::fail_on_toolkit_messages();
  }
  // The global outlives this test while the server does not, so the session is taken out before a
  // later test can use it.
  g.reddit.set(nullptr);
}

}  // namespace
