#pragma once
// The new-post dialog: the subreddit to post to, its posting guidelines,
// subject and body (with the compose-text aids), the link flair, inline
// media, "Post as link.", reply notifications, and "Post.", "Save as
// Draft." (or "Delete Draft." for a dialog opened from a draft) and
// "Cancel.". It posts, saves or deletes drafts by itself, each on a worker;
// a refusal or a failure leaves it open with everything entered. Deleting
// a draft the user changed asks first, as Escape does.
//
//   int posted = new_post(rows, 0, "", "", nullptr);   // 1 when a post was made
//
// new_post fetches what the dialog shows first (posting requirements and
// flairs of the chosen subreddit) without blocking the UI thread; Escape
// gives up waiting. UI thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/posting.h"
#include "program/compose/compose_dialog.h"
#include "program/core/routes.h"

class ListView;
class wxButton;
class wxCheckBox;

namespace compose {

// What the dialog shows when it opens, fetched before it does.
struct PostDialogStart {
  reddit::PostRequirements requirements;
  std::vector<reddit::LinkFlairTemplate> flairs;
};

class PostDialog : public ComposeDialog {
 public:
  using Rows = Routes::SubredditRows;
  // `reddits` is not empty and `which` is one of its rows. `draft` not
  // null: the dialog was opened from that draft.
  PostDialog(wxWindow* parent, Rows reddits, int which, const std::string& title, const std::string& body,
             reddit::DraftPtr draft, PostDialogStart start);

  // 1 after a post was made; 0 after every other way out.
  int GetValue() const { return ok_post; }

  // Escape, "Cancel.", the close box, and after a draft was saved or deleted.
  void end();
  // Another subreddit selected: its flairs replace the list (off the UI thread).
  void fillflairs(long row);
  // "Post.".
  void post();
  // Enter on a row of "Media.": "Add." attaches a file, any other row
  // detaches its medium.
  void procmedia(long row);
  // "Save as Draft." and "Delete Draft.".
  void savedraft();
  void deletedraft();

  // The row of "Subreddits." posted to (the selected one).
  long chosen_row() const;

  Rows reddits;
  reddit::DraftPtr draft;
  ListView* bmenu;                    // "Subreddits."
  wxTextCtrl* guidelines = nullptr;   // "Posting guidelines.", when there are any
  wxTextCtrl* subject;                // "Subject."
  ListView* flairs;                   // "Flairs."
  std::vector<reddit::LinkFlairTemplate> s;  // the flairs of `flairs_row`, row by row
  long flairs_row = -1;               // whose flairs `s` holds; -1 while they load
  ListView* medialist;                // "Media."
  std::map<std::string, reddit::InlineMedia> media;
  wxCheckBox* link;
  wxCheckBox* notif;
  wxButton* post_button;
  wxButton* draft_button;
  wxButton* cancel_button;
  int ok_post = 0;

  // Told the index (in the shared drafts) of the draft this dialog deleted,
  // before the entry is removed; the drafts screen drops that row.
  std::function<void(std::size_t index)> draft_deleted;

  // Chooses the file to attach; by default the desktop's file dialog. Tests
  // put their own here.
  static std::function<std::optional<std::string>(wxWindow* parent)>& choose_file();

 protected:
  void cancel_dialog() override { end(); }

 private:
  void show_flairs(long row, const std::vector<reddit::LinkFlairTemplate>& templates);
  void check_and_submit(long row, const reddit::PostRequirements& requirements);
  void submit(long row, reddit::SubmitOptions post);
  // A step of posting failed: the dialog keeps what it shows; once it has
  // gone, what the boxes held when this was made is kept.
  std::function<Outcome(PostDialog*, std::exception_ptr)> failed_post();
  long requested_flairs_ = -1;
};

// The wildcard of the media file dialog.
extern const char* const kMediaWildcard;

// The launcher: refuses an empty `reddits` with its message; otherwise
// fetches what the dialog shows, runs it and returns its result. What
// cannot be fetched (the requirements, the flairs) is said, and the dialog
// opens without it. `draft_deleted` as above.
int new_post(const PostDialog::Rows& reddits, int which, const std::string& title, const std::string& body,
             const reddit::DraftPtr& draft, std::function<void(std::size_t)> draft_deleted = {});

}  // namespace compose
