/*
 * Finds the first tweet link in a text, derives an id from it, and swaps the link for the text of
 * the tweet that a caller's lookup returns. expand_tweet joins the steps: the exact link text that
 * find_tweet_link cut out is what replace_link later searches for, so both must agree on where a
 * link ends.
 */
#include "program/home/tweet_link.h"

namespace home {

namespace {
bool ends_link(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  char c = text[at];
  return c == ' ' || c == '\n' || c == '\r' || text.substr(at).starts_with(kTweetPrefix);
}
}  // namespace

std::optional<TweetLink> find_tweet_link(std::string_view text) {
  std::size_t start = text.find(kTweetPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view tail = text.substr(start + kTweetPrefix.size());
  // Each cut keeps the whole tail when its mark is absent, since find then gives npos; together
  // they leave the shortest of the three.
  tail = tail.substr(0, tail.find(kTweetPrefix));
  tail = tail.substr(0, tail.find(' '));
  tail = tail.substr(0, tail.find_first_of("\r\n"));

  TweetLink link;
  link.link_text = std::string(kTweetPrefix) + std::string(tail);
  // The query goes first, so a slash inside it cannot be taken for the last path part:
  // "user/status/12?s=a/b" gives "12".
  std::string_view path = tail.substr(0, tail.find('?'));
  std::size_t slash = path.rfind('/');
  link.status_id = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return link;
}

std::string replace_link(std::string_view text, std::string_view link_text, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(link_text, from);
    // An empty link would match at every position without moving `from` on, so the loop would
    // never end.
    if (at == std::string_view::npos || link_text.empty()) break;
    std::size_t end = at + link_text.size();
    if (ends_link(text, end)) {
      out.append(text.substr(from, at - from));
      out.append(replacement);
    } else {
      // A longer link is copied unchanged: looking for a link ending in "/12", the text "/123" has
      // '3' at `end`, so it is no match.
      out.append(text.substr(from, end - from));
    }
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::optional<std::string> expand_tweet(
    std::string_view text, const std::function<std::vector<tweets::Tweet>(const std::string&)>& lookup) {
  auto link = find_tweet_link(text);
  if (!link || !tweets::is_status_id(link->status_id)) return std::nullopt;
  std::vector<tweets::Tweet> items = lookup(link->status_id);
  if (items.empty()) return std::nullopt;
  const tweets::Tweet& tweet = items.front();
  return replace_link(text, link->link_text, tweet.username + ": " + tweet.rendered_content);
}

}  // namespace home
