// The secret scrubber: secrets found by name in every spelling the program
// meets, and the program's own secrets found by value.
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/common/scrub.h"
#include "platform/common/utf8.h"

namespace {

// Remembered secrets are kept for the whole process, so they are cleared on both sides of each
// test: nothing left from before can change a result, and nothing is passed on.
class ScrubByValue : public ::testing::Test {
 protected:
  void SetUp() override { scrub::forget_all(); }
  void TearDown() override { scrub::forget_all(); }
};

}  // namespace

// A secret is found by its name, and how far it reaches depends on how it is written: a quoted one
// up to its closing quote, one after "password=" up to the &, one after "password: " to the end of
// the line. The name stays, so the text can still be read.
TEST(Scrub, SecretValuesAreRemovedAndTheRestKept) {
  struct Case {
    std::string in, out;
  };
  // In ab\"cd the quote after the backslash belongs to the value, while in ab\\" the two
  // backslashes are one escaped backslash and the quote closes the value, so "x": 1 is kept in
  // both. The word code counts in code=c0de-1 and as a JSON key, but not in "error code: 404".
  const Case cases[] = {
      {"nothing secret here", "nothing secret here"},
      {"Authorization: Bearer abc.def-ghi\nnext", "Authorization: [removed]\nnext"},
      {"authorization=Basic dXNlcjpwYXNz&more", "authorization=[removed]"},
      {"sent bearer abc123 to the api", "sent bearer [removed] to the api"},
      {"refresh_token=r-1&grant_type=refresh_token", "refresh_token=[removed]&grant_type=refresh_token"},
      {"{\"access_token\": \"a-1\", \"scope\": \"*\"}", "{\"access_token\": \"[removed]\", \"scope\": \"*\"}"},
      {"client_secret: s3cr3t", "client_secret: [removed]"},
      {"password='hunter2' ok", "password='[removed]' ok"},
      {"https://x/cb?state=abc&code=xyz123", "https://x/cb?state=abc&code=[removed]"},
      {"zip code 90210", "zip code 90210"},
      {"the bearer of bad news", "the bearer [removed] bad news"},
      // JSON carried inside a JSON string: the quotes are escaped.
      {"body: \"{\\\"refresh_token\\\":\\\"X\\\"}\"", "body: \"{\\\"refresh_token\\\":\\\"[removed]\\\"}\""},
      {"password: correct horse battery\nnext", "password: [removed]\nnext"},
      {"password=ab,cd&x=1", "password=[removed]&x=1"},
      {"{\"password\": \"ab\\\"cd\", \"x\": 1}", "{\"password\": \"[removed]\", \"x\": 1}"},
      {"{\"password\": \"ab\\\\\", \"x\": 1}", "{\"password\": \"[removed]\", \"x\": 1}"},
      {"?redirect=https%3A%2F%2Fx%2F&code=q-1_2\"}", "?redirect=https%3A%2F%2Fx%2F&code=[removed]\"}"},
      // Other spellings of the same names.
      {"{\"code\": \"c0de-1\"}", "{\"code\": \"[removed]\"}"},
      {"{'code':'c0de-1', 'state': 's'}", "{'code':'[removed]', 'state': 's'}"},
      {"code=c0de-1&state=s", "code=[removed]&state=s"},
      {"grant_type=authorization_code\ncode=c0de-1", "grant_type=authorization_code\ncode=[removed]"},
      {"access-token: a-1 b-2\nnext", "access-token: [removed]\nnext"},
      {"accessToken=a-1&x=1", "accessToken=[removed]&x=1"},
      {"{\"refreshToken\":\"r-1\"}", "{\"refreshToken\":\"[removed]\"}"},
      {"X-Refresh-Token: r-1", "X-Refresh-Token: [removed]"},
      {"refresh%5Ftoken=r-1&x=1", "refresh%5Ftoken=[removed]&x=1"},
      {"refresh%5ftoken=r-1", "refresh%5ftoken=[removed]"},
      {"token=t-1&x=1", "token=[removed]&x=1"},
      {"id_token=i-1 ok", "id_token=[removed] ok"},
      {"clientSecret=s-1", "clientSecret=[removed]"},
      {"{\"expires_in\": 3600, \"token\": 77, \"x\": 1}", "{\"expires_in\": 3600, \"token\": [removed], \"x\": 1}"},
      // Words that only look like the names.
      {"error code: 404", "error code: 404"},
      {"postcode=AB1", "postcode=AB1"},
      {"token_type=bearer&expires_in=3600", "token_type=bearer&expires_in=3600"},
      {"tokens=5", "tokens=5"},
      {"the refresh token was refused", "the refresh token was refused"},
      {"x-refresh-token-expires: 60", "x-refresh-token-expires: 60"},
      {"barcode=123", "barcode=123"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub::secrets(c.in), c.out) << c.in;
}

TEST_F(ScrubByValue, RememberedSecretsGoWhereverTheyAppear) {
  scrub::remember("rt-0123456789abcdef");
  // Holds /, + and =, which percent-encoding changes, so it is looked for encoded as well, with
  // hex digits in either case: %2F and %2f.
  scrub::remember("s3cr3t/with+slash=");
  scrub::remember("short");  // too short to be told from ordinary words
  struct Case {
    std::string in, out;
  };
  // Two copies side by side give two marks. In the last row both the name and the value point at
  // the same text, and one mark comes out, not two.
  const Case cases[] = {
      {"invalid_grant for rt-0123456789abcdef", "invalid_grant for [removed]"},
      {"echo: rt-0123456789abcdefrt-0123456789abcdef!", "echo: [removed][removed]!"},
      {"sent s3cr3t/with+slash= and s3cr3t%2Fwith%2Bslash%3D and s3cr3t%2fwith%2bslash%3d",
       "sent [removed] and [removed] and [removed]"},
      {"a short word", "a short word"},
      {"refresh_token=rt-0123456789abcdef", "refresh_token=[removed]"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub::secrets(c.in), c.out) << c.in;

  scrub::forget("rt-0123456789abcdef");
  EXPECT_EQ(scrub::secrets("rt-0123456789abcdef"), "rt-0123456789abcdef");
  EXPECT_EQ(scrub::secrets("s3cr3t/with+slash="), "[removed]");
}

TEST_F(ScrubByValue, ASecretThatHoldsAnotherGoesWhole) {
  scrub::remember("abcdefgh");
  // Starts with the secret remembered first. Were the shorter one replaced first,
  // "[removed]-and-more" would be left and give away the rest.
  scrub::remember("abcdefgh-and-more");
  EXPECT_EQ(scrub::secrets("x abcdefgh-and-more y abcdefgh"), "x [removed] y [removed]");
}

TEST_F(ScrubByValue, OnlyTheNewestValuesAreKeptAndRememberingAgainMakesOneNew) {
  scrub::remember("access-token-1000");
  scrub::remember("access-token-1001");
  // Fills the store to exactly scrub::kKept values, numbered 1000 up to 1000 + kKept - 1, with
  // 1000 the oldest.
  for (std::size_t i = 2; i < scrub::kKept; ++i) scrub::remember("access-token-" + std::to_string(1000 + i));
  scrub::remember("access-token-1000");  // used again: the newest now
  // One value too many. Remembering 1000 again took no second place but made 1001 the oldest, so
  // 1001 is dropped and 1002 stays.
  scrub::remember("one-more-secret");
  EXPECT_EQ(scrub::secrets("x access-token-1000 "), "x [removed] ");
  EXPECT_EQ(scrub::secrets("x access-token-1001 "), "x access-token-1001 ") << "the oldest was dropped";
  EXPECT_EQ(scrub::secrets("x access-token-1002 "), "x [removed] ");
}

TEST_F(ScrubByValue, ScrubbingAndRememberingRunTogether) {
  std::atomic<bool> stop{false};
  // Goes round twenty names, remembering one each time and forgetting another at every third step,
  // so the store changes while it is read. Remembering a name again adds no entry, so the loop
  // does not fill the store.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      scrub::remember("renewed-access-" + std::to_string(i % 20));
      if (i % 3 == 0) scrub::forget("renewed-access-" + std::to_string((i + 10) % 20));
    }
  });
  scrub::remember("the-refresh-token-1");
  int kept = 0;
  for (int i = 0; i < 2000; ++i) kept += scrub::secrets("got the-refresh-token-1") == "got [removed]";
  stop = true;
  writer.join();
  EXPECT_EQ(kept, 2000);
}

