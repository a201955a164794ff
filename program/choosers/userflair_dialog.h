#pragma once
// The user flair dialog: a moderator gives a redditor one of the user flair
// templates of a subreddit they moderate. It assigns, confirms and reports
// by itself.
//
//   userflair_dlg dialog(rows, which, "alice");   // row `which` preselected
//   dialog.ShowModal();
//
// The templates follow the subreddit selected (flair_lists.h); the
// assignment runs on a worker thread too.

#include <string>

#include "program/choosers/flair_lists.h"

class wxButton;

namespace choosers {

class userflair_dlg : public FlairListChooser {
 public:
  // `which` outside the rows preselects the first.
  userflair_dlg(Routes::SubredditRows reddits, int which, std::string redditor);

  // "Assign.": refuses without a flair or a subreddit row, otherwise sets
  // the flair, confirms and closes; a failure is reported and the dialog
  // stays as it was.
  void assign();

  std::string redditor;
  wxButton* assign_button = nullptr;
  wxButton* cancel_button = nullptr;

 private:
  enum Lane { kAssign };
  void flairs_changed() override;
};

}  // namespace choosers
