/*
 * Lists, adds, changes, deletes and reorders a subreddit's rules, addressing them by short name.
 * Adding and updating share one path: the request is posted, then the rule is picked out of
 * Reddit's answer, with the sent fields as the fallback. Rules are built with the subreddit's name
 * among their fields, which later requests send as "r".
 */
#include "platform/reddit/rule.h"

#include "platform/reddit/json_guard.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/url.h"

namespace reddit {

namespace {

RulePtr rule_of(const RedditPtr& reddit, const std::string& subreddit, Json fields) {
  fields["subreddit"] = subreddit;
  return std::make_shared<Rule>(reddit, Value(std::move(fields)), true);
}

// The rule Reddit sends back after a change: its answer holds the changed
// rules as JSON text. When it holds none that can be read, the rule is
// what was sent.
RulePtr changed_rule(const RedditPtr& reddit, const std::string& subreddit, const Value& answer, Json sent) {
  std::string text = answer["json"]["data"]["rules"].str();
  if (!text.empty()) {
    // The change has already been posted here, so an unreadable answer falls through to the sent
    // fields instead of failing the call.
    try {
      Value rules = Value::parse(text);
      // The match is on the short name that was sent: after a rename from "Be kind" to "Be nice"
      // it looks for "Be nice".
      for (const Value& r : rules)
        if (r["short_name"].view() == sent["short_name"].get<std::string>()) return rule_of(reddit, subreddit, r.to_json());
    } catch (const BadJSON&) {
    }
  }
  return rule_of(reddit, subreddit, std::move(sent));
}

}  // namespace

std::string Rule::short_name() const { return text("short_name"); }
std::string Rule::description() const { return text("description"); }
std::string Rule::kind() const { return text("kind"); }
std::optional<long long> Rule::priority() const { return optional_integer("priority"); }
std::optional<std::string> Rule::violation_reason() const { return optional_text("violation_reason"); }
std::string Rule::subreddit_name() const { return text("subreddit"); }

// The moderation object shares ownership, so the rule lives at least as long as it does. The rule
// must itself be held by a shared_ptr for shared_from_this() to work.
RuleModeration Rule::mod() const { return RuleModeration(std::static_pointer_cast<const Rule>(shared_from_this())); }

RulePtr RuleModeration::update(const std::string& description, const std::string& kind,
                               const std::string& short_name) const {
  std::string subreddit = rule_->subreddit_name();
  // A held reason is sent back unchanged, even across a rename; an absent or empty one becomes the
  // new short name. A rule without a reason that is renamed to "Be nice" sends "Be nice".
  std::string reason = rule_->violation_reason().value_or(short_name);
  if (reason.empty()) reason = short_name;
  Value answer = rule_->reddit()->post(paths::update_rule, {{"api_type", "json"},
                                                                      {"description", description},
                                                                      {"kind", kind},
                                                                      {"old_short_name", rule_->short_name()},
                                                                      {"r", subreddit},
                                                                      {"short_name", short_name},
                                                                      {"violation_reason", reason}});
  // Starting from a copy of the held fields keeps those not changed here, such as the priority, in
  // the fallback rule.
  Json sent = rule_->json();
  sent["description"] = description;
  sent["kind"] = kind;
  sent["short_name"] = short_name;
  sent["violation_reason"] = reason;
  return changed_rule(rule_->reddit(), subreddit, answer, std::move(sent));
}

// The short name sent is the held one, so after a rename call this through the rule that update()
// returned, not the earlier one.
void RuleModeration::delete_() const {
  rule_->reddit()->post(paths::remove_rule,
                        {{"api_type", "json"}, {"r", rule_->subreddit_name()}, {"short_name", rule_->short_name()}});
}

std::vector<RulePtr> SubredditRules::list() const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"about", "rules"}));
  if (!body["rules"].is_array()) throw BadJSON("expected a list of rules");
  std::vector<RulePtr> out;
  for (const Value& r : body["rules"]) {
    // An entry without a short name could not be addressed later, so it is left out.
    if (!r["short_name"].is_string()) continue;
    out.push_back(rule_of(reddit_, subreddit_, r.to_json()));
  }
  return out;
}

RulePtr SubredditRules::add(const std::string& description, const std::string& kind,
                            const std::string& short_name) const {
  Value answer = reddit_->post(paths::add_rule, {{"api_type", "json"},
                                                           {"description", description},
                                                           {"kind", kind},
                                                           {"r", subreddit_},
                                                           {"short_name", short_name},
                                                           {"violation_reason", short_name}});
  return changed_rule(reddit_, subreddit_, answer,
                      Json{{"description", description},
                           {"kind", kind},
                           {"short_name", short_name},
                           {"violation_reason", short_name}});
}

void SubredditRules::reorder(const std::vector<std::string>& short_names) const {
  // Reddit reads the order as a comma-separated list of encoded names, so a
  // comma inside a name cannot split it.
  std::string order;
  // The comma goes in front of a name once the order has text: "A" and "B" give "A,B", and an
  // empty list sends an empty order.
  for (const std::string& name : short_names) {
    if (!order.empty()) order += ",";
    order += encode(name);
  }
  reddit_->post(paths::reorder_rules, {{"api_type", "json"}, {"new_rule_order", order}, {"r", subreddit_}});
}

}  // namespace reddit

namespace reddit {

// The result holds the subreddit's name and the session pointer, not this object, so it may
// outlive it.
SubredditRules Subreddit::rules() const { return SubredditRules(reddit_, display_name()); }

}  // namespace reddit