// ---- texts as people get them: rows, speech, toasts, message boxes

namespace {

std::string utf8_of(char32_t c) { return utf8::to_utf8(std::u32string(1, c)); }

}  // namespace

// The table of invisible format characters is Unicode's category Cf, all
// of it: the toolkit's own character table says the same of every code
// point.
TEST(ShownText, TheFormatTableIsUnicodesCategoryCf) {
  std::vector<std::string> wrong;
  int format = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    bool cf = g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_FORMAT;
    format += cf;
    // At most ten are listed, so a broken table does not flood the output. As GLib's table is the
    // measure, a GLib with a newer Unicode version can fail this with nothing else changed.
    if (utf8::is_format(c) != cf && wrong.size() < 10) wrong.push_back(std::to_string(static_cast<unsigned>(c)));
  }
  EXPECT_EQ(wrong, std::vector<std::string>{}) << "code points the table tells wrongly";
  // Keeps the comparison from passing when neither side knows any format character.
  EXPECT_GT(format, 150);
}

// Every one of them is dropped, wherever it sits: none joins the words it
// separates into something else, none splits a secret so it stays.
TEST_F(ScrubByValue, EveryFormatCharacterIsDroppedAndCannotSplitASecret) {
  scrub::remember("the-refresh-token-9");
  int tried = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (g_unichar_type(static_cast<gunichar>(c)) != G_UNICODE_FORMAT) continue;
    ++tried;
    const std::string mark = utf8_of(c);
    EXPECT_EQ(scrub::shown("a" + mark + "b", scrub::kRow), "ab") << static_cast<unsigned>(c);
    // Works only if the characters are dropped before secrets are looked for; the other way round
    // the value would not match and would be put together again afterwards.
    EXPECT_EQ(scrub::shown("got the-refresh" + mark + "-token-9 back", scrub::kRow), "got [removed] back")
        << static_cast<unsigned>(c);
  }
  EXPECT_GT(tried, 150);
}

