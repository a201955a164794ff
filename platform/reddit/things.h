#pragma once
// Reddit's objects. Each holds the JSON Reddit gave for it and, on the first
// read of a field it lacks, fetches itself once (under its own lock, so two
// threads reading the same object cause one fetch). Objects are held by
// shared_ptr and are safe to read from several threads.
//
// Reading a field that Reddit never gave, even after the fetch, throws
// MissingField, except where an accessor says otherwise: true/false fields
// read false, and fields Reddit sends as null (or may leave out) come back
// as an empty optional.

#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/fwd.h"
#include "platform/reddit/listing.h"

namespace reddit {

class Thing : public std::enable_shared_from_this<Thing> {
 public:
  // `fetched`: whether `data` is already the whole object (no lazy fetch).
  Thing(RedditPtr reddit, Json data, bool fetched);
  virtual ~Thing();
  Thing(const Thing&) = delete;
  Thing& operator=(const Thing&) = delete;

  // The exact type, e.g. "Comment".
  virtual const char* type_name() const { return "Thing"; }
  // Reddit's kind prefix ("t1", "t3"...); "" for kinds without fullnames.
  virtual std::string prefix() const { return ""; }

  std::string id() const;
  // prefix + "_" + id, e.g. "t3_abc12".
  std::string fullname() const;

  // A copy of the JSON held now; never fetches.
  Json json() const;
  // The field, fetching the object once when it is not held; null when
  // Reddit never gave it.
  Json field(const std::string& key) const;
  // Whether the field is held now; never fetches.
  bool has(const std::string& key) const;
  // Changes the held value only (nothing is sent).
  void set_field(const std::string& key, Json value);

  // Fetches the object unless it was fetched before.
  void fetch() const;
  // Fetches it again; the fields are replaced.
  void refresh();
  bool fetched() const;

  const RedditPtr& reddit() const { return reddit_; }

 protected:
  // Reads its thing's held fields.
  friend class Votable;

  // Fetches the object's JSON; empty when the kind cannot be fetched (the
  // object then keeps what it holds).
  virtual std::optional<Json> load() const;
  // What a fetch does with the JSON `load` gave; by default replaces `data`.
  virtual void absorb(Json&& fresh) const;

  // Typed reads (see the top of this file).
  std::string text(const std::string& key) const;  // null reads ""
  std::optional<std::string> optional_text(const std::string& key) const;
  bool flag(const std::string& key) const;
  std::optional<bool> optional_flag(const std::string& key) const;
  long long integer(const std::string& key) const;  // null reads 0
  std::optional<long long> optional_integer(const std::string& key) const;
  double number(const std::string& key) const;  // null reads 0
  Json required(const std::string& key) const;   // MissingField when absent
  Json peek(const std::string& key) const;       // held value or null; never fetches
  std::string held_text(const std::string& key) const;  // MissingField unless held; never fetches

  RedditPtr reddit_;
  mutable std::mutex data_mutex_;   // guards data_ and fetched_ for one access
  mutable std::mutex fetch_mutex_;  // one fetch of this object at a time
  mutable Json data_;
  mutable bool fetched_;

  // Loads and absorbs the object; the caller holds fetch_mutex_.
  void run_load() const;
  // Whether this thread is inside this object's load right now.
  bool loading_here() const { return loading_thread_.load() == std::this_thread::get_id(); }

 private:
  mutable std::atomic<std::thread::id> loading_thread_{};
};

// Who wrote or received an item: nobody (deleted, or a message from a
// subreddit's moderators), a bare name, a redditor or a subreddit.
class Author {
 public:
  Author() = default;
  static Author name_only(std::string name);
  static Author of(RedditorPtr redditor);
  static Author of(SubredditPtr subreddit);

  bool absent() const { return std::holds_alternative<std::monostate>(who_); }
  bool is_name() const { return std::holds_alternative<std::string>(who_); }
  bool is_redditor() const { return std::holds_alternative<RedditorPtr>(who_); }
  bool is_subreddit() const { return std::holds_alternative<SubredditPtr>(who_); }
  // The bare name ("" unless is_name).
  std::string name_text() const;
  RedditorPtr redditor() const;    // null unless is_redditor
  SubredditPtr subreddit() const;  // null unless is_subreddit

