/*
 * Builds the lines and the action target for one listed item or one ban. read_report picks a
 * builder by the entry's type name; the builder appends lines in display order and fills the
 * target last. Helpers report bad data by throwing, and read_report and read_ban turn what reaches
 * them into a failure line. Optional parts, such as the author block, a comment's parent and a
 * ban's linked post, catch their own errors, so the rest of the report survives. The second half
 * maps detail actions to their row texts and back through one table.
 */
#include "program/moderation/mod_report.h"

#include <initializer_list>
#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/common/log.h"
#include "platform/reddit/comment.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/modaction.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/url.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/core/formatting.h"
#include "program/moderation/mod_dialogs.h"

namespace moderation {

namespace {

constexpr const char* kReportRule = "------------";

// The name behind an author, "" for none (a deleted account).
std::string report_author_name(const reddit::Author& who) {
  if (who.is_redditor()) return who.redditor()->name();
  return who.name_text();
}

// Reddit's own name for a user whose account is gone.
bool names_a_user(const std::string& name) { return !name.empty() && name != "[deleted]"; }

// "<moderator>: <reason>" for each moderator's report.
void add_mod_reports(std::vector<std::string>& lines, const reddit::Thing& item) {
  // A missing list adds no line, but a value of another type throws, and read_report then gives up
  // the whole report.
  reddit::Value reports = item.field("mod_reports");
  if (reports.is_null()) return;
  if (!reports.is_array()) throw std::runtime_error("the moderators' reports are not a list");
  for (const reddit::Value& r : reports) {
    // Each report is a pair with the reason first and the moderator second, so the line swaps
    // them: ["spam", "amy"] reads "amy: spam".
    if (!r.is_array() || r.size() < 2) throw std::runtime_error("a moderator's report of an unexpected shape");
    lines.push_back(r.at(1).str() + ": " + r.at(0).str());
  }
}

// The author, their notes and their profile. The first thing that cannot be
// read ends the block; what was added stays.
void add_author_block(std::vector<std::string>& lines, const reddit::RedditPtr& session, const reddit::ThingPtr& item,
                      const std::string& subreddit) {
  // The order matters, since a failure skips all that follows it: when the notes cannot be read,
  // the profile is not fetched either. get_notes returns only a complete list, so notes are added
  // all or none.
  try {
    lines.push_back("Author: " + format_author(item));
    for (std::string& note : get_notes(session, notes_user(item), subreddit)) lines.push_back(std::move(note));
    reddit::RedditorPtr author = item->author().redditor();
    if (!author) return;
    // The account as Reddit has it now, a line for each fact it gave: a
    // suspended account's answer holds little more than its name.
    author->fetch();
    if (std::optional<long long> karma = author->total_karma())
      lines.push_back("  Author Karma: " + std::to_string(*karma));
    if (author->is_suspended()) lines.push_back("  Suspended: True");
    if (std::optional<bool> verified = author->has_verified_email())
      lines.push_back(std::string("  Verified: ") + (*verified ? "True" : "False"));
    if (std::optional<double> created = author->created()) lines.push_back("  Created: " + nice_date(*created));
  } catch (...) {
    // Nothing is rethrown, so the caller goes on to the votes and the reports.
    errors::log_swallowed("mod_report: add_author_block");
  }
}

std::string report_subreddit_of(const reddit::SubredditPtr& sub) { return sub ? sub->display_name() : std::string(); }

Report post_report(const reddit::RedditPtr& session, const reddit::SubmissionPtr& post) {
  Report r;
  std::string sub = report_subreddit_of(post->subreddit());
  r.lines = {"Submission:", "Subject: " + post->title()};
  add_author_block(r.lines, session, post, sub);
  r.lines.push_back("Upvotes: " + std::to_string(post->ups()));
  r.lines.push_back("Downvotes: " + std::to_string(post->downs()));
  r.lines.push_back("Reports:");
  add_mod_reports(r.lines, *post);
  r.lines.push_back(kReportRule);
  r.lines.push_back("Submission text:");
  r.lines.push_back(post->selftext());
  // The values follow the order of ModTarget's fields. A post is both the item acted on and the
  // submission to open, hence it appears twice.
  r.target = {post, post->fullname(), report_author_name(post->author()), post, sub, false};
  return r;
}

Report comment_report(const reddit::RedditPtr& session, const reddit::CommentPtr& comment) {
  Report r;
  std::string sub = report_subreddit_of(comment->subreddit());
  r.lines = {"Comment:"};
  add_author_block(r.lines, session, comment, sub);
  r.lines.push_back("Upvotes: " + std::to_string(comment->ups()));
  r.lines.push_back("Downvotes: " + std::to_string(comment->downs()));
  r.lines.push_back("Comment: " + comment->body());
  r.lines.push_back(kReportRule);
  // What it answers is context: when that cannot be read (a deleted post,
  // a parent Reddit will not give) the report goes on without the line.
  try {
    std::string parent_id = comment->parent_id();
    // A parent id starting with "t1_" is another comment; any other means the comment answers the
    // post directly.
    if (parent_id.rfind("t1_", 0) == 0) {
      // The parent starts out with nothing but its id, so its author and body still have to be
      // obtained while the line is built. The line is appended only once both are there, so a
      // failure leaves no half line.
      auto parent = std::make_shared<reddit::Comment>(
          session, reddit::Value(reddit::Json{{"id", reddit::checked_id(parent_id, "t1")}}), false);
      r.lines.push_back("Responding to " + format_author(parent) + "'s comment of " + parent->body());
    } else {
      reddit::SubmissionPtr post = comment->submission();
      r.lines.push_back("Responding to " + format_author(post) + "'s submission titled " + post->title());
    }
  } catch (...) {
    logging::info("a reported comment's parent could not be read: " + describe_error(std::current_exception()));
  }
  r.lines.push_back("Reports:");
  add_mod_reports(r.lines, *comment);
  // The actions apply to the comment, while "Open submission" leads to the post it stands under.
  r.target = {comment, comment->fullname(), report_author_name(comment->author()), comment->submission(), sub, true};
  return r;
}

// A log entry's fields shown under their captions when Reddit gives them.
struct LogField {
  const char* field;
  const char* caption;
};
// The order here is the order of the lines in the report.
constexpr LogField kLogFields[] = {{"target_title", "Target Title"},     {"target_permalink", "Target Permalink"},
                                   {"target_author", "Target Author"},   {"target_body", "Target Body"},
                                   {"description", "Description"},       {"details", "Details"}};

// The post or comment a log entry names, with what the actions read of it
// held, so acting fetches nothing first.
ModTarget log_target(const reddit::RedditPtr& session, const reddit::Thing& entry, const std::string& sub,
                     const std::string& author) {
  // Subreddit and author are set before anything can fail, so they stay even when no item can be
  // made.
  ModTarget t;
  t.subreddit = sub;
  t.author = author;
  // What the entry names may be a user, a wiki page or nothing at all; then
  // there is no post or comment to act on.
  try {
    reddit::Value named = entry.field("target_fullname");
    // A value that is not a text becomes "", which matches neither prefix below and leaves the
    // target without an item.
    std::string target = named.is_string() ? named.str() : "";
    reddit::Json held = {{"subreddit", sub}};
    // For example "t3_abc" makes a post that serves as item and submission, "t1_abc" makes a
    // comment, and "t2_abc", a user, makes neither.
    if (target.rfind("t3_", 0) == 0) {
      held["id"] = reddit::checked_id(target, "t3");
      auto post = std::make_shared<reddit::Submission>(session, reddit::Value(held), false);
      t.item = post;
      t.submission = post;
    } else if (target.rfind("t1_", 0) == 0) {
      held["id"] = reddit::checked_id(target, "t1");
      t.item = std::make_shared<reddit::Comment>(session, reddit::Value(held), false);
      t.is_comment = true;
      // The comment's post is named in its address: read there, not fetched.
      reddit::Value link = entry.field("target_permalink");
      // The permalink is a path without a host, so the site's address is put in front. If no post
      // can be made from it, only the submission stays null; the comment can still be acted on.
      if (link.is_string()) {
        try {
          t.submission = session->submission_from_url("https://www.reddit.com" + link.str());
        } catch (...) {
          errors::log_swallowed("mod_report: log_target");
        }
      }
    }
    // Set last and only with an item, so a fullname never stands without one. That is also why the
    // handler below has no need to clear it.
    if (t.item) t.fullname = target;
  } catch (...) {
    errors::log_swallowed("mod_report: log_target");
    t.item = nullptr;
    t.submission = nullptr;
    t.is_comment = false;
  }
  return t;
}

Report log_report(const reddit::RedditPtr& session, const reddit::ThingPtr& entry,
                  const appglobals::PhraseTable& actions) {
  // An entry that is not a ModAction is still read, through its plain "action" field.
  auto action = std::dynamic_pointer_cast<reddit::ModAction>(entry);
  Report r;
  std::string code = action ? action->action() : entry->field("action").str();
  // A code Reddit added after the table was made is still worth reading.
  r.lines.push_back("Mod action: " + actions.find(code).value_or(code));
  r.lines.push_back("Moderator: " + format_author(entry, true));
  r.lines.push_back("Action taken: " + nice_date(entry->created_utc()));
  std::string sub = entry->field("subreddit").str();
  reddit::Value target_author = entry->field("target_author");
  std::string author = target_author.is_string() ? target_author.str() : "";
  // With "[deleted]" cleared, get_notes asks for nothing and the target names no user. The "Target
  // Author" line below reads the field again and still shows the original text.
  if (!names_a_user(author)) author.clear();
  for (std::string& note : get_notes(session, author, sub)) r.lines.push_back(std::move(note));
  for (const LogField& f : kLogFields) {
    reddit::Value v = entry->field(f.field);
    // A field the entry lacks gets no line, whereas one that is not a text ends the whole report.
    if (v.is_null()) continue;
    if (!v.is_string()) throw std::runtime_error(std::string(f.field) + " is not a text");
    r.lines.push_back(std::string(f.caption) + ": " + v.str());
  }
  r.target = log_target(session, *entry, sub, author);
  return r;
}

}  // namespace

std::string note_category(const std::string& label) {
  // The label must match exactly. The throw for an unknown one passes through note_line and
  // get_notes to whoever asked for the notes.
  for (const auto& c : moderation::kNoteCategories)
    if (label == c.label) return c.text;
  throw std::out_of_range("a moderator note category this program does not know: " + label);
}

// For example, n = 1, an empty label, no moderator, the subreddit "test" and the text "warned"
// give "Note 1: Category: No Category, Moderator: test: warned".
std::string note_line(std::size_t n, const reddit::ModNote& note, const std::string& subreddit) {
  return "Note " + std::to_string(n) + ": Category: " + note_category(note.label) +
         ", Moderator: " + (note.moderator.empty() ? subreddit : note.moderator) + ": " + note.note;
}

std::vector<std::string> get_notes(const reddit::RedditPtr& session, const std::string& user,
                                   const std::string& subreddit) {
  std::vector<std::string> lines;
  // Checked before the session, so an empty user gives no lines even when the session is null.
  if (user.empty()) return lines;
  if (!session) throw std::invalid_argument("no session to read moderator notes with");
  std::vector<reddit::ModNote> notes = reddit::mod_notes(*session, subreddit, user);
  for (std::size_t i = 0; i < notes.size(); ++i) lines.push_back(note_line(i + 1, notes[i], subreddit));
  return lines;
}

std::string notes_user(const reddit::ThingPtr& a) {
  if (!a) return "";
  try {
    reddit::RedditorPtr user;
    // Wrapping the name in a string_view compares its characters, not an address. The static cast
    // below relies on this check.
    if (std::string_view(a->type_name()) == "Redditor") {
      user = std::static_pointer_cast<reddit::Redditor>(a);
    } else {
      user = a->author().redditor();
    }
    // An author without an account behind it gives "", which get_notes takes as nobody to ask
    // about.
    if (!user || std::string_view(user->type_name()) != "Redditor") return "";
    return user->name();
  } catch (...) {
    errors::log_swallowed("mod_report: notes_user");
    return "";
  }
}

Report read_report(const reddit::RedditPtr& session, const reddit::ThingPtr& entry,
                   const appglobals::PhraseTable& actions) {
  // The null check throws inside the block as well, so a missing entry ends in the same failure
  // line as a failed read.
  try {
    if (!entry) throw std::out_of_range("no entry behind this row");
    std::string_view kind = entry->type_name();
    if (kind == "Submission") return post_report(session, std::static_pointer_cast<reddit::Submission>(entry));
    if (kind == "Comment") return comment_report(session, std::static_pointer_cast<reddit::Comment>(entry));
    return log_report(session, entry, actions);
  } catch (...) {
    errors::log_swallowed("mod_report: read_report");
    // Lines gathered so far are dropped, and the target is left empty, so no action can reach an
    // item whose report was not shown.
    return Report{{kReportFailed}, {}};
  }
}

Report read_ban(const reddit::RedditPtr& session, const reddit::ThingPtr& ban, const std::string& subreddit) {
  Report r;
  r.target.subreddit = subreddit;
  r.target.item = nullptr;
  try {
    // The cast gives null both for a null entry and for one of another type, so the next line
    // covers both.
    auto b = std::dynamic_pointer_cast<reddit::RelatedUser>(ban);
    if (!b) throw std::invalid_argument("not a ban");
    std::string name = b->name();
    // Stored as soon as it is read: if a later step fails, the target still names the banned user.
    r.target.author = name;
    r.lines.push_back("User: " + name);
    // A line only for what the list gave: no date is no line.
    if (std::optional<double> date = b->date()) r.lines.push_back("Date Banned: " + nice_date(*date));
    std::optional<long long> days = b->days_left();
    // Only a missing count means permanent; a count of 0 reads "0 days remaining."
    r.lines.push_back(days ? "Status: " + std::to_string(*days) + " days remaining." : "Status: permanent.");
    std::string note = b->note().value_or("");
    // Trying the note as a post's address is how the two kinds of note are told apart. An ordinary
    // remark ends in the handler and is shown as "Note: " with its text.
    try {
      // Read here, never fetched: only the post it names is, through the
      // session, and only once title and body are both read does it count.
      reddit::SubmissionPtr post = session->submission_from_url(note);
      std::string title = post->title();
      std::string body = post->selftext();
      r.lines.push_back("Submission attached:");
      r.lines.push_back("Title: " + title);
      r.lines.push_back("body: " + body);
      // Set after the last read, so the target holds a submission only when the attached lines are
      // there too.
      r.target.submission = post;
    } catch (...) {
      errors::log_swallowed("mod_report: read_ban");
      r.lines.push_back("Note: " + note);
    }
  } catch (...) {
    errors::log_swallowed("mod_report: read_ban");
    // Assigned, not appended: the failure line replaces whatever was gathered. The submission is
    // cleared with it, since its lines are gone.
    r.lines = {kBanFailed};
    r.target.submission = nullptr;
  }
  return r;
}

std::string report_text(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its line feed too, and an empty list gives an empty text.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

namespace {

struct DetailActionRow {
  DetailAction action;
  std::string_view label;
};

// The one place where an action and its words meet, searched in both directions. Labels must stay
// unique, or detail_action_of would find only the first, and a new DetailAction needs a row here
// before label_of can name it.
constexpr DetailActionRow kDetailActionRows[] = {
    {DetailAction::approve, "Approve"},
    {DetailAction::remove, "Remove"},
    {DetailAction::open_submission, "Open submission"},
    {DetailAction::ignore_reports, "ignore reports"},
    {DetailAction::unignore_reports, "unignore reports"},
    {DetailAction::lock, "lock"},
    {DetailAction::unlock, "unlock"},
    {DetailAction::ban_author, "Ban author"},
    {DetailAction::add_user_note, "add user note"},
    {DetailAction::unban, "Unban"},
};

std::vector<std::string> action_labels(std::initializer_list<DetailAction> actions) {
  std::vector<std::string> rows;
  for (DetailAction a : actions) rows.emplace_back(label_of(a));
  return rows;
}

}  // namespace

std::string_view label_of(DetailAction action) {
  for (const DetailActionRow& row : kDetailActionRows)
    if (row.action == action) return row.label;
  throw std::invalid_argument("a detail action without its row");
}

std::optional<DetailAction> detail_action_of(std::string_view label) {
  // Case counts: "lock" finds its action, "Lock" finds none.
  for (const DetailActionRow& row : kDetailActionRows)
    if (row.label == label) return row.action;
  return std::nullopt;
}

const std::vector<std::string>& report_actions() {
  using A = DetailAction;
  // Built on the first call and kept, so the returned reference stays valid. Positions matter:
  // counted from 0, lock is row 5, which kLockRow names, so a row added or removed before it must
  // change that constant too.
  static const std::vector<std::string> rows =
      action_labels({A::approve, A::remove, A::open_submission, A::ignore_reports, A::unignore_reports, A::lock,
                     A::ban_author, A::add_user_note});
  return rows;
}

std::vector<std::string> ban_actions(bool submission_attached) {
  // Without a post there is one row; with one there are three, "Unban" being first either way.
  if (!submission_attached) return action_labels({DetailAction::unban});
  return action_labels({DetailAction::unban, DetailAction::open_submission, DetailAction::add_user_note});
}


}  // namespace moderation
