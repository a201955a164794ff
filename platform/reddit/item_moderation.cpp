#include "platform/reddit/item_moderation.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/reddit/collection.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/url.h"

namespace reddit {

namespace {

bool is_mod_fullname(const std::string& name, const char* prefix) {
  return name.size() > 3 && name.compare(0, 3, prefix) == 0 && is_base36(std::string_view(name).substr(3));
}

const std::string& mod_target(const std::string& fullname) {
  if (!is_mod_fullname(fullname, "t1_") && !is_mod_fullname(fullname, "t3_"))
    throw InvalidId("not the fullname of a post or a comment");
  return fullname;
}

const std::string& mod_post_target(const std::string& fullname) {
  if (!is_mod_fullname(fullname, "t3_")) throw InvalidId("not the fullname of a post");
  return fullname;
}

const char* tf(bool on) { return on ? "true" : "false"; }

}  // namespace

ItemModeration::ItemModeration(const Thing& item) : reddit_(item.reddit()), fullname_(item.fullname()) {}

void ItemModeration::approve() const { reddit_->post("/api/approve", {{"id", mod_target(fullname_)}}); }

void ItemModeration::remove(const RemoveOptions& options) const {
  const std::string& name = mod_target(fullname_);
  reddit_->post("/api/remove", {{"id", name}, {"spam", tf(options.spam)}});
  if (options.mod_note.empty() && options.reason_id.empty()) return;
  Json body = {{"item_ids", Json::array({name})}, {"mod_note", options.mod_note}};
  body["reason_id"] = options.reason_id.empty() ? Json(nullptr) : Json(options.reason_id);
  reddit_->request_json(Method::post, "/api/v1/modactions/removal_reasons", body);
}

void ItemModeration::ignore_reports() const {
  reddit_->post("/api/ignore_reports", {{"id", mod_target(fullname_)}});
}

void ItemModeration::unignore_reports() const {
  reddit_->post("/api/unignore_reports", {{"id", mod_target(fullname_)}});
}

void ItemModeration::lock() const { reddit_->post("/api/lock", {{"id", mod_target(fullname_)}}); }

void ItemModeration::unlock() const { reddit_->post("/api/unlock", {{"id", mod_target(fullname_)}}); }

std::optional<std::string> ItemModeration::distinguish(const std::string& how, bool sticky) const {
  // What each `how` shows on the item ("" for none), for an answer that
  // does not say.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kShown{
      {{"yes", "moderator"}, {"admin", "admin"}, {"special", "special"}, {"no", ""}}};
  const auto known = std::find_if(kShown.begin(), kShown.end(), [&](const auto& s) { return s.first == how; });
  if (known == kShown.end()) throw ClientException("not a distinction: " + how);
  Params form = {{"api_type", "json"}, {"id", mod_target(fullname_)}, {"how", how}};
  // Only a comment can be stickied by its distinction.
  if (sticky && fullname_.compare(0, 3, "t1_") == 0) form.emplace_back("sticky", "true");
  Value body = reddit_->post("/api/distinguish", form);
  Value answered = body["json"]["data"]["things"].at(0)["data"];
  if (answered.contains("distinguished")) return answered["distinguished"].optional_str();
  if (known->second.empty()) return std::nullopt;
  return std::string(known->second);
}

void SubmissionModeration::set_spoiler(bool on) const {
  reddit_->post(on ? "/api/spoiler" : "/api/unspoiler", {{"id", mod_post_target(fullname_)}});
}

void SubmissionModeration::set_sticky(bool on) const {
  reddit_->post("/api/set_subreddit_sticky",
                {{"api_type", "json"}, {"id", mod_post_target(fullname_)}, {"state", tf(on)}});
}

void SubmissionModeration::set_nsfw(bool on) const {
  reddit_->post(on ? "/api/marknsfw" : "/api/unmarknsfw", {{"id", mod_post_target(fullname_)}});
}

void SubmissionModeration::set_original_content(bool on) const {
  const std::string& name = mod_post_target(fullname_);
  reddit_->post("/api/set_original_content", {{"id", name}, {"fullname", name}, {"should_set_oc", tf(on)}});
}

void SubmissionModeration::set_suggested_sort(const std::string& sort) const {
  static constexpr std::array<const char*, 8> kSorts = {"confidence", "top",    "new", "controversial",
                                                        "old",        "random", "qa",  "blank"};
  bool known = false;
  for (const char* s : kSorts) known = known || sort == s;
  if (!known) throw ClientException("not a suggested sort: " + sort);
  reddit_->post("/api/set_suggested_sort",
                {{"api_type", "json"}, {"id", mod_post_target(fullname_)}, {"sort", sort}});
}

void ban(Reddit& reddit, const std::string& subreddit, const BanOptions& options) {
  if (options.name.empty()) throw ClientException("no user to ban");
  Params form = {{"api_type", "json"}, {"type", "banned"}, {"name", options.name}, {"ban_reason", options.reason}};
  if (options.duration_days) form.emplace_back("duration", std::to_string(*options.duration_days));
  if (!options.note.empty()) form.emplace_back("note", options.note);
  reddit.post(path({"r", subreddit, "api", "friend"}), form);
}

