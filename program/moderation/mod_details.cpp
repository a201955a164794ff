// The moderation screen's report and ban detail screens: read on a worker,
// shown over the moderation screen, closed back to it; and removing or
// approving the item of the open report.

#include <wx/defs.h>

#include <exception>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "program/core/action.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/frame/loader.h"
#include "program/moderation/mod_detail_screen.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_opener.h"

namespace moderation {

using appglobals::g;

namespace {
constexpr long kReportActBox = wxOK | wxICON_INFORMATION;
}  // namespace

// The entry is taken from the list here, before the load starts, so the list may change meanwhile
// without altering which report is read.
void ModerationOpener::handle_report(long row) {
  ModScreen* screen = modpanel();
  reddit::RedditPtr session = g.reddit.get();
  if (!screen || !session) return;
  // None for a row without an entry: the report then says it could not be read.
  reddit::ThingPtr entry = screen->items().entry(row);
  // Every detail request, report or ban, takes the next number from one counter. If request 4 is
  // still loading when 5 is made, the answer to 4 no longer matches in show_detail and is dropped.
  long request = ++detail_request_;
  load_async(
      *screen, [session, entry] { return moderation::read_report(session, entry, g.actions); },
      [this, request, row](ModScreen&, moderation::Report report) {
        show_detail(request, "Report.", report, moderation::report_actions(), row);
      },
      // Reading the lines reports its own failures in the text; anything
      // else is still said.
      [](ModScreen&, std::exception_ptr e) { send_error2(e, "An error occurred while fetching the report."); },
      LoadOptions{.waiting = "Loading the report.", .lane = lanes::side});
}

void ModerationOpener::bandialog(const reddit::ThingPtr& b) {
  ModScreen* screen = modpanel();
  reddit::RedditPtr session = g.reddit.get();
  if (!screen || !session) return;
  // Read before the load begins, so the worker gets a plain string and has no need of the screen.
  std::string subreddit = screen->subreddit()->display_name();
  long request = ++detail_request_;
  load_async(
      *screen, [session, b, subreddit] { return moderation::read_ban(session, b, subreddit); },
      [this, request](ModScreen&, moderation::Report report) {
        // What can be done about a ban depends on whether reading it turned up a submission, so
        // the list is made only now.
        std::vector<std::string> actions = moderation::ban_actions(report.target.submission != nullptr);
        // Passing `ind` as the row leaves the remembered row unchanged, since show_detail assigns
        // it to itself.
        show_detail(request, "Ban information.", report, std::move(actions), ind);
      },
      [](ModScreen&, std::exception_ptr e) { send_error2(e, "An error occurred while fetching the ban information."); },
      LoadOptions{.waiting = "Loading the ban information.", .lane = lanes::side});
}

void ModerationOpener::show_detail(long request, const std::string& heading, const moderation::Report& report,
                                    std::vector<std::string> actions, long row) {
  ModScreen* screen = modpanel();
  // A later Enter asked for another, or the user went elsewhere meanwhile.
  if (request != detail_request_ || !screen || w_.navigator().current() != screen) return;
  auto* view = new ModDetailScreen(&w_, *this, heading, moderation::report_text(report.lines), actions, report.target);
  // Set only once a screen is really going to be shown; a dropped answer leaves the remembered row
  // alone.
  ind = row;
  w_.navigator().push(view);
}

// The empty name makes the dialog start with a blank person, which has to be filled in before it
// accepts.
void ModerationOpener::add_ban() {
  ModScreen* screen = modpanel();
  if (!screen) return;
  banauthor(g.reddit.get(), "", screen->subreddit()->display_name());
}

// Asks the moderation screen for the category it is already on; without such a screen it does
// nothing. Lifting a ban ends here.
void ModerationOpener::refresh_mod_view() {
  if (ModScreen* screen = modpanel()) screen->change_mod_view(screen->category());
}

// Works only while a detail screen is the current panel, because the cast gives null for anything
// else. The item is copied out of the screen so the call does not depend on it staying open.
void ModerationOpener::deletemod() {
  auto* view = dynamic_cast<ModDetailScreen*>(cpanel());
  reddit::RedditPtr session = g.reddit.get();
  if (!view || !session) return;
  reddit::ThingPtr item = view->modinfo().item;
  if (view->modinfo().fullname.empty() || !item) {
    show_dialog(moderation::kNothingToActOn, "Oops.", kReportActBox);
    return;
  }
  act(
      *view, [item] { reddit::ItemModeration(*item).remove(); },
      [](ModDetailScreen* s) {
        return Outcome::shown("Comment deleted.", "That'll teach them!", kReportActBox)
            .then(on_window(s, [](ModDetailScreen& view) { view.endmod2(); }));
      },
      [](ModDetailScreen*, std::exception_ptr e) { return Outcome::failed(e, "The comment could not be deleted!"); });
}

// No item check is needed here: approve makes its own and tells the user when there is nothing to
// act on.
void ModerationOpener::approvemod() {
  auto* view = dynamic_cast<ModDetailScreen*>(cpanel());
  if (!view || !g.reddit.get()) return;
  view->approve({"Comment approved.", "Okay!", "The comment could not be approved!", true});
}

}  // namespace moderation
