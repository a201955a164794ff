/*
 * Offers the moderator menu of a post and carries out the entry picked. modactioncontext turns the
 * post's state into labels, shows them and passes the chosen label to modcon, which either starts
 * a dialog or finds the label in marks() and sends that change on a worker. The label's text is
 * the only link between menu and action, so a wording changed in post_mod_menu_labels must be
 * changed in modcon or marks() as well.
 */
#include "program/moderation/post_mod_menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <functional>

#include "platform/reddit/item_moderation.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/thing.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/moderation/mod_dialogs.h"

namespace {

constexpr long kInfo = wxOK | wxICON_INFORMATION;
constexpr const char* kMarkFailed = "An error cropped up while marking the post.";

struct Mark {
  const char* label;
  const char* confirmation;
  // Takes the session and the post's full name instead of the post, so the worker has no need of
  // the post object.
  std::function<void(reddit::Reddit&, const std::string&)> call;
};

const std::vector<Mark>& marks() {
  // Built on the first call and kept. Both directions of each switch are listed, although the menu
  // offers only one of them at a time.
  static const std::vector<Mark> m = {
      {"Add moderator distinction.", "This post now has the moderator distinction.",
       [](reddit::Reddit& r, const std::string& n) { reddit::distinguish_item(r, n, "yes"); }},
      {"Remove moderator distinction.", "This post no longer has the moderator distinction.",
       [](reddit::Reddit& r, const std::string& n) { reddit::distinguish_item(r, n, "no"); }},
      {"Mark as Safe for Work.", "The post is now safe for work.",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_nsfw(r, n, false); }},
      {"Mark as Not Safe for Work.", "The post is now not safe for work.",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_nsfw(r, n, true); }},
      {"Mark as not containing spoilers.", "The post is now no longer shown as containing spoilers",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_spoiler(r, n, false); }},
      {"Mark as containing spoilers.", "The post is now shown as containing spoilers",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_spoiler(r, n, true); }},
      {"Mark as not being original.", "The post is now shown as not being original",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_original_content(r, n, false); }},
      {"Mark as being original.", "The post is now shown as being original.",
       [](reddit::Reddit& r, const std::string& n) { reddit::set_original_content(r, n, true); }},
  };
  return m;
}

}  // namespace

// The first four labels are fixed; the other four offer the opposite of the present state. A post
// with over_18 set and spoiler unset gets "Mark as Safe for Work." and "Mark as containing
// spoilers.".
std::vector<std::string> post_mod_menu_labels(const item_mod::ItemState& s) {
  return {"Remove.",
          "Ban author.",
          "Create note.",
          "Suggest sort mode.",
          s.distinguished ? "Remove moderator distinction." : "Add moderator distinction.",
          s.over_18 ? "Mark as Safe for Work." : "Mark as Not Safe for Work.",
          s.spoiler ? "Mark as not containing spoilers." : "Mark as containing spoilers.",
          s.original ? "Mark as not being original." : "Mark as being original."};
}

// True means the label was recognised, not that anything changed: the marks are still on their way
// when it returns, and a post with no author to ban also gives true. False means no session, no
// post or an unknown label.
bool modcon(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post, const std::string& label) {
  if (!session || !post) return false;
  if (label == "Remove.") {
    removedialog(session, post);
    return true;
  }
  if (label == "Ban author.") {
    reddit::Author author = post->author();
    std::string name = author.is_redditor() ? author.redditor()->name() : author.name_text();
    reddit::SubredditPtr sub = post->subreddit();
    // Without a name or a subreddit there is nobody to ban and nowhere to do it, so the user is
    // told and the ban dialog is not opened.
    if (name.empty() || !sub) {
      show_dialog("This post has no author to ban.", "Oops.", kInfo);
      return true;
    }
    banauthor(session, name, sub->display_name());
    return true;
  }
  if (label == "Create note.") {
    modnote(session, post);
    return true;
  }
  if (label == "Suggest sort mode.") {
    sort_mode(session, post);
    return true;
  }
  for (const Mark& m : marks()) {
    if (label != m.label) continue;
    // Read before the worker starts; the worker then gets copies of the session, the name and the
    // call.
    std::string name = post->fullname();
    std::string confirmation = m.confirmation;
    act_async(
        [session, name, call = m.call] {
          // The call itself returns nothing, so true stands in as the result handed to the success
          // answer.
          call(*session, name);
          return true;
        },
        [confirmation](bool) { show_dialog(confirmation, "All done.", kInfo); },
        [](std::exception_ptr e) { send_error2(e, kMarkFailed); });
    return true;
  }
  return false;
}

void modactioncontext(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post, wxWindow& owner) {
  if (!post) return;
  std::vector<std::string> labels = post_mod_menu_labels(item_mod::state_of(*post));
  wxMenu menu;
  // The ids start just above wxID_HIGHEST to stay clear of the stock ones, and the handler
  // subtracts the same base. The third label, i = 2, gets wxID_HIGHEST + 3 and comes back as 2.
  for (std::size_t i = 0; i < labels.size(); ++i) menu.Append(static_cast<int>(wxID_HIGHEST + 1 + i), labels[i]);
  std::string chosen;
  // The handler only notes the choice; acting on it waits until the menu has closed, so no dialog
  // opens from inside the menu's event.
  menu.Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    long i = e.GetId() - (wxID_HIGHEST + 1);
    if (i >= 0 && i < static_cast<long>(labels.size())) chosen = labels[i];
  });
  // Returns only when the menu is gone, so the locals the handler refers to are still alive and
  // chosen is settled by the next line. It stays empty if the menu was dismissed.
  owner.PopupMenu(&menu);
  if (!chosen.empty()) modcon(session, post, chosen);
}
