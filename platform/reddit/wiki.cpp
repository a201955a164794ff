/*
 * Looks up, lists and creates the pages of a wiki, and checks names before they go into a request.
 * page, pages and create all pass the name through checked_page_name before they build a WikiPage,
 * so those handles carry a lower-case name with no empty, "." or ".." part. pages asks for the
 * list at once and create sends the text at once, while revisions gives a Listing its path and the
 * function that turns entries into WikiRevision objects.
 */
#include "platform/reddit/wiki.h"

#include <algorithm>

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

SubredditWiki Subreddit::wiki() const {
  // In a const method shared_from_this gives a pointer to const Thing, hence the two casts. The
  // subreddit must already be owned by a shared_ptr, or bad_weak_ptr is thrown.
  auto self = std::static_pointer_cast<Subreddit>(std::const_pointer_cast<Thing>(shared_from_this()));
  return SubredditWiki(std::move(self));
}

namespace {

constexpr std::size_t kPageNameMax = 256;
constexpr std::size_t kUserNameMax = 20;

// No upper case, because checked_page_name lowers the name first, and no "/", because it splits on
// that.
bool page_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}
bool user_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The prefix must be given in lower case: only s is lowered before the comparison.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string checked_page_name(std::string_view name) {
  std::string out = lower(name);
  if (out.empty() || out.size() > kPageNameMax) throw ClientException("a wiki page name must have 1 to 256 characters");
  std::size_t start = 0;
  // The bound is <= so that a trailing slash is caught: in "rules/" (size 6) the second pass
  // starts at 6, finds an empty part and throws. For "a/b" start ends at 4, past the size of 3.
  while (start <= out.size()) {
    std::size_t end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    std::string_view part = std::string_view(out).substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || !std::all_of(part.begin(), part.end(), page_name_char))
      throw ClientException("\"" + std::string(name) + "\" is no wiki page name");
    start = end + 1;
  }
  return out;
}

std::string checked_user_name(std::string_view name) {
  std::string_view s = trim_blanks(name);
  // One prefix is dropped at most: "/u/Bob" gives "Bob" with its case kept, while "u/u/bob" leaves
  // "u/bob", which fails on the slash.
  if (starts_with_nocase(s, "/u/")) {
    s.remove_prefix(3);
  } else if (starts_with_nocase(s, "u/")) {
    s.remove_prefix(2);
  }
  if (s.empty() || s.size() > kUserNameMax || !std::all_of(s.begin(), s.end(), user_name_char))
    throw ClientException("\"" + std::string(name) + "\" is no Reddit user name");
  return std::string(s);
}

WikiPagePtr SubredditWiki::page(const std::string& name) const {
  return std::make_shared<WikiPage>(subreddit_->reddit(), subreddit_, checked_page_name(name));
}

WikiPages SubredditWiki::pages() const {
  const RedditPtr& reddit = subreddit_->reddit();
  Value body = reddit->get(paths::subreddit(subreddit_->display_name(), {"wiki", "pages"}));
  Value names = body["data"];
  if (!names.is_array()) throw BadJSON("expected the list of a wiki's pages");
  WikiPages out;
  out.pages.reserve(names.size());
  for (const Value& n : names) {
    // An entry that is no string becomes an empty name, which checked_page_name refuses, so it is
    // counted below like a bad name.
    std::string name = n.is_string() ? n.str() : std::string();
    try {
      out.pages.push_back(page(name));
    } catch (const ClientException&) {
      // A page that could not be asked for by its name is left out alone.
      ++out.left_out;
    }
  }
  return out;
}

WikiPagePtr SubredditWiki::create(const std::string& name, const std::string& content, const std::string& reason) const {
  std::string normal = name;
  // Must come before the check, which refuses blanks. Only the space is replaced; a tab still
  // throws.
  std::replace(normal.begin(), normal.end(), ' ', '_');
  WikiPagePtr made = std::make_shared<WikiPage>(subreddit_->reddit(), subreddit_, checked_page_name(normal));
  made->edit(content, reason);
  return made;
}

ListingPtr SubredditWiki::revisions(ListingParams params) const {
  const RedditPtr& reddit = subreddit_->reddit();
  // The lambda keeps its own copies, so the listing can still build items after this SubredditWiki
  // is gone.
  SubredditPtr sub = subreddit_;
  return std::make_shared<Listing>(
      reddit, paths::subreddit(subreddit_->display_name(), {"wiki", "revisions"}), std::move(params),
      [reddit, sub](const Value& item) -> ThingPtr { return std::make_shared<WikiRevision>(reddit, item, sub); });
}

}  // namespace reddit