void unban(Reddit& reddit, const std::string& subreddit, const std::string& name) {
  reddit.post(path({"r", subreddit, "api", "unfriend"}), {{"api_type", "json"}, {"type", "banned"}, {"name", name}});
}

void create_mod_note(Reddit& reddit, const std::string& subreddit, const std::string& user, const std::string& note,
                     const std::string& label, const std::string& reddit_id) {
  Params form = {{"subreddit", subreddit}, {"user", user}, {"note", note}};
  if (!label.empty()) form.emplace_back("label", label);
  if (!reddit_id.empty()) form.emplace_back("reddit_id", reddit_id);
  reddit.post("/api/mod/notes", form);
}

std::vector<ModNote> mod_notes(Reddit& reddit, const std::string& subreddit, const std::string& user) {
  Value body = reddit.get("/api/mod/notes", {{"subreddit", subreddit}, {"user", user}, {"limit", "100"}});
  std::vector<ModNote> out;
  for (Value n : body["mod_notes"]) {
    ModNote note;
    note.moderator = n["operator"].str();
    note.created = n["created_at"].number();
    Value data = n["user_note_data"];
    note.note = data["note"].str();
    note.label = data["label"].str();
    out.push_back(std::move(note));
  }
  return out;
}

namespace {

Params flair_template_form(bool link, const std::string& id, const FlairTemplateFields& fields) {
  Params form = {{"api_type", "json"},
                 {"flair_type", link ? "LINK_FLAIR" : "USER_FLAIR"},
                 {"text", fields.text},
                 {"mod_only", tf(fields.mod_only)},
                 {"text_editable", tf(fields.text_editable)}};
  if (!id.empty()) form.emplace_back("flair_template_id", id);
  return form;
}

}  // namespace

void save_flair_template(Reddit& reddit, const std::string& subreddit, bool link, const std::string& id,
                         const FlairTemplateFields& fields) {
  reddit.post(path({"r", subreddit, "api", "flairtemplate_v2"}), flair_template_form(link, id, fields));
}

FlairTemplateRecordPtr add_flair_template(Reddit& reddit, const std::string& subreddit, bool link,
                                          const FlairTemplateFields& fields) {
  Value body = reddit.post(path({"r", subreddit, "api", "flairtemplate_v2"}), flair_template_form(link, "", fields));
  if (!body["id"].is_string() || body["id"].str().empty()) throw BadJSON("expected the new flair template");
  // Reddit answers in its own spelling ("modOnly"); the lists spell "mod_only".
  Json record = {{"id", body["id"].str()},
                 {"text", fields.text},
                 {"mod_only", fields.mod_only},
                 {"text_editable", fields.text_editable}};
  const std::pair<const char*, const char*> look[] = {{"backgroundColor", "background_color"},
                                                      {"textColor", "text_color"},
                                                      {"cssClass", "css_class"},
                                                      {"allowableContent", "allowable_content"}};
  for (const auto& [answer, key] : look)
    if (body[answer].is_string()) record[key] = body[answer].str();
  if (body["maxEmojis"].is_number()) record["max_emojis"] = body["maxEmojis"].integer();
  return std::make_shared<FlairTemplateRecord>(reddit.shared_from_this(), Value(std::move(record)), true);
}

void update_flair_template(Reddit& reddit, const std::string& subreddit, bool link, const FlairTemplateRecord& current,
                           const FlairTemplateFields& fields) {
  std::string id = current.id();
  if (id.empty()) throw ClientException("the flair template has no id");
  Params form = flair_template_form(link, id, fields);
  for (const char* key : {"background_color", "text_color", "css_class", "allowable_content"})
    if (current.has(key) && current.field(key).is_string()) form.emplace_back(key, current.field(key).str());
  if (current.has("max_emojis") && current.field("max_emojis").is_number())
    form.emplace_back("max_emojis", std::to_string(current.field("max_emojis").integer()));
  reddit.post(path({"r", subreddit, "api", "flairtemplate_v2"}), form);
}

std::string create_collection(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                              const std::string& description) {
  if (!is_mod_fullname(subreddit_fullname, "t5_")) throw InvalidId("not the fullname of a subreddit");
  Value body = reddit.post("/api/v1/collections/create_collection",
                           {{"sr_fullname", subreddit_fullname}, {"title", title}, {"description", description}});
  return body["collection_id"].str();
}

CollectionPtr create_collection_record(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                                       const std::string& description) {
  if (!is_mod_fullname(subreddit_fullname, "t5_")) throw InvalidId("not the fullname of a subreddit");
  Value body = reddit.post("/api/v1/collections/create_collection",
                           {{"sr_fullname", subreddit_fullname}, {"title", title}, {"description", description}});
  if (!body["collection_id"].is_string() || body["collection_id"].str().empty())
    throw BadJSON("expected the new collection");
  return std::make_shared<Collection>(reddit.shared_from_this(), body, true);
}

void update_collection(Reddit& reddit, const std::string& collection_id, const std::string& title,
                       const std::string& description) {
  reddit.post("/api/v1/collections/update_collection_title", {{"collection_id", collection_id}, {"title", title}});
  reddit.post("/api/v1/collections/update_collection_description",
              {{"collection_id", collection_id}, {"description", description}});
}

}  // namespace reddit
