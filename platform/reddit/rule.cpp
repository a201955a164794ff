#include "platform/reddit/rule.h"

#include "platform/reddit/reddit.h"

namespace reddit {

std::string Rule::short_name() const { return text("short_name"); }
std::string Rule::description() const { return text("description"); }
std::string Rule::kind() const { return text("kind"); }
std::string Rule::violation_reason() const { return text("violation_reason"); }

SubredditRules::SubredditRules(RedditPtr reddit, std::string subreddit)
    : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

SubredditRules Subreddit::rules() const { return SubredditRules(reddit_, display_name()); }

std::vector<RulePtr> SubredditRules::list() const {
  Value body = reddit_->get(path({"r", subreddit_, "about", "rules"}));
  if (!body["rules"].is_array()) throw BadJSON("expected a list of rules");
  std::vector<RulePtr> out;
  for (const Value& r : body["rules"]) {
    if (!r.is_object()) throw BadJSON("a rule was not an object");
    out.push_back(std::make_shared<Rule>(reddit_, r, true));
  }
  return out;
}

}  // namespace reddit
