/*
 * Turns Reddit's JSON into items whose fields are read on demand. An item holds one JSON object,
 * and a getter that misses a key goes through field() or required() to fetch(), which runs the
 * type's load() once and merges the answer with absorb(). Two locks keep this usable from several
 * threads: fetch_mutex_ lets one load run at a time and is taken before data_mutex_, which guards
 * the JSON and the fetched mark. Related items, such as a comment's author, are built from the
 * names already held, so they cost no request until something else is read from them.
 */
#include "platform/reddit/things.h"

#include "platform/reddit/json_guard.h"
#include "platform/reddit/reddit.h"

#include <atomic>
#include <thread>

namespace reddit {

namespace {

// A value that is not a string counts as deleted too, so the null that field() gives for an absent
// key ends up as an empty Author rather than a type error.
bool is_deleted_name(const Json& v) {
  if (!v.is_string()) return true;
  const std::string& s = v.get_ref<const std::string&>();
  return s.empty() || s == "[deleted]";
}

// A redditor known by name, with its id when the item gave one.
RedditorPtr redditor_named(const RedditPtr& reddit, const std::string& name, const Json& fullname) {
  // Built as not fetched, so the handle costs nothing now and the first read of a key other than
  // these loads the rest by name.
  Json data = {{"name", name}};
  if (fullname.is_string()) {
    std::string f = fullname.get<std::string>();
    // The id is kept without its prefix: "t2_abc" gives "abc". A fullname of another kind is
    // ignored, and the handle then has a name alone.
    if (f.rfind("t2_", 0) == 0) data["id"] = f.substr(3);
  }
  return std::make_shared<Redditor>(reddit, std::move(data), false);
}

// The keys differ from a redditor's: "display_name" holds the readable name, while "name" holds
// the fullname. With "pics" and "t5_abc" the data becomes display_name "pics", name "t5_abc" and
// id "abc".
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

// The data of the first child of a listing, or nothing.
std::optional<Json> first_child(Json&& listing) {
  // A post's page is an array of listings, so its first element stands in for the whole; a plain
  // listing passes through as it is.
  if (listing.is_array() && !listing.empty()) listing = std::move(listing[0]);
  if (!listing.is_object() || !listing.contains("data")) return std::nullopt;
  Json& data = listing["data"];
  // An empty "children" is how a lookup that found no item ends up here, and the load() methods
  // turn the resulting nullopt into NotFound.
  if (!data.is_object() || !data.contains("children") || !data["children"].is_array() || data["children"].empty())
    return std::nullopt;
  Json& child = data["children"][0];
  if (!child.is_object() || !child.contains("data")) return std::nullopt;
  return std::move(child["data"]);
}

// {"kind": ..., "data": {...}} -> the data.
Json unwrap(Json&& body) {
  // An object with no "data" object inside is taken to be the data itself and returned whole. An
  // array, a string or null throws BadJSON.
  if (body.is_object() && body.contains("data") && body["data"].is_object()) return std::move(body["data"]);
  if (!body.is_object()) throw BadJSON("expected a JSON object");
  return std::move(body);
}

}  // namespace

// ---- Thing ----

Thing::Thing(RedditPtr reddit, Json data, bool fetched)
    : reddit_(std::move(reddit)), data_(std::move(data)), fetched_(fetched) {
  // The lookups below use string keys, which the JSON library refuses on an array or a scalar, so
  // data_ is kept an object from the start.
  if (!data_.is_object()) data_ = Json::object();
}

Thing::~Thing() = default;

std::string Thing::id() const { return text("id"); }

// Prefix "t3" and id "abc12" give "t3_abc12"; a type with an empty prefix uses the bare id.
// Reading the id may fetch if the item was made without one.
std::string Thing::fullname() const {
  std::string p = prefix();
  return p.empty() ? id() : p + "_" + id();
}

// Returns a copy made under the lock, so the caller can read it while another thread loads. It
// never fetches, so the copy may be partial.
Json Thing::json() const {
  std::lock_guard lock(data_mutex_);
  return data_;
}

// Tells whether the key is held now, without a fetch. A key held with a null value counts as
// present.
bool Thing::has(const std::string& key) const {
  std::lock_guard lock(data_mutex_);
  return data_.contains(key);
}

// Changes the held copy alone and sends nothing. A later load that brings the same key overwrites
// the value.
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
  // Checked only once the lock is held: a thread that waited for another's load finds it done here
  // and does not send the same request again.
  if (fetched()) return;
  run_load();
}

