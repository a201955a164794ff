#pragma once
// A subreddit's flair: the link flairs a user may pick for a post, putting
// one on a post, the user flair templates, and giving a redditor a user flair.
//
//   auto flair = session->subreddit("python")->flair();
//   for (const reddit::FlairTemplate& t : flair.link_templates_user_selectable()) ...
//   flair.select_link(post->fullname(), t.id);   // the post's link flair
//   flair.set("alice", t.text, t.id);            // alice's user flair in r/python

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"

namespace reddit {

// One flair template as Reddit lists it.
struct FlairTemplate {
  std::string id;    // "flair_template_id" of a link flair, "id" of a user flair
  std::string text;  // may be empty
  bool text_editable = false;
};

class SubredditFlair {
 public:
  SubredditFlair(RedditPtr reddit, std::string subreddit) : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // The link flairs the signed-in user may give a post, in Reddit's order.
  std::vector<FlairTemplate> link_templates_user_selectable() const;
  // Puts the link-flair template on the post `link_fullname` ("t3_...").
  void select_link(const std::string& link_fullname, const std::string& template_id) const;
  // The subreddit's user flair templates, in Reddit's order.
  std::vector<FlairTemplate> templates() const;
  // Gives `redditor` (a user name) the template's flair, shown with `text`.
  void set(const std::string& redditor, const std::string& text, const std::string& flair_template_id) const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
