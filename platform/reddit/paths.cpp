/*
 * Joins names into API paths. Each function hands its segments to path(), which encodes them, and
 * those that take a tail pass the result through then(). wiki_page alone splits a name first, so
 * that its slashes survive as separators.
 */
#include "platform/reddit/paths.h"

#include "platform/reddit/url.h"

namespace reddit::paths {

namespace {

// `lead` (already a path) followed by `rest`, each encoded as one segment.
std::string then(std::string lead, Segments rest) {
  // Segments are encoded one at a time, so a slash inside one can't pass for a separator. From
  // "/r/cats", {"about", "rules"} gives "/r/cats/about/rules"; an empty list returns the lead
  // unchanged.
  for (std::string_view s : rest) lead += path({s});
  return lead;
}

}  // namespace

std::string my_friend(std::string_view who) { return path({"api", "v1", "me", "friends", who}); }

std::string conversation(std::string_view id) { return path({"message", "messages", id}); }

std::string comments(std::string_view post_id, Segments rest) { return then(path({"comments", post_id}), rest); }

std::string front(std::string_view sort) { return path({sort}); }

std::string recommended(std::string_view names) { return path({"api", "recommend", "sr", names}); }

std::string subreddit(std::string_view name, Segments rest) { return then(path({"r", name}), rest); }

std::string subreddit_v1(std::string_view name, Segments rest) { return then(path({"api", "v1", name}), rest); }

std::string wiki_page(std::string_view name, Segments area, std::string_view page) {
  std::string out = subreddit(name, area);
  std::size_t start = 0;
  // "config/sidebar" takes two passes, one for "config" and one for "sidebar". The break comes
  // after the append, so a page without a slash, even an empty one, still adds its one segment.
  for (;;) {
    std::size_t end = page.find('/', start);
    out += path({page.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string user(std::string_view name, Segments rest) { return then(path({"user", name}), rest); }

std::string user_v1(std::string_view name, Segments rest) { return then(path({"api", "v1", "user", name}), rest); }

std::string multireddit(std::string_view owner, std::string_view name, Segments rest) {
  return then(path({"api", "multi", "user", owner, "m", name}), rest);
}

std::string live(std::string_view id, Segments rest) { return then(path({"live", id}), rest); }

std::string modmail_conversation(std::string_view id, Segments rest) {
  return then(path({"api", "mod", "conversations", id}), rest);
}

}  // namespace reddit::paths
