#pragma once
// A subreddit's wiki: its pages, one page by name, a new page, and the
// revisions of every page. The pages themselves are in wiki_page.h.
//
//   reddit::SubredditWiki wiki = session->subreddit("python")->wiki();
//   for (const reddit::WikiPagePtr& p : wiki.pages().pages) p->name();
//   reddit::WikiPagePtr faq = wiki.page("faq");                  // no request yet
//   reddit::WikiPagePtr made = wiki.create("New Rules", "Be kind.", "First draft");  // "new_rules"
//
// Names typed or found in text are checked before anything is sent:
// checked_page_name and checked_user_name refuse what Reddit could not mean.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reddit/listing.h"
#include "platform/reddit/wiki_page.h"

namespace reddit {

// A wiki's page list: every page whose name passes checked_page_name, in
// Reddit's order, and how many entries were left out (a name that fails
// the check, or no name at all). One bad entry costs only itself.
struct WikiPages {
  std::vector<WikiPagePtr> pages;
  std::size_t left_out = 0;
};

class SubredditWiki {
 public:
  explicit SubredditWiki(SubredditPtr subreddit) : subreddit_(std::move(subreddit)) {}

  const SubredditPtr& subreddit() const { return subreddit_; }

  // The page with this name, not fetched; ClientException for a name
  // checked_page_name refuses.
  WikiPagePtr page(const std::string& name) const;
  // Every page, in Reddit's order (one request). BadJSON only when the
  // answer holds no list of pages at all.
  WikiPages pages() const;
  // Makes a page: its name is normalised (blanks become underscores,
  // letters lower case) and checked first. Returns its handle, which holds
  // the text it was made with.
  WikiPagePtr create(const std::string& name, const std::string& content, const std::string& reason) const;
  // The latest revisions of every page, newest first, as WikiRevision items.
  ListingPtr revisions(ListingParams params = {}) const;

 private:
  SubredditPtr subreddit_;
};

// A wiki page name as Reddit keeps it: A-Z made a-z; then one or more
// parts joined by "/", each made of a-z, 0-9, "_", "-" and ".", and none
// of them "." or ".."; at most 256 characters. ClientException otherwise.
std::string checked_page_name(std::string_view name);

// A Reddit user name as typed: blanks around it and a "u/" or "/u/" in
// front are dropped; what is left must be 1 to 20 of A-Z, a-z, 0-9, "_"
// and "-". ClientException otherwise.
std::string checked_user_name(std::string_view name);


}  // namespace reddit
