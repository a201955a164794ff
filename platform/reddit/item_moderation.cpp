/*
 * Turns moderator actions into requests to Reddit through a shared session. The item classes hold
 * only that session and a fullname; the fullname is checked when an act runs, and a bad one throws
 * before a request goes out. Most acts post a short form and ignore the answer, while
 * distinguishing, listing notes and creating collections read values out of it. The free functions
 * take the session as an argument and keep no state between calls.
 */
#include "platform/reddit/item_moderation.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/reddit/collection.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/url.h"

namespace reddit {

namespace {

// `prefix` must be exactly three characters, because it is compared with the first three of
// `name`. The size test refuses a bare "t3_", so is_base36 is never asked about an empty rest.
bool is_mod_fullname(const std::string& name, const char* prefix) {
  return name.size() > 3 && name.compare(0, 3, prefix) == 0 && is_base36(std::string_view(name).substr(3));
}

// Hands back its own argument, so a call can sit inside a form's braces: the throw then happens
// while the arguments are built, before post runs. The reference lives only as long as the string
// passed in.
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

// Nothing is checked here, so an object can be made for any Thing; a wrong kind shows up only at
// the first act.
ItemModeration::ItemModeration(const Thing& item) : reddit_(item.reddit()), fullname_(item.fullname()) {}

void ItemModeration::approve() const { reddit_->post(paths::approve, {{"id", mod_target(fullname_)}}); }

void ItemModeration::remove(const RemoveOptions& options) const {
  // Checked once, ahead of both requests, so a bad name sends neither.
  const std::string& name = mod_target(fullname_);
  reddit_->post(paths::remove, {{"id", name}, {"spam", tf(options.spam)}});
  // The removal itself is done by now. The note and the reason travel in a second request, so if
  // that one fails the item has still been removed.
  if (options.mod_note.empty() && options.reason_id.empty()) return;
  Json body = {{"item_ids", Json::array({name})}, {"mod_note", options.mod_note}};
  // A note without a reason sends null here, not an empty string; a reason without a note sends
  // mod_note as "".
  body["reason_id"] = options.reason_id.empty() ? Json(nullptr) : Json(options.reason_id);
  reddit_->request_json(Method::post, paths::removal_reasons_given, body);
}

void ItemModeration::ignore_reports() const {
  reddit_->post(paths::ignore_reports, {{"id", mod_target(fullname_)}});
}

void ItemModeration::unignore_reports() const {
  reddit_->post(paths::unignore_reports, {{"id", mod_target(fullname_)}});
}

void ItemModeration::lock() const { reddit_->post(paths::lock, {{"id", mod_target(fullname_)}}); }

void ItemModeration::unlock() const { reddit_->post(paths::unlock, {{"id", mod_target(fullname_)}}); }

std::optional<std::string> ItemModeration::distinguish(const std::string& how, bool sticky) const {
  // What each `how` shows on the item ("" for none), for an answer that
  // does not say.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kShown{
      {{"yes", "moderator"}, {"admin", "admin"}, {"special", "special"}, {"no", ""}}};
  // The match is exact, so "Yes" is refused. This runs before the fullname check, and `known` is
  // kept for the fallback at the end.
  const auto known = std::find_if(kShown.begin(), kShown.end(), [&](const auto& s) { return s.first == how; });
  if (known == kShown.end()) throw ClientException("not a distinction: " + how);
  Params form = {{"api_type", "json"}, {"id", mod_target(fullname_)}, {"how", how}};
  // Only a comment can be stickied by its distinction.
  if (sticky && fullname_.compare(0, 3, "t1_") == 0) form.emplace_back("sticky", "true");
  Value body = reddit_->post(paths::distinguish, form);
  Value answered = body["json"]["data"]["things"].at(0)["data"];
  // Reddit's own word wins when the field is there. Otherwise the table decides: "yes" gives
  // "moderator", and "no", whose entry is empty, gives nullopt.
  if (answered.contains("distinguished")) return answered["distinguished"].optional_str();
  if (known->second.empty()) return std::nullopt;
  return std::string(known->second);
}

void SubmissionModeration::set_spoiler(bool on) const {
  // On and off are separate endpoints here, so the form carries no flag; set_sticky uses one
  // endpoint and sends the state instead.
  reddit_->post(on ? paths::spoiler : paths::unspoiler, {{"id", mod_post_target(fullname_)}});
}

void SubmissionModeration::set_sticky(bool on) const {
  reddit_->post(paths::sticky,
                {{"api_type", "json"}, {"id", mod_post_target(fullname_)}, {"state", tf(on)}});
}

void SubmissionModeration::set_nsfw(bool on) const {
  reddit_->post(on ? paths::mark_nsfw : paths::unmark_nsfw, {{"id", mod_post_target(fullname_)}});
}

void SubmissionModeration::set_original_content(bool on) const {
  const std::string& name = mod_post_target(fullname_);
  // The endpoint is sent the same name under two keys, `id` and `fullname`.
  reddit_->post(paths::original_content, {{"id", name}, {"fullname", name}, {"should_set_oc", tf(on)}});
}

void SubmissionModeration::set_suggested_sort(const std::string& sort) const {
  static constexpr std::array<const char*, 8> kSorts = {"confidence", "top",    "new", "controversial",
                                                        "old",        "random", "qa",  "blank"};
  // An exact comparison against the list, made before the fullname is looked at, so a bad sort on
  // a comment reports the sort.
  bool known = false;
  for (const char* s : kSorts) known = known || sort == s;
  if (!known) throw ClientException("not a suggested sort: " + sort);
  reddit_->post(paths::suggested_sort,
                {{"api_type", "json"}, {"id", mod_post_target(fullname_)}, {"sort", sort}});
}

void create_mod_note(Reddit& reddit, const std::string& subreddit, const std::string& user, const std::string& note,
                     const std::string& label, const std::string& reddit_id) {
  Params form = {{"subreddit", subreddit}, {"user", user}, {"note", note}};
  // Empty optional fields are left out of the form altogether, not sent as empty values.
  if (!label.empty()) form.emplace_back("label", label);
  if (!reddit_id.empty()) form.emplace_back("reddit_id", reddit_id);
  reddit.post(paths::mod_notes, form);
}

std::vector<ModNote> mod_notes(Reddit& reddit, const std::string& subreddit, const std::string& user) {
  // Asks once and follows no further page, so with more than 100 notes the rest are not returned.
  Value body = reddit.get(paths::mod_notes, {{"subreddit", subreddit}, {"user", user}, {"limit", "100"}});
  std::vector<ModNote> out;
  for (Value n : body["mod_notes"]) {
    ModNote note;
    note.moderator = n["operator"].str();
    note.created = n["created_at"].number();
    // The text and label sit one level down, in `user_note_data`, while the moderator and time are
    // read from the note itself.
    Value data = n["user_note_data"];
    note.note = data["note"].str();
    note.label = data["label"].str();
    out.push_back(std::move(note));
  }
  return out;
}

std::string create_collection(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                              const std::string& description) {
  if (!is_mod_fullname(subreddit_fullname, "t5_")) throw InvalidId("not the fullname of a subreddit");
  Value body = reddit.post(paths::create_collection,
                           {{"sr_fullname", subreddit_fullname}, {"title", title}, {"description", description}});
  return body["collection_id"].str();
}

CollectionPtr create_collection_record(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                                       const std::string& description) {
  if (!is_mod_fullname(subreddit_fullname, "t5_")) throw InvalidId("not the fullname of a subreddit");
  Value body = reddit.post(paths::create_collection,
                           {{"sr_fullname", subreddit_fullname}, {"title", title}, {"description", description}});
  // The type is tested before the text is read, so a missing, null or empty id ends in BadJSON.
  // The request has already been made by then, so a retry after this error may create a second
  // collection.
  if (!body["collection_id"].is_string() || body["collection_id"].str().empty())
    throw BadJSON("expected the new collection");
  // shared_from_this needs `reddit` to be owned by a shared_ptr already; a session on the stack
  // would throw here, after the request was sent.
  return std::make_shared<Collection>(reddit.shared_from_this(), body, true);
}

}  // namespace reddit
