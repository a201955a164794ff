/*
 * Holds one Reddit object's JSON behind a lock and answers field reads from it, fetching first
 * when the object is a handle that lacks the field. A read looks in changes_ and then in data_; on
 * a miss that may fetch, it lets data_mutex_ go, has fetch() run load() and absorb() under
 * fetch_mutex_, and looks again. The outcome is kept in fetched_ or failed_, which decide whether
 * a later read asks again. The functions in `detail` make redditor and subreddit handles from
 * names, give listing items their keys and pick parts out of Reddit's answers.
 */
#include "platform/reddit/thing.h"

#include "platform/common/netguard.h"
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
  // A null pointer leaves the author absent, so is_redditor() also means that the pointer is not
  // null.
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

Thing::Thing(RedditPtr reddit, Value data, Origin origin)
    : reddit_(std::move(reddit)),
      data_(std::move(data)),
      fetched_(origin == Origin::whole),
      reads_fetch_(origin == Origin::handle) {
  // Anything but an object is dropped here, so the lookups below need not ask what data_ is.
  if (!data_.is_object()) data_ = Value();
}

Thing::Thing(RedditPtr reddit, Value data, bool fetched)
    : Thing(std::move(reddit), std::move(data), fetched ? Origin::whole : Origin::handle) {}

// The given fields go into changes_ and data_ stays empty. That is how a name or an id outlives
// the fetch when the fresh JSON lacks it.
Thing::Thing(RedditPtr reddit, Fields fields)
    : reddit_(std::move(reddit)), changes_(std::move(fields)), fetched_(false), reads_fetch_(true) {}

Thing::~Thing() = default;

std::string Thing::id() const { return text("id"); }

std::string Thing::fullname() const {
  std::string p = prefix();
  return p.empty() ? id() : p + "_" + id();
}

Author Thing::author() const {
  Value v = field("author");
  if (detail::is_deleted_name(v)) return Author();
  return Author::name_only(v.str());
}

Author Thing::redditor_author() const {
  Value v = field("author");
  if (detail::is_deleted_name(v)) return Author();
  // The name may cost a fetch, but the fullname is only peeked at: a missing "author_fullname"
  // just leaves the redditor without an id.
  return Author::of(detail::redditor_named(reddit_, v, peek("author_fullname")));
}

double Thing::created_utc() const { return number("created_utc"); }

std::optional<std::string> Thing::distinguished() const { return optional_text("distinguished"); }

// An entry in changes_ wins over data_, and one with an empty value makes the field absent even if
// data_ has it. hidden() is asked only about data_, so a hidden field that was set through
// changes_ can be read.
std::optional<Value> Thing::lookup(std::string_view key) const {
  for (const auto& [k, v] : changes_)
    if (k == key) return v;
  if (hidden(key)) return std::nullopt;
  return data_.find(key);
}

// Has to search in the same order as lookup(), or the typed reads and field() would disagree about
// the same key.
std::optional<Value> Thing::lookup_unowned(std::string_view key) const {
  for (const auto& [k, v] : changes_)
    if (k == key) return v;
  if (hidden(key)) return std::nullopt;
  return data_.find_unowned(key);
}

void Thing::missing(std::string_view key) const {
  throw MissingField(std::string(type_name()) + " has no field \"" + std::string(key) + "\"");
}

Json Thing::json() const {
  std::lock_guard lock(data_mutex_);
  Json out = Json::object();
  for (const auto& m : data_.members())
    if (!hidden(m.key)) out[std::string(m.key)] = m.value.to_json();
  // Changes are laid over the JSON last so that they win, and an empty one removes the key, as in
  // lookup().
  for (const auto& [k, v] : changes_) {
    if (v)
      out[k] = v->to_json();
    else
      out.erase(k);
  }
  return out;
}

bool Thing::has(const std::string& key) const {
  std::lock_guard lock(data_mutex_);
  return lookup(key).has_value();
}

void Thing::set_field(const std::string& key, Value value) {
  std::lock_guard lock(data_mutex_);
  // Keeps one entry per key: lookup() stops at the first match, so a second entry would never be
  // read.
  for (auto& [k, v] : changes_)
    if (k == key) {
      v = std::move(value);
      return;
    }
  changes_.emplace_back(key, std::move(value));
}

