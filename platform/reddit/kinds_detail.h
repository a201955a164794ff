#pragma once
// Inside the Reddit layer: the wrappers Reddit puts around objects, and the
// small objects made from a name an item gives. Not for use outside
// platform/reddit.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/stream.h"
#include "platform/reddit/value.h"

namespace reddit::detail {

// The most items Reddit puts in one page of a listing.
constexpr std::size_t kPageMax = 100;

// How many of a page's `count` children to make objects of when `asked`
// were asked for: all of them, since Reddit's cursor points past the last
// (a subreddit's first hot page holds its stickied posts on top of what
// was asked). A page holding far more (over `asked` + kPageMax) is a bad
// answer: BadJSON, before anything is built.
std::size_t page_items(std::size_t count, std::size_t asked);

// The item's fullname when it holds a non-empty id; "" otherwise. Never
// fetches: an item Reddit sent without an id has no place in a stream.
std::string held_fullname(const Thing& item);
// What tells a listing's items apart: the fullname, or for a redditor sent
// without an id (a suspended account) its name as "u/<name>"; "" for an
// item that has neither, which has no place in a listing. Never fetches.
std::string listing_key(const Thing& item);

// A missing, non-text, empty or "[deleted]" name.
bool is_deleted_name(const Value& v);

// A redditor known by name, with its id when `fullname` is a "t2_" fullname.
RedditorPtr redditor_named(const RedditPtr& reddit, const std::string& name, const Value& fullname);
RedditorPtr redditor_named(const RedditPtr& reddit, const Value& name, const Value& fullname);
// A subreddit known by name, with its fullname when `fullname` is a "t5_" one.
SubredditPtr subreddit_named(const RedditPtr& reddit, const std::string& name, const Value& fullname);

// The redditors of a UserList (friends, trusted users, moderators): each
// with its name and, where given, its id. Reddit also answers with a list
// whose first entry is the UserList. BadJSON names `what` when the answer
// is neither.
std::vector<RedditorPtr> user_list(const RedditPtr& reddit, Value body, const std::string& what);

// The data of the first child of a listing (or of the first listing of a
// list of them), or nothing.
std::optional<Value> first_child(const Value& listing);
// The data of the child of a listing that is the thing `fullname` ("t1_abc"),
// by its "name", else by its kind and "id"; nothing when Reddit sent other
// things only.
std::optional<Value> child_named(const Value& listing, const std::string& fullname);
// {"kind": ..., "data": {...}} -> the data; a bare object as it is.
Value unwrap(const Value& body);

// New posts of one listing path, 100 at a time.
StreamPtr submission_stream(const RedditPtr& reddit, const std::string& new_path, Stream::Opener opener,
                            int pause_after);

}  // namespace reddit::detail