// Loads even when the item is already fetched. Keys the new answer lacks keep their old values,
// because absorb() merges rather than replaces.
void Thing::refresh() {
  if (loading_here()) return;
  std::lock_guard fetching(fetch_mutex_);
  run_load();
}

// The caller must hold fetch_mutex_. data_mutex_ is left free during the request, so other threads
// can still read fields already held. If load() or absorb() throws, fetched_ is not set here, and
// an item not yet fetched tries again on its next missing field.
void Thing::run_load() const {
  // Marks this thread as the one loading, so that a fetch() made from inside load() returns at
  // once. The destructor clears the mark on an exception as well; a mark left behind would make
  // later fetches on this thread do nothing.
  struct Mark {
    std::atomic<std::thread::id>& slot;
    explicit Mark(std::atomic<std::thread::id>& s) : slot(s) { slot = std::this_thread::get_id(); }
    ~Mark() { slot = std::thread::id(); }
  } mark(loading_thread_);
  detail::json_guard([this] {
    std::optional<Json> fresh = load();
    // Without a fresh answer there is nothing to merge, yet the item is still marked fetched
    // below, so a type that has no load() does not keep trying.
    if (fresh) absorb(std::move(*fresh));
  });
  std::lock_guard lock(data_mutex_);
  fetched_ = true;
}

// Reads what is held and never fetches, which is what load() needs when it builds its own request.
// An absent, null or non-string value throws MissingField, since no address could be made from it.
std::string Thing::held_text(const std::string& key) const {
  Json v = peek(key);
  if (!v.is_string()) throw MissingField(std::string(type_name()) + " has no field \"" + key + "\"");
  return v.get<std::string>();
}

std::optional<Json> Thing::load() const { return std::nullopt; }

// The type is checked before anything is touched, and one lock covers the whole merge, so a reader
// sees the fields from before or after it, not a mix. A null in the answer does overwrite a held
// value.
void Thing::absorb(Json&& fresh) const {
  if (!fresh.is_object()) throw BadJSON("expected a JSON object");
  std::lock_guard lock(data_mutex_);
  // Keep what the item was made with (an id, a name) unless Reddit says otherwise.
  for (auto it = fresh.begin(); it != fresh.end(); ++it) data_[it.key()] = std::move(it.value());
}

// The lenient lookup: a key that is still absent after a load gives null. A key held as null is
// returned at once and causes no fetch.
Json Thing::field(const std::string& key) const {
  {
    std::lock_guard lock(data_mutex_);
    auto it = data_.find(key);
    if (it != data_.end()) return *it;
    // After a load an absent key is final, so repeated reads of a field Reddit does not send cost
    // no further requests.
    if (fetched_) return nullptr;
  }
  // The block above has released data_mutex_ by now. fetch() takes it again itself, and holding it
  // would stall other readers for the whole request.
  fetch();
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  return it != data_.end() ? *it : Json(nullptr);
}

// Like field() but never fetches. Null means absent, not loaded yet, or held as null, so use it
// where the answer is merely a bonus.
Json Thing::peek(const std::string& key) const {
  std::lock_guard lock(data_mutex_);
  auto it = data_.find(key);
  return it != data_.end() ? *it : Json(nullptr);
}

// The strict lookup: a key absent even after the load throws MissingField. A key held as null is
// still returned, and the typed getters turn it into an empty or zero value.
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