bool Thing::fetched() const {
  std::lock_guard lock(data_mutex_);
  return fetched_;
}

void Thing::fetch() const {
  // A load that reads a field it lacks must not wait for itself.
  if (loading_here()) return;
  // The order is fetch_mutex_ first, data_mutex_ inside it. Readers let data_mutex_ go before they
  // call this, because the load takes it again and a WordLock cannot be taken twice by one thread.
  std::lock_guard fetching(fetch_mutex_);
  // Asked again under the lock: a thread that waited here while another one loaded the object
  // returns without a second request.
  if (fetched()) return;
  throw_if_failed();
  run_load();
}

// Goes past the checks for an earlier fetch or failure. If the load fails, failed_ is set but
// fetched_ is left alone, so an object fetched before goes on answering from the fields it holds.
void Thing::refresh() {
  if (loading_here()) return;
  std::lock_guard fetching(fetch_mutex_);
  run_load();
}

void Thing::throw_if_failed() const {
  std::exception_ptr failed;
  {
    std::lock_guard lock(data_mutex_);
    failed = failed_;
  }
  if (failed) std::rethrow_exception(failed);
}

bool Thing::may_fetch_for(std::string_view key) const {
  return !netguard::refused(("Reddit fetch of a " + std::string(type_name()) + " for its \"" + std::string(key) + "\"")
                                .c_str());
}

void Thing::run_load() const {
  // Not remembered as the object's failure: a worker may fetch it later.
  if (netguard::refused("Reddit fetch")) throw ClientException("a fetch was refused on the UI thread");
  // Marks this thread as the loader for as long as the load runs. The destructor also clears the
  // mark when load() throws; a default id matches no running thread, so loading_here() is then
  // false for everyone.
  struct Mark {
    std::atomic<std::thread::id>& slot;
    explicit Mark(std::atomic<std::thread::id>& s) : slot(s) { slot = std::this_thread::get_id(); }
    ~Mark() { slot = std::thread::id(); }
  } mark(loading_thread_);
  try {
    detail::json_guard([this] {
      std::optional<Value> fresh = load();
      // An empty answer still leads to fetched_ being set below, so a kind that cannot be fetched
      // is tried once and its missing fields then read as absent.
      if (fresh) absorb(*fresh);
    });
  } catch (...) {
    // Ten reads of missing fields after a failed fetch cost one request.
    std::lock_guard lock(data_mutex_);
    failed_ = std::current_exception();
    throw;
  }
  // Locked only now because absorb() takes data_mutex_ itself. A reader that misses a field
  // between the two waits in fetch() and then finds fetched_ set.
  std::lock_guard lock(data_mutex_);
  fetched_ = true;
  failed_ = nullptr;
}

std::string Thing::held_text(std::string_view key) const {
  Value v = peek(key);
  // A held value that is not a string, null included, counts as missing too.
  if (!v.is_string()) missing(key);
  return v.str();
}

std::optional<Value> Thing::load() const { return std::nullopt; }

// Puts the fresh JSON in data_ and moves what it lacks into changes_. With id "abc" in changes_,
// {"title": "Old", "score": 5} in data_ and {"title": "New"} fetched, data_ becomes the fetched
// object and changes_ holds the id and the score.
void Thing::absorb(const Value& fresh) const {
  if (!fresh.is_object()) throw BadJSON("expected a JSON object");
  std::lock_guard lock(data_mutex_);
  // Keep what the item was made with (an id, a name) unless Reddit says otherwise.
  std::vector<std::pair<std::string, std::optional<Value>>> kept;
  // A change whose key the fresh JSON has is dropped, so a value from set_field() gives way to the
  // fetched one.
  for (auto& change : changes_)
    if (!fresh.contains(change.first)) kept.push_back(std::move(change));
  for (const auto& m : data_.members()) {
    // Hidden fields must not be carried over: lookup() does not ask hidden() about changes_, so
    // they would become readable there.
    if (hidden(m.key) || fresh.contains(m.key)) continue;
    bool changed = false;
    // A kept change already covers the old field of that name, also when it is an empty one that
    // makes the field absent.
    for (const auto& c : kept) changed = changed || c.first == m.key;
    if (!changed) kept.emplace_back(std::string(m.key), m.value);
  }
  // Replaced only after `kept` is complete, since the loop above reads its keys and values out of
  // the old data_.
  data_ = fresh;
  changes_ = std::move(kept);
}

