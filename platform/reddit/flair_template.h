#pragma once
// A subreddit's flair templates as its moderators manage them: the user
// flair and post flair templates, each a record Reddit keys by "id" with
// its "text", "mod_only" and the rest as Reddit gives them.
//
//   auto templates = sub->mod().flair_templates();
//   std::vector<reddit::FlairTemplateRecordPtr> users = templates.user();
//   auto t = templates.add(reddit::FlairType::user, {.text = "Reader"});
//   templates.update(reddit::FlairType::link, *t, {.text = "News", .mod_only = true});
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

struct FlairTemplateFields {
  std::string text;
  bool mod_only = false;
  bool text_editable = false;
};

class SubredditFlairTemplates {
 public:
  SubredditFlairTemplates(RedditPtr reddit, std::string subreddit)
      : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // The user flair templates, in the subreddit's order.
  std::vector<FlairTemplateRecordPtr> user() const;
  // Every post flair template, mod-only ones included.
  std::vector<FlairTemplateRecordPtr> link() const;
  // Adds a template and gives it back as the lists hold one (its "id",
  // "text", "mod_only", "text_editable"...). An answer without the new
  // template's id is refused (BadJSON).
  FlairTemplateRecordPtr add(FlairType type, const FlairTemplateFields& fields) const;
  // Gives the template `current` these fields. Its colours, CSS class,
  // allowed content and emoji limit go along as they are: Reddit resets
  // whatever an update leaves out.
  void update(FlairType type, const FlairTemplateRecord& current, const FlairTemplateFields& fields) const;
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