// Every default-ignorable code point is dropped too, format character or
// not, wherever it sits: none splits a secret so it stays. Checked against
// the ranges Unicode gives the property, one by one, edges included.
TEST_F(ScrubByValue, EveryDefaultIgnorableCodePointIsDroppedAndCannotSplitASecret) {
  scrub::remember("the-refresh-token-9");
  struct Range {
    char32_t first, last;
  };
  const Range ranges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  int tried = 0;
  for (const Range& r : ranges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      ++tried;
      const std::string mark = utf8_of(c);
      EXPECT_TRUE(utf8::is_default_ignorable(c)) << static_cast<unsigned>(c);
      for (const scrub::Shown& how : {scrub::kRow, scrub::kSpoken, scrub::kBox}) {
        EXPECT_EQ(scrub::shown("a" + mark + "b", how), "ab") << static_cast<unsigned>(c);
        EXPECT_EQ(scrub::shown("got the-refresh" + mark + "-token" + mark + "-9 back", how), "got [removed] back")
            << static_cast<unsigned>(c);
      }
    }
    // The code points on either side show something, and stay.
    for (char32_t c : {r.first - 1, r.last + 1}) {
      bool inside = false;
      for (const Range& o : ranges) inside = inside || (c >= o.first && c <= o.last);
      const auto type = g_unichar_type(static_cast<gunichar>(c));
      // Neighbours that need not stay as they are: U+2029, before U+202A, is a paragraph
      // separator, and U+FFF9, after U+FFF8, is a format character.
      if (inside || type == G_UNICODE_FORMAT || type == G_UNICODE_CONTROL || type == G_UNICODE_PARAGRAPH_SEPARATOR)
        continue;
      EXPECT_FALSE(utf8::is_default_ignorable(c)) << static_cast<unsigned>(c);
      EXPECT_EQ(scrub::shown("a" + utf8_of(c) + "b", scrub::kRow), "a" + utf8_of(c) + "b") << static_cast<unsigned>(c);
    }
  }
  // The sizes of the ranges added up, 4096 from 0xE0000 to 0xE0FFF and 78 from the rest, so a
  // range lost or shortened shows.
  EXPECT_EQ(tried, 4174);
}