// Null becomes an empty string and the integer 42 becomes "42". Other types come back as their
// JSON text, so true gives "true". An absent key throws, through required().
std::string Thing::text(const std::string& key) const {
  Json v = required(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return v.dump();
}

// Unlike text(), this converts nothing: a number or a boolean gives nullopt, just as null or an
// absent key does.
std::optional<std::string> Thing::optional_text(const std::string& key) const {
  Json v = field(key);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// Numbers count as booleans, so 1 is true and 0 is false. Null, text and an absent key all read as
// false; optional_flag() keeps those apart from a real false.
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
  // A number stored as a float is cut toward zero, so 12.7 gives 12. Null and text give 0, while
  // an absent key has already thrown in required().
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

// ---- Author ----

Author Author::name_only(std::string name) {
  Author a;
  a.who_ = std::move(name);
  return a;
}
// A null pointer leaves the default Author, so a caller testing for a redditor never finds a held
// but null one.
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
// An Author holds one kind of value at a time, so a redditor or subreddit author gives an empty
// string here, and the two getters below give null for the kinds they do not hold.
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

// ---- votes and inbox items ----

void Votable::vote(int direction) {
  Thing& t = votable_thing();
  // The request goes first: if it throws, the held "likes" keeps its earlier value.
  t.reddit()->post("/api/vote", {{"dir", std::to_string(direction)}, {"id", t.fullname()}});
  // Mirrors how Reddit reports a vote: 1 is stored as true, -1 as false and 0 as null. likes()
  // then shows the new vote without a reload.
  t.set_field("likes", direction == 0 ? Json(nullptr) : Json(direction > 0));
}
void Votable::upvote() { vote(1); }
void Votable::downvote() { vote(-1); }
void Votable::clear_vote() { vote(0); }

// Uses peek(), so asking never sends a request. nullopt covers both no vote and a vote that has
// not been loaded.
std::optional<bool> Votable::likes() const {
  Json v = votable_thing().peek("likes");
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}

std::string InboxItem::subject() const {
  Json v = inbox_thing().field("subject");
  return v.is_string() ? v.get<std::string>() : std::string();
}
void InboxItem::set_subject(const std::string& subject) {
  const_cast<Thing&>(inbox_thing()).set_field("subject", subject);
}
bool InboxItem::was_comment() const {
  Json v = inbox_thing().field("was_comment");
  return v.is_boolean() && v.get<bool>();
}
bool InboxItem::is_new() const {
  Json v = inbox_thing().field("new");
  return v.is_boolean() && v.get<bool>();
}
std::string InboxItem::link_title() const {
  Json v = inbox_thing().field("link_title");
  return v.is_string() ? v.get<std::string>() : std::string();
}
// A leading '#' marks a subreddit: "#pics" gives the subreddit "pics", and any other text is a
// redditor's name. The deleted check also rules out an empty string, so reading d[0] is in range.
Author InboxItem::dest() const {
  const Thing& t = inbox_thing();
  Json v = t.field("dest");
  if (is_deleted_name(v)) return Author();
  std::string d = v.get<std::string>();
  if (d[0] == '#') return Author::of(t.reddit()->subreddit(d.substr(1)));
  return Author::of(redditor_named(t.reddit(), d, nullptr));
}

// ---- Submission ----

std::string Submission::title() const { return text("title"); }
std::string Submission::selftext() const { return text("selftext"); }
Author Submission::author() const {
  Json v = field("author");
  if (is_deleted_name(v)) return Author();
  // author_fullname is only peeked at, because the redditor works by name alone and a missing id
  // is not worth a request.
  return Author::of(redditor_named(reddit_, v.get<std::string>(), peek("author_fullname")));
}
std::optional<std::string> Submission::author_flair_text() const { return optional_text("author_flair_text"); }
std::optional<std::string> Submission::link_flair_text() const { return optional_text("link_flair_text"); }
std::optional<std::string> Submission::distinguished() const { return optional_text("distinguished"); }
bool Submission::locked() const { return flag("locked"); }
bool Submission::stickied() const { return flag("stickied"); }
bool Submission::over_18() const { return flag("over_18"); }
bool Submission::spoiler() const { return flag("spoiler"); }
bool Submission::is_self() const { return flag("is_self"); }
double Submission::created_utc() const { return number("created_utc"); }
long long Submission::num_comments() const { return integer("num_comments"); }
long long Submission::score() const { return integer("score"); }
long long Submission::ups() const { return integer("ups"); }
long long Submission::downs() const { return integer("downs"); }
SubredditPtr Submission::subreddit() const {
  return subreddit_named(reddit_, text("subreddit"), peek("subreddit_id"));
}
std::string Submission::url() const { return text("url"); }
std::string Submission::permalink() const { return text("permalink"); }

// Takes effect at the next load. Comments already held keep their order until refresh() is called.
void Submission::set_comment_sort(const std::string& sort) {
  std::lock_guard lock(comments_mutex_);
  comment_sort_ = sort;
}

std::optional<Json> Submission::load() const {
  Params query;
  {
    std::lock_guard lock(comments_mutex_);
    if (!comment_sort_.empty()) query.emplace_back("sort", comment_sort_);
  }
  // With no sort set the parameter is left out and Reddit picks the order. The id comes from
  // held_text() since this runs inside the load itself.
  return reddit_->get(path({"comments", held_text("id")}), query);
}

void Submission::absorb(Json&& fresh) const {
  // /comments/<id> answers [listing of the post, listing of its comments].
  if (!fresh.is_array() || fresh.size() < 2) throw BadJSON("expected a post and its comments");
  std::optional<Json> post = first_child(std::move(fresh[0]));
  if (!post) throw BadJSON("the post was missing from its page");
  // The comments are converted before anything is stored, so a malformed page throws while the old
  // fields and comments are still in place.
  std::vector<ThingPtr> comments = reddit_->objectify_listing(std::move(fresh[1]));
  Thing::absorb(std::move(*post));
  std::lock_guard lock(comments_mutex_);
  comments_ = std::move(comments);
}

// Tests whether comments are held, not whether the post is fetched. Either way of loading fills
// both, so after a read of some missing field this usually needs no request.
std::vector<ThingPtr> Submission::comments() const {
  auto held = [this]() -> std::optional<std::vector<ThingPtr>> {
    std::lock_guard lock(comments_mutex_);
    return comments_;
  };
  if (auto c = held()) return *c;
  // While this thread is loading the post, waiting on fetch_mutex_ would mean waiting for itself,
  // so the answer is an empty list.
  if (loading_here()) return {};
  {
    // The post's own fields come with its comments, so one request does
    // both; readers that arrive meanwhile wait for it.
    std::lock_guard fetching(fetch_mutex_);
    if (auto c = held()) return *c;
    // Calls run_load() directly because fetch_mutex_ is already held and fetch() would try to take
    // it again.
    run_load();
  }
  return held().value_or(std::vector<ThingPtr>{});
}

// ---- Comment ----

CommentPtr Comment::from_json(const RedditPtr& reddit, Json&& data) {
  // The replies are taken out of the data before the comment is made. They live as objects in
  // replies_, and json() does not copy a whole tree along with the comment.
  Json replies;
  if (data.is_object()) {
    auto it = data.find("replies");
    if (it != data.end()) {
      replies = std::move(*it);
      data.erase(it);
    }
  }
  auto comment = std::make_shared<Comment>(reddit, std::move(data), false);
  // Only a listing object gives replies; an empty string, null or an absent key leaves the list
  // empty.
  if (replies.is_object() && replies.contains("data") && replies["data"].contains("children") &&
      replies["data"]["children"].is_array()) {
    Json& children = replies["data"]["children"];
    comment->replies_.reserve(children.size());
    for (Json& child : children) comment->replies_.push_back(reddit->objectify(std::move(child)));
  }
  return comment;
}

std::string Comment::body() const { return text("body"); }
Author Comment::author() const {
  Json v = field("author");
  if (is_deleted_name(v)) return Author();
  return Author::of(redditor_named(reddit_, v.get<std::string>(), peek("author_fullname")));
}
std::optional<std::string> Comment::author_flair_text() const { return optional_text("author_flair_text"); }
std::optional<std::string> Comment::distinguished() const { return optional_text("distinguished"); }
long long Comment::score() const { return integer("score"); }
long long Comment::ups() const { return integer("ups"); }
long long Comment::downs() const { return integer("downs"); }
double Comment::created_utc() const { return number("created_utc"); }
bool Comment::locked() const { return flag("locked"); }
bool Comment::stickied() const { return flag("stickied"); }
std::string Comment::parent_id() const { return text("parent_id"); }
std::string Comment::permalink() const { return text("permalink"); }
SubredditPtr Comment::subreddit() const { return subreddit_named(reddit_, text("subreddit"), peek("subreddit_id")); }
// Gives the replies the comment arrived with and never asks Reddit for more. A fetch does not
// change them, as load() drops that key.
std::vector<ThingPtr> Comment::replies() const { return replies_; }

// Finds the post's id from the cheapest source first: a held "link_id" such as "t3_abc12", then
// "context", and only then a read of "link_id" that may fetch.
SubmissionPtr Comment::submission() const {
  std::string id;
  Json link = peek("link_id");
  Json context = peek("context");
  if (link.is_string()) {
    id = checked_id(link.get<std::string>(), "t3");
  } else if (context.is_string()) {
    // Inbox comment replies name their post only in "context":
    // /r/<sub>/comments/<post id>/<slug>/<comment id>/?context=3
    id = submission_id_from_url("https://www.reddit.com" + context.get<std::string>());
  } else {
    id = checked_id(text("link_id"), "t3");
  }
  auto post = reddit_->submission(id);
  // Reddit sends the post's title with inbox replies: no fetch for it.
  Json title = peek("link_title");
  if (title.is_string()) post->set_field("title", title);
  return post;
}

// Asks by fullname, so neither the post nor the subreddit has to be known. An empty listing
// becomes NotFound and leaves the comment unfetched.
std::optional<Json> Comment::load() const {
  std::string name = "t1_" + held_text("id");
  auto data = first_child(reddit_->get("/api/info", {{"id", name}}));
  if (!data) throw NotFound("Reddit has no comment " + name);
  // Keeps the loaded data in the same shape from_json() gives it, with replies held outside the
  // JSON.
  data->erase("replies");
  return data;
}

// ---- MoreComments ----

std::vector<std::string> MoreComments::children() const {
  // Entries that are not strings are skipped, and a missing list gives an empty one.
  std::vector<std::string> out;
  Json v = field("children");
  if (v.is_array())
    for (const Json& c : v)
      if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}
long long MoreComments::count() const { return integer("count"); }
std::string MoreComments::parent_id() const { return text("parent_id"); }

// ---- Redditor ----

std::string Redditor::name() const { return text("name"); }
double Redditor::created() const { return number("created"); }
double Redditor::created_utc() const { return number("created_utc"); }
// Falls back to the sum when Reddit gives no total: link karma 120 and comment karma 30 make 150.
long long Redditor::total_karma() const {
  if (auto total = optional_integer("total_karma")) return *total;
  return link_karma() + comment_karma();
}
long long Redditor::comment_karma() const { return integer("comment_karma"); }
long long Redditor::link_karma() const { return integer("link_karma"); }
bool Redditor::has_verified_email() const { return flag("has_verified_email"); }
bool Redditor::is_employee() const { return flag("is_employee"); }
bool Redditor::is_friend() const { return flag("is_friend"); }
bool Redditor::is_mod() const { return flag("is_mod"); }
bool Redditor::is_gold() const { return flag("is_gold"); }
std::optional<long long> Redditor::coins() const { return optional_integer("coins"); }
std::optional<long long> Redditor::num_friends() const { return optional_integer("num_friends"); }
std::optional<bool> Redditor::over_18() const { return optional_flag("over_18"); }

SubredditPtr Redditor::subreddit() const {
  Json v = field("subreddit");
  if (!v.is_object()) return nullptr;
  // Marked as fetched, so this subreddit makes no request of its own when a field is missing; it
  // offers just what came with the redditor.
  return std::make_shared<Subreddit>(reddit_, std::move(v), true);
}

std::vector<SubredditPtr> Redditor::moderated() const {
  return detail::json_guard([&]() -> std::vector<SubredditPtr> {
    Json body = reddit_->get(path({"user", name(), "moderated_subreddits"}));
    std::vector<SubredditPtr> out;
    if (!body.is_object() || !body.contains("data") || !body["data"].is_array()) return out;
    for (Json& s : body["data"]) {
      if (!s.is_object() || !s.contains("sr") || !s["sr"].is_string()) continue;
      // Here "sr" is the readable name and "name" is passed on as the fullname, used only if it
      // starts with "t5_". Entries without a text "sr" are skipped above.
      out.push_back(subreddit_named(reddit_, s["sr"].get<std::string>(), s.value("name", Json(nullptr))));
    }
    return out;
  });
}

// Sends a request on each call and keeps nothing. A trophy with no text name or description is
// still listed, with that part left at its default.
std::vector<Trophy> Redditor::trophies() const {
  return detail::json_guard([&]() -> std::vector<Trophy> {
    Json body = reddit_->get(path({"api", "v1", "user", name(), "trophies"}));
    std::vector<Trophy> out;
    if (!body.is_object() || !body.contains("data") || !body["data"].contains("trophies")) return out;
    for (Json& t : body["data"]["trophies"]) {
      if (!t.is_object() || !t.contains("data")) continue;
      const Json& d = t["data"];
      Trophy trophy;
      if (d.contains("name") && d["name"].is_string()) trophy.name = d["name"].get<std::string>();
      if (d.contains("description") && d["description"].is_string()) trophy.description = d["description"].get<std::string>();
      out.push_back(std::move(trophy));
    }
    return out;
  });
}

void Redditor::message(const std::string& subject, const std::string& body, const std::string& from_subreddit) const {
  Params form = {{"api_type", "json"}, {"subject", subject}, {"text", body}, {"to", name()}};
  // The sender field is sent only when a subreddit was given; otherwise the message goes out from
  // the user.
  if (!from_subreddit.empty()) form.emplace_back("from_sr", from_subreddit);
  reddit_->post("/api/compose", form);
}

// Gives a source to open listings from, with the sort carried in the query rather than the path.
// The name is read now and may itself cause a fetch.
ListingSourcePtr Redditor::submissions() const {
  return std::make_shared<PathListingSource>(reddit_, path({"user", name(), "submitted"}),
                                             PathListingSource::SortIn::query);
}
ListingSourcePtr Redditor::comments() const {
  return std::make_shared<PathListingSource>(reddit_, path({"user", name(), "comments"}),
                                             PathListingSource::SortIn::query);
}
ListingPtr Redditor::saved(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, path({"user", name(), "saved"}), std::move(params));
}
ListingPtr Redditor::upvoted(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, path({"user", name(), "upvoted"}), std::move(params));
}

