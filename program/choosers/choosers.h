#pragma once
// The choosers that item actions open, under the names their callers use.
// Each shows its dialog modally over the main window and destroys it before
// it returns; each gives nothing when the user cancelled (Escape, the close
// box, "Cancel."). UI thread only: the Reddit calls of the two dialogs that
// act by themselves run on worker threads while the dialog stays usable.
//
//   crosspost(post);                                  // posts, confirms, reports
//   userflair(rows, which, "alice");                  // assigns, confirms, reports
//   if (auto id = collection_picker(collections)) ... // a collection_id
//   if (auto a = award_dlg("Award it?")) reddit::award(*item, a->id, a->anonymous, a->message);
//   if (auto id = choose_flair(templates)) ...        // a flair_template_id
//   if (auto how = distinguish_dlg()) reddit::ItemModeration(*item).distinguish(*how);

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"

namespace choosers {

// Crossposts `origin` to one of the user's subscribed subreddits.
void crosspost(const reddit::SubmissionPtr& origin);

// Gives `redditor` (a user name) a user flair in one of `reddits`, row
// `which` preselected. With no rows it says there are none, and opens
// nothing.
void userflair(const Routes::SubredditRows& reddits, int which, const std::string& redditor);

// The collection_id of the collection chosen with Enter. With no
// collections it says there are none, and opens nothing.
std::optional<std::string> collection_picker(const std::vector<reddit::CollectionPtr>& col);

// The award chosen from the award table, with anonymity and message.
// `confirm`, when given, is asked at OK with the dialog still up: No or
// Escape goes back to it, the message as it was.
std::optional<Routes::AwardChoice> award_dlg(const std::string& confirm = "");

// The flair_template_id of the template chosen.
std::optional<std::string> choose_flair(const std::vector<Routes::FlairTemplate>& s);

// "yes", "admin" or "special".
std::optional<std::string> distinguish_dlg();

}  // namespace choosers
