#pragma once
// The user flair dialog: a moderator gives a redditor one of the user flair
// templates of a subreddit they moderate. It assigns, confirms and reports
// by itself.
//
//   userflair_dlg dialog(rows, which, "alice");   // row `which` preselected
//   dialog.ShowModal();
//
// The templates are fetched on a worker thread for the row selected (once
// as it opens, then whenever another row is chosen), and the assignment
// runs on one too. The flair set is the template row the cursor is on, in
// the subreddit whose templates are shown.

#include <wx/timer.h>

#include <string>
#include <vector>

#include "platform/reddit/flair.h"
#include "program/choosers/chooser.h"
#include "program/core/routes.h"

class ListView;
class wxButton;

class userflair_dlg : public Chooser {
 public:
  // `which` outside the rows preselects the first.
  userflair_dlg(Routes::SubredditRows reddits, int which, std::string redditor);

  // Shows the templates of the subreddit of this row.
  void fillflairs(long row);
  // "Assign.": refuses without a flair or a subreddit row, otherwise sets
  // the flair, confirms and closes; a failure is reported and the dialog
  // stays as it was.
  void assign();

  // The subreddit row whose templates are shown; -1 while none is.
  long flairs_for() const { return shown_row_; }

  Routes::SubredditRows reddits;  // row i of bmenu is pair i
  std::string redditor;
  ListView* bmenu = nullptr;   // "Subreddits."
  ListView* flairs = nullptr;  // "Flairs."
  wxButton* assign_button = nullptr;
  wxButton* cancel_button = nullptr;
  std::vector<reddit::FlairTemplate> s;  // the templates shown; row i of flairs is i

 private:
  enum Lane { kTemplates, kAssign };
  void update_assign_button();

  long shown_row_ = -1;
  long wanted_row_ = -1;
  wxTimer refill_;
};
