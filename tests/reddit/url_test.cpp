// Building request addresses and reading ids out of pasted text: pure
// functions, checked case by case.
#include <gtest/gtest.h>

#include "platform/reddit/errors.h"
#include "platform/reddit/url.h"

namespace {

// Calls the address and id helpers and the error classes directly, with no session or server.
// Encoding and path building are compared with exact strings, and path segments that would change
// the endpoint must throw. The two id tests run tables in which a null id means that the input
// must be refused, with InvalidId for a typed id and InvalidURL for a link. The last test builds
// errors by hand and reads back their kind, text and details.
TEST(Url, EncodeKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(reddit::encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(reddit::encode("a b/c?d=e&f#g+h%"), "a%20b%2Fc%3Fd%3De%26f%23g%2Bh%25");
  EXPECT_EQ(reddit::encode("é"), "%C3%A9");
  EXPECT_EQ(reddit::encode(""), "");
}

TEST(Url, PathEncodesEachSegment) {
  EXPECT_EQ(reddit::path({"r", "pics", "about"}), "/r/pics/about");
  // The slashes inside a segment become %2F, so "../../api" stays one segment and cannot climb out
  // of /user.
  EXPECT_EQ(reddit::path({"user", "../../api", "about"}), "/user/..%2F..%2Fapi/about");
  EXPECT_EQ(reddit::path({}), "/");
  // Dots are kept when they cannot be read as "this" or "parent" folder.
  EXPECT_EQ(reddit::path({"r", "...", ".x", "x."}), "/r/.../.x/x.");
}

TEST(Url, PathRefusesSegmentsAnAddressWouldFoldAway) {
  // libcurl turns "/r/../hot" into "/hot" and "/user/./about" into
  // "/user/about": another endpoint than the one meant.
  for (auto segment : {"", ".", ".."}) {
    SCOPED_TRACE(std::string("\"") + segment + "\"");
    // The same segment is tried in the middle, at the end and alone, because the refusal must not
    // depend on its place.
    EXPECT_THROW(reddit::path({"r", segment, "hot"}), reddit::ClientException);
    EXPECT_THROW(reddit::path({"user", "bob", segment}), reddit::ClientException);
    EXPECT_THROW(reddit::path({segment}), reddit::ClientException);
  }
}

// An id may come bare or with exactly the expected prefix, which is then cut off. What remains
// must be lower-case letters and digits, not empty and not too long: the live id of 12 characters
// passes, the one of 14 does not. Nothing is corrected, so "ABC" is refused and not lowered.
TEST(Url, CheckedIds) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* id;  // nullptr: refused
  } cases[] = {
      {"abc12", "t3", "abc12"},
      {"t3_abc12", "t3", "abc12"},
      {"t1_abc12", "t3", nullptr},
      {"T3_abc12", "t3", nullptr},
      {"ABC", "t3", nullptr},
      {"", "t3", nullptr},
      {"t3_", "t3", nullptr},
      {"abc/def", "t3", nullptr},
      {"abc def", "t3", nullptr},
      {"12345678901234", "t3", nullptr},  // longer than any Reddit id
      {"ta535s1hq2je", "LiveUpdateEvent", "ta535s1hq2je"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.id) {
      EXPECT_EQ(reddit::checked_id(c.text, c.prefix), c.id);
    } else {
      EXPECT_THROW(reddit::checked_id(c.text, c.prefix), reddit::InvalidId);
    }
  }
}

