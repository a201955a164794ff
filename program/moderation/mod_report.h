#pragma once
// What the moderation screen's detail screens say about one listed item:
// the lines about a post, a comment or a log entry of the queues and the log
// (with the author's moderator notes), or about one ban, and what the
// screen's actions then act on. Reading them fetches (the author's profile,
// the notes, a comment's parent, the post a ban note links to), so build
// them on a worker; they never throw: what cannot be read becomes the
// failure line.
//
//   moderation::Report r = moderation::read_report(session, entry, g.actions);   // worker
//   text_view->ChangeValue(moderation::report_text(r.lines));                    // UI thread
//   if (r.target.item) reddit::ItemModeration(*r.target.item).approve();

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/item_moderation.h"
#include "program/moderation/mod_listings.h"

namespace moderation {

inline constexpr const char* kReportFailed = "An error occurred while fetching the report.";
inline constexpr const char* kBanFailed = "An error occurred while fetching the ban information.";
// What an action says when the screen shows no post or comment.
inline constexpr const char* kNothingToActOn = "There is no post or comment here to act on.";

// What a detail screen's actions act on, read with its lines: never a
// record of another screen.
struct ModTarget {
  reddit::ThingPtr item;  // the post or comment acted on; null when there is none
  std::string fullname;   // the item's ("t3_..." or "t1_..."); "" without one
  std::string author;     // the user the actions concern (author, banned user); "" for none
  reddit::SubmissionPtr submission;  // what "Open submission" opens; null for none
  std::string subreddit;             // where the item lives; "" when unknown
  bool is_comment = false;
};

struct Report {
  std::vector<std::string> lines;
  ModTarget target;
};

// The category text of a moderator note's label ("" is "No Category");
// throws std::out_of_range for a label outside the categories.
std::string note_category(const std::string& label);
// "Note <n>: Category: <category>, Moderator: <moderator>: <text>"; a note
// without a moderator names the subreddit. Throws as note_category.
std::string note_line(std::size_t n, const reddit::ModNote& note, const std::string& subreddit);
// The note lines about `user` in `subreddit`, numbered from 1 in Reddit's
// order; none (and nothing fetched) for an empty user. A failed query or a
// label outside the categories throws.
std::vector<std::string> get_notes(const reddit::RedditPtr& session, const std::string& user,
                                   const std::string& subreddit);
// The user get_notes is about for an item: a redditor itself, else the
// item's author when that is a redditor; "" otherwise or when it cannot be
// read.
std::string notes_user(const reddit::ThingPtr& a);

// The report of a listed post, comment or log entry (anything else is read
// as a log entry); a null entry gives the failure line. The log's action
// phrases come from `actions` (a code it lacks reads as itself).
Report read_report(const reddit::RedditPtr& session, const reddit::ThingPtr& entry,
                   const appglobals::PhraseTable& actions);
// The facts of a ban of `subreddit`. The post the note links to is read
// only when the note is a Reddit post's address.
Report read_ban(const reddit::RedditPtr& session, const reddit::ThingPtr& ban, const std::string& subreddit);

// The lines as the text view shows them: each followed by a line feed.
std::string report_text(const std::vector<std::string>& lines);

// What a row of a detail screen's "Actions." does.
enum class DetailAction {
  approve,
  remove,
  open_submission,
  ignore_reports,
  unignore_reports,
  lock,
  unlock,
  ban_author,
  add_user_note,
  unban,
};
// The words its row speaks, e.g. "Ban author".
std::string_view label_of(DetailAction action);
// The action whose row reads exactly `label`; none for any other text.
std::optional<DetailAction> detail_action_of(std::string_view label);

// The action rows of the report screen; row 5 reads "lock" or "unlock".
const std::vector<std::string>& report_actions();
inline constexpr long kLockRow = 5;
// The ban screen's: "Unban", and with a linked post "Open submission" and
// "add user note".
std::vector<std::string> ban_actions(bool submission_attached);


}  // namespace moderation
