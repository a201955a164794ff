/*
 * Reads and changes a subreddit's flair templates, with the JSON record as the common currency.
 * Both lists go through one reader that makes records, and add builds a record of the same shape
 * from Reddit's differently spelled answer. That shared shape matters because update reads the
 * styling it must send back out of such a record, under the lists' key names.
 */
#include "platform/reddit/flair_template.h"

#include "platform/reddit/errors.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string FlairTemplateRecord::text() const { return optional_text("text").value_or(""); }
bool FlairTemplateRecord::mod_only() const { return flag("mod_only"); }
bool FlairTemplateRecord::text_editable() const { return flag("text_editable"); }

// Whatever is not user becomes "LINK_FLAIR", so a third FlairType would need its own case here.
const char* flair_type_name(FlairType type) { return type == FlairType::user ? "USER_FLAIR" : "LINK_FLAIR"; }

namespace {

Params template_form(FlairType type, const std::string& id, const FlairTemplateFields& fields) {
  Params form = {{"api_type", "json"},
                 {"flair_type", flair_type_name(type)},
                 {"text", fields.text},
                 {"mod_only", fields.mod_only ? "true" : "false"},
                 {"text_editable", fields.text_editable ? "true" : "false"}};
  // add passes "" and update passes the existing id; both post to the same path, so this field is
  // what marks the request as a change to an existing template.
  if (!id.empty()) form.emplace_back("flair_template_id", id);
  return form;
}

}  // namespace

std::vector<FlairTemplateRecordPtr> SubredditFlairTemplates::records(const char* which, const Params& query) const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"api", which}), query);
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

// The returned record takes its text and two flags from what was sent, and its id and styling from
// the answer.
FlairTemplateRecordPtr SubredditFlairTemplates::add(FlairType type, const FlairTemplateFields& fields) const {
  Value body = reddit_->post(paths::subreddit(subreddit_, {"api", "flairtemplate_v2"}), template_form(type, "", fields));
  if (!body["id"].is_string() || body["id"].str().empty()) throw BadJSON("expected the new flair template");
  // Reddit answers in its own spelling ("modOnly"); the lists spell "mod_only".
  Json record = {{"id", body["id"].str()},
                 {"text", fields.text},
                 {"mod_only", fields.mod_only},
                 {"text_editable", fields.text_editable}};
  // Each pair is the answer's key, then the lists' key. A value that is missing or not a string
  // leaves its key out of the record, and a later update then skips it too.
  const std::pair<const char*, const char*> look[] = {{"backgroundColor", "background_color"},
                                                      {"textColor", "text_color"},
                                                      {"cssClass", "css_class"},
                                                      {"allowableContent", "allowable_content"}};
  for (const auto& [answer, key] : look)
    if (body[answer].is_string()) record[key] = body[answer].str();
  if (body["maxEmojis"].is_number()) record["max_emojis"] = body["maxEmojis"].integer();
  return std::make_shared<FlairTemplateRecord>(reddit_, Value(std::move(record)), true);
}

void SubredditFlairTemplates::update(FlairType type, const FlairTemplateRecord& current,
                                     const FlairTemplateFields& fields) const {
  // `fields` replaces text and both flags as a whole: passing only a text sends "mod_only" as
  // "false" even if the template had it set, so copy over from `current` whatever should stay.
  std::string id = current.id();
  if (id.empty()) throw ClientException("the flair template has no id");
  Params form = template_form(type, id, fields);
  // These values come from `current` as the caller holds it, so a record read long ago puts its
  // old styling back over newer changes.
  for (const char* key : {"background_color", "text_color", "css_class", "allowable_content"})
    if (current.has(key) && current.field(key).is_string()) form.emplace_back(key, current.field(key).str());
  if (current.has("max_emojis") && current.field("max_emojis").is_number())
    form.emplace_back("max_emojis", std::to_string(current.field("max_emojis").integer()));
  reddit_->post(paths::subreddit(subreddit_, {"api", "flairtemplate_v2"}), form);
}

void SubredditFlairTemplates::delete_(const std::string& id) const {
  reddit_->post(paths::subreddit(subreddit_, {"api", "deleteflairtemplate"}), {{"api_type", "json"}, {"flair_template_id", id}});
}

void SubredditFlairTemplates::reorder(const std::vector<std::string>& ids, FlairType type) const {
  // The ids travel as a JSON array whose order is the new order; type and subreddit go as separate
  // parameters.
  reddit_->request_json(Method::patch, paths::subreddit(subreddit_, {"api", "flair_template_order"}), Json(ids),
                        {{"flair_type", flair_type_name(type)}, {"subreddit", subreddit_}});
}

}  // namespace reddit
