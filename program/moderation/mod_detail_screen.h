#pragma once
// A detail screen of the moderation screen: the report of a listed post,
// comment or log entry, or the facts of a ban, as one read-only text named
// "The report.", beside the list "Actions." and "Close.". Opened over the
// moderation screen with its text already read (mod_report.h), focus on the
// text; "Close." goes back with the focus on the item list.
//
// An action acts on what this screen was opened with, never on another
// screen's item. Reddit calls run on a worker; success is spoken, failure
// told through the common failure path. "Remove", "Ban author" and
// "add user note" open their dialogs, which confirm or report themselves.
// Every approval of the moderation screens goes through `approve`, each
// place with its own words:
//
//   view->approve({"Approved successfully.", nullptr, "An error cropped up while approving.", false});

#include <functional>
#include <string>
#include <vector>

#include "program/core/action.h"
#include "program/frame/screen.h"
#include "program/moderation/mod_report.h"

class ListView;

namespace moderation {

class ModerationOpener;

class ModDetailScreen : public Screen {
 public:
  // `heading` "Report." or "Ban information."; `text` the lines joined.
  ModDetailScreen(wxWindow* parent, ModerationOpener& opener, const std::string& heading, const std::string& text,
                  const std::vector<std::string>& actions, moderation::ModTarget target);

  FocusText* text() const { return tt1_; }
  ListView* modlist() const { return modlist_; }
  // What the actions act on.
  const moderation::ModTarget& modinfo() const { return modinfo_; }

  // Enter on a row of "Actions.": the action whose label is exactly `label`;
  // any other text does nothing.
  void takemodaction(const std::string& label);
  // "Close.": back to the moderation screen, focus on its item list.
  void endmod2();

  // How a place words an approval: the confirmation, spoken alone when
  // `caption` is null, else shown in a box with it; the start of a
  // failure's report; whether this screen closes once it is confirmed.
  struct ApprovalWords {
    const char* confirmation;
    const char* caption;
    const char* failure;
    bool close;
  };
  // Approves the item this screen shows, as a moderator.
  void approve(const ApprovalWords& words);

 private:
  void take(DetailAction action);
  void unban(const reddit::RedditPtr& session);
  void open_submission();
  void add_user_note(const reddit::RedditPtr& session);
  // The item to act on, or says there is none.
  bool has_item();
  // One of the direct actions: `call` on a worker, `told` after it,
  // `failure` told with the error; `then` (UI thread, screen still open)
  // after success, before `told`.
  void send(std::function<void()> call, Outcome told, std::string failure,
            std::function<void(ModDetailScreen&)> then = {});

  ModerationOpener& opener_;
  FocusText* tt1_;
  ListView* modlist_;
  moderation::ModTarget modinfo_;
  bool acting_ = false;  // a direct action has not been answered yet
};

}  // namespace moderation
