#pragma once
// Finding subreddits across Reddit and making one (`Subreddits`), and what
// a subreddit's page offers besides its posts (`SubredditPage`): its side
// bar, its moderators and a message to them, and the settings of one the
// user moderates (the user's own profile).
//
//   reddit::Subreddits subs(session);
//   for (auto& item : reddit::items(subs.popular({.limit = 100}))) ...   // subreddits
//   reddit::SubredditPtr any = subs.random();                            // a handle, by name
//   subs.create("my_new_sub");
//
//   reddit::SubredditPage page(session->subreddit("python"));
//   std::string sidebar = page.description();
//   page.message("Hello", "A question for the moderators.");
//   page.update({{"title", "My profile"}});   // the other settings stay as they are

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/listing.h"

namespace reddit {

class Subreddits {
 public:
  explicit Subreddits(RedditPtr reddit) : reddit_(std::move(reddit)) {}

  ListingPtr default_(ListingParams params = {}) const;
  ListingPtr popular(ListingParams params = {}) const;
  ListingPtr new_(ListingParams params = {}) const;
  ListingPtr premium(ListingParams params = {}) const;
  // Subreddits whose names or descriptions match `query`.
  ListingPtr search(const std::string& query, ListingParams params = {}) const;
  // The subreddits the signed-in user moderates (all pages unless a limit
  // is given).
  ListingPtr moderated(ListingParams params = ListingParams::everything()) const;
  // Reddit's recommendations for people who like the subreddits `like`,
  // less those in `omit`: handles known by name. An empty `like` asks
  // nothing and gives nothing.
  std::vector<SubredditPtr> recommended(const std::vector<std::string>& like,
                                        const std::vector<std::string>& omit = {}) const;
  // One subreddit Reddit picks at random: a handle known by name.
  SubredditPtr random() const;
  // Makes a public subreddit named `name`, titled by its name. Throws
  // ClientException, before anything is sent, for a name Reddit would not
  // take (names.h).
  SubredditPtr create(const std::string& name) const;
  // Leaves the subreddit named `name` (nothing else changes: a multireddit
  // holding it keeps it).
  void unsubscribe(const std::string& name) const;

 private:
  RedditPtr reddit_;
};

class SubredditPage {
 public:
  explicit SubredditPage(SubredditPtr subreddit) : subreddit_(std::move(subreddit)) {}

  // The side bar, in Reddit's markdown ("" when it has none); fetches the
  // subreddit once when it was not.
  std::string description() const;
  // Its moderators in Reddit's order, by name; one request.
  std::vector<RedditorPtr> moderators() const;
  // A private message to its moderators.
  void message(const std::string& subject, const std::string& body) const;
  // Its settings as its moderators see them, by Reddit's names.
  Json settings() const;
  // Changes the settings named in `changes` (by the names Reddit takes:
  // "title", "public_description"...) and keeps every other one as it is
  // now: the settings are read first and sent whole.
  void update(const Json& changes) const;

 private:
  SubredditPtr subreddit_;
};

}  // namespace reddit
