#pragma once
// Actions on a post or comment named by its fullname ("t3_abc12",
// "t1_def34"), for callers that hold the name rather than the object: a job
// queued for later, a worker acting for a list row.
//
//   reddit::vote(*session, post->fullname(), reddit::VoteDirection::up);
//   reddit::report(*session, post->fullname(), "spam");
//   reddit::delete_item(*session, comment->fullname());

#include <string>

#include "platform/reddit/fwd.h"

namespace reddit {

enum class VoteDirection { down = -1, clear = 0, up = 1 };

// InvalidId unless `fullname` names a post or a comment.
void vote(Reddit& reddit, const std::string& fullname, VoteDirection direction);
// Reports the item to its subreddit's moderators with `reason`, as typed.
void report(Reddit& reddit, const std::string& fullname, const std::string& reason);
// Deletes the user's own post or comment.
void delete_item(Reddit& reddit, const std::string& fullname);

}  // namespace reddit