Value Thing::field(std::string_view key) const {
  {
    std::lock_guard lock(data_mutex_);
    if (auto v = lookup(key)) return std::move(*v);
    // Only a handle not yet fetched goes on; for a listing item or a whole object the miss is
    // final and reads as null.
    if (fetched_ || !reads_fetch_) return Value();
  }
  if (may_fetch_for(key)) fetch();
  std::lock_guard lock(data_mutex_);
  return lookup(key).value_or(Value());
}

Value Thing::peek(std::string_view key) const {
  std::lock_guard lock(data_mutex_);
  return lookup(key).value_or(Value());
}

// Takes the same path as field() but throws for a field that is not held. One held as null is
// present and is returned.
Value Thing::required(std::string_view key) const {
  {
    std::lock_guard lock(data_mutex_);
    if (auto v = lookup(key)) return std::move(*v);
    if (fetched_ || !reads_fetch_) missing(key);
  }
  if (may_fetch_for(key)) fetch();
  std::lock_guard lock(data_mutex_);
  auto v = lookup(key);
  if (!v) missing(key);
  return std::move(*v);
}

// The typed reads copy what they need out of the answer under the lock, so
// none of them takes a reference to it.

std::string Thing::text(std::string_view key) const {
  return read(key, [&](const Value* v) -> std::string {
    if (!v) missing(key);
    if (v->is_string()) return std::string(v->view());
    if (v->is_null()) return "";
    // A number still reads as text, 42 as "42"; booleans, fractions, arrays and objects come as
    // their JSON, such as "true".
    if (v->is_integer()) return std::to_string(v->integer());
    return v->dump();
  });
}

std::optional<std::string> Thing::optional_text(std::string_view key) const {
  return read(key, [](const Value* v) { return v ? v->optional_str() : std::nullopt; });
}

bool Thing::flag(std::string_view key) const { return optional_flag(key).value_or(false); }

std::optional<bool> Thing::optional_flag(std::string_view key) const {
  return read(key, [](const Value* v) -> std::optional<bool> {
    if (v && v->is_bool()) return v->boolean();
    // A number counts as a flag, 0 for false and anything else for true. Strings and null give an
    // empty optional, which flag() reads as false.
    if (v && v->is_number()) return v->number() != 0;
    return std::nullopt;
  });
}

long long Thing::integer(std::string_view key) const {
  return read(key, [&](const Value* v) {
    if (!v) missing(key);
    return v->integer(0);
  });
}

std::optional<long long> Thing::optional_integer(std::string_view key) const {
  return read(key, [](const Value* v) { return v ? v->optional_integer() : std::nullopt; });
}

double Thing::number(std::string_view key) const {
  return read(key, [&](const Value* v) {
    if (!v) missing(key);
    return v->number(0);
  });
}

std::optional<double> Thing::optional_number(std::string_view key) const {
  return read(key, [](const Value* v) { return v ? v->optional_number() : std::nullopt; });
}

// ---- what the kinds share inside the layer ----

