#pragma once
// A moderator's actions on one post or comment (comment->mod(),
// post->mod()), and on a subreddit's moderator notes and collections. Each call is one request; a refusal comes back as
// Reddit's error. An item whose fullname is not a post's or a comment's is
// refused with InvalidId before anything is sent (the post-only calls take
// only "t3_"), so a worker may act on any row's object.
//
//   comment->mod().approve();
//   comment->mod().distinguish("yes", /*sticky=*/true);   // "no" takes it away
//   comment->mod().remove({.spam = false, .mod_note = "off topic", .reason_id = "r1"});
//   post->mod().set_suggested_sort("qa");
//   reddit::ItemModeration(*row_item).lock();   // a post or a comment held as a Thing
//   reddit::create_mod_note(*session, "books", "bob", "warned once", "SPAM_WARNING", "t3_abc12");

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace reddit {

struct RemoveOptions {
  bool spam = false;
  std::string mod_note;  // for the other moderators; "" sends none
  std::string reason_id;  // one of the subreddit's removal reasons; "" for none
};

// What a moderator does to a post or a comment. It keeps the item's session
// and name, not the item: the acts leave every loaded copy as it was.
class ItemModeration {
 public:
  explicit ItemModeration(const Thing& item);

  void approve() const;
  void remove(const RemoveOptions& options = {}) const;
  void ignore_reports() const;
  void unignore_reports() const;
  void lock() const;
  void unlock() const;
  // `how`: "yes" (as a moderator), "admin", "special", or "no" to take the
  // distinction away; `sticky` also pins a distinguished comment (a post
  // sends no such flag). Gives the distinction the item now carries as
  // Reddit answered ("moderator", "admin", "special"; none after "no");
  // like every act here it leaves the loaded item's `distinguished` as it
  // was.
  std::optional<std::string> distinguish(const std::string& how, bool sticky = false) const;

 protected:
  RedditPtr reddit_;
  std::string fullname_;
};

// A post's moderation: the item's acts and the marks only posts take.
class SubmissionModeration : public ItemModeration {
 public:
  using ItemModeration::ItemModeration;

  void set_spoiler(bool on) const;
  void set_sticky(bool on) const;
  void set_nsfw(bool on) const;
  void set_original_content(bool on) const;
  // One of confidence, top, new, controversial, old, random, qa, or "blank"
  // for none; anything else is refused before anything is sent.
  void set_suggested_sort(const std::string& sort) const;
};

struct ModNote {
  std::string moderator;
  std::string label;  // "" for no category
  std::string note;
  double created = 0;
};
// `label` "" sends no category; `reddit_id` "" ties the note to no item.
void create_mod_note(Reddit& reddit, const std::string& subreddit, const std::string& user, const std::string& note,
                     const std::string& label, const std::string& reddit_id);
// The notes on `user` in `subreddit`, newest first (one page of up to 100).
std::vector<ModNote> mod_notes(Reddit& reddit, const std::string& subreddit, const std::string& user);

// Creates a collection in the subreddit whose fullname ("t5_...") is given;
// returns the new collection's id.
std::string create_collection(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                              const std::string& description);
// The same, giving the new collection as the subreddit's list holds it; an
// answer without its id is refused (BadJSON).
CollectionPtr create_collection_record(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                                       const std::string& description);
}  // namespace reddit
