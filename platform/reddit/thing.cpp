#include "platform/reddit/thing.h"

#include "platform/reddit/json_guard.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// ---- Author ----

Author Author::name_only(std::string name) {
  Author a;
  a.who_ = std::move(name);
  return a;
}
Author Author::of(RedditorPtr redditor) {
  Author a;
  if (redditor) a.who_ = std::move(redditor);
  return a;
}
Author Author::of(SubredditPtr subreddit) {
  Author a;
  if (subreddit) a.who_ = std::move(subreddit);
  return a;
}
std::string Author::name_text() const {
  auto* s = std::get_if<std::string>(&who_);
  return s ? *s : std::string();
}
RedditorPtr Author::redditor() const {
  auto* r = std::get_if<RedditorPtr>(&who_);
  return r ? *r : nullptr;
}
SubredditPtr Author::subreddit() const {
  auto* s = std::get_if<SubredditPtr>(&who_);
  return s ? *s : nullptr;
}

// ---- Thing ----

Thing::Thing(RedditPtr reddit, Json data, bool fetched)
    : reddit_(std::move(reddit)), data_(std::move(data)), fetched_(fetched) {
  if (!data_.is_object()) data_ = Json::object();
}

Thing::~Thing() = default;

std::string Thing::id() const { return text("id"); }

std::string Thing::fullname() const {
  std::string p = prefix();
  return p.empty() ? id() : p + "_" + id();
}

Author Thing::author() const {
  Json v = field("author");
  if (detail::is_deleted_name(v)) return Author();
  return Author::name_only(v.get<std::string>());
}

Author Thing::redditor_author() const {
  Json v = field("author");
  if (detail::is_deleted_name(v)) return Author();
  return Author::of(detail::redditor_named(reddit_, v.get<std::string>(), peek("author_fullname")));
}

double Thing::created_utc() const { return number("created_utc"); }

std::optional<std::string> Thing::distinguished() const { return optional_text("distinguished"); }

Json Thing::json() const {
  std::lock_guard lock(data_mutex_);
  return data_;
}

bool Thing::has(const std::string& key) const {
  std::lock_guard lock(data_mutex_);
  return data_.contains(key);
}

void Thing::set_field(const std::string& key, Json value) {
  std::lock_guard lock(data_mutex_);
  data_[key] = std::move(value);
}

bool Thing::fetched() const {
  std::lock_guard lock(data_mutex_);
  return fetched_;
}

void Thing::fetch() const {
  // A load that reads a field it lacks must not wait for itself.
  if (loading_here()) return;
  std::lock_guard fetching(fetch_mutex_);
  if (fetched()) return;
  run_load();
}

void Thing::refresh() {
  if (loading_here()) return;
  std::lock_guard fetching(fetch_mutex_);
  run_load();
}

void Thing::run_load() const {
  struct Mark {
    std::atomic<std::thread::id>& slot;
    explicit Mark(std::atomic<std::thread::id>& s) : slot(s) { slot = std::this_thread::get_id(); }
    ~Mark() { slot = std::thread::id(); }
  } mark(loading_thread_);
  detail::json_guard([this] {
    std::optional<Json> fresh = load();
    if (fresh) absorb(std::move(*fresh));
  });
  std::lock_guard lock(data_mutex_);
  fetched_ = true;
}

std::string Thing::held_text(const std::string& key) const {
  Json v = peek(key);
  if (!v.is_string()) throw MissingField(std::string(type_name()) + " has no field \"" + key + "\"");
  return v.get<std::string>();
}

std::optional<Json> Thing::load() const { return std::nullopt; }

void Thing::absorb(Json&& fresh) const {
  if (!fresh.is_object()) throw BadJSON("expected a JSON object");
  std::lock_guard lock(data_mutex_);
  // Keep what the item was made with (an id, a name) unless Reddit says otherwise.
  for (auto it = fresh.begin(); it != fresh.end(); ++it) data_[it.key()] = std::move(it.value());
}

