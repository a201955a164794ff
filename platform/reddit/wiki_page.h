#pragma once
// One page of a subreddit's wiki, a page fixed at one of its revisions,
// and what moderators do to a page (its settings, its editors, revert).
// Handles are made without a request and fetch the page's text on the
// first read of a field they lack.
//
//   reddit::WikiPagePtr page = session->subreddit("python")->wiki().page("index");
//   std::string md = page->content_md();                       // GET /r/python/wiki/index
//   page->edit(md + "\nMore.", "Added a line");
//   for (auto& r : reddit::items(page->revisions())) {          // every revision, newest first
//     auto rev = std::static_pointer_cast<reddit::WikiRevision>(r);
//     rev->reason(); rev->timestamp(); rev->author();
//   }
//   auto old = page->revision(rev_id);                          // the page at that revision
//   old->mod().revert();
//   reddit::WikiPageSettings s = page->mod().settings();        // listed, permlevel, editors
//   page->mod().update(!s.listed, s.permlevel);
//   page->mod().add("alice");                                   // an approved editor

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"

namespace reddit {

// A page's moderator settings as Reddit gives them.
struct WikiPageSettings {
  bool listed = false;  // shown in the subreddit's public list of pages
  int permlevel = 0;    // who may edit: 0 the wiki's rules, 1 approved editors, 2 moderators
  // The approved editors, each as Reddit lists it ({"kind": "t2", "data":
  // {"name": ...}}); read them with editor_name.
  std::vector<Value> editors;
};

// The user name of one entry of WikiPageSettings::editors; MissingField
// when the entry holds no name.
std::string editor_name(const Value& entry);

class WikiPageModeration {
 public:
  explicit WikiPageModeration(std::shared_ptr<const WikiPage> page) : page_(std::move(page)) {}

  WikiPageSettings settings() const;
  // Sends both values; Reddit keeps the editors as they are.
  void update(bool listed, int permlevel) const;
  // Adds or removes an approved editor of the page. The name is checked
  // first (checked_user_name, wiki.h): ClientException for one that is no
  // Reddit user name.
  void add(const std::string& redditor) const;
  void remove(const std::string& redditor) const;
  // Makes the page's text that of this handle's revision again.
  // ClientException on a handle fixed at no revision.
  void revert() const;

 private:
  std::shared_ptr<const WikiPage> page_;
};

class WikiPage : public Thing {
 public:
  // The page `name` of the wiki of `subreddit`, at `revision` when given;
  // `data` is what is already known of it (a page just made holds its
  // text). Use SubredditWiki::page, which checks the name.
  WikiPage(RedditPtr reddit, SubredditPtr subreddit, std::string name, std::optional<std::string> revision = std::nullopt,
           Value data = Value());
  const char* type_name() const override { return "WikiPage"; }
  Author author() const override { return Author(); }

  const std::string& name() const { return name_; }
  const SubredditPtr& subreddit() const { return subreddit_; }
  // The revision this handle is fixed at; empty for the page as it stands.
  const std::optional<std::string>& revision_id() const { return revision_; }

  // Fetched once, from the page (at the revision when the handle has one).
  std::string content_md() const;
  // Whether the signed-in user may edit the page.
  bool may_revise() const;
  std::optional<double> revision_date() const;
  // Who made the revision shown; null when Reddit names nobody.
  RedditorPtr revision_by() const;

  // The same page at revision `id`, not fetched. InvalidId for an id that
  // is not one of Reddit's revision ids.
  WikiPagePtr revision(const std::string& id) const;
  // The same page as it stands now, not fetched (what an editor must start
  // from, whatever this handle holds).
  WikiPagePtr latest() const;
  // The page's revisions, newest first, as WikiRevision items; every page
  // of the listing unless a limit is given.
  ListingPtr revisions(ListingParams params = ListingParams::everything()) const;
  // Replaces the page's text; the reason is sent when not empty. The text
  // this handle holds becomes the new one.
  void edit(const std::string& content, const std::string& reason);

  WikiPageModeration mod() const;

  // The subreddit's name, from its handle (fetched when it holds none).
  std::string subreddit_name() const;

 protected:
  std::optional<Value> load() const override;

 private:
  SubredditPtr subreddit_;
  std::string name_;
  std::optional<std::string> revision_;
};

// One entry of a revisions listing. Everything is held; nothing is fetched.
class WikiRevision : public Thing {
 public:
  WikiRevision(RedditPtr reddit, Value data, SubredditPtr subreddit);
  const char* type_name() const override { return "WikiRevision"; }
  // Who made it; absent when Reddit names nobody (a deleted account).
  Author author() const override;

  // The revision id ("id").
  std::string revision_id() const { return id(); }
  // The reason given with the edit; empty when there was none at all (an
  // empty text is a reason given as empty).
  std::optional<std::string> reason() const;
  double timestamp() const;
  // The page it belongs to, fixed at this revision.
  WikiPagePtr page() const;

 private:
  SubredditPtr subreddit_;
};

}  // namespace reddit