namespace detail {

std::size_t page_items(std::size_t count, std::size_t asked) {
  // Up to `asked` + kPageMax items pass and the count comes back unchanged; only a larger page
  // throws.
  if (count > asked + kPageMax)
    throw BadJSON("Reddit sent a page of " + std::to_string(count) + " items where at most " + std::to_string(asked) +
                  " were asked for");
  return count;
}

std::string held_fullname(const Thing& item) {
  // Asked first because id() would fetch a handle that lacks it; such an item gets "" instead.
  if (!item.has("id")) return "";
  std::string id = item.id();  // held, so no fetch
  if (id.empty()) return "";
  std::string prefix = item.prefix();
  return prefix.empty() ? id : prefix + "_" + id;
}

std::string listing_key(const Thing& item) {
  std::string fullname = held_fullname(item);
  if (!fullname.empty()) return fullname;
  // Reddit sends a suspended account with its name and no id; a name is
  // as much its own, and no fullname holds a '/'.
  auto* redditor = dynamic_cast<const Redditor*>(&item);
  if (!redditor || !item.has("name")) return "";
  std::string name = redditor->name();  // held, so no fetch
  return name.empty() ? "" : "u/" + name;
}

bool is_deleted_name(const Value& v) {
  std::string_view s = v.view();
  // An absent or null field is no string, so it counts as deleted just like "" and "[deleted]".
  return !v.is_string() || s.empty() || s == "[deleted]";
}

RedditorPtr redditor_named(const RedditPtr& reddit, const Value& name, const Value& fullname) {
  // Every comment's author is one of these: no JSON is built for them.
  Thing::Fields fields;
  fields.reserve(2);
  fields.emplace_back("name", name);
  std::string_view f = fullname.view();
  // "t2_abc" gives the id "abc"; a bare "t2_" or another prefix gives none, and the handle then
  // knows only its name.
  if (f.size() > 3 && f.substr(0, 3) == "t2_") fields.emplace_back("id", Value(Json(std::string(f.substr(3)))));
  return std::make_shared<Redditor>(reddit, std::move(fields));
}

RedditorPtr redditor_named(const RedditPtr& reddit, const std::string& name, const Value& fullname) {
  return redditor_named(reddit, Value(Json(name)), fullname);
}

SubredditPtr subreddit_named(const RedditPtr& reddit, const std::string& name, const Value& fullname) {
  Thing::Fields fields;
  fields.reserve(3);
  fields.emplace_back("display_name", Value(Json(name)));
  std::string_view f = fullname.view();
  if (f.size() > 3 && f.substr(0, 3) == "t5_") {
    // For a subreddit "name" holds the fullname and "display_name" the readable name, whereas a
    // redditor's "name" is the readable one.
    fields.emplace_back("name", fullname);
    fields.emplace_back("id", Value(Json(std::string(f.substr(3)))));
  }
  return std::make_shared<Subreddit>(reddit, std::move(fields));
}

std::optional<Value> first_child(const Value& listing) {
  // An answer for one post is an array with the post's listing first; any other body is taken as
  // the listing itself.
  Value page = listing.is_array() ? listing.at(0) : listing;
  Value child = page["data"]["children"].at(0);
  // This one check has to cover both an empty listing and a body of another shape.
  if (!child.is_object() || !child.contains("data")) return std::nullopt;
  return child["data"];
}

std::optional<Value> child_named(const Value& listing, const std::string& fullname) {
  // Splits "t1_abc" into the kind "t1" and the id "abc"; without an underscore the whole text is
  // the kind and the id is empty.
  std::size_t underscore = fullname.find('_');
  std::string kind = fullname.substr(0, underscore);
  std::string id = underscore == std::string::npos ? std::string() : fullname.substr(underscore + 1);
  for (const Value& child : listing["data"]["children"]) {
    if (!child.is_object() || !child.contains("data")) continue;
    Value data = child["data"];
    Value name = data["name"];
    // The child's own "name" decides when it is a string; only without one are the kind and the id
    // compared.
    if (name.is_string() ? name.view() == fullname
                         : child["kind"].view() == kind && data["id"].is_string() && data["id"].view() == id)
      return data;
  }
  return std::nullopt;
}

Value unwrap(const Value& body) {
  Value data = body["data"];
  // Only an object under "data" counts as a wrapper: {"data": 5, "x": 1} comes back whole.
  if (body.is_object() && data.is_object()) return data;
  if (!body.is_object()) throw BadJSON("expected a JSON object");
  return body;
}

StreamPtr submission_stream(const RedditPtr& reddit, const std::string& new_path, Stream::Opener opener,
                            int pause_after) {
  // The lambda holds copies, because the Stream keeps it after this function has returned and the
  // references would dangle.
  Stream::Fetch fetch = [reddit, new_path] { return reddit->objectify_listing(reddit->get(new_path, {{"limit", "100"}})); };
  return std::make_shared<Stream>(std::move(fetch), std::move(opener), pause_after, false);
}

}  // namespace detail

}  // namespace reddit
