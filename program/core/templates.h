#pragma once
// Rows drawn from the user's templates. A placeholder is exact,
// case-sensitive text; each is replaced everywhere in the row in a fixed
// order, inserted text included, and everything else is kept as typed.
//
// Post template (`postformat`): %status %flair %distinguished1
// %distinguished %author %aflair %title %postdate %numcomments %votes
// Comment template (`comment_format`): %aflair %author %numreplies
// %comment %votes %distinguished1 %distinguished

#include <string>

#include "platform/reddit/fwd.h"

// The row of one item of a post listing. A comment (listings of saved items
// and of the user's comments hold them) is drawn with the comment template.
// A non-empty `rn` puts the post's subreddit and ", " in front. A field that
// cannot be read fails the call.
std::string post_name(const reddit::ThingPtr& post, const std::string& rn = "");

// The row of one comment.
std::string format_comment(const reddit::CommentPtr& comment);

// The same over a given template, for callers that hold one.
std::string post_name_with(const std::string& format, const reddit::SubmissionPtr& post, const std::string& rn);
std::string format_comment_with(const std::string& format, const reddit::CommentPtr& comment);
