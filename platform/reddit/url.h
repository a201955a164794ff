#pragma once
// Building request addresses safely and reading ids out of text.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace reddit {

// Percent-encodes everything but A-Z a-z 0-9 - . _ ~ (RFC 3986 unreserved).
std::string encode(std::string_view text);

// A-Z made a-z, every other byte kept: the same under any locale (a
// Turkish one would turn "I" into a dotless i).
std::string lower(std::string_view text);

// "/" + the encoded segments joined by "/": path({"r", name, "about"}).
// Throws ClientException for a segment that is empty, "." or "..".
std::string path(std::initializer_list<std::string_view> segments);

// True when `id` is a non-empty base-36 id (0-9, a-z) of at most 13 characters.
bool is_base36(std::string_view id);

// The bare id of a thing given bare ("abc12") or as a fullname of the
// expected kind ("t3_abc12"); throws InvalidId for anything else (another
// kind's prefix, other characters, empty).
std::string checked_id(std::string_view text, std::string_view prefix);

// The post id a pasted Reddit link names, read from the text alone:
// reddit.com/r/<sub>/comments/<id>/..., reddit.com/comments/<id>,
// reddit.com/gallery/<id>, redd.it/<id> (with any of www., old., new., np.,
// m. before reddit.com). Only http and https links. Throws InvalidURL when
// the link names no post; share links (/r/<sub>/s/...) need a request and
// are refused too.
std::string submission_id_from_url(std::string_view url);

// The id of the live thread a post links to: `url` must begin with `site`
// (the site's web address, e.g. "https://www.reddit.com") and "/live/";
// the id is the path part after that, checked to be a base-36 id. Empty
// for any other address (an update's page gives its thread).
std::optional<std::string> live_thread_id_from_url(std::string_view url, std::string_view site);

}  // namespace reddit
