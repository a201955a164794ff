#include "platform/reddit/flair.h"

#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

SubredditFlair Subreddit::flair() const { return SubredditFlair(reddit_, display_name()); }

std::vector<FlairTemplate> SubredditFlair::link_templates_user_selectable() const {
  // The selector for a new post lists exactly what the user may choose.
  Value body = reddit_->post(path({"r", subreddit_, "api", "flairselector"}), {{"api_type", "json"}, {"is_newlink", "true"}});
  Value choices = body["choices"];
  if (!choices.is_array()) throw BadJSON("expected the flair choices");
  std::vector<FlairTemplate> out;
  for (const Value& c : choices) {
    if (!c["flair_template_id"].is_string()) continue;
    out.push_back({c["flair_template_id"].str(), c["flair_text"].str(), c["flair_text_editable"].boolean()});
  }
  return out;
}

std::vector<FlairTemplate> SubredditFlair::templates() const {
  Value body = reddit_->get(path({"r", subreddit_, "api", "user_flair_v2"}), {{"unique", "0"}});
  if (!body.is_array()) throw BadJSON("expected a list of user flair templates");
  std::vector<FlairTemplate> out;
  for (const Value& t : body) {
    if (!t["id"].is_string()) continue;
    out.push_back({t["id"].str(), t["text"].str(), t["text_editable"].boolean()});
  }
  return out;
}

void SubredditFlair::set(const std::string& redditor, const std::string& text,
                         const std::string& flair_template_id) const {
  reddit_->post(path({"r", subreddit_, "api", "selectflair"}),
                {{"api_type", "json"}, {"flair_template_id", flair_template_id}, {"name", redditor}, {"text", text}});
}

}  // namespace reddit
