#include "program/core/formatting.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/reddit/reddit.h"
#include "program/core/errors.h"

namespace {

constexpr const char* kSuspended = "This account is suspended.";

// English month names whatever the locale: the screen reader speaks them.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

std::tm local(double t) {
  // A time from a bad answer (1e30, NaN) is held to the years 1 to 9999
  // rather than cast out of range.
  constexpr double kLimit = 253402300799.0;  // the last second of 9999
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, -62135596800.0, kLimit);
  std::time_t secs = static_cast<std::time_t>(t);  // fractions dropped
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string clock_text(const std::tm& tm) { return two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec); }

// The name of whoever an Author stands for; kDeletedAuthor when unreadable.
std::string author_name(const reddit::Author& who) {
  if (who.is_name()) return who.name_text();
  try {
    if (who.is_redditor()) return who.redditor()->name();
    if (who.is_subreddit()) return who.subreddit()->display_name();
  } catch (...) {
    errors::log_swallowed("formatting: author_name");
  }
  return kDeletedAuthor;
}

}  // namespace

std::string format_author(const reddit::ThingPtr& a, bool mod, bool too) {
  using namespace reddit;
  if (!a) throw std::invalid_argument("format_author needs an item");
  if (auto r = std::dynamic_pointer_cast<Redditor>(a)) {
    try {
      return r->name();
    } catch (...) {
      errors::log_swallowed("formatting: format_author");
      return kDeletedAuthor;
    }
  }
  // Reading the source itself is not guarded: its failure is the caller's.
  Author who;
  if (mod) {
    auto action = std::dynamic_pointer_cast<ModAction>(a);
    if (!action) throw std::invalid_argument(std::string(a->type_name()) + " has no moderator");
    who = action->mod();
  } else if (too) {
    auto item = std::dynamic_pointer_cast<InboxItem>(a);
    if (!item) throw std::invalid_argument(std::string(a->type_name()) + " has no addressee");
    who = item->dest();
  } else {
    who = a->author();
  }
  if (who.absent()) {
    // Anything else that holds a subreddit (a modmail message, a post) and
    // has no author was written by an account since deleted: its words are
    // never the moderators'.
    try {
      if (auto m = std::dynamic_pointer_cast<Message>(a)) {
        if (auto sub = m->subreddit()) return sub->display_name();
      } else if (mod) {
        Value v = a->field("subreddit");
        if (!v.view().empty()) return v.str();
      }
    } catch (...) {
      errors::log_swallowed("formatting: format_author");
    }
    return kDeletedAuthor;
  }
  return author_name(who);
}

std::string yesno(const nlohmann::json& se) {
  if (se.is_boolean()) return se.get<bool>() ? "yes" : "no";
  if (se.is_number()) return se.get<double>() == 1.0 ? "yes" : "no";
  return "no";
}

std::string yesno(std::optional<bool> se) { return se && *se ? "yes" : "no"; }

void message_format(const reddit::ThingPtr& x) {
  auto item = std::dynamic_pointer_cast<reddit::InboxItem>(x);
  if (!item) return;
  std::string subject = item->subject();
  if (subject != "post reply" && subject != "comment reply") return;
  std::string first = subject.substr(0, subject.find(' '));
  item->set_subject(first + " reply to " + item->link_title());
}

std::string nice_date(double t) {
  std::tm tm = local(t);
  return std::string(kMonths[tm.tm_mon]) + " " + std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900) +
         " at " + clock_text(tm);
}

std::string current_time(double t) {
  if (t == 0) t = static_cast<double>(std::time(nullptr));
  return clock_text(local(t));
}

std::string tostring(const std::vector<std::string>& ls) {
  if (ls.empty()) return "None";
  if (ls.size() == 1) return ls[0];
  std::string out;
  for (std::size_t i = 0; i + 1 < ls.size(); ++i) {
    if (i) out += ", ";
    out += ls[i];
  }
  return out + " and " + ls.back();
}

