#pragma once
// A subreddit's rules, in the order the subreddit gives them.
//
//   for (reddit::RulePtr rule : sub->rules().list())
//     speak(rule->short_name() + ": " + rule->description());

#include <memory>
#include <string>
#include <vector>

#include "platform/reddit/thing.h"

namespace reddit {

class Rule : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Rule"; }
  Author author() const override { return Author(); }

  std::string short_name() const;
  // Markdown; "" when the rule has none.
  std::string description() const;
  std::string kind() const;  // "link", "comment" or "all"
  std::string violation_reason() const;
};
using RulePtr = std::shared_ptr<Rule>;

class SubredditRules {
 public:
  SubredditRules(RedditPtr reddit, std::string subreddit);
  // Every rule, in the subreddit's order.
  std::vector<RulePtr> list() const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