TEST_F(ScrubByValue, TextsAreCleanedScrubbedAndCutAsPeopleGetThem) {
  scrub::remember("the-refresh-token-9");
  struct Case {
    const char* name;
    std::string in;
    scrub::Shown how;
    std::string out;
  };
  // The 50 counts characters, the ellipsis included: 60 come out as 49 and the ellipsis, exactly
  // 50 stay whole.
  const scrub::Shown title{50, false, false};
  // Strings with a NUL inside are given their length, 17 and 20, as a plain literal would end at
  // the NUL. Of an escape sequence only the control byte goes, so [31m stays as text. A \r\n is
  // one line end and gives one space, not two. Secrets found by name are removed for kBox but not
  // for kRow, while a remembered one goes from a row too.
  const Case cases[] = {
      {"plain", "A title by alice", scrub::kRow, "A title by alice"},
      {"a NUL does not cut the row", std::string("A title\0 by alice", 17), scrub::kRow, "A title by alice"},
      {"only NULs", std::string(3, '\0'), scrub::kRow, ""},
      {"terminal escapes go", "red \x1b[31mtext\x07", scrub::kRow, "red [31mtext"},
      {"C1 controls go", "a\u0085b\u009bc", scrub::kRow, "abc"},
      {"a reversed title", "cute \u202egpj.exe", scrub::kRow, "cute gpj.exe"},
      {"tag characters", "flag\U000E0001\U000E0067\U000E007F!", scrub::kRow, "flag!"},
      {"musical and annotation controls", "a\U0001D173b\uFFF9c\uFFFBd", scrub::kRow, "abcd"},
      {"tabs", "a\tb", scrub::kRow, "a b"},
      {"a row is one line", "one\r\ntwo\rthree\u2028four", scrub::kRow, "one two three four"},
      {"speech keeps its lines", "one\r\ntwo\rthree\u2028four", scrub::kSpoken, "one\ntwo\nthree\nfour"},
      {"lines joined", "one\r\ntwo\nthree", title, "one two three"},
      {"bad UTF-8", "a\xff\xfe b", scrub::kRow, "a\uFFFD\uFFFD b"},
      {"letters and emoji stay", "caf\u00e9 \u2615 \u05e9\u05dc\u05d5\u05dd", scrub::kRow,
       "caf\u00e9 \u2615 \u05e9\u05dc\u05d5\u05dd"},
      {"a secret in a row", "my token is the-refresh-token-9", scrub::kRow, "my token is [removed]"},
      {"a secret split by a mark", "the-refresh\u2066-token-9\U000E0020", scrub::kRow, "[removed]"},
      {"a secret split by a NUL", std::string("the-refresh\0-token-9", 20), scrub::kRow, "[removed]"},
      {"Reddit's words about passwords stay", "My password: hunter2", scrub::kRow, "My password: hunter2"},
      {"the program's own words lose them", "My password: hunter2", scrub::kBox, "My password: [removed]"},
      {"cut with an ellipsis", std::string(60, 'x'), title, std::string(49, 'x') + "\u2026"},
      {"exactly the longest", std::string(50, 'x'), title, std::string(50, 'x')},
      {"cut in characters", [] {
         // Each of these letters takes two bytes, so a cut at 50 bytes would leave 25 of them at
         // most; 49 and the ellipsis show that characters are counted.
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\u00e9";
         return s;
       }(), title, [] {
         std::string s;
         for (int i = 0; i < 49; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub::shown(c.in, c.how), c.out) << c.name;
}

// A title of megabytes: what is shown is cut to the longest row, from the
// start of the title, and no piece of a secret across the cut is left.
TEST_F(ScrubByValue, AHugeTitleIsCutToTheLongestRow) {
  const std::string secret = "s3cret-access-token-abcdefghijklmnop";
  scrub::remember(secret);
  // The opening is 19 characters long, so the secret starts at kLongestRow - 11 and, being 36
  // long, runs across the cut. Its mark of 9 still fits, with one y and the ellipsis after it: 19
  // + (kLongestRow - 30) + 9 + 1 + 1 = kLongestRow.
  std::string title = "Start of the title " + std::string(scrub::kLongestRow - 30, 'x') + secret;
  title.append(50u << 20, 'y');
  std::string row = scrub::shown(title, scrub::kRow);
  // Counted in code points, as the ellipsis alone is three bytes in UTF-8.
  EXPECT_EQ(utf8::to_u32(row).size(), scrub::kLongestRow);
  EXPECT_EQ(row.rfind("Start of the title xxx", 0), 0u);
  EXPECT_EQ(row.substr(row.size() - 3), "\u2026");
  // Cutting before scrubbing would leave the first characters of the secret at the end of the row,
  // too few to match the remembered value.
  EXPECT_EQ(row.find(secret.substr(0, 6)), std::string::npos);
  EXPECT_NE(row.find("[removed]"), std::string::npos);
}
