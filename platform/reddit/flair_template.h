#pragma once
// A subreddit's flair templates as its moderators manage them: the user
// flair and post flair templates, each a record Reddit keys by "id" with
// its "text", "mod_only" and the rest as Reddit gives them.
//
//   auto templates = sub->mod().flair_templates();
//   std::vector<reddit::FlairTemplateRecordPtr> users = templates.user();
//   templates.delete_(users[0]->id());
//   templates.reorder({ids...}, reddit::FlairType::user);   // every template of that type

#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/thing.h"

namespace reddit {

class FlairTemplateRecord : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "FlairTemplateRecord"; }
  Author author() const override { return Author(); }

  std::string text() const;  // "" for a template without text
  bool mod_only() const;
  bool text_editable() const;
};

enum class FlairType { user, link };

// "USER_FLAIR" or "LINK_FLAIR", as Reddit names the two.
const char* flair_type_name(FlairType type);

class SubredditFlairTemplates {
 public:
  SubredditFlairTemplates(RedditPtr reddit, std::string subreddit)
      : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // The user flair templates, in the subreddit's order.
  std::vector<FlairTemplateRecordPtr> user() const;
  // Every post flair template, mod-only ones included.
  std::vector<FlairTemplateRecordPtr> link() const;
  // Deletes the template with this id (of either type).
  void delete_(const std::string& id) const;
  // Stores the order of the templates of one type: all their ids.
  void reorder(const std::vector<std::string>& ids, FlairType type) const;

 private:
  std::vector<FlairTemplateRecordPtr> records(const char* which, const Params& query) const;

  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