 private:
  std::variant<std::monostate, std::string, RedditorPtr, SubredditPtr> who_;
};

// Items that take a vote. The vote is sent at once; on success `likes`
// holds the new vote.
class Votable {
 public:
  virtual ~Votable() = default;
  void upvote();
  void downvote();
  void clear_vote();
  // The user's vote: true up, false down, empty for none.
  std::optional<bool> likes() const;

 protected:
  virtual Thing& votable_thing() = 0;
  const Thing& votable_thing() const { return const_cast<Votable*>(this)->votable_thing(); }

 private:
  void vote(int direction);
};

// What messages and inbox comments share.
class InboxItem {
 public:
  virtual ~InboxItem() = default;
  std::string subject() const;
  void set_subject(const std::string& subject);  // local only
  bool was_comment() const;
  bool is_new() const;  // Reddit's "new": unread
  // The title of the post a comment reply belongs to; "" when none.
  std::string link_title() const;
  // The addressee: a redditor, or a subreddit for "#name"; absent when none.
  Author dest() const;

 protected:
  virtual const Thing& inbox_thing() const = 0;
};

class Submission : public Thing, public Votable {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Submission"; }
  std::string prefix() const override { return "t3"; }

  std::string title() const;
  std::string selftext() const;
  Author author() const;
  std::optional<std::string> author_flair_text() const;
  std::optional<std::string> link_flair_text() const;
  std::optional<std::string> distinguished() const;  // "moderator", "admin"...
  bool locked() const;
  bool stickied() const;
  bool over_18() const;
  bool spoiler() const;
  bool is_self() const;
  double created_utc() const;
  long long num_comments() const;
  long long score() const;
  long long ups() const;
  long long downs() const;
  SubredditPtr subreddit() const;
  std::string url() const;
  std::string permalink() const;

  // The comment sort used when the comments are fetched ("confidence",
  // "new"...); set it before the first read of `comments`.
  void set_comment_sort(const std::string& sort);
  // Top-level Comment and MoreComments items in Reddit's order, fetched on
  // the first read (together with the post's own fields).
  std::vector<ThingPtr> comments() const;

 protected:
  std::optional<Json> load() const override;
  void absorb(Json&& fresh) const override;
  Thing& votable_thing() override { return *this; }

 private:
  mutable std::mutex comments_mutex_;
  mutable std::optional<std::vector<ThingPtr>> comments_;
  std::string comment_sort_;
};

class Comment : public Thing, public Votable, public InboxItem {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Comment"; }
  std::string prefix() const override { return "t1"; }

  std::string body() const;
  Author author() const;
  std::optional<std::string> author_flair_text() const;
  std::optional<std::string> distinguished() const;
  long long score() const;
  long long ups() const;
  long long downs() const;
  double created_utc() const;
  bool locked() const;
  bool stickied() const;
  std::string parent_id() const;
  std::string permalink() const;
  SubredditPtr subreddit() const;
  // The loaded direct replies: Comment and MoreComments items.
  std::vector<ThingPtr> replies() const;
  // The post the comment belongs to (its title is known at once when
  // Reddit gave it with the comment).
  SubmissionPtr submission() const;

  // Builds a comment and its loaded reply tree from Reddit's JSON,
  // moving the subtree out so each comment holds only its own fields.
  static CommentPtr from_json(const RedditPtr& reddit, Json&& data);

 protected:
  std::optional<Json> load() const override;
  Thing& votable_thing() override { return *this; }
  const Thing& inbox_thing() const override { return *this; }

 private:
  friend class Submission;
  std::vector<ThingPtr> replies_;
};

// Stands for comments that were not sent with their parent.
class MoreComments : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "MoreComments"; }
  std::string prefix() const override { return "t1"; }
  // The ids of the comments it stands for.
  std::vector<std::string> children() const;
  long long count() const;
  std::string parent_id() const;
};

struct Trophy {
  std::string name;
  std::string description;
};