std::optional<Json> Redditor::load() const {
  // The name is the only key for this page, so a redditor without one held throws MissingField.
  return unwrap(reddit_->get(path({"user", held_text("name"), "about"})));
}

// ---- Subreddit ----

std::string Subreddit::display_name() const { return text("display_name"); }
std::string Subreddit::title() const { return text("title"); }
std::string Subreddit::public_description() const { return text("public_description"); }
bool Subreddit::user_is_moderator() const { return flag("user_is_moderator"); }
bool Subreddit::user_is_subscriber() const { return flag("user_is_subscriber"); }
std::optional<long long> Subreddit::subscribers() const { return optional_integer("subscribers"); }

std::optional<Json> Subreddit::load() const {
  // The name is preferred whenever it is held. An item known by id alone uses the lookup below,
  // and once that brings "display_name" a refresh takes this route.
  if (has("display_name")) return unwrap(reddit_->get(path({"r", held_text("display_name"), "about"})));
  // Known only by fullname (a draft's subreddit, say).
  auto data = first_child(reddit_->get("/api/info", {{"id", "t5_" + held_text("id")}}));
  if (!data) throw NotFound("Reddit has no such subreddit");
  return data;
}

ListingPtr Subreddit::make_sorted(const std::string& sort, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, path({"r", display_name(), sort}), std::move(params));
}

