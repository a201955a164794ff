/*
 * Submits an existing post to another subreddit, naming the source by its fullname, and builds the
 * returned Submission from the id in Reddit's answer.
 */
#include "platform/reddit/reddit.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/submission.h"

namespace reddit {

SubmissionPtr Submission::crosspost(const std::string& subreddit, const std::optional<std::string>& title,
                                    const std::optional<std::string>& flair_id) const {
  if (subreddit.empty()) throw ClientException("a crosspost needs a subreddit");
  // Only a missing title falls back to this post's own; an empty string given by the caller is
  // sent as it is.
  Params form = {{"api_type", "json"},
                 {"kind", "crosspost"},
                 {"sr", subreddit},
                 {"title", title ? *title : this->title()},
                 {"crosspost_fullname", fullname()},
                 {"sendreplies", "true"}};
  if (flair_id) form.emplace_back("flair_id", *flair_id);
  Value body = reddit_->post(paths::submit, form);
  std::string id = body["json"]["data"]["id"].str();
  if (id.empty()) throw BadJSON("the crosspost's id was missing");
  return reddit_->submission(id);
}

}  // namespace reddit
