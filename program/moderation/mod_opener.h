#pragma once
// The main window's opener for moderation: opening the moderation screen
// of a subreddit the user moderates (mod_screen.h), refilling its item list
// for a category, and the modmail conversation screen opened from it
// (modmail_screen.h). The screens are objects of their own; the opener
// names what other code reaches and asks the navigator for it.

#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/moderation/mod_report.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"

class AppWindow;

namespace moderation {

class ModerationOpener : public ModerationRoutes {
 public:
  explicit ModerationOpener(AppWindow& window);
  ~ModerationOpener() override;

  // The post list's "Moderation.": the moderation screen of `sub` over the
  // current screen, focus on the categories; its conversations load.
  void mod_inbox(const reddit::SubredditPtr& sub) override;
  // The moderator menu of a post or a comment, over the screen shown.
  void modactioncontext(const reddit::ThingPtr& item) override;
  // A moderator's action on one post or comment, for the item menus.
  void mod_item_action(const reddit::ThingPtr& item, ModHandler handler, std::function<void()> done) override;
  // Shows a conversation that was read: over the moderation screen, `row`
  // its row in the item list. UI thread.
  void read_conversation2(const reddit::ModmailConversationPtr& conversation, long row, const std::string& text);

  // The detail screens (mod_details.cpp). Enter on a row of the queues or
  // the log: its report, read on a worker, then shown over the moderation
  // screen. Enter on a ban: its facts the same way.
  void handle_report(long row);
  void bandialog(const reddit::ThingPtr& b);
  // The "Add" row of the bans: the ban dialog for the moderated subreddit,
  // with no name yet.
  void add_ban();
  // Remove or approve the post or comment of the open report, confirm it
  // and close the report (approving as the report's "Approve" does, in
  // these words). Nothing binds them.
  void deletemod();
  void approvemod();
  // Lists the moderation screen's shown category again, behind a detail
  // screen.
  void refresh_mod_view();

  // The moderation screen and its lists, while it is open.
  ModScreen* modpanel() const;
  ListView* cats() const;
  ListView* messagelist() const;
  // The open detail screen (conversation, report or ban) and its text,
  // while it is open; `ind` is the row (and entry) a conversation or a
  // report shows; `modlist` the action list of a report or a ban.
  Screen* cpanel() const;
  wxTextCtrl* tt1() const;
  ListView* modlist() const;
  long ind = -1;

 private:
  // Shows a detail screen that was read, if the moderation screen is still
  // the one shown and no later Enter asked for another.
  void show_detail(long request, const std::string& heading, const moderation::Report& report,
                   std::vector<std::string> actions, long row);

  AppWindow& w_;
  long detail_request_ = 0;  // counts the detail screens asked for
};

}  // namespace moderation