ListingPtr Subreddit::search(const std::string& query, ListingParams params) const {
  std::string name = display_name();
  params.params.emplace_back("q", query);
  params.params.emplace_back("sort", "relevance");
  // The time filter is written out here, with "all" as the default, and then cleared so the
  // listing is not handed the same choice twice.
  params.params.emplace_back("t", params.time_filter.value_or("all"));
  params.time_filter.reset();
  // Confines the search to this subreddit. For "all" it is left out, since that search is meant to
  // span the whole site.
  if (name != "all") params.params.emplace_back("restrict_sr", "on");
  return std::make_shared<Listing>(reddit_, path({"r", name, "search"}), std::move(params));
}

namespace {
// Each poll reads the newest page, up to 100 posts. The client and path are captured by value
// because the stream calls this long after the function has returned.
StreamPtr submission_stream(const RedditPtr& reddit, const std::string& new_path, Stream::Opener opener,
                            int pause_after) {
  Stream::Fetch fetch = [reddit, new_path] { return reddit->objectify_listing(reddit->get(new_path, {{"limit", "100"}})); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, false);
}
}  // namespace

StreamPtr Subreddit::stream_submissions(int pause_after) const {
  // The opener keeps a shared pointer, so the subreddit outlives the caller's own handle while the
  // stream exists. shared_from_this() requires that a shared_ptr already owns this object.
  auto self = std::static_pointer_cast<const Subreddit>(shared_from_this());
  Stream::Opener opener = [self](int pause) { return self->stream_submissions(pause); };
  return submission_stream(reddit_, path({"r", display_name(), "new"}), std::move(opener), pause_after);
}

