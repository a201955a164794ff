#include "program/moderation/mod_action_menu.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <functional>

#include "platform/reddit/comment.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/thing.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/moderation/mod_dialogs.h"

namespace {

constexpr long kMenuInfo = wxOK | wxICON_INFORMATION;

struct MenuMark {
  const char* label;
  const char* confirmation;
  // What a comment's menu confirms; null where Reddit takes the mark on
  // posts only.
  const char* comment_confirmation;
  std::function<void(reddit::Reddit&, const std::string&)> call;
};

const std::vector<MenuMark>& menu_marks() {
  static const std::vector<MenuMark> m = {
      {"Add moderator distinction.", "This post now has the moderator distinction.",
       "This comment now has the moderator distinction.",
       [](reddit::Reddit& r, const std::string& n) { reddit::distinguish_item(r, n, "yes"); }},
      {"Remove moderator distinction.", "This post no longer has the moderator distinction.",
       "This comment no longer has the moderator distinction.",
       [](reddit::Reddit& r, const std::string& n) { reddit::distinguish_item(r, n, "no"); }},
      {"Mark as Safe for Work.", "The post is now safe for work.", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_nsfw(r, n, false); }},
      {"Mark as Not Safe for Work.", "The post is now not safe for work.", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_nsfw(r, n, true); }},
      {"Mark as not containing spoilers.", "The post is now no longer shown as containing spoilers", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_spoiler(r, n, false); }},
      {"Mark as containing spoilers.", "The post is now shown as containing spoilers", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_spoiler(r, n, true); }},
      {"Mark as not being original.", "The post is now shown as not being original", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_original_content(r, n, false); }},
      {"Mark as being original.", "The post is now shown as being original.", nullptr,
       [](reddit::Reddit& r, const std::string& n) { reddit::set_original_content(r, n, true); }},
  };
  return m;
}

reddit::SubredditPtr menu_item_subreddit(const reddit::Thing& item) {
  if (auto* post = dynamic_cast<const reddit::Submission*>(&item)) return post->subreddit();
  if (auto* comment = dynamic_cast<const reddit::Comment*>(&item)) return comment->subreddit();
  return nullptr;
}

}  // namespace

std::vector<std::string> mod_action_labels(const item_mod::ItemState& s) {
  std::string distinction = s.distinguished ? "Remove moderator distinction." : "Add moderator distinction.";
  if (!s.is_post) return {"Remove.", "Ban author.", "Create note.", distinction};
  return {"Remove.",
          "Ban author.",
          "Create note.",
          "Suggest sort mode.",
          distinction,
          s.over_18 ? "Mark as Safe for Work." : "Mark as Not Safe for Work.",
          s.spoiler ? "Mark as not containing spoilers." : "Mark as containing spoilers.",
          s.original ? "Mark as not being original." : "Mark as being original."};
}

bool modcon(const reddit::RedditPtr& session, const reddit::ThingPtr& item, const std::string& label) {
  if (!session || !item) return false;
  auto post = std::dynamic_pointer_cast<reddit::Submission>(item);
  bool comment = std::dynamic_pointer_cast<reddit::Comment>(item) != nullptr;
  if (!post && !comment) return false;
  if (label == "Remove.") {
    removedialog(session, item);
    return true;
  }
  if (label == "Ban author.") {
    reddit::Author author = item->author();
    std::string name = author.is_redditor() ? author.redditor()->name() : author.name_text();
    reddit::SubredditPtr sub = menu_item_subreddit(*item);
    if (name.empty() || !sub) {
      show_dialog(post ? "This post has no author to ban." : "This comment has no author to ban.", "Oops.", kMenuInfo);
      return true;
    }
    banauthor(session, name, sub->display_name());
    return true;
  }
  if (label == "Create note.") {
    modnote(session, item);
    return true;
  }
  if (label == "Suggest sort mode.") {
    if (!post) return false;
    sort_mode(session, post);
    return true;
  }
  for (const MenuMark& m : menu_marks()) {
    if (label != m.label) continue;
    if (!post && !m.comment_confirmation) return false;
    std::string name = item->fullname();
    std::string confirmation = post ? m.confirmation : m.comment_confirmation;
    std::string failure =
        post ? "An error cropped up while marking the post." : "An error cropped up while marking the comment.";
    act([session, name, call = m.call] { call(*session, name); },
        [confirmation] { return Outcome::shown(confirmation, "All done.", kMenuInfo); },
        [failure](std::exception_ptr e) { return Outcome::failed(e, failure); });
    return true;
  }
  return false;
}

void modactioncontext(const reddit::RedditPtr& session, const reddit::ThingPtr& item, wxWindow& owner) {
  if (!item) return;
  std::vector<std::string> labels = mod_action_labels(item_mod::state_of(*item));
  wxMenu menu;
  for (std::size_t i = 0; i < labels.size(); ++i) menu.Append(static_cast<int>(wxID_HIGHEST + 1 + i), labels[i]);
  std::string chosen;
  menu.Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    long i = e.GetId() - (wxID_HIGHEST + 1);
    if (i >= 0 && i < static_cast<long>(labels.size())) chosen = labels[i];
  });
  owner.PopupMenu(&menu);
  if (!chosen.empty()) modcon(session, item, chosen);
}
