#pragma once
// A subreddit's link flair as a user meets it: the templates a user may put
// on a post, and choosing one for a post.
//
//   for (auto& t : sub->flair().link_templates_user_selectable()) speak(t.text);
//   sub->flair().select_link(post->fullname(), chosen.id);

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"

namespace reddit {

// One link-flair template a user may choose.
struct LinkFlairChoice {
  std::string id;    // "flair_template_id"
  std::string text;  // "flair_text"; "" for a flair without text
  bool text_editable = false;
};

class SubredditFlair {
 public:
  SubredditFlair(RedditPtr reddit, std::string subreddit);
  // The link-flair templates users may choose, in Reddit's order.
  std::vector<LinkFlairChoice> link_templates_user_selectable() const;
  // Puts the template on the post `link_fullname` ("t3_...").
  void select_link(const std::string& link_fullname, const std::string& template_id) const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