// ---- Message ----

std::string Message::body() const { return text("body"); }
Author Message::author() const {
  Json v = field("author");
  if (is_deleted_name(v)) return Author();
  return Author::of(redditor_named(reddit_, v.get<std::string>(), peek("author_fullname")));
}
SubredditPtr Message::subreddit() const {
  Json v = field("subreddit");
  // A message that did not come through a subreddit has null or empty text here and gives a null
  // pointer.
  if (!v.is_string() || v.get<std::string>().empty()) return nullptr;
  return subreddit_named(reddit_, v.get<std::string>(), peek("subreddit_id"));
}
double Message::created_utc() const { return number("created_utc"); }
std::optional<std::string> Message::distinguished() const { return optional_text("distinguished"); }
std::optional<std::string> Message::first_message_name() const { return optional_text("first_message_name"); }
std::optional<std::string> Message::parent_id() const { return optional_text("parent_id"); }

std::vector<MessagePtr> Message::replies() const {
  return detail::json_guard([&]() -> std::vector<MessagePtr> {
    std::vector<MessagePtr> out;
    // This is a copy, so moving the children out below leaves the held data whole. The replies are
    // built anew on each call.
    Json v = field("replies");
    if (!v.is_object() || !v.contains("data") || !v["data"].contains("children")) return out;
    for (Json& child : v["data"]["children"]) {
      // A child that turns out to be something other than a message is dropped.
      if (auto m = std::dynamic_pointer_cast<Message>(reddit_->objectify(std::move(child)))) out.push_back(m);
    }
    return out;
  });
}

