/*
 * Builds request paths from caller-supplied names, and pulls ids back out of what a user types or
 * pastes. Both directions guard against text that would change which endpoint is reached: path()
 * refuses or encodes each segment, and the id readers pass their result through is_base36(). Bad
 * input throws, except in live_thread_id_from_url(), which returns nothing. The functions share no
 * state and can be called in any order.
 */
#include "platform/reddit/url.h"

#include <algorithm>
#include <vector>

#include "platform/common/text.h"
#include "platform/reddit/errors.h"

namespace reddit {

std::string encode(std::string_view text) { return text::percent_encode(text); }

std::string lower(std::string_view text) { return text::lower(text); }

std::string path(std::initializer_list<std::string_view> segments) {
  std::string out;
  for (std::string_view s : segments) {
    // libcurl folds "/./" and "/../" away and "//" names another path, so
    // such a name would reach a different endpoint than the one meant.
    if (s.empty() || s == "." || s == "..") throw ClientException("a name cannot be empty, \".\" or \"..\"");
    out += '/';
    out += encode(s);
  }
  // An empty list gives the root, while {"r", "pics"} gives "/r/pics".
  return out.empty() ? "/" : out;
}

// Capitals fail here, so a caller holding text in mixed case must lower it first.
bool is_base36(std::string_view id) {
  if (id.empty() || id.size() > 13) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Takes an id with or without its prefix: for prefix "t3", both "t3_abc" and "abc" give "abc",
// while "t1_abc" throws. The split is at the first underscore, so a second one stays in the id and
// fails the base-36 check.
std::string checked_id(std::string_view text, std::string_view prefix) {
  std::string_view id = text;
  std::size_t underscore = text.find('_');
  if (underscore != std::string_view::npos) {
    if (text.substr(0, underscore) != prefix) throw InvalidId("not a " + std::string(prefix) + " id");
    id = text.substr(underscore + 1);
  }
  if (!is_base36(id)) throw InvalidId("not a valid id");
  return std::string(id);
}

namespace {

// Empty pieces are dropped, so "/r//pics/" gives "r" and "pics". The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> split_path(std::string_view p) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::string submission_id_from_url(std::string_view pasted) {
  // Trim the blanks a paste brings along.
  const std::string trimmed = text::trim(pasted);
  // The views below all look into `trimmed`, so it has to live until the id is copied out.
  std::string_view url = trimmed;

  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) throw InvalidURL("not a web address");
  std::string scheme = lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") throw InvalidURL("not a web address");
  std::string_view rest = url.substr(scheme_end + 3);
  std::size_t host_end = rest.find_first_of("/?#");
  std::string host = lower(rest.substr(0, host_end));
  std::string_view path_part = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  path_part = path_part.substr(0, path_part.find_first_of("?#"));
  // Checked before the port is cut off: in "reddit.com:x@other" the real host follows the '@', yet
  // cutting at the colon would leave "reddit.com".
  if (host.find('@') != std::string::npos) throw InvalidURL("not a Reddit link");
  if (std::size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);

  std::vector<std::string_view> parts = split_path(path_part);
  std::string_view candidate;
  if (host == "redd.it") {
    // Any other number of segments leaves the candidate empty, which throws below.
    if (parts.size() == 1) candidate = parts[0];
  } else {
    static const char* prefixes[] = {"", "www.", "old.", "new.", "np.", "m."};
    bool reddit_host = false;
    for (const char* p : prefixes)
      if (host == std::string(p) + "reddit.com") reddit_host = true;
    if (!reddit_host) throw InvalidURL("not a Reddit link");
    // /r/<sub>/comments/<id>/..., /user/<name>/comments/<id>, /comments/<id>, /gallery/<id>
    if (parts.size() >= 2 && (parts[0] == "comments" || parts[0] == "gallery")) {
      candidate = parts[1];
    } else if (parts.size() >= 4 && (parts[0] == "r" || parts[0] == "u" || parts[0] == "user") &&
               parts[2] == "comments") {
      candidate = parts[3];
    }
  }
  if (candidate.empty()) throw InvalidURL("the link names no post");
  std::string id = lower(candidate);
  if (!is_base36(id)) throw InvalidURL("the link names no post");
  return id;
}

std::optional<std::string> live_thread_id_from_url(std::string_view url, std::string_view site) {
  while (!site.empty() && site.back() == '/') site.remove_suffix(1);
  std::string prefix = std::string(site) + "/live/";
  // With an empty site the prefix would be just "/live/" and match a bare path.
  if (site.empty() || url.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  std::string_view id = rest.substr(0, rest.find_first_of("/?#"));
  if (!is_base36(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace reddit
