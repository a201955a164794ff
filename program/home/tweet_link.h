#pragma once
// Finding a tweet link in a row's text and putting the tweet in its place.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tweets/tweets.h"

namespace home {

// What every recognised tweet link begins with; other hosts, sub-domains
// and schemes are left alone.
inline constexpr std::string_view kTweetPrefix = "https://twitter.com/";

struct TweetLink {
  std::string link_text;  // the link as written in the row, query included
  std::string status_id;  // its last path part without the query; may not be a number
};

// The first tweet link of `text`: it runs from the prefix to the next blank,
// line break or prefix, whichever comes first.
std::optional<TweetLink> find_tweet_link(std::string_view text);

// `text` with every whole occurrence of `link_text` replaced: an occurrence
// counts only where the link ends, so a longer link that merely starts the
// same way stays as it is.
std::string replace_link(std::string_view text, std::string_view link_text, std::string_view replacement);

// The row text with its first tweet link replaced by "<user>: <text>", or
// nothing when the row has no link, the id is not a number (then nothing is
// looked up) or the lookup finds no tweet. Lookup failures propagate.
std::optional<std::string> expand_tweet(
    std::string_view text, const std::function<std::vector<tweets::Tweet>(const std::string&)>& lookup);

// Alt+T's lookup: the row's text with its first tweet link expanded through
// the tweet service at `service`, or nothing when it stays as it is (no
// link, no service, a failed or empty lookup). Waits for the service: never
// on the UI thread.
std::optional<std::string> expand_tweet_row(const std::string& text, const std::string& service);

}  // namespace home
