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
// the flairs of each subreddit chosen (flair_lists.h), and the crosspost,
// while which the subject takes no edits. Subscriptions that cannot be
// loaded close it, keeping a subject the user wrote as a failed send's
// text is kept.

#include <string>

#include "platform/reddit/fwd.h"
#include "program/choosers/flair_lists.h"

class wxButton;
class wxTextCtrl;

namespace choosers {

class crosspost_dlg : public FlairListChooser {
 public:
  crosspost_dlg(reddit::SubmissionPtr origin, reddit::RedditPtr session);

  // "Post.": refuses an empty list and the post's own subreddit, otherwise
  // crossposts, confirms and closes; a failure is reported and the dialog
  // stays as the user left it.
  void post();
  // Closes the dialog after a crosspost.
  void end();

  reddit::SubmissionPtr original;
  wxTextCtrl* subject = nullptr;  // "Subject."
  wxButton* post_button = nullptr;
  wxButton* cancel_button = nullptr;

 private:
  enum Lane { kSubscriptions, kPost };
  struct Subscriptions {
    Routes::SubredditRows rows;
    std::string title;  // "" when the post's title was held already
  };
  void flairs_changed() override;

  reddit::RedditPtr session_;
};

}  // namespace choosers
