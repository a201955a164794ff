/*
 * Reads, adds, changes and deletes a subreddit's removal reasons. Listed and added reasons are
 * built by one helper that writes the subreddit's name into their fields, because a reason later
 * makes its request path from that name and its own id. An update goes to Reddit first and reaches
 * the held texts only once the request has returned.
 */
#include "platform/reddit/removal_reason.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

RemovalReasonPtr reason_of(const RedditPtr& reddit, const std::string& subreddit, Json fields) {
  fields["subreddit"] = subreddit;
  return std::make_shared<RemovalReason>(reddit, Value(std::move(fields)), true);
}

}  // namespace

std::string RemovalReason::title() const { return text("title"); }
std::string RemovalReason::message() const { return text("message"); }
std::string RemovalReason::subreddit_name() const { return text("subreddit"); }

void RemovalReason::update(const std::string& title, const std::string& message) {
  reddit_->request(Method::put, paths::subreddit_v1(subreddit_name(), {"removal_reasons", id()}), {},
                   {{"api_type", "json"}, {"message", message}, {"title", title}});
  set_field("title", Value(Json(title)));
  set_field("message", Value(Json(message)));
}

void RemovalReason::delete_() const {
  reddit_->request(Method::delete_, paths::subreddit_v1(subreddit_name(), {"removal_reasons", id()}));
}

std::vector<RemovalReasonPtr> SubredditRemovalReasons::list() const {
  Value body = reddit_->get(paths::subreddit_v1(subreddit_, {"removal_reasons"}));
  Value data = body["data"];
  if (!data.is_object() || !body["order"].is_array()) throw BadJSON("expected removal reasons");
  std::vector<RemovalReasonPtr> out;
  for (const Value& id : body["order"]) {
    Value r = data[id.view()];
    // An id in the order without an object under "data" is dropped: order ["a", "b"] with data for
    // "b" alone gives one reason.
    if (!r.is_object()) continue;
    Json fields = r.to_json();
    // The id is taken from the order, since update() and delete_() need it in the reason's path.
    fields["id"] = id.str();
    out.push_back(reason_of(reddit_, subreddit_, std::move(fields)));
  }
  return out;
}

RemovalReasonPtr SubredditRemovalReasons::add(const std::string& title, const std::string& message) const {
  Value body = reddit_->post(paths::subreddit_v1(subreddit_, {"removal_reasons"}),
                             {{"api_type", "json"}, {"message", message}, {"title", title}});
  // Without an id the new reason could be neither updated nor deleted.
  if (!body["id"].is_string()) throw BadJSON("the new removal reason came without an id");
  return reason_of(reddit_, subreddit_, Json{{"id", body["id"].str()}, {"title", title}, {"message", message}});
}

}  // namespace reddit
