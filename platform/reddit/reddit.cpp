/*
 * Carries out the session's requests and turns the answers into objects. API calls enter through
 * request, get_page or request_json, which check the path and build the URL, and meet in perform,
 * which adds the token, passes the rate limiter, sends, and throws for a bad status, unreadable
 * JSON or a listed error. Uploads bypass perform and go straight to the transport. Handles are
 * made from a name or an id, while objectify picks the class for an item of an answer. The user's
 * profile is cached in me_, guarded by me_mutex_.
 */
#include "platform/reddit/reddit.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/common/address.h"
#include "platform/reddit/auth.h"
#include "platform/reddit/json_guard.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/transport.h"

namespace reddit {

namespace {

// Tokens go only over https, or plain http to this machine (the tests'
// fake server).
void check_base(const std::string& base, const char* which) {
  if (!address::https_or_loopback(base))
    throw ClientException(std::string("the Reddit ") + which + " address must be an https address");
}

// API paths begin with a slash and are appended directly to the base, so one left here would be
// doubled.
std::string strip_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A 2xx answer's JSON, or BadJSON. An empty body reads as null. The
// document takes the body's buffer.
Value parse_body(detail::HttpReply& reply, const AnswerBudget& budget) {
  // Tested before the body is looked at: a cut-off body that happened to be blank would otherwise
  // pass for a null answer.
  if (reply.cut_off) throw BadJSON(*reply.cut_off, reply.response());
  std::size_t first = reply.body.view().find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return Value();
  try {
    return Document::parse(std::move(reply.body), budget);
  } catch (const BadJSON& e) {
    // The content type is consulted only after parsing has failed, so valid JSON that is labelled
    // as html is still accepted.
    if (reply.header("content-type").find("html") != std::string::npos)
      throw BadJSON("Reddit sent a web page instead of JSON", reply.response());
    throw BadJSON(e.message().value_or("Reddit's answer was not valid JSON"), reply.response());
  }
}

// {"json": {"errors": [["RATELIMIT", "...", "ratelimit"]]}}
std::vector<APIErrorItem> api_errors(const Value& body) {
  std::vector<APIErrorItem> items;
  for (const Value& e : body["json"]["errors"]) {
    APIErrorItem item;
    // ["RATELIMIT", "too fast", "ratelimit"] fills type, message and field in that order, and a
    // bare string fills the type alone. An entry of another shape still adds an item with nothing
    // set, so raise_for_api_errors throws for it too.
    if (e.is_array()) {
      item.error_type = e.at(0).str();
      item.message = e.at(1).str();
      item.field = e.at(2).str();
    } else if (e.is_string()) {
      item.error_type = e.str();
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Reddit explains a refusal in its JSON body with "reason" and
// "explanation", or with its error list as in a 200 answer; plain
// {"message": "Not Found"} repeats the status and says nothing more.
std::optional<std::string> explanation(const detail::HttpReply& reply) {
  Value body;
  // This runs while an error is being built, so a body that isn't JSON must not throw here:
  // BadJSON would take the place of the status error the caller is about to raise.
  try {
    body = Document::parse(reply.body);
  } catch (const BadJSON&) {
    return std::nullopt;
  }
  // "reason" and "explanation" are joined, as in "private: members only". The error list is
  // consulted only when both gave nothing, and then just its first entry is used.
  std::string out = body["reason"].str();
  if (body["explanation"].is_string()) {
    if (!out.empty()) out += ": ";
    out += body["explanation"].str();
  }
  if (out.empty()) {
    std::vector<APIErrorItem> items = api_errors(body);
    if (!items.empty()) out = describe(items.front());
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// What a 429 says: Reddit's explanation and how long it asks to wait.
std::optional<std::string> too_many_requests(const detail::HttpReply& reply, std::optional<std::string> message) {
  // Without a wait the message passes through unchanged. With one of 5 seconds, "slow down"
  // becomes "slow down; Reddit asks to wait 5 seconds before the next request", and with no
  // message the second half stands alone.
  auto wait = detail::retry_after(reply);
  if (!wait) return message;
  long long s = wait->count();
  std::string asks = "Reddit asks to wait " + std::to_string(s) + (s == 1 ? " second" : " seconds") +
                     " before the next request";
  return message ? *message + "; " + asks : asks;
}

// An error made from Reddit's answer: its words are the user's to hear,
// never the log's.
template <class E, class... Args>
[[noreturn]] void raise(Args&&... args) {
  E error(std::forward<Args>(args)...);
  error.mark_reddits_words();
  throw error;
}

// Maps a status outside 2xx to its exception class and doesn't return. The explanation is read
// first because the branches below 300-399 share it; the redirect branch carries the target
// address in its place.
[[noreturn]] void raise_for_status(const detail::HttpReply& reply) {
  HttpResponse response = reply.response();
  auto message = explanation(reply);
  int s = reply.status;
  if (s >= 300 && s < 400) {
    std::string location = reply.header("location");
    // Query and fragment are dropped from the address that goes into the error: "/login?dest=x" is
    // reported as "/login". With neither present, find_first_of returns npos and the address stays
    // whole.
    location = location.substr(0, location.find_first_of("?#"));
    raise<Redirect>(response, location);
  }
  // The cases need no break, since raise is declared noreturn and ends each of them.
  switch (s) {
    case 400: raise<BadRequest>(message, response);
    case 401: raise<InvalidToken>(message, response);
    // Two refusals share this status: a token that lacks a scope, which the www-authenticate
    // header tells, and a plain refusal.
    case 403:
      if (reply.header("www-authenticate").find("insufficient_scope") != std::string::npos)
        raise<InsufficientScope>(message, response);
      raise<Forbidden>(message, response);
    case 404: raise<NotFound>(message, response);
    case 409: raise<Conflict>(message, response);
    case 413: raise<TooLarge>(message, response);
    case 414: raise<URITooLong>(message, response);
    case 429: raise<TooManyRequests>(too_many_requests(reply, message), response);
    case 451: raise<UnavailableForLegalReasons>(message, response);
    default: break;
  }
  if (s >= 500 && s < 600) raise<ServerError>(message, response);
  // Reached by statuses with no class of their own, such as 418.
  raise<ResponseException>(message, response);
}

// Reddit can answer 200 and still refuse, with the errors listed in the body. perform calls this
// after the status check so that callers don't take such a body for a success.
void raise_for_api_errors(const Value& body, const detail::HttpReply& reply) {
  std::vector<APIErrorItem> items = api_errors(body);
  if (items.empty()) return;
  throw APIException(std::move(items), reply.response());
}

// What an answer may hold: a page of what "limit" asks for when the query
// has one (every listing of Reddit's takes it), else any answer's.
AnswerBudget budget_for(const Params& query) {
  for (const auto& [k, v] : query) {
    if (k != "limit") continue;
    // "100" gives a page budget of 100, while an empty value, "12a" or more than six digits falls
    // back to the default. The length cap also keeps stoul from throwing on a number out of range.
    // "0" passes this test but sets no page budget below.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) break;
    std::size_t asked = std::stoul(v);
    if (asked) return AnswerBudget::page(asked);
  }
  return {};
}

// The path is glued between the base and a "?", so it must not bring a host, a query, a fragment
// or whitespace of its own. "/api/vote" passes; "//host/x" and "/api/vote?id=1" don't.
void check_path(const std::string& p) {
  bool ok = !p.empty() && p[0] == '/' && p.rfind("//", 0) != 0 && p.find("://") == std::string::npos &&
            p.find_first_of("?# \r\n\t") == std::string::npos;
  if (!ok) throw ClientException("not an API path");
}

}  // namespace

// ---- the session ----

Reddit::Reddit(Config config, std::optional<std::string> refresh_token) : config_(std::move(config)) {
  // Slashes are stripped before the bases are checked and before the config is handed to the
  // transport and the authorizer, so all of them see the same form.
  config_.www_base = strip_slash(config_.www_base);
  config_.oauth_base = strip_slash(config_.oauth_base);
  check_base(config_.www_base, "sign-in");
  check_base(config_.oauth_base, "API");
  transport_ = std::make_unique<detail::Transport>(config_);
  rate_ = std::make_unique<detail::RateLimiter>(config_.max_rate_limit_wait);
  // Built last because it is given the transport, which must exist by then.
  auth_ = std::make_unique<detail::Authorizer>(config_, *transport_, std::move(refresh_token));
}

Reddit::~Reddit() = default;

// Sessions are handed out as owned pointers because the functions that make handles call
// shared_from_this, which needs an owner.
RedditPtr Reddit::create(Config config) { return RedditPtr(new Reddit(std::move(config), std::nullopt)); }

RedditPtr Reddit::open(Config config, std::string refresh_token) {
  return RedditPtr(new Reddit(std::move(config), std::move(refresh_token)));
}

std::string Reddit::auth_url(const std::vector<std::string>& scopes, const std::string& state,
                             const std::string& duration) const {
  return auth_->auth_url(scopes, state, duration);
}

std::string Reddit::authorize(const std::string& code) { return auth_->authorize(code); }

bool Reddit::authorized() const { return auth_->authorized(); }

Value Reddit::request(Method method, const std::string& api_path, const Params& query, const Params& form) {
  return request_within(method, api_path, query, form, budget_for(query));
}

// For callers that know how many items they asked for: the budget comes from that number and the
// query isn't searched for "limit".
Value Reddit::get_page(const std::string& path, const Params& query, std::size_t asked) {
  return request_within(Method::get, path, query, {}, AnswerBudget::page(asked));
}

Value Reddit::request_within(Method method, const std::string& api_path, const Params& query, const Params& form,
                             const AnswerBudget& budget) {
  check_path(api_path);
  Params q = query;
  // With raw_json set, Reddit sends <, > and & as they are and not as HTML entities. It goes into
  // a copy, as the caller's query is const, and means the "?" below is followed by at least one
  // parameter.
  q.emplace_back("raw_json", "1");
  detail::HttpRequest req{method, config_.oauth_base + api_path + "?" + encode_params(q), {}, std::nullopt,
                          std::nullopt};
  // A GET keeps its form unset, and a form passed along with one is ignored. Other methods set it
  // even when it is empty.
  if (method != Method::get) req.form = encode_params(form);
  req.budget = budget;
  return perform(req);
}

Value Reddit::request_json(Method method, const std::string& api_path, const Json& body, const Params& query) {
  // Refused outright, where request_within would quietly drop a form given with a GET.
  if (method == Method::get) throw ClientException("a GET carries no body");
  check_path(api_path);
  Params q = query;
  q.emplace_back("raw_json", "1");
  detail::HttpRequest req{method, config_.oauth_base + api_path + "?" + encode_params(q), {}, std::nullopt,
                          std::nullopt};
  req.json = body.dump();
  return perform(req);
}

// Both request builders end here. It returns only a 2xx answer that parsed and lists no errors;
// anything else leaves as an exception.
Value Reddit::perform(detail::HttpRequest& req) {
  std::string token = auth_->access_token();
  detail::HttpReply reply;
  for (int attempt = 0;; ++attempt) {
    // Checked where it was received; checked again where it becomes a header.
    if (!detail::usable_token(token)) throw BadJSON("Reddit's access token cannot be sent");
    req.headers = {"Authorization: bearer " + token};
    // Inside the loop, so the repeat after a renewed token passes the rate limiter like the first
    // try, and each reply, even a refused one, is reported back to it.
    rate_->before_request();
    reply = transport_->perform(req);
    rate_->after_reply(reply);
    // A token Reddit no longer takes is renewed once, then the call is
    // repeated; a second refusal stands.
    if (reply.status == 401 && attempt == 0) {
      token = auth_->renew_after_rejection(token);
      continue;
    }
    break;
  }
  // The status comes before parsing, as an error's body may be a web page; parsing it first would
  // report BadJSON and hide the real status.
  if (reply.status < 200 || reply.status >= 300) raise_for_status(reply);
  Value body = parse_body(reply, req.budget);
  detail::give_back(std::move(reply.body));
  raise_for_api_errors(body, reply);
  return body;
}

void Reddit::upload(const std::string& url, const Params& fields, const UploadFile& file) {
  std::string target = url;
  if (target.rfind("//", 0) == 0) target = config_.oauth_base.substr(0, config_.oauth_base.find(':')) + ":" + target;
  if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0)
    throw ClientException("Reddit named an upload address that is not a web address");
  if (!address::https_or_loopback(target)) throw ClientException("Reddit named an upload address that is not https");
  detail::HttpRequest req{Method::post, target, {}, std::nullopt, std::nullopt, {}};
  // Fields keep their order and the file goes last, behind them all.
  for (const auto& [k, v] : fields) req.multipart.push_back({k, v, "", "", ""});
  req.multipart.push_back({"file", "", file.path, file.name, file.content_type});
  // Storage answers for itself: no token, no rate limit of Reddit's.
  detail::HttpReply reply = transport_->perform(req);
  // Only the status counts here; the body of a successful upload isn't parsed.
  if (reply.status < 200 || reply.status >= 300) raise_for_status(reply);
}

// ---- handles ----

SubmissionPtr Reddit::submission(const std::string& id) {
  std::string bare = checked_id(id, "t3");
  return std::make_shared<Submission>(shared_from_this(), Json{{"id", bare}, {"name", "t3_" + bare}}, false);
}

SubmissionPtr Reddit::submission_from_url(const std::string& url) { return submission(submission_id_from_url(url)); }

ThingPtr Reddit::post_or_comment(const std::string& fullname) {
  // The prefix picks the class: "t1_abc" makes a comment and "t3_abc" a post. Having matched one
  // of them, the name is at least three characters long, so substr(3) below can't throw.
  bool comment = fullname.rfind("t1_", 0) == 0;
  if (!comment && fullname.rfind("t3_", 0) != 0) throw InvalidId("not the fullname of a post or a comment");
  std::string bare = fullname.substr(3);
  if (!is_base36(bare)) throw InvalidId("not the fullname of a post or a comment");
  Json data{{"id", bare}, {"name", fullname}};
  if (comment) return std::make_shared<Comment>(shared_from_this(), std::move(data), false);
  return std::make_shared<Submission>(shared_from_this(), std::move(data), false);
}

SubredditPtr Reddit::subreddit(const std::string& name) {
  if (name.empty()) throw ClientException("a subreddit needs a name");
  return std::make_shared<Subreddit>(shared_from_this(), Json{{"display_name", name}}, false);
}

RedditorPtr Reddit::redditor(const std::string& name) {
  if (name.empty()) throw ClientException("a redditor needs a name");
  return std::make_shared<Redditor>(shared_from_this(), Json{{"name", name}}, false);
}

MultiredditPtr Reddit::multireddit(const std::string& owner, const std::string& name) {
  if (owner.empty() || name.empty()) throw ClientException("a multireddit needs an owner and a name");
  return std::make_shared<Multireddit>(
      shared_from_this(),
      Json{{"name", name}, {"display_name", name}, {"owner", owner}, {"path", "/user/" + owner + "/m/" + name}},
      false);
}

LiveThreadPtr Reddit::live(const std::string& id) {
  std::string bare = checked_id(id, "LiveUpdateEvent");
  return std::make_shared<LiveThread>(shared_from_this(), Json{{"id", bare}}, false);
}

FrontPtr Reddit::front() { return std::make_shared<Front>(shared_from_this()); }

// ---- objects from JSON ----

ThingPtr Reddit::objectify(const Value& item) {
  RedditPtr self = shared_from_this();
  // An item without "data" is kept whole as a plain Thing, so an odd entry doesn't make the
  // listing around it fail.
  if (!item.is_object() || !item.contains("data")) return std::make_shared<Thing>(self, item, true);
  std::string_view kind = item["kind"].view();
  Value data = item["data"];
  // What the answer says of each item is what it holds: a field it lacks is
  // absent, not a request per item.
  constexpr Thing::Origin kAnswer = Thing::Origin::answer;
  if (kind == "t1") return Comment::from_json(self, data);
  if (kind == "more") return std::make_shared<MoreComments>(self, std::move(data), true);
  if (kind == "t3") return std::make_shared<Submission>(self, std::move(data), kAnswer);
  if (kind == "t2") return std::make_shared<Redditor>(self, std::move(data), kAnswer);
  if (kind == "t4") return std::make_shared<Message>(self, std::move(data), kAnswer);
  if (kind == "t5") return std::make_shared<Subreddit>(self, std::move(data), kAnswer);
  if (kind == "LabeledMulti") return std::make_shared<Multireddit>(self, std::move(data), kAnswer);
  if (kind == "LiveUpdateEvent") return std::make_shared<LiveThread>(self, std::move(data), kAnswer);
  if (kind == "LiveUpdate") return std::make_shared<LiveUpdate>(self, std::move(data), nullptr);
  if (kind == "modaction") return std::make_shared<ModAction>(self, std::move(data), true);
  // A kind not named above isn't an error: its data is kept as a plain Thing, without the outer
  // "kind".
  return std::make_shared<Thing>(self, std::move(data), true);
}

std::vector<ThingPtr> Reddit::objectify_listing(const Value& listing, std::size_t asked) {
  Value children = listing["data"]["children"];
  // An empty array is a valid listing and gives an empty result; only a missing or differently
  // shaped "children" throws.
  if (!children.is_array()) throw BadJSON("expected a listing");
  std::vector<ThingPtr> out;
  out.reserve(detail::page_items(children.size(), asked));
  for (const Value& child : children) out.push_back(objectify(child));
  return out;
}

// ---- groups ----

RedditorPtr User::me() const {
  std::optional<Value> data;
  {
    // The copy is taken under the lock and the lock is released before any request, so a slow
    // answer doesn't block others that want the profile.
    std::lock_guard lock(reddit_->me_mutex_);
    data = reddit_->me_;
  }
  if (!data) {
    Value fresh = reddit_->get(paths::me);
    if (!fresh["name"].is_string()) throw BadJSON("the signed-in user's answer held no name");
    std::lock_guard lock(reddit_->me_mutex_);
    // Two threads may both find the cache empty and both ask. The first to get here stores its
    // answer, and the second drops its own and reads the stored one, so both return the same
    // profile.
    if (!reddit_->me_) reddit_->me_ = std::move(fresh);
    data = reddit_->me_;
  }
  // The session keeps the JSON, not the object: an object holds its
  // session, and the session must not hold itself. The rest of the profile
  // (is_friend...) comes from the about page when first read.
  return std::make_shared<Redditor>(reddit_, std::move(*data), false);
}

Json User::preferences() const {
  Value prefs = reddit_->get(paths::my_prefs);
  if (!prefs.is_object()) throw BadJSON("the preferences were not a JSON object");
  return prefs.to_json();
}

std::vector<MultiredditPtr> User::multireddits() const {
  Value body = reddit_->get(paths::my_multireddits);
  if (!body.is_array()) throw BadJSON("expected a list of multireddits");
  std::vector<MultiredditPtr> out;
  for (const Value& item : body) {
    if (!item.contains("data")) continue;
    out.push_back(std::make_shared<Multireddit>(reddit_, item["data"], false));
  }
  return out;
}

ListingPtr User::subreddits(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::my_subscriptions, std::move(params));
}

std::vector<RedditorPtr> User::friends() const {
  std::vector<RedditorPtr> out = detail::user_list(reddit_, reddit_->get(paths::my_friends), "friends");
  // This answer says each is a friend; a suspended account's own answer
  // says nothing of it, and a later answer that does say wins.
  for (const RedditorPtr& f : out) f->set_field("is_friend", Json(true));
  return out;
}

std::vector<DraftPtr> Drafts::list() const {
  Value body = reddit_->get(paths::drafts, {{"md_body", "true"}});
  if (!body["drafts"].is_array()) throw BadJSON("expected a list of drafts");
  // Drafts name their subreddit by fullname; the answer lists those
  // subreddits alongside.
  std::map<std::string, Value, std::less<>> subs;
  for (const Value& s : body["subreddits"])
    if (s["name"].is_string()) subs[s["name"].str()] = s;
  std::vector<DraftPtr> out;
  for (const Value& d : body["drafts"]) {
    if (!d.is_object()) continue;
    SubredditPtr sub;
    if (d["subreddit"].is_string()) {
      std::string full = d["subreddit"].str();
      auto it = subs.find(full);
      // A draft for "t5_abc" gets the details listed under that name; if the answer left them out,
      // the subreddit is built from the fullname alone. Either way the line below sets its id to
      // "abc".
      sub = std::make_shared<Subreddit>(reddit_, it != subs.end() ? it->second : Value(Json{{"name", full}}), false);
      if (full.rfind("t5_", 0) == 0) sub->set_field("id", Json(full.substr(3)));
    }
    // A draft that names no subreddit is passed a null one.
    out.push_back(std::make_shared<Draft>(reddit_, d, std::move(sub)));
  }
  return out;
}

DraftPtr Drafts::create(const std::string& title, const std::string& selftext, const std::string& subreddit) const {
  Params form = {{"api_type", "json"}, {"kind", "markdown"}, {"title", title}, {"body", selftext}};
  SubredditPtr sub;
  if (!subreddit.empty()) {
    sub = reddit_->subreddit(subreddit);
    form.emplace_back("subreddit", sub->fullname());
    form.emplace_back("target", "subreddit");
  }
  Value body = reddit_->post(paths::draft, form);
  std::string id = body["json"]["data"]["id"].str();
  if (id.empty()) throw BadJSON("the new draft's id was missing");
  // Of the answer only the id is used, so the draft's data is put together from what was sent. The
  // subreddit's fullname has to be added before sub is moved into the draft.
  Json data = {{"id", id}, {"title", title}, {"body", selftext}, {"kind", "markdown"}};
  if (sub) data["subreddit"] = sub->fullname();
  return std::make_shared<Draft>(reddit_, std::move(data), std::move(sub));
}

ListingPtr Redditors::search(const std::string& query, ListingParams params) const {
  // The parameters were taken by value, so the caller's own set doesn't gain the query.
  params.params.emplace_back("q", query);
  return std::make_shared<Listing>(reddit_, paths::search_users, std::move(params));
}

}  // namespace reddit