std::optional<Json> Message::load() const {
  std::string id = held_text("id");
  auto data = first_child(reddit_->get(path({"message", "messages", id})));
  if (!data) throw NotFound("Reddit has no message t4_" + id);
  return data;
}

// ---- Multireddit ----

std::string Multireddit::name() const { return text("name"); }
std::string Multireddit::display_name() const { return text("display_name"); }
std::string Multireddit::owner() const {
  // Known from the handle or Reddit's "path" without a fetch: the fetch
  // itself needs it.
  Json v = peek("owner");
  // An empty owner is treated as unknown, so the path gets its chance.
  if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  // "/user/<owner>/m/<name>"
  std::string p = held_text("path");
  const std::string lead = "/user/";
  if (p.rfind(lead, 0) != 0) throw MissingField("Multireddit has no owner");
  // For "/user/abc/m/cats" the name starts at 6 and the next slash is at 9, which gives three
  // characters, "abc". With no further slash the rest of the string is taken.
  return p.substr(lead.size(), p.find('/', lead.size()) - lead.size());
}

// Accepts both shapes an entry can have, an object with a "name" or a bare string, and skips
// others. add() stores the object shape.
std::vector<SubredditPtr> Multireddit::subreddits() const {
  std::vector<SubredditPtr> out;
  Json v = required("subreddits");
  if (!v.is_array()) return out;
  for (const Json& s : v) {
    if (s.is_object() && s.contains("name") && s["name"].is_string())
      out.push_back(reddit_->subreddit(s["name"].get<std::string>()));
    else if (s.is_string())
      out.push_back(reddit_->subreddit(s.get<std::string>()));
  }
  return out;
}

void Multireddit::add(const std::string& subreddit) {
  Json model = {{"name", subreddit}};
  reddit_->request(Method::put, path({"api", "multi", "user", owner(), "m", name(), "r", subreddit}), {},
                   {{"model", model.dump()}});
  std::lock_guard lock(data_mutex_);
  // Only a list already held is extended. Creating one here would look like the full list to
  // subreddits(), which would then never fetch the others.
  auto it = data_.find("subreddits");
  if (it != data_.end() && it->is_array()) it->push_back(model);
}

std::optional<Json> Multireddit::load() const {
  // Both parts come from held values: owner() and held_text() never fetch, so the load does not
  // depend on its own result.
  return unwrap(reddit_->get(path({"api", "multi", "user", owner(), "m", held_text("name")})));
}

ListingPtr Multireddit::make_sorted(const std::string& sort, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, path({"user", owner(), "m", name(), sort}), std::move(params));
}

StreamPtr Multireddit::stream_submissions(int pause_after) const {
  // As with a subreddit's stream, the opener's shared pointer keeps this item alive and lets the
  // stream be opened again with another pause.
  auto self = std::static_pointer_cast<const Multireddit>(shared_from_this());
  Stream::Opener opener = [self](int pause) { return self->stream_submissions(pause); };
  return submission_stream(reddit_, path({"user", owner(), "m", name(), "new"}), std::move(opener), pause_after);
}

// ---- live threads ----

std::string LiveThread::title() const { return text("title"); }
std::string LiveThread::description() const { return text("description"); }
std::string LiveThread::state() const { return text("state"); }

std::optional<Json> LiveThread::load() const {
  return unwrap(reddit_->get(path({"live", held_text("id"), "about"})));
}

