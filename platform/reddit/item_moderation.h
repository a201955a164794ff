#pragma once
// A moderator's actions on one post or comment (comment->mod(),
// post->mod()), and on a subreddit's bans, moderator notes, flair templates
// and collections. Each call is one request; a refusal comes back as
// Reddit's error. An item whose fullname is not a post's or a comment's is
// refused with InvalidId before anything is sent (the post-only calls take
// only "t3_"), so a worker may act on any row's object.
//
//   comment->mod().approve();
//   comment->mod().distinguish("yes", /*sticky=*/true);   // "no" takes it away
//   comment->mod().remove({.spam = false, .mod_note = "off topic", .reason_id = "r1"});
//   post->mod().set_suggested_sort("qa");
//   reddit::ItemModeration(*row_item).lock();   // a post or a comment held as a Thing
//   reddit::ban(*session, "books", {.name = "bob", .reason = "spam", .duration_days = 3});
//   reddit::create_mod_note(*session, "books", "bob", "warned once", "SPAM_WARNING", "t3_abc12");
//   auto t = reddit::add_flair_template(*session, "books", false, {.text = "Reader"});
//   reddit::update_flair_template(*session, "books", true, *t, {.text = "News", .mod_only = true});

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

struct BanOptions {
  std::string name;
  std::string reason;
  std::optional<int> duration_days;  // empty: permanent
  std::string note;                  // for the other moderators
};
void ban(Reddit& reddit, const std::string& subreddit, const BanOptions& options);
void unban(Reddit& reddit, const std::string& subreddit, const std::string& name);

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

struct FlairTemplateFields {
  std::string text;
  bool mod_only = false;
  bool text_editable = false;
};
// `link` false: a user-flair template. `id` "" adds a template, else it
// replaces the one with that id.
void save_flair_template(Reddit& reddit, const std::string& subreddit, bool link, const std::string& id,
                         const FlairTemplateFields& fields);
// Adds a template and gives it back as the moderators' lists hold one
// (its "id", "text", "mod_only", "text_editable"...). An answer without
// the new template's id is refused (BadJSON).
FlairTemplateRecordPtr add_flair_template(Reddit& reddit, const std::string& subreddit, bool link,
                                          const FlairTemplateFields& fields);
// Gives the template `current` these fields. Its colours, CSS class,
// allowed content and emoji limit go along as they are: Reddit resets
// whatever an update leaves out.
void update_flair_template(Reddit& reddit, const std::string& subreddit, bool link, const FlairTemplateRecord& current,
                           const FlairTemplateFields& fields);

// Creates a collection in the subreddit whose fullname ("t5_...") is given;
// returns the new collection's id.
std::string create_collection(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                              const std::string& description);
// The same, giving the new collection as the subreddit's list holds it; an
// answer without its id is refused (BadJSON).
CollectionPtr create_collection_record(Reddit& reddit, const std::string& subreddit_fullname, const std::string& title,
                                       const std::string& description);
void update_collection(Reddit& reddit, const std::string& collection_id, const std::string& title,
                       const std::string& description);

}  // namespace reddit