class Redditor : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Redditor"; }
  std::string prefix() const override { return "t2"; }

  std::string name() const;
  double created() const;
  double created_utc() const;
  long long total_karma() const;  // link + comment karma when Reddit gives no total
  long long comment_karma() const;
  long long link_karma() const;
  bool has_verified_email() const;
  bool is_employee() const;
  bool is_friend() const;
  bool is_mod() const;
  bool is_gold() const;
  // Reddit gives these only for the signed-in user.
  std::optional<long long> coins() const;
  std::optional<long long> num_friends() const;
  std::optional<bool> over_18() const;
  // The user's profile (its `title` and `public_description`); null when
  // Reddit gave none.
  SubredditPtr subreddit() const;
  // The subreddits the user moderates, in Reddit's order.
  std::vector<SubredditPtr> moderated() const;
  std::vector<Trophy> trophies() const;

  // Sends a private message; `from_subreddit` sends it as that subreddit's
  // moderators.
  void message(const std::string& subject, const std::string& body, const std::string& from_subreddit = "") const;

  // The user's posts and comments under the five sorts.
  ListingSourcePtr submissions() const;
  ListingSourcePtr comments() const;
  ListingPtr saved(ListingParams params = {}) const;
  ListingPtr upvoted(ListingParams params = {}) const;

 protected:
  std::optional<Json> load() const override;
};

class Subreddit : public Thing, public ListingSource {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Subreddit"; }
  std::string prefix() const override { return "t5"; }

  std::string display_name() const;
  std::string title() const;
  std::string public_description() const;
  bool user_is_moderator() const;
  bool user_is_subscriber() const;
  std::optional<long long> subscribers() const;

  // Posts matching `query`, by relevance over all time; on "all" the whole
  // site is searched.
  ListingPtr search(const std::string& query, ListingParams params = {}) const;
  // New posts; `pause_after` must be -1.
  StreamPtr stream_submissions(int pause_after = -1) const;

 protected:
  std::optional<Json> load() const override;
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;
};

class Message : public Thing, public Votable, public InboxItem {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Message"; }
  std::string prefix() const override { return "t4"; }

  std::string body() const;
  // Absent for a message a subreddit's moderators sent.
  Author author() const;
  // The subreddit a moderator message came from; null otherwise.
  SubredditPtr subreddit() const;
  double created_utc() const;
  std::optional<std::string> distinguished() const;
  std::optional<std::string> first_message_name() const;
  std::optional<std::string> parent_id() const;
  // The later messages of the conversation, oldest first.
  std::vector<MessagePtr> replies() const;

 protected:
  std::optional<Json> load() const override;
  Thing& votable_thing() override { return *this; }
  const Thing& inbox_thing() const override { return *this; }
};

class Multireddit : public Thing, public ListingSource {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Multireddit"; }

  std::string name() const;
  std::string display_name() const;
  std::string owner() const;
  // Its subreddits, in Reddit's order.
  std::vector<SubredditPtr> subreddits() const;
  // Adds the subreddit on Reddit.
  void add(const std::string& subreddit);
  // New posts of all its subreddits; `pause_after` must be -1.
  StreamPtr stream_submissions(int pause_after = -1) const;

 protected:
  std::optional<Json> load() const override;
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;
};

class LiveThread : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "LiveThread"; }

  std::string title() const;
  std::string description() const;
  std::string state() const;
  // Its updates, newest first.
  ListingPtr updates(ListingParams params = {}) const;
  // New updates; `pause_after` must be -1. With `skip_existing` the
  // updates there when it opens are never yielded.
  StreamPtr stream_updates(int pause_after = -1, bool skip_existing = true) const;

 protected:
  std::optional<Json> load() const override;
};

class LiveUpdate : public Thing {
 public:
  LiveUpdate(RedditPtr reddit, Json data, LiveThreadPtr thread);
  const char* type_name() const override { return "LiveUpdate"; }

  std::string body() const;
  Author author() const;  // a bare name
  double created_utc() const;
  bool stricken() const;
  LiveThreadPtr thread() const { return thread_; }

 private:
  LiveThreadPtr thread_;
};

class Draft : public Thing {
 public:
  // `subreddit`: the subreddit the draft is for, or null.
  Draft(RedditPtr reddit, Json data, SubredditPtr subreddit);
  const char* type_name() const override { return "Draft"; }

  std::string title() const;
  std::string selftext() const;
  SubredditPtr subreddit() const { return subreddit_; }
  void delete_();

 private:
  SubredditPtr subreddit_;
};

class ModAction : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "ModAction"; }

  std::string action() const;
  Author mod() const;
  std::optional<std::string> details() const;
  std::optional<std::string> description() const;
  std::optional<std::string> target_fullname() const;
  std::optional<std::string> target_author() const;
  std::optional<std::string> target_title() const;
  double created_utc() const;
};

}  // namespace reddit