namespace {
// Ties each update to its thread, which stays alive as long as the maker or an update does. An
// item without "data" goes through the general conversion instead.
Listing::Maker update_maker(const RedditPtr& reddit, LiveThreadPtr thread) {
  return [reddit, thread](Json&& item) -> ThingPtr {
    if (item.is_object() && item.contains("data"))
      return std::make_shared<LiveUpdate>(reddit, std::move(item["data"]), thread);
    return reddit->objectify(std::move(item));
  };
}
}  // namespace

ListingPtr LiveThread::updates(ListingParams params) const {
  // In a const method shared_from_this() gives a pointer to const, while updates hold a
  // LiveThreadPtr, hence the second cast.
  auto self = std::const_pointer_cast<LiveThread>(std::static_pointer_cast<const LiveThread>(shared_from_this()));
  return std::make_shared<Listing>(reddit_, path({"live", id()}), std::move(params), update_maker(reddit_, self));
}

StreamPtr LiveThread::stream_updates(int pause_after, bool skip_existing) const {
  auto self = std::const_pointer_cast<LiveThread>(std::static_pointer_cast<const LiveThread>(shared_from_this()));
  // Copies for the fetch closure, which runs after this call has returned and must not depend on
  // the local scope.
  RedditPtr r = reddit_;
  std::string p = path({"live", id()});
  Listing::Maker make = update_maker(r, self);
  Stream::Fetch fetch = [r, p, make] {
    Json body = r->get(p, {{"limit", "100"}});
    std::vector<ThingPtr> out;
    // A malformed answer throws instead of passing for a quiet thread with no updates.
    if (!body.is_object() || !body.contains("data") || !body["data"].contains("children"))
      throw BadJSON("expected a listing");
    for (Json& child : body["data"]["children"]) out.push_back(make(std::move(child)));
    return out;
  };
  // Carries skip_existing along, so a stream opened again with a new pause treats old updates the
  // same way.
  Stream::Opener opener = [self, skip_existing](int pause) { return self->stream_updates(pause, skip_existing); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, skip_existing, self);
}

LiveUpdate::LiveUpdate(RedditPtr reddit, Json data, LiveThreadPtr thread)
    : Thing(std::move(reddit), std::move(data), true), thread_(std::move(thread)) {}
std::string LiveUpdate::body() const { return text("body"); }
// Gives the name as plain text, so callers read it with name_text(); redditor() is null for an
// update.
Author LiveUpdate::author() const {
  Json v = field("author");
  if (is_deleted_name(v)) return Author();
  return Author::name_only(v.get<std::string>());
}
double LiveUpdate::created_utc() const { return number("created_utc"); }
bool LiveUpdate::stricken() const { return flag("stricken"); }

// ---- drafts ----

Draft::Draft(RedditPtr reddit, Json data, SubredditPtr subreddit)
    : Thing(std::move(reddit), std::move(data), true), subreddit_(std::move(subreddit)) {}
std::string Draft::title() const { return text("title"); }
// A draft keeps its text under "body", where a submission uses "selftext".
std::string Draft::selftext() const { return text("body"); }
void Draft::delete_() { reddit_->request(Method::delete_, "/api/v1/draft", {{"draft_id", id()}}); }

// ---- moderator log ----

std::string ModAction::action() const { return text("action"); }
Author ModAction::mod() const {
  Json v = field("mod");
  if (is_deleted_name(v)) return Author();
  // The log gives the bare id, while redditor_named() accepts only a "t2_" fullname, so the prefix
  // is added here and taken off there: "abc" becomes "t2_abc", then "abc" again. Without an id the
  // redditor is known by name alone.
  return Author::of(redditor_named(reddit_, v.get<std::string>(), peek("mod_id36").is_string()
                                                                      ? Json("t2_" + peek("mod_id36").get<std::string>())
                                                                      : Json(nullptr)));
}
std::optional<std::string> ModAction::details() const { return optional_text("details"); }
std::optional<std::string> ModAction::description() const { return optional_text("description"); }
std::optional<std::string> ModAction::target_fullname() const { return optional_text("target_fullname"); }
std::optional<std::string> ModAction::target_author() const { return optional_text("target_author"); }
std::optional<std::string> ModAction::target_title() const { return optional_text("target_title"); }
double ModAction::created_utc() const { return number("created_utc"); }

}  // namespace reddit