std::vector<std::string> parse_profile(const reddit::RedditorPtr& p) {
  std::vector<std::string> lines;
  auto yes = [](bool b) { return std::string(b ? "yes." : "no."); };
  lines.push_back("Name: " + p->name() + ".");
  // Reddit answers for a suspended account with its name, its total and
  // little else: said once, and the lines below show what it gave.
  if (p->is_suspended()) lines.push_back(kSuspended);
  reddit::SubredditPtr profile = p->subreddit();
  // A suspended account's answer leaves its profile out: nothing is said of
  // its title or description. A null one is a profile never made.
  const bool profile_given = profile || p->has("subreddit");
  std::string title = profile ? profile->title() : "";
  if (profile_given) lines.push_back(title.empty() ? "Title: Not set." : "Title: " + title);
  // Not given for a suspended account: the line is left out.
  if (std::optional<double> created = p->created()) lines.push_back("Created on: " + nice_date(*created) + ".");
  try {
    if (auto coins = p->coins()) lines.push_back("Coins: " + std::to_string(*coins) + ".");
  } catch (...) {
    errors::log_swallowed("formatting: parse_profile");
  }
  // One group: the first count that cannot be read ends it, and the counts
  // after it are left out with it.
  try {
    const std::pair<const char*, std::optional<long long> (reddit::Redditor::*)() const> counts[] = {
        {"Total Karma: ", &reddit::Redditor::total_karma},
        {"Comment Karma: ", &reddit::Redditor::comment_karma},
        {"Link karma: ", &reddit::Redditor::link_karma},
        {"Number of friends: ", &reddit::Redditor::num_friends},
    };
    for (const auto& [label, read] : counts) {
      std::optional<long long> n = ((*p).*read)();
      if (!n) break;
      lines.push_back(label + std::to_string(*n) + ".");
    }
  } catch (...) {
    errors::log_swallowed("formatting: parse_profile");
  }
  // A fact Reddit did not give is left out, never told as "no".
  auto fact = [&](const char* label, std::optional<bool> given) {
    if (given) lines.push_back(label + yes(*given));
  };
  fact("Verified email: ", p->has_verified_email());
  fact("Reddit employee: ", p->is_employee());
  fact("Is your friend: ", p->is_friend());
  std::optional<bool> mod = p->is_mod();
  if (mod && *mod) {
    lines.push_back("Moderates subreddits: yes.");
    // A list of its own request: its failure costs only this line.
    try {
      std::vector<std::string> names;
      for (const auto& s : p->moderated()) names.push_back(s->display_name());
      lines.push_back("Subreddits moderated: " + tostring(names));
    } catch (...) {
      errors::log_swallowed("formatting: parse_profile");
      lines.push_back("Subreddits moderated: Unable to retrieve them.");
    }
  } else if (mod) {
    lines.push_back("Moderates subreddits: no.");
  }
  fact("Premium reddit status: ", p->is_gold());
  try {
    if (auto adult = p->over_18()) lines.push_back(std::string("Over 18: ") + (*adult ? "Yes." : "No."));
  } catch (...) {
    errors::log_swallowed("formatting: parse_profile");
  }
  lines.push_back("  Trophies:");
  try {
    std::vector<std::string> trophies;
    for (const auto& t : p->trophies()) trophies.push_back(t.name + ",");
    lines.insert(lines.end(), trophies.begin(), trophies.end());
  } catch (...) {
    errors::log_swallowed("formatting: parse_profile");
    lines.push_back("Unable to retrieve trophies.");
  }
  if (profile_given) {
    lines.push_back("Public Description:");
    std::string description = profile ? profile->public_description() : "";
    lines.push_back(description.empty() ? "None set." : description);
  }
  return lines;
}

std::string counted(std::size_t n, const std::string& one, const std::string& many) {
  if (n == 0) return "No " + many + ".";
  return std::to_string(n) + " " + (n == 1 ? one : many) + ".";
}
