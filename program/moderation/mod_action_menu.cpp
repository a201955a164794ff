/*
 * Offers a moderator the actions that suit one post or comment and carries out the one picked. The
 * item's loaded state decides the list of actions, the list's order gives the menu its rows, and
 * the row picked leads back to an action that run_mod_action carries out. Removing, banning,
 * writing a note and choosing a sort are handed to dialogs; the remaining actions are rows of a
 * table that pairs each with its Reddit call and its confirmation. modcon joins the same path from
 * an entry's words instead of a menu row.
 */
#include "program/moderation/mod_action_menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <functional>
#include <optional>

#include "platform/reddit/comment.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/thing.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/moderation/mod_dialogs.h"

namespace moderation {

namespace {

constexpr long kMenuInfo = wxOK | wxICON_INFORMATION;

// A mark that needs no dialog: run_mod_action finds the row by `action` and hands `call` to act,
// so a new mark needs only a row here, an enum value, a label and a place in the lists.
struct MenuMark {
  ModAction action;
  const char* confirmation;
  // What a comment's menu confirms; null where Reddit takes the mark on
  // posts only.
  const char* comment_confirmation;
  std::function<void(const reddit::Thing&)> call;
};

// Built on the first call and shared by later ones. The order of the rows has no effect, since
// they are searched by action; an action with neither a row here nor a branch in run_mod_action
// makes that function return false.
const std::vector<MenuMark>& menu_marks() {
  static const std::vector<MenuMark> m = {
      {ModAction::add_distinction, "This post now has the moderator distinction.",
       "This comment now has the moderator distinction.",
       [](const reddit::Thing& t) { reddit::ItemModeration(t).distinguish("yes"); }},
      {ModAction::remove_distinction, "This post no longer has the moderator distinction.",
       "This comment no longer has the moderator distinction.",
       [](const reddit::Thing& t) { reddit::ItemModeration(t).distinguish("no"); }},
      {ModAction::mark_sfw, "The post is now safe for work.", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_nsfw(false); }},
      {ModAction::mark_nsfw, "The post is now not safe for work.", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_nsfw(true); }},
      {ModAction::unmark_spoiler, "The post is now no longer shown as containing spoilers", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_spoiler(false); }},
      {ModAction::mark_spoiler, "The post is now shown as containing spoilers", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_spoiler(true); }},
      {ModAction::mark_not_original, "The post is now shown as not being original", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_original_content(false); }},
      {ModAction::mark_original, "The post is now shown as being original.", nullptr,
       [](const reddit::Thing& t) { reddit::SubmissionModeration(t).set_original_content(true); }},
  };
  return m;
}

// An enum cannot be looped over, so modcon searches this list. An action left out would still work
// from the menu but could not be reached by its words.
constexpr ModAction kAllActions[] = {
    ModAction::remove,         ModAction::ban_author,         ModAction::create_note,
    ModAction::suggest_sort,   ModAction::add_distinction,    ModAction::remove_distinction,
    ModAction::mark_sfw,       ModAction::mark_nsfw,          ModAction::unmark_spoiler,
    ModAction::mark_spoiler,   ModAction::mark_not_original,  ModAction::mark_original,
};

// Each concrete type is tried in turn, post first. Null means the item is neither, which the ban
// branch treats like a missing author.
reddit::SubredditPtr menu_item_subreddit(const reddit::Thing& item) {
  if (auto* post = dynamic_cast<const reddit::Submission*>(&item)) return post->subreddit();
  if (auto* comment = dynamic_cast<const reddit::Comment*>(&item)) return comment->subreddit();
  return nullptr;
}

}  // namespace

// The words are lookup keys as well as menu text: modcon compares them whole, full stop included,
// and takes the first match, so no two actions may share them. The return after the switch serves
// a value outside the enum.
const char* mod_action_label(ModAction action) {
  switch (action) {
    case ModAction::remove: return "Remove.";
    case ModAction::ban_author: return "Ban author.";
    case ModAction::create_note: return "Create note.";
    case ModAction::suggest_sort: return "Suggest sort mode.";
    case ModAction::add_distinction: return "Add moderator distinction.";
    case ModAction::remove_distinction: return "Remove moderator distinction.";
    case ModAction::mark_sfw: return "Mark as Safe for Work.";
    case ModAction::mark_nsfw: return "Mark as Not Safe for Work.";
    case ModAction::unmark_spoiler: return "Mark as not containing spoilers.";
    case ModAction::mark_spoiler: return "Mark as containing spoilers.";
    case ModAction::mark_not_original: return "Mark as not being original.";
    case ModAction::mark_original: return "Mark as being original.";
  }
  return "";
}

