#include "platform/reddit/flair.h"

#include "platform/reddit/reddit.h"

namespace reddit {

SubredditFlair::SubredditFlair(RedditPtr reddit, std::string subreddit)
    : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

SubredditFlair Subreddit::flair() const { return SubredditFlair(reddit_, display_name()); }

std::vector<LinkFlairChoice> SubredditFlair::link_templates_user_selectable() const {
  Value body = reddit_->post(path({"r", subreddit_, "api", "flairselector"}), {{"is_newlink", "true"}});
  if (!body["choices"].is_array()) throw BadJSON("expected the flair choices");
  std::vector<LinkFlairChoice> out;
  for (const Value& c : body["choices"]) {
    if (!c["flair_template_id"].is_string()) continue;
    out.push_back({c["flair_template_id"].str(), c["flair_text"].str(), c["flair_text_editable"].boolean()});
  }
  return out;
}

void SubredditFlair::select_link(const std::string& link_fullname, const std::string& template_id) const {
  if (link_fullname.rfind("t3_", 0) != 0) throw InvalidId("link flair goes on posts only");
  reddit_->post(path({"r", subreddit_, "api", "selectflair"}),
                {{"api_type", "json"}, {"flair_template_id", template_id}, {"link", link_fullname}});
}

}  // namespace reddit
