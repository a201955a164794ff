/*
 * Turns a subreddit's flair operations into requests on API paths under that subreddit. The two
 * methods that read pass their answer to one shared parser and tell it which keys to look for,
 * since link and user flair lists spell them differently. The two that write post to the same
 * "selectflair" path and differ in the target they name: "link" for a post, "name" for a redditor.
 */
#include "platform/reddit/flair.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

SubredditFlair Subreddit::flair() const { return SubredditFlair(reddit_, display_name()); }

namespace {

// The templates of a list Reddit gave, read by the keys of that list;
// entries without an id are no templates.
std::vector<FlairTemplate> templates_in(const Value& list, const char* id, const char* text, const char* editable) {
  if (!list.is_array()) throw BadJSON("expected a list of flair templates");
  std::vector<FlairTemplate> out;
  for (const Value& t : list) {
    if (!t[id].is_string()) continue;
    out.push_back({t[id].str(), t[text].str(), t[editable].boolean()});
  }
  return out;
}

}  // namespace

std::vector<FlairTemplate> SubredditFlair::link_templates_user_selectable() const {
  // The selector for a new post lists exactly what the user may choose.
  Value body = reddit_->post(paths::subreddit(subreddit_, {"api", "flairselector"}), {{"api_type", "json"}, {"is_newlink", "true"}});
  // Here the list sits under "choices", while the user flair answer is itself the list; if
  // "choices" is no array, templates_in throws BadJSON.
  return templates_in(body["choices"], "flair_template_id", "flair_text", "flair_text_editable");
}

void SubredditFlair::select_link(const std::string& link_fullname, const std::string& template_id) const {
  // rfind from position 0 can match only at the start, so this is a prefix test: "t3_abc" passes,
  // "abc" and "t1_abc" throw before anything is posted.
  if (link_fullname.rfind("t3_", 0) != 0) throw InvalidId("link flair goes on posts only");
  reddit_->post(paths::subreddit(subreddit_, {"api", "selectflair"}),
                {{"api_type", "json"}, {"flair_template_id", template_id}, {"link", link_fullname}});
}

std::vector<FlairTemplate> SubredditFlair::templates() const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"api", "user_flair_v2"}), {{"unique", "0"}});
  return templates_in(body, "id", "text", "text_editable");
}

void SubredditFlair::set(const std::string& redditor, const std::string& text,
                         const std::string& flair_template_id) const {
  reddit_->post(paths::subreddit(subreddit_, {"api", "selectflair"}),
                {{"api_type", "json"}, {"flair_template_id", flair_template_id}, {"name", redditor}, {"text", text}});
}

}  // namespace reddit
