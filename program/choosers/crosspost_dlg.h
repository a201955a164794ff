#pragma once
// The crosspost dialog: posts a post again in one of the user's subscribed
// subreddits, with a title (the post's own when left empty) and, where the
// target offers them, one of its link flairs. It posts, confirms and
// reports by itself.
//
//   crosspost_dlg dialog(post, session);   // loads the subscriptions at once
//   dialog.ShowModal();
//
// Its Reddit calls run on worker threads: the subscriptions when it opens,
// the flairs of each subreddit chosen, and the crosspost. The target and the
// flair sent are the subreddit whose flairs are shown and the flair row the
// cursor is on.

#include <wx/timer.h>

#include <string>
#include <vector>

#include "platform/reddit/flair.h"
#include "platform/reddit/fwd.h"
#include "program/choosers/chooser.h"
#include "program/core/routes.h"

class ListView;
class wxButton;
class wxTextCtrl;

class crosspost_dlg : public Chooser {
 public:
  crosspost_dlg(reddit::SubmissionPtr origin, reddit::RedditPtr session);

  // Shows the flairs of the subreddit of this row (none for a list without
  // rows); the flair list is emptied at once and filled when they come.
  void fillflairs(long row);
  // "Post.": refuses an empty list and the post's own subreddit, otherwise
  // crossposts, confirms and closes; a failure is reported and the dialog
  // stays as the user left it.
  void post();
  // Closes the dialog after a crosspost.
  void end();

  // The subreddit row whose flairs the flair list shows; -1 while none is.
  long flairs_for() const { return shown_row_; }
  const std::vector<reddit::FlairTemplate>& templates() const { return templates_; }

  reddit::SubmissionPtr original;
  Routes::SubredditRows reddits;  // row i of bmenu is pair i
  ListView* bmenu = nullptr;      // "Subreddits."
  wxTextCtrl* subject = nullptr;  // "Subject."
  ListView* flairs = nullptr;     // "Flairs."
  wxButton* post_button = nullptr;
  wxButton* cancel_button = nullptr;

 private:
  enum Lane { kSubscriptions, kFlairs, kPost };
  struct Subscriptions {
    Routes::SubredditRows rows;
    std::string title;  // "" when the post's title was held already
  };
  void subscriptions_loaded(Subscriptions loaded);
  void update_post_button();

  reddit::RedditPtr session_;
  std::vector<reddit::FlairTemplate> templates_;  // those of shown_row_, row i of flairs is i
  long shown_row_ = -1;
  long wanted_row_ = -1;  // the row whose flairs are shown or on their way
  wxTimer refill_;        // waits for the cursor to rest before fetching
};
