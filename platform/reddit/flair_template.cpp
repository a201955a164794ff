#include "platform/reddit/flair_template.h"

#include "platform/reddit/reddit.h"

namespace reddit {

std::string FlairTemplateRecord::text() const { return optional_text("text").value_or(""); }
bool FlairTemplateRecord::mod_only() const { return flag("mod_only"); }
bool FlairTemplateRecord::text_editable() const { return flag("text_editable"); }

const char* flair_type_name(FlairType type) { return type == FlairType::user ? "USER_FLAIR" : "LINK_FLAIR"; }

std::vector<FlairTemplateRecordPtr> SubredditFlairTemplates::records(const char* which, const Params& query) const {
  Value body = reddit_->get(path({"r", subreddit_, "api", which}), query);
  if (!body.is_array()) throw BadJSON("expected a list of flair templates");
  std::vector<FlairTemplateRecordPtr> out;
  for (const Value& t : body) {
    if (!t["id"].is_string()) continue;
    out.push_back(std::make_shared<FlairTemplateRecord>(reddit_, t, true));
  }
  return out;
}

std::vector<FlairTemplateRecordPtr> SubredditFlairTemplates::user() const {
  return records("user_flair_v2", {{"unique", "0"}});
}

std::vector<FlairTemplateRecordPtr> SubredditFlairTemplates::link() const { return records("link_flair_v2", {}); }

void SubredditFlairTemplates::delete_(const std::string& id) const {
  reddit_->post(path({"r", subreddit_, "api", "deleteflairtemplate"}), {{"api_type", "json"}, {"flair_template_id", id}});
}

void SubredditFlairTemplates::reorder(const std::vector<std::string>& ids, FlairType type) const {
  reddit_->request_json(Method::patch, path({"r", subreddit_, "api", "flair_template_order"}), Json(ids),
                        {{"flair_type", flair_type_name(type)}, {"subreddit", subreddit_}});
}

}  // namespace reddit