// Each toggle offers the opposite of the present state. An undistinguished post that is over 18,
// with no spoiler or original mark, ends with add_distinction, mark_sfw, mark_spoiler and
// mark_original.
std::vector<ModAction> mod_actions(const moderation::ItemState& s) {
  ModAction distinction = s.distinguished ? ModAction::remove_distinction : ModAction::add_distinction;
  if (!s.is_post) return {ModAction::remove, ModAction::ban_author, ModAction::create_note, distinction};
  return {ModAction::remove,
          ModAction::ban_author,
          ModAction::create_note,
          ModAction::suggest_sort,
          distinction,
          s.over_18 ? ModAction::mark_sfw : ModAction::mark_nsfw,
          s.spoiler ? ModAction::unmark_spoiler : ModAction::mark_spoiler,
          s.original ? ModAction::mark_not_original : ModAction::mark_original};
}

// False also comes back for words that exist but do not fit the item, such as "Suggest sort mode."
// on a comment, because the result is run_mod_action's own.
bool modcon(const reddit::RedditPtr& session, const reddit::ThingPtr& item, const std::string& label) {
  for (ModAction a : kAllActions)
    if (label == mod_action_label(a)) return run_mod_action(session, item, a);
  return false;
}

// True means the action was taken up, not that Reddit accepted it: a cancelled dialog, the box
// about a missing author and a call that fails later all return true.
bool run_mod_action(const reddit::RedditPtr& session, const reddit::ThingPtr& item, ModAction action) {
  if (!session || !item) return false;
  auto post = std::dynamic_pointer_cast<reddit::Submission>(item);
  bool comment = std::dynamic_pointer_cast<reddit::Comment>(item) != nullptr;
  if (!post && !comment) return false;
  if (action == ModAction::remove) {
    removedialog(session, item);
    return true;
  }
  if (action == ModAction::ban_author) {
    reddit::Author author = item->author();
    std::string name = author.is_redditor() ? author.redditor()->name() : author.name_text();
    reddit::SubredditPtr sub = menu_item_subreddit(*item);
    // Both are checked before banauthor, which would open its dialog with an empty person and
    // would return without a word for an empty subreddit.
    if (name.empty() || !sub) {
      show_dialog(post ? "This post has no author to ban." : "This comment has no author to ban.", "Oops.", kMenuInfo);
      return true;
    }
    banauthor(session, name, sub->display_name());
    return true;
  }
  if (action == ModAction::create_note) {
    modnote(session, item);
    return true;
  }
  if (action == ModAction::suggest_sort) {
    if (!post) return false;
    sort_mode(session, post);
    return true;
  }
  for (const MenuMark& m : menu_marks()) {
    if (action != m.action) continue;
    // This has to come before the string below is built, because making a std::string from a null
    // pointer is undefined.
    if (!post && !m.comment_confirmation) return false;
    std::string confirmation = post ? m.confirmation : m.comment_confirmation;
    std::string failure =
        post ? "An error cropped up while marking the post." : "An error cropped up while marking the comment.";
    // The item and the call are captured by value, so the shared pointer keeps the item alive
    // however long the call takes.
    act([item, call = m.call] { call(*item); },
        [confirmation] { return Outcome::shown(confirmation, "All done.", kMenuInfo); },
        [failure](std::exception_ptr e) { return Outcome::failed(e, failure); });
    return true;
  }
  return false;
}

void modactioncontext(const reddit::RedditPtr& session, const reddit::ThingPtr& item, wxWindow& owner) {
  if (!item) return;
  std::vector<ModAction> actions = mod_actions(moderation::state_of(*item));
  wxMenu menu;
  // Ids start just above wxID_HIGHEST to stay clear of the stock ones. The third entry, i = 2,
  // gets wxID_HIGHEST + 3, and the handler's subtraction turns that back into 2.
  for (std::size_t i = 0; i < actions.size(); ++i)
    menu.Append(static_cast<int>(wxID_HIGHEST + 1 + i), mod_action_label(actions[i]));
  std::optional<ModAction> chosen;
  menu.Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    long i = e.GetId() - (wxID_HIGHEST + 1);
    if (i >= 0 && i < static_cast<long>(actions.size())) chosen = actions[i];
  });
  // PopupMenu returns only once the menu is dismissed, which is why the handler may hold
  // references to these locals. Dismissing it without a choice leaves `chosen` empty and nothing
  // runs.
  owner.PopupMenu(&menu);
  if (chosen) run_mod_action(session, item, *chosen);
}

}  // namespace moderation
