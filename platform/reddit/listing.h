#pragma once
// Listings: made without a request, walked lazily page by page. A loader
// thread walks one; the UI thread may make it. Walking one listing from two
// threads at once is safe but gives each item to only one of them. The
// children of each page are yielded in Reddit's order (see `limit`), but
// for one an earlier page gave already: a listing that moved between two
// requests repeats the end of the page before, and a list shows each item
// once. A walk ends when Reddit's cursor comes round again or a page adds
// nothing it has not yielded, so a listing that repeats itself cannot page
// forever.
//
//   auto listing = subreddit->sorted("top", {.limit = 50, .time_filter = "week"});
//   for (reddit::ThingPtr item : reddit::items(listing)) ...   // pages are fetched here
//   ...  {.limit = 50, .params = {{"after", last->fullname()}}}   // the next page
//   next->skip(shown);   // before its first item: what the list holds already

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace reddit {

struct ListingParams {
  // How many items the walk asks for, in pages of up to 100: each page
  // asks for what is left of it, and none is asked for once the walk has
  // yielded this many. The first page is yielded whole, since the next one
  // starts after its last child: what Reddit adds to it beyond what was
  // asked (a subreddit's stickied posts on top of its first hot page)
  // comes too, so a walk of one page may yield a few more than this. A
  // later page stops at this many, however many Reddit sent. Within a
  // page each child comes as often as Reddit sent it.
  // Absent: one page of Reddit's own default size (no "limit" is sent).
  std::optional<int> limit = std::nullopt;
  // For "top" and "controversial": "hour", "day", "week", "month", "year"
  // or "all". Absent there means all time ("t=all" is sent); other sorts
  // ignore it.
  std::optional<std::string> time_filter = std::nullopt;
  // Extra query parameters, such as {"after", fullname}.
  Params params = {};

  // Every page, however many.
  static ListingParams everything() {
    ListingParams p;
    p.limit = std::numeric_limits<int>::max();
    return p;
  }
};

namespace detail {

// A set of short names (fullnames) held compactly: a walk of thousands of
// items holds one each, and a node of the standard set per name costs
// several times the name.
class NameSet {
 public:
  // Adds `name`; false when it was there already.
  bool insert(std::string_view name);
  bool contains(std::string_view name) const;

 private:
  void grow();
  std::string_view at(std::uint32_t slot) const {
    return {text_.data() + slot, static_cast<unsigned char>(text_[slot - 1])};
  }
  std::string text_;                  // each name after a byte of its length
  std::vector<std::uint32_t> slots_;  // open addressing: where a name starts in text_; 0 free
  std::size_t count_ = 0;
  std::unordered_set<std::string> long_;  // names of 255 bytes or more
};

}  // namespace detail

class Listing : public std::enable_shared_from_this<Listing> {
 public:
  // Makes an object of one child; by default the session's objectify.
  using Maker = std::function<ThingPtr(const Value&)>;
  Listing(RedditPtr reddit, std::string path, ListingParams params, Maker maker = nullptr);

  // Items the list this walk goes on already holds (the pages before a
  // "Load More.", the sticky posts above them): none of them is yielded,
  // and a page of nothing else ends the walk. Call it before the first
  // next(); it sends nothing.
  void skip(const std::vector<ThingPtr>& shown);
  // The next item, fetching a page when needed; null at the end.
  ThingPtr next();
  // The remaining items.
  std::vector<ThingPtr> all();
  // The cursor Reddit gave with the last page fetched; empty at the end.
  std::optional<std::string> after() const;
  const std::string& path() const { return path_; }

 private:
  bool fetch_page();  // false when nothing more can come

  RedditPtr reddit_;
  std::string path_;
  ListingParams params_;
  Maker maker_;
  mutable std::mutex mutex_;
  std::vector<ThingPtr> page_;
  std::size_t pos_ = 0;
  std::size_t yielded_ = 0;
  std::optional<std::string> after_;
  bool started_ = false;
  bool done_ = false;
  std::unordered_set<std::string> cursors_;  // every "after" Reddit gave
  detail::NameSet yielded_names_;  // listing keys of the items of the pages fetched, and of those skipped
};

// A range over a listing for range-for. It holds the listing, so
// `for (auto& item : items(source->hot()))` is safe; a listing itself has
// no begin(), since `for (auto& item : *source->hot())` would walk a
// listing already freed.
class ListingRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ThingPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const ThingPtr*;
    using reference = const ThingPtr&;
    iterator() = default;
    explicit iterator(Listing* listing) : listing_(listing) { ++*this; }
    reference operator*() const { return current_; }
    iterator& operator++();
    bool operator==(const iterator& o) const { return listing_ == o.listing_; }

   private:
    Listing* listing_ = nullptr;
    ThingPtr current_;
  };

  explicit ListingRange(ListingPtr listing) : listing_(std::move(listing)) {}
  iterator begin() { return iterator(listing_.get()); }
  iterator end() { return iterator(); }

 private:
  ListingPtr listing_;
};

inline ListingRange items(ListingPtr listing) { return ListingRange(std::move(listing)); }

// Anything that lists posts under the five sorts: a subreddit, the front
// page, a multireddit, a redditor's submissions or comments.
class ListingSource {
 public:
  virtual ~ListingSource() = default;

  ListingPtr hot(ListingParams params = {}) const { return sorted("hot", std::move(params)); }
  ListingPtr new_(ListingParams params = {}) const { return sorted("new", std::move(params)); }
  ListingPtr rising(ListingParams params = {}) const { return sorted("rising", std::move(params)); }
  ListingPtr top(ListingParams params = {}) const { return sorted("top", std::move(params)); }
  ListingPtr controversial(ListingParams params = {}) const { return sorted("controversial", std::move(params)); }
  // By the sort's name: "new", "hot", "rising", "top", "controversial".
  // Throws ClientException for any other name or an unknown time filter.
  ListingPtr sorted(const std::string& sort, ListingParams params = {}) const;

 protected:
  // The listing of one valid sort, its time filter already settled.
  virtual ListingPtr make_sorted(const std::string& sort, ListingParams params) const = 0;
};

// The signed-in user's front page.
class Front : public ListingSource {
 public:
  explicit Front(RedditPtr reddit) : reddit_(std::move(reddit)) {}

 protected:
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;

 private:
  RedditPtr reddit_;
};

// A source whose sorts go to one path: <base>/<sort> or <base>?sort=<sort>.
class PathListingSource : public ListingSource {
 public:
  enum class SortIn { path, query };
  PathListingSource(RedditPtr reddit, std::string base, SortIn sort_in);

 protected:
  ListingPtr make_sorted(const std::string& sort, ListingParams params) const override;

 private:
  RedditPtr reddit_;
  std::string base_;
  SortIn sort_in_;
};

}  // namespace reddit
