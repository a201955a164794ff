#pragma once
// The dialogs of a moderator's actions on one item, and their launchers:
// removing with a note, a spam flag and a removal reason; banning the
// author for a chosen time; the comment sort Reddit suggests for a post.
// A dialog only asks; its launcher sends the change from a worker and
// confirms or reports it. "Cancel.", Escape and the close box send nothing.
//
//   removedialog(session, item);                       // fetches the reasons first
//   banauthor(session, "bob", post->subreddit());
//   sort_mode(session, post);

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/choosers/chooser.h"

class ListView;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

namespace moderation {

// The ban lengths in the duration list's order: empty for "permanent".
const std::vector<std::optional<int>>& ban_days();
// A duration row's text: "permanent" or "<n> days".
std::string ban_row_text(std::optional<int> days);
// The suggested sorts in list order; "blank" stands for none.
extern const char* const kSuggestedSorts[8];
// The row to preselect for a post's suggested sort (none: "blank"); -1
// when it is not one of the list.
long suggested_sort_row(const std::optional<std::string>& current);

// "Go." gives the removal choice; the reason is the focused row's.
class removeit : public choosers::Chooser {
 public:
  struct Choice {
    std::string note;
    bool spam = false;
    long reason = -1;  // index into the titles given; -1 for none
  };
  explicit removeit(const std::vector<std::string>& reason_titles);
  std::optional<Choice> GetValue() const { return t; }

  wxTextCtrl* t1 = nullptr;  // "Removal note for other moderators."
  wxCheckBox* mod = nullptr;  // "Mark as spam"
  ListView* idlist = nullptr;  // "Removal Reasons."
  wxButton* go = nullptr;
  wxButton* cancel_button = nullptr;

 private:
  std::size_t count_;
  std::optional<Choice> t;
};

// "Go." with an empty person box only says so; otherwise gives the ban.
class banscreen : public choosers::Chooser {
 public:
  struct Choice {
    std::string person;
    std::string reason;
    std::optional<int> days;  // empty: permanent
  };
  explicit banscreen(const std::string& author);
  std::optional<Choice> GetValue() const { return t; }

  wxTextCtrl* t1 = nullptr;  // "Person to ban."
  wxTextCtrl* t2 = nullptr;  // "Reason for ban."
  ListView* idlist = nullptr;  // "Ban duration."
  wxButton* go = nullptr;
  wxButton* cancel_button = nullptr;

 protected:
  std::string refusal() const override;

 private:
  std::optional<Choice> t;
};

// One list of options; Enter on a row chooses it.
class listdialog : public choosers::Chooser {
 public:
  listdialog(const std::vector<std::string>& options, long current_row);
  // The focused row's option; empty when no row has the cursor.
  std::optional<std::string> GetValue() const;

  ListView* idlist = nullptr;  // "Options."

 protected:
  std::string refusal() const override;

 private:
  std::vector<std::string> options_;
};

// A moderator note on the author of a post or comment: the text, whose
// note it is (a comment's dialog has two coupled boxes: ticking or
// unticking one sets the other the opposite way), and a category.
class moddialog : public choosers::Chooser {
 public:
  struct Choice {
    std::string note;
    bool attach_comment = false;
    bool attach_post = false;
    std::string label;  // "" for "No Category"
  };
  explicit moddialog(bool on_comment);
  std::optional<Choice> GetValue() const { return t; }

  wxTextCtrl* t1 = nullptr;    // "Note to add, maximum 250 characters."
  wxCheckBox* mod1 = nullptr;  // "Attach the comment."; null for a post
  wxCheckBox* mod2 = nullptr;  // "Attach the submission."
  ListView* idlist = nullptr;  // "Choose a category for your note."
  wxButton* go = nullptr;
  wxButton* cancel_button = nullptr;

 protected:
  std::string refusal() const override;

 private:
  std::optional<Choice> t;
};

// The note categories: the text shown and the label Reddit stores ("" for none).
struct NoteCategory {
  const char* text;
  const char* label;
};
extern const NoteCategory kNoteCategories[9];

// Launchers. UI thread; each returns at once or once its dialog closed.
void removedialog(const reddit::RedditPtr& session, const reddit::ThingPtr& item);
void banauthor(const reddit::RedditPtr& session, const std::string& author, const std::string& subreddit);
// A note on the author of a post, or of a comment or its post: the
// dialog's boxes choose whose (the comment's author when "Attach the
// comment." is ticked, otherwise the post's), in the item's subreddit, and
// the item chosen is attached to the note.
void modnote(const reddit::RedditPtr& session, const reddit::ThingPtr& item);
// What a note may be about (fullnames and names, "" for none; with a
// comment the dialog offers it). A post's author left "" is read from
// Reddit when the note is about them; a user with no post (a ban) is
// `post_author` alone.
struct NoteSubject {
  std::string subreddit;
  std::string comment;
  std::string comment_author;
  std::string post;
  std::string post_author;
};
void modnote(const reddit::RedditPtr& session, const NoteSubject& subject);
void sort_mode(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post);

}  // namespace moderation