// The host has to match as a whole, so reddit.com at the front of a longer name, or before an @,
// does not count. Links are read more loosely than bare ids: spaces around them are dropped, a
// port is allowed and 2GMZQE is lowered to 2gmzqe. In /r/comments/comments/abc12 the first
// "comments" is the subreddit's name and only the second leads to the id.
TEST(Url, PostIdsFromPastedLinks) {
  struct Case {
    const char* url;
    const char* id;  // nullptr: refused
  } cases[] = {
      {"https://www.reddit.com/r/redditdev/comments/2gmzqe/https_enabled/", "2gmzqe"},
      {"https://reddit.com/r/redditdev/comments/2gmzqe", "2gmzqe"},
      {"http://old.reddit.com/r/x/comments/2gmzqe/slug/cklhv0f/?context=3", "2gmzqe"},
      {"https://new.reddit.com/comments/2gmzqe", "2gmzqe"},
      {"https://np.reddit.com/user/bob/comments/2gmzqe/title", "2gmzqe"},
      {"https://m.reddit.com/r/x/comments/2GMZQE/", "2gmzqe"},
      {"https://www.reddit.com/gallery/2gmzqe", "2gmzqe"},
      {"https://redd.it/2gmzqe", "2gmzqe"},
      {"  https://redd.it/2gmzqe\n", "2gmzqe"},
      {"HTTPS://WWW.REDDIT.COM/r/x/comments/abc12/", "abc12"},
      {"https://www.reddit.com:443/r/x/comments/abc12/", "abc12"},
      {"https://www.reddit.com/r/comments/comments/abc12/", "abc12"},
      {"https://www.reddit.com/r/redditdev/s/WNauetbiNG", nullptr},  // share link: needs a request
      {"https://www.reddit.com/r/redditdev/", nullptr},
      {"https://www.reddit.com/user/bob/comments/", nullptr},
      {"https://evil.example/r/x/comments/abc12/", nullptr},
      {"https://reddit.com.evil.example/r/x/comments/abc12/", nullptr},
      {"https://www.reddit.com@evil.example/r/x/comments/abc12/", nullptr},
      {"javascript:alert(1)//reddit.com/comments/abc12", nullptr},
      {"file:///r/x/comments/abc12", nullptr},
      {"www.reddit.com/r/x/comments/abc12", nullptr},
      {"https://www.reddit.com/r/x/comments/abc_12/", nullptr},
      {"https://redd.it/abc12/extra", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.id) {
      EXPECT_EQ(reddit::submission_id_from_url(c.url), c.id);
    } else {
      EXPECT_THROW(reddit::submission_id_from_url(c.url), reddit::InvalidURL);
    }
  }
}

TEST(Errors, KindsAndTexts) {
  // With no message given, the text is made from the reason and the status. The ServerError below
  // has a message and no response, and shows the message instead.
  reddit::NotFound nf(std::nullopt, reddit::HttpResponse{404, "Not Found"});
  EXPECT_STREQ(nf.kind(), "NotFound");
  EXPECT_STREQ(nf.what(), "NotFound (Not Found, 404)");
  reddit::RedditClientException& base = nf;
  EXPECT_STREQ(base.kind(), "NotFound") << "the kind is the exact class, however it is caught";
  reddit::ServerError se(std::string("down"), std::nullopt);
  EXPECT_STREQ(se.what(), "ServerError: down");
  EXPECT_FALSE(se.response());
  // The transfer code decides whether an error counts as TLS: 60 with its certificate text does, 7
  // for a failed connection does not.
  reddit::RequestException tls(60, "SSL certificate problem: self-signed certificate");
  EXPECT_TRUE(tls.is_tls());
  EXPECT_STREQ(tls.kind(), "RequestException");
  EXPECT_FALSE(reddit::RequestException(7, "Failed to connect").is_tls());
  reddit::Redirect r(reddit::HttpResponse{302, "Found"}, "https://www.reddit.com/login/");
  EXPECT_EQ(r.location(), "https://www.reddit.com/login/");
  // A kind outside the explained table names itself, not its base.
  EXPECT_STREQ(static_cast<const reddit::ResponseException&>(r).kind(), "Redirect");
  // One item holds the type, the message and the field, in the order in which Reddit lists them.
  reddit::APIException api({{"RATELIMIT", "slow down", "ratelimit"}});
  EXPECT_EQ(api.items().at(0).error_type, "RATELIMIT");
  EXPECT_STREQ(api.kind(), "APIException");
}

}  // namespace
