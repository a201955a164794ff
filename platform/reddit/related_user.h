#pragma once
// A subreddit's user lists, as its moderators see them: banned users,
// moderators and the users invited to moderate, approved contributors and
// wiki contributors. Each entry is a redditor with what the list says of
// it (since when, and for a ban how long it still runs and its note).
//
//   for (const reddit::RelatedUserPtr& b : sub->mod().users().banned())
//     if (!b->days_left()) ... permanent since b->date()
//   sub->mod().users().ban({.name = "bob", .reason = "spam", .duration_days = 3});

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/redditor.h"

namespace reddit {

class RelatedUser : public Redditor {
 public:
  using Redditor::Redditor;
  const char* type_name() const override { return "RelatedUser"; }

  // When the relationship began (seconds since 1970, UTC); empty when the
  // list gives no date.
  std::optional<double> date() const;
  // For a ban: the days it still runs, empty for a permanent one.
  std::optional<long long> days_left() const;
  // For a ban: the moderators' note.
  std::optional<std::string> note() const;
};

struct BanOptions {
  std::string name;
  std::string reason;
  std::optional<int> duration_days;  // empty: permanent
  std::string note;                  // for the other moderators
};

class SubredditUsers {
 public:
  SubredditUsers(RedditPtr reddit, std::string subreddit) : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // The banned users, up to 100.
  std::vector<RelatedUserPtr> banned() const;
  std::vector<RelatedUserPtr> moderators() const;
  // The users who were invited to moderate and have not answered.
  std::vector<RelatedUserPtr> invited_moderators() const;
  // Approved contributors and wiki contributors: one answer each.
  std::vector<RelatedUserPtr> contributors() const;
  std::vector<RelatedUserPtr> wiki_contributors() const;

  void ban(const BanOptions& options) const;
  void unban(const std::string& name) const;

 private:
  std::vector<RelatedUserPtr> user_list(const char* which, const Params& query) const;

  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
