#pragma once
// A subreddit's rules. Reddit knows a rule by its short name, which is
// unique in its subreddit; its "priority" is only its place in the list
// and changes when the rules are reordered.
//
//   auto rules = sub->mod().rules();
//   std::vector<reddit::RulePtr> all = rules.list();                 // in the subreddit's order
//   reddit::RulePtr r = rules.add("Be kind to each other.", "all", "Be kind");
//   reddit::RulePtr changed = r->mod().update("Be kind, always.", "comment", "Be kind");
//   rules.reorder({"Be kind", "No spam"});                           // every rule, in the new order
//   changed->mod().delete_();

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/thing.h"

namespace reddit {

class Rule;

// What a moderator does to one rule.
class RuleModeration {
 public:
  explicit RuleModeration(std::shared_ptr<const Rule> rule) : rule_(std::move(rule)) {}
  // Changes the rule on Reddit (its violation reason is kept); the rule as
  // Reddit now has it. The rule itself is left as it was.
  RulePtr update(const std::string& description, const std::string& kind, const std::string& short_name) const;
  void delete_() const;

 private:
  std::shared_ptr<const Rule> rule_;
};

class Rule : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Rule"; }
  Author author() const override { return Author(); }

  std::string short_name() const;
  std::string description() const;
  // "link", "comment" or "all": what the rule applies to.
  std::string kind() const;
  std::optional<long long> priority() const;
  std::optional<std::string> violation_reason() const;
  // The subreddit it belongs to.
  std::string subreddit_name() const;

  RuleModeration mod() const;
};

class SubredditRules {
 public:
  SubredditRules(RedditPtr reddit, std::string subreddit) : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // Every rule, in the subreddit's order.
  std::vector<RulePtr> list() const;
  // Creates a rule (its violation reason is its short name); the new rule.
  RulePtr add(const std::string& description, const std::string& kind, const std::string& short_name) const;
  // Stores the order of the rules: the short names of all of them.
  void reorder(const std::vector<std::string>& short_names) const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
