// What a user does to a subreddit as a whole: its sticky posts and the
// subscription.

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {
// The path of a redirect's target, whatever host it names.
std::string path_of(const std::string& location) {
  std::size_t scheme = location.find("://");
  if (scheme == std::string::npos) return location;
  std::size_t slash = location.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : location.substr(slash);
}
}  // namespace

SubmissionPtr Subreddit::sticky(int number) const {
  if (number != 1 && number != 2) throw ClientException("a subreddit has sticky posts 1 and 2 only");
  Value body;
  try {
    body = reddit_->get(paths::subreddit(display_name(), {"about", "sticky"}), {{"num", std::to_string(number)}});
  } catch (const Redirect& moved) {
    // Reddit answers with the post's address; the id is read from it
    // locally and the post fetched through the API.
    SubmissionPtr post = reddit_->submission_from_url("https://www.reddit.com" + path_of(moved.location()));
    post->fetch();
    return post;
  }
  // Some answers carry the post itself: [listing of the post, its comments].
  std::optional<Value> data = detail::first_child(body);
  if (!data || !(*data)["id"].is_string()) throw NotFound("the subreddit has no such sticky post");
  return std::make_shared<Submission>(reddit_, *data, Origin::answer);
}

namespace {
void subscription(const RedditPtr& reddit, const std::string& name, const char* action) {
  Params form = {{"action", action}, {"sr_name", name}};
  if (std::string_view(action) == "sub") form.emplace_back("skip_initial_defaults", "true");
  reddit->post(paths::subscribe, form);
}
}  // namespace

void Subreddit::subscribe() const { subscription(reddit_, display_name(), "sub"); }
void Subreddit::unsubscribe() const { subscription(reddit_, display_name(), "unsub"); }

}  // namespace reddit
