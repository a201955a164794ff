#pragma once
// The Reddit session: one client of Reddit's web API for the registered
// application, acting for one user once authorised. Every call blocks its
// thread until Reddit answers and fails with an error of errors.h.
//
// One session is shared by the UI thread, the scheduler thread and loader
// threads: every member is safe to call from several threads at once.
// Access tokens are renewed behind one lock (shortly before they expire,
// and once more when Reddit answers 401), so threads that need a new token
// together cause one renewal.
//
//   auto client = reddit::Reddit::create(config);            // nobody yet
//   open_in_browser(client->auth_url({"*"}, state));
//   std::string refresh = client->authorize(typed_code);     // now acts for the user
//   ...
//   auto session = reddit::Reddit::open(config, refresh);    // next login
//   std::string name = session->user().me()->name();

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/config.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/inbox.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/stream.h"
#include "platform/reddit/things.h"
#include "platform/reddit/url.h"
#include "platform/reddit/value.h"

namespace reddit {

struct AnswerBudget;

namespace detail {
struct HttpRequest;
class Transport;
struct HttpRequest;
class Authorizer;
class RateLimiter;
}  // namespace detail

enum class Method { get, post, put, patch, delete_ };

// A local file sent as the last part of an upload form.
struct UploadFile {
  std::string path;          // read when the form is sent, streamed
  std::string name;          // the file name the form gives it
  std::string content_type;  // "image/png"...
};

// The signed-in user.
class User {
 public:
  explicit User(RedditPtr reddit) : reddit_(std::move(reddit)) {}
  // The logged-in redditor, fetched once per session.
  RedditorPtr me() const;
  // The logged-in redditor fetched anew (after the profile changed); the
  // session keeps this answer for me() from then on.
  RedditorPtr refreshed_me() const;
  // The account's Reddit web preferences: key to value, as a copy the
  // caller may keep and change.
  Json preferences() const;
  // The user's own multireddits, each with its name and subreddits.
  std::vector<MultiredditPtr> multireddits() const;
  // Every subreddit the user subscribes to (all pages unless a limit is given).
  ListingPtr subreddits(ListingParams params = ListingParams::everything()) const;
  // The user's friends as redditors, each reading is_friend true until its
  // own answer says otherwise.
  std::vector<RedditorPtr> friends() const;
  // The users the user trusts (whose messages always come through).
  std::vector<RedditorPtr> trusted() const;

 private:
  RedditPtr reddit_;
};

// The drafts the user keeps on Reddit.
class Drafts {
 public:
  explicit Drafts(RedditPtr reddit) : reddit_(std::move(reddit)) {}
  std::vector<DraftPtr> list() const;
  // A text draft; `subreddit` may be empty for a draft without one.
  DraftPtr create(const std::string& title, const std::string& selftext, const std::string& subreddit) const;

 private:
  RedditPtr reddit_;
};

class Redditors {
 public:
  explicit Redditors(RedditPtr reddit) : reddit_(std::move(reddit)) {}
  ListingPtr search(const std::string& query, ListingParams params = {}) const;
  // Popular profiles: their profile subreddits ("t5"), or redditors.
  ListingPtr popular(ListingParams params = {}) const;

 private:
  RedditPtr reddit_;
};

class Reddit : public std::enable_shared_from_this<Reddit> {
 public:
  // A client for the registered application that acts for nobody yet.
  // Throws ClientException when a base address is neither https nor a
  // loopback http address.
  static RedditPtr create(Config config);
  // A session for the user whose refresh token this is. Sends nothing yet:
  // the first call gets the access token.
  static RedditPtr open(Config config, std::string refresh_token);
  ~Reddit();

  const Config& config() const { return config_; }

  // ---- OAuth 2 authorization-code flow ----
  // The address where the user signs in and allows access.
  std::string auth_url(const std::vector<std::string>& scopes, const std::string& state,
                       const std::string& duration = "permanent") const;
  // Redeems the code the redirect page showed; returns the refresh token.
  // From then on the client acts for that user.
  std::string authorize(const std::string& code);
  // True once the client holds a refresh token.
  bool authorized() const;

  // ---- handles: made at once, fetched when a field is first read ----
  SubmissionPtr submission(const std::string& id);  // InvalidId for a bad id
  SubmissionPtr submission_from_url(const std::string& url);  // InvalidURL; never fetches the link
  // A post or a comment by its fullname ("t3_abc12", "t1_def34"); InvalidId
  // for anything else, so no name can steer a request elsewhere.
  ThingPtr post_or_comment(const std::string& fullname);
  SubredditPtr subreddit(const std::string& name);
  RedditorPtr redditor(const std::string& name);
  MultiredditPtr multireddit(const std::string& owner, const std::string& name);
  LiveThreadPtr live(const std::string& id);
  FrontPtr front();

  User user() { return User(shared_from_this()); }
  Inbox inbox() { return Inbox(shared_from_this()); }
  Drafts drafts() { return Drafts(shared_from_this()); }
  Redditors redditors() { return Redditors(shared_from_this()); }

  // ---- the raw API, for the operations built on it ----
  // `path` is an API path built with `reddit::path` (already encoded); it
  // never holds a scheme or host: every call goes to `oauth_base`. Adds
  // raw_json=1, checks the status and Reddit's error list, and returns the
  // parsed body (null for an empty body) as a read-only Value (value.h).
  Value request(Method method, const std::string& path, const Params& query = {}, const Params& form = {});
  // The same with a JSON body instead of form fields (Reddit's v1
  // endpoints that read one).
  Value request_json(Method method, const std::string& path, const Json& body, const Params& query = {});
  Value get(const std::string& path, const Params& query = {}) { return request(Method::get, path, query); }
  // A GET of one page of a listing of at most `asked` items, whether or
  // not the query says so: refused (BadJSON) as soon as the answer holds
  // far more items or values than such a page can, before it is read whole.
  // A query's "limit" does the same for any request.
  Value get_page(const std::string& path, const Params& query, std::size_t asked);
  Value post(const std::string& path, const Params& form = {}, const Params& query = {}) {
    return request(Method::post, path, query, form);
  }

  // Sends `fields` and then `file` as one multipart form (POST) to `url`,
  // an upload address Reddit handed out (media storage). The Authorization
  // header never goes there; the address must be https, or plain http to
  // this machine, else ClientException before anything is sent. An address
  // without a scheme ("//host/...") takes the API base's. A status other
  // than 2xx fails as request() does.
  void upload(const std::string& url, const Params& fields, const UploadFile& file);

  // Turns one item of Reddit's JSON ({"kind": ..., "data": ...}) into its
  // object; items of unknown kinds become plain Things.
  ThingPtr objectify(const Value& item);
  // The children of a Listing, as objects, all of them, when `asked` were
  // asked for. A page holding far more (over `asked` + 100) is BadJSON,
  // before anything is built.
  std::vector<ThingPtr> objectify_listing(const Value& listing, std::size_t asked = 100);

 private:
  Reddit(Config config, std::optional<std::string> refresh_token);
  Value request_within(Method method, const std::string& path, const Params& query, const Params& form,
                       const AnswerBudget& budget);
  // Sends an API request with the user's token and reads the answer.
  Value perform(detail::HttpRequest& req);

  Config config_;
  std::unique_ptr<detail::Transport> transport_;
  std::unique_ptr<detail::RateLimiter> rate_;
  std::unique_ptr<detail::Authorizer> auth_;
  mutable std::mutex me_mutex_;
  std::optional<Value> me_;  // the signed-in user's JSON, once fetched
  friend class User;
};

}  // namespace reddit