Json Thing::field(const std::string& key) const {
  {
    std::lock_guard lock(data_mutex_);
    auto it = data_.find(key);
    if (it != data_.end()) return *it;
    if (fetched_) return nullptr;
  }
  fetch();
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  return it != data_.end() ? *it : Json(nullptr);
}

Json Thing::peek(const std::string& key) const {
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  return it != data_.end() ? *it : Json(nullptr);
}

Json Thing::required(const std::string& key) const {
  {
    std::lock_guard lock(data_mutex_);
    auto it = data_.find(key);
    if (it != data_.end()) return *it;
  }
  fetch();
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) throw MissingField(std::string(type_name()) + " has no field \"" + key + "\"");
  return *it;
}

std::string Thing::text(const std::string& key) const {
  Json v = required(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return v.dump();
}

std::optional<std::string> Thing::optional_text(const std::string& key) const {
  Json v = field(key);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

bool Thing::flag(const std::string& key) const {
  Json v = field(key);
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return false;
}

std::optional<bool> Thing::optional_flag(const std::string& key) const {
  Json v = field(key);
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return std::nullopt;
}

long long Thing::integer(const std::string& key) const {
  Json v = required(key);
  if (v.is_number()) return v.is_number_float() ? static_cast<long long>(v.get<double>()) : v.get<long long>();
  return 0;
}

std::optional<long long> Thing::optional_integer(const std::string& key) const {
  Json v = field(key);
  if (v.is_number()) return v.is_number_float() ? static_cast<long long>(v.get<double>()) : v.get<long long>();
  return std::nullopt;
}

double Thing::number(const std::string& key) const {
  Json v = required(key);
  return v.is_number() ? v.get<double>() : 0.0;
}

// ---- what the kinds share inside the layer ----

namespace detail {

bool is_deleted_name(const Json& v) {
  if (!v.is_string()) return true;
  const std::string& s = v.get_ref<const std::string&>();
  return s.empty() || s == "[deleted]";
}

RedditorPtr redditor_named(const RedditPtr& reddit, const std::string& name, const Json& fullname) {
  Json data = {{"name", name}};
  if (fullname.is_string()) {
    std::string f = fullname.get<std::string>();
    if (f.rfind("t2_", 0) == 0) data["id"] = f.substr(3);
  }
  return std::make_shared<Redditor>(reddit, std::move(data), false);
}

SubredditPtr subreddit_named(const RedditPtr& reddit, const std::string& name, const Json& fullname) {
  Json data = {{"display_name", name}};
  if (fullname.is_string()) {
    std::string f = fullname.get<std::string>();
    if (f.rfind("t5_", 0) == 0) {
      data["name"] = f;
      data["id"] = f.substr(3);
    }
  }
  return std::make_shared<Subreddit>(reddit, std::move(data), false);
}

std::optional<Json> first_child(Json&& listing) {
  if (listing.is_array() && !listing.empty()) listing = std::move(listing[0]);
  if (!listing.is_object() || !listing.contains("data")) return std::nullopt;
  Json& data = listing["data"];
  if (!data.is_object() || !data.contains("children") || !data["children"].is_array() || data["children"].empty())
    return std::nullopt;
  Json& child = data["children"][0];
  if (!child.is_object() || !child.contains("data")) return std::nullopt;
  return std::move(child["data"]);
}

Json unwrap(Json&& body) {
  if (body.is_object() && body.contains("data") && body["data"].is_object()) return std::move(body["data"]);
  if (!body.is_object()) throw BadJSON("expected a JSON object");
  return std::move(body);
}

StreamPtr submission_stream(const RedditPtr& reddit, const std::string& new_path, Stream::Opener opener,
                            int pause_after) {
  Stream::Fetch fetch = [reddit, new_path] { return reddit->objectify_listing(reddit->get(new_path, {{"limit", "100"}})); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, false);
}

}  // namespace detail

}  // namespace reddit
