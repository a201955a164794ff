// Posting to a subreddit through the real client: what each step sends
// (requirements, flair choices, text and link posts with flair, inline
// media leased, uploaded and placed) and what is refused before sending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/reddit/draft.h"
#include "platform/reddit/posting.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "tests/reddit/fixture.h"
#include "tests/support/paths.h"

namespace reddit_test {
namespace {

namespace fs = std::filesystem;

// Drives posting through a real session that talks to a local fake server, then checks the
// requests that server logged. A test registers its replies first, since a later registration
// replaces an earlier one, then calls Posting and reads the log back. The media tests also call
// serve_media, which puts the lease, the storage upload and the text conversion on the same
// server. Refusals are caught with catch_reddit and compared by kind, often along with a check
// that no submit went out. MediaKinds and MediaPlacing call the helpers directly and need no
// server.
json submitted(const std::string& id) {
  return {{"json", {{"errors", json::array()}, {"data", {{"id", id}, {"name", "t3_" + id}}}}}};
}

class Posting : public SessionTest {
 protected:
  void SetUp() override {
    // The base goes first, because the lines below and the tests build on the server and session
    // it provides.
    SessionTest::SetUp();
    dir = testing_support::make_temp_dir("posting");
    // Submitting succeeds unless a test registers another reply, so a refusal test has only one
    // thing to change.
    server.set_default("POST", "/api/submit", FakeResponse::json(submitted("new1")));
  }
  // remove_all deletes a symlink itself and not its target, so the link to /dev/zero made in one
  // test is cleared without touching the device.
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream is destroyed at the end of its statement, which flushes and closes it, so
  // the bytes are on disk before the path is returned. Binary mode keeps them exactly as given.
  std::string file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Leases storage on this server; every upload lands on /upload.
  void serve_media(const std::string& scheme_less_action) {
    // The handler outlives this call and captures by copy, so the count sits behind a shared
    // pointer that the copies share. Calling serve_media again starts a new count, and ids begin
    // at asset1 once more.
    auto n = std::make_shared<int>(0);
    server.set_handler("POST", "/api/media/asset.json", [=](const ReceivedRequest&) {
      // The count is raised before use: the first lease gets asset1 with the storage key
      // rte_images/asset1, the second asset2. Tests tell from these which file was leased when.
      std::string key = "asset" + std::to_string(++*n);
      return FakeResponse::json(
          {{"args",
            {{"action", scheme_less_action},
             {"fields", {{{"name", "key"}, {"value", "rte_images/" + key}}, {{"name", "acl"}, {"value", "public-read"}}}}}},
           {"asset", {{"asset_id", key}}}});
    });
    server.set_default("POST", "/upload", FakeResponse::text("<PostResponse/>", 201, "application/xml"));
    // The converted document is the same whatever markdown comes in, so a test can compare the
    // submitted rich text with a fixed string and check the markdown separately.
    server.set_default("POST", "/api/convert_rte_body_format",
                       FakeResponse::json({{"output", {{"document", json::array({{{"e", "par"}}})}}}}));
  }
  // The address has no scheme, so the client has to add one itself before it can upload. The port
  // is known only at run time.
  std::string upload_action() const { return "//127.0.0.1:" + std::to_string(server.port()) + "/upload"; }

  // The qualifier is needed: inside this fixture plain Posting names the fixture class itself.
  reddit::Posting cats() { return reddit::Posting(session->subreddit("cats")); }
  fs::path dir;
};

TEST_F(Posting, RequirementsAreReadWithTheirNulls) {
  server.set_default("GET", "/api/v1/cats/post_requirements",
                     FakeResponse::json({{"guidelines_text", "Be kind."},
                                         {"title_text_min_length", 0},
                                         {"title_text_max_length", nullptr},
                                         {"body_text_min_length", nullptr},
                                         {"body_text_max_length", 300},
                                         {"body_blacklisted_strings", {"spam", "eggs"}},
                                         {"body_required_strings", json::array()},
                                         {"title_blacklisted_strings", {"x"}},
                                         {"title_required_strings", {"[Q]"}},
                                         {"domain_blacklist", {"a.com"}}}));
  reddit::PostRequirements r = cats().requirements();
  EXPECT_EQ(r.guidelines_text, "Be kind.");
  // Zero is a limit that was set and must stay 0. Only null turns into nullopt, as the next two
  // checks on null lengths show.
  EXPECT_EQ(r.title_text_min_length, 0);
  EXPECT_EQ(r.title_text_max_length, std::nullopt);
  EXPECT_EQ(r.body_text_min_length, std::nullopt);
  EXPECT_EQ(r.body_text_max_length, 300);
  EXPECT_EQ(r.body_blacklisted_strings, (std::vector<std::string>{"spam", "eggs"}));
  EXPECT_TRUE(r.body_required_strings.empty());
  EXPECT_EQ(r.title_blacklisted_strings, (std::vector<std::string>{"x"}));
  EXPECT_EQ(r.title_required_strings, (std::vector<std::string>{"[Q]"}));

  // This reply has a null text and leaves the lists out altogether. A missing list must read as an
  // empty one and not as an error.
  server.set_default("GET", "/api/v1/dogs/post_requirements", FakeResponse::json({{"guidelines_text", nullptr}}));
  r = reddit::Posting(session->subreddit("dogs")).requirements();
  EXPECT_EQ(r.guidelines_text, std::nullopt);
  EXPECT_TRUE(r.title_required_strings.empty());
}

TEST_F(Posting, FlairChoicesForANewPost) {
  server.set_default("POST", "/r/cats/api/flairselector",
                     FakeResponse::json({{"current", {{"flair_text", nullptr}}},
                                         {"choices",
                                          {{{"flair_template_id", "f1"}, {"flair_text", "Question"}, {"flair_text_editable", true}},
                                           {{"flair_template_id", "f2"}, {"flair_text", "News"}, {"flair_text_editable", false}}}}}));
  auto flairs = cats().link_flair_templates();
  // An assert, because the indexing below would run past the end of a shorter list. The "current"
  // entry of the reply is not counted among the choices.
  ASSERT_EQ(flairs.size(), 2u);
  EXPECT_EQ(flairs[0].flair_template_id, "f1");
  EXPECT_EQ(flairs[0].flair_text, "Question");
  EXPECT_TRUE(flairs[0].flair_text_editable);
  EXPECT_FALSE(flairs[1].flair_text_editable);
  // The request has to say that the flair is for a post that does not exist yet, since no post id
  // can be given.
  EXPECT_EQ(last_api_request().form_value("is_newlink"), "true");

  // Neither a missing "current" nor an empty list of choices is an error; the result is just
  // empty.
  server.set_default("POST", "/r/dogs/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  EXPECT_TRUE(reddit::Posting(session->subreddit("dogs")).link_flair_templates().empty());
}

TEST_F(Posting, TextAndLinkPostsCarryTheirFlairAndReplySetting) {
  struct Case {
    const char* what;
    reddit::SubmitOptions post;
    std::vector<std::pair<std::string, std::string>> sent;
    // Keys that must not be in the form at all. An empty value would not pass, because has_form
    // looks for the key.
    std::vector<std::string> absent;
  };
  // The cases hold apart an empty text and one that was not given: selftext "" still makes a self
  // post and sends an empty text field, while the link case sets no selftext and sends no text.
  // "{not media}" has braces but no medium of that name, so it goes out as plain text and not as
  // richtext_json.
  std::vector<Case> cases = {
      {"text with flair and text",
       {.title = "Hello", .selftext = "Body {not media}", .flair_id = "f1", .flair_text = "Mine", .send_replies = true},
       {{"kind", "self"}, {"sr", "cats"}, {"title", "Hello"}, {"text", "Body {not media}"}, {"flair_id", "f1"},
        {"flair_text", "Mine"}, {"sendreplies", "true"}, {"api_type", "json"}},
       {"url", "richtext_json"}},
      {"text without flair, no replies",
       {.title = "T", .selftext = "", .send_replies = false},
       {{"kind", "self"}, {"text", ""}, {"sendreplies", "false"}},
       {"flair_id", "flair_text"}},
      {"link with flair",
       {.title = "Look", .url = "https://example.com/a?b=1", .flair_id = "f2"},
       {{"kind", "link"}, {"url", "https://example.com/a?b=1"}, {"flair_id", "f2"}, {"title", "Look"}},
       {"text", "flair_text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the request count at the end of the loop would include the earlier cases.
    server.clear_log();
    reddit::SubmissionPtr made = cats().submit(c.post);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id(), "new1");
    ReceivedRequest r = last_api_request();
    EXPECT_EQ(r.path, "/api/submit");
    for (const auto& [k, v] : c.sent) EXPECT_EQ(r.form_value(k), v) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(r.has_form(k)) << k;
    // Submitting is a single request: the subreddit is not looked up before and the new post is
    // not fetched after, even though its id was read above.
    EXPECT_EQ(api_requests().size(), 1u);
  }
}

TEST_F(Posting, InlineMediaAreLeasedUploadedAndPlacedWhereTheirAnchorsStand) {
  serve_media(upload_action());
  // The cat stands in the text twice but is one medium, and "gone" is added below without an
  // anchor. Three anchors and three media therefore have to give two leases.
  reddit::SubmitOptions post{.title = "Pets", .selftext = "A cat {cat} and a dog {dog} and {cat} again."};
  post.inline_media.emplace("cat", reddit::InlineMedia::from_path(file("cat.PNG", "png-bytes")));
  post.inline_media.emplace("dog", reddit::InlineMedia::from_path(file("dog.gif", "gif-bytes")));
  post.inline_media.emplace("gone", reddit::InlineMedia::from_path(file("gone.mp4", "mp4-bytes")));
  cats().submit(post);

  auto leases = server.requests("POST", "/api/media/asset.json");
  ASSERT_EQ(leases.size(), 2u) << "a medium whose anchor is not in the text is not sent";
  EXPECT_EQ(leases[0].form_value("filepath"), "cat.PNG");
  // The upper-case extension still gives image/png, while the file name is sent as it is on disk.
  EXPECT_EQ(leases[0].form_value("mimetype"), "image/png");
  EXPECT_EQ(leases[1].form_value("filepath"), "dog.gif");
  EXPECT_EQ(leases[1].form_value("mimetype"), "image/gif");

  auto uploads = server.requests("POST", "/upload");
  ASSERT_EQ(uploads.size(), 2u);
  for (std::size_t i = 0; i < uploads.size(); ++i) {
    const ReceivedRequest& u = uploads[i];
    EXPECT_FALSE(u.has_header("Authorization")) << "the token never goes to storage";
    ASSERT_NE(u.part("key"), nullptr);
    // Uploads follow the order of the leases, so upload 0 carries the key of asset1 and upload 1
    // that of asset2. A mix-up would store one file under the other's id.
    EXPECT_EQ(u.part("key")->content, "rte_images/asset" + std::to_string(i + 1));
    ASSERT_NE(u.part("acl"), nullptr);
    ASSERT_NE(u.part("file"), nullptr);
  }
  EXPECT_EQ(uploads[0].part("file")->content, "png-bytes");
  EXPECT_EQ(uploads[0].part("file")->filename, "cat.PNG");
  EXPECT_EQ(uploads[0].part("file")->content_type, "image/png");
  EXPECT_EQ(uploads[1].part("file")->content, "gif-bytes");

  auto converted = server.wait_for("POST", "/api/convert_rte_body_format");
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->form_value("output_mode"), "rtjson");
  // Each anchor becomes an image line between blank lines, and the spaces that stood around it
  // stay. "A cat {cat} and" turns into "A cat ", two newlines, ![img](asset1 ""), two newlines and
  // " and". Both cat anchors use asset1, and the gif is labelled gif instead of img.
  EXPECT_EQ(converted->form_value("markdown_text"),
            "A cat \n\n![img](asset1 \"\")\n\n and a dog \n\n![gif](asset2 \"\")\n\n and \n\n![img](asset1 \"\")\n\n "
            "again.");
  ReceivedRequest submit = last_api_request();
  EXPECT_EQ(submit.path, "/api/submit");
  EXPECT_EQ(submit.form_value("kind"), "self");
  // The converter's reply wraps the document in "output"; what is submitted is the content of that
  // wrapper, as compact JSON.
  EXPECT_EQ(submit.form_value("richtext_json"), R"({"document":[{"e":"par"}]})");
  // A post carries its body either as rich text or as markdown, so the plain field has to be left
  // out here.
  EXPECT_FALSE(submit.has_form("text"));
}

TEST_F(Posting, ALinkPostSendsNoMedia) {
  // Leasing is set up to work, so the zero count below shows that no lease was asked for, not that
  // one failed.
  serve_media(upload_action());
  // The address holds an anchor that matches a medium's name. Anchors count only in the text of a
  // self post, so the braces must reach Reddit unchanged.
  reddit::SubmitOptions post{.title = "Link", .url = "https://example.com/{cat}"};
  post.inline_media.emplace("cat", reddit::InlineMedia::from_path(file("cat.png", "x")));
  cats().submit(post);
  EXPECT_EQ(server.request_count("POST", "/api/media/asset.json"), 0u);
  EXPECT_EQ(last_api_request().form_value("url"), "https://example.com/{cat}");
}

TEST_F(Posting, AnUnreadableFileIsReportedBeforeAnythingIsSent) {
  serve_media(upload_action());
  reddit::SubmitOptions post{.title = "Pets", .selftext = "{a} {b}"};
  // The first medium is readable and only the second is missing. If files were checked one at a
  // time while sending, a lease for "a" would already be in the log.
  post.inline_media.emplace("a", reddit::InlineMedia::from_path(file("a.png", "fine")));
  post.inline_media.emplace("b", reddit::InlineMedia::from_path((dir / "missing.png").string()));
  Caught c = catch_reddit([&] { cats().submit(post); });
  EXPECT_EQ(c.kind, "UnreadableFile");
  EXPECT_NE(c.what.find("missing.png"), std::string::npos);
  EXPECT_TRUE(api_requests().empty());
}

// Whatever stands where a medium's file should be, it is refused at once,
// never waited on: a FIFO with no writer, a device, a folder, a file past
// the size bound (sparse, so it costs no disk).
TEST_F(Posting, OnlyARegularFileOfBoundedSizeIsAMedium) {
  struct Case {
    const char* name;
    // Each path is made only when its case runs, inside the loop, so the table itself touches no
    // disk.
    std::function<std::string()> make;
    bool readable;
  };
  const Case cases[] = {
      {"a regular file", [&] { return file("cat.png", "png"); }, true},
      {"an empty file", [&] { return file("empty.png", ""); }, true},
      {"missing", [&] { return (dir / "gone.png").string(); }, false},
      {"a FIFO", [&] {
         fs::path p = dir / "pipe.png";
         ::mkfifo(p.c_str(), 0600);
         return p.string();
       }, false},
      {"a device", [&] {
         // The link has an ordinary name, so only looking at what it points to can tell that it is
         // a device. Reading /dev/zero would never reach an end.
         fs::create_symlink("/dev/zero", dir / "zero.png");
         return (dir / "zero.png").string();
       }, false},
      {"a folder", [&] {
         fs::create_directory(dir / "folder.png");
         return (dir / "folder.png").string();
       }, false},
      {"larger than a medium may be", [&] {
         std::string p = file("huge.mp4", "");
         // One byte over the bound, the smallest size that must be refused.
         fs::resize_file(p, reddit::kMaxMediaSize + 1);
         return p;
       }, false},
  };
  for (const Case& c : cases) {
    std::string path = c.make();
    // Lets a reader that waits on the FIFO go after a while, so the old
    // behaviour fails the test instead of hanging it.
    std::atomic<bool> done{false};
    // Waits at most 250 times 20 ms, about 5 seconds, and leaves early once the check has
    // returned.
    std::thread release([&] {
      for (int i = 0; i < 250 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done) return;
      // Opening the write end lets a reader blocked on the FIFO go on, and closing it gives that
      // reader an end of file. O_NONBLOCK makes this open fail at once when nobody is reading, so
      // the helper thread cannot hang in turn.
      int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    bool readable = true;
    try {
      reddit::check_readable(reddit::InlineMedia::from_path(path));
    } catch (const reddit::UnreadableFile& e) {
      readable = false;
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Set before the join, or each case would last until the helper's full wait is over.
    done = true;
    release.join();
    EXPECT_EQ(readable, c.readable) << c.name;
  }
}

// The upload itself opens the file the same way: a FIFO put where the
// checked file was is refused, and the request never starts.
TEST_F(Posting, AnUploadOfAFifoIsRefusedWithoutWaiting) {
  fs::path pipe = dir / "pipe.png";
  // Asserted before the thread starts: a failed assert returns from the test, and destroying a
  // thread that was not joined ends the whole program.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (int i = 0; i < 250 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done) return;
    int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  // The address would answer with success, so a count of zero at the end means that the request
  // was never made.
  server.set_default("POST", "/upload", FakeResponse::text("<PostResponse/>", 201, "application/xml"));
  Caught c = catch_reddit([&] {
    // Calls the session's upload directly and so passes by the check that submit makes beforehand.
    // The refusal has to come from opening the file here, and it is a RequestException, not the
    // UnreadableFile of check_readable.
    session->upload("http://127.0.0.1:" + std::to_string(server.port()) + "/upload", {{"key", "k"}},
                    reddit::UploadFile{pipe.string(), "pipe.png", "image/png"});
  });
  done = true;
  release.join();
  EXPECT_EQ(c.kind, "RequestException");
  EXPECT_NE(c.what.find("not a regular file"), std::string::npos) << c.what;
  EXPECT_EQ(server.request_count("POST", "/upload"), 0u);
}

TEST_F(Posting, UploadsGoOnlyToSafeAddresses) {
  struct Case {
    std::string action;
    bool allowed;
  };
  const Case cases[] = {
      {"http://203.0.113.9/upload", false},
      {"ftp://127.0.0.1/upload", false},
      {"//user:pw@127.0.0.1:1@example.com/upload", false},
      {"upload", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    server.clear_log();
    serve_media(c.action);
    reddit::SubmitOptions post{.title = "T", .selftext = "{a}"};
    post.inline_media.emplace("a", reddit::InlineMedia::from_path(file("a.png", "x")));
    Caught caught = catch_reddit([&] { cats().submit(post); });
    // The lease itself succeeds, so this error is the client's own verdict on the address it was
    // handed.
    EXPECT_EQ(caught.kind, "ClientException");
    EXPECT_EQ(server.request_count("POST", "/api/submit"), 0u);
  }
}

TEST_F(Posting, AFailedUploadStopsThePost) {
  serve_media(upload_action());
  // Has to come after serve_media, which registers a successful reply for the same path.
  server.set_default("POST", "/upload", FakeResponse::text("<Error/>", 403, "application/xml"));
  reddit::SubmitOptions post{.title = "T", .selftext = "{a}"};
  post.inline_media.emplace("a", reddit::InlineMedia::from_path(file("a.png", "x")));
  // The storage's 403 surfaces as the same kind of error as a 403 from the API, and the post is
  // given up instead of going out without its picture.
  EXPECT_EQ(catch_reddit([&] { cats().submit(post); }).kind, "Forbidden");
  EXPECT_EQ(server.request_count("POST", "/api/submit"), 0u);
}

TEST_F(Posting, RedditsRefusalOfAPostIsItsError) {
  // The refusal is in the body, as a type, a message and a field. The client has to read the
  // errors list to notice it.
  server.set_default("POST", "/api/submit",
                     FakeResponse::json({{"json", {{"errors", {{"SUBREDDIT_NOTALLOWED", "not allowed", "sr"}}}}}}));
  EXPECT_EQ(catch_reddit([&] { cats().submit({.title = "T", .selftext = "b"}); }).kind, "APIException");
}

TEST(MediaKinds, FollowTheExtensionInAnyCase) {
  struct Case {
    const char* path;
    reddit::MediaKind kind;
    const char* mime;
  };
  // Only the last part of the path counts: in "/a.mp4/picture" the dot belongs to a folder, so the
  // file has no extension and falls back to image/jpeg, as "noext" does. Sound files are of the
  // generic kind but keep their exact audio type.
  const Case cases[] = {
      {"/a/clip.mp4", reddit::MediaKind::video, "video/mp4"},
      {"/a/CLIP.MP4", reddit::MediaKind::video, "video/mp4"},
      {"/a/song.mp3", reddit::MediaKind::generic, "audio/mpeg"},
      {"/a/song.Ogg", reddit::MediaKind::generic, "audio/ogg"},
      {"/a/song.wav", reddit::MediaKind::generic, "audio/wav"},
      {"/a/fun.gif", reddit::MediaKind::gif, "image/gif"},
      {"/a/FUN.GIF", reddit::MediaKind::gif, "image/gif"},
      {"/a/pic.png", reddit::MediaKind::image, "image/png"},
      {"/a/pic.jpg", reddit::MediaKind::image, "image/jpeg"},
      {"/a/pic.JPEG", reddit::MediaKind::image, "image/jpeg"},
      {"/a/pic.bmp", reddit::MediaKind::image, "image/bmp"},
      {"/a/pic.tif", reddit::MediaKind::image, "image/tiff"},
      {"/a.mp4/picture", reddit::MediaKind::image, "image/jpeg"},
      {"noext", reddit::MediaKind::image, "image/jpeg"},
  };
  for (const Case& c : cases) {
    // None of these paths needs to exist, because kind and type come from the name alone.
    reddit::InlineMedia m = reddit::InlineMedia::from_path(c.path);
    EXPECT_EQ(m.kind, c.kind) << c.path;
    EXPECT_EQ(m.path, c.path);
    EXPECT_EQ(m.mime_type(), c.mime) << c.path;
  }
}

TEST(MediaPlacing, ReplacesEveryBracedAnchorAndNothingElse) {
  std::map<std::string, reddit::InlineMedia> media{{"v", {reddit::MediaKind::video, "/v.mp4", ""}},
                                                  {"s", {reddit::MediaKind::generic, "/s.mp3", "cap"}}};
  std::map<std::string, std::string> ids{{"v", "V1"}, {"s", "S1"}};
  // Two anchors side by side each bring their own blank lines, so four newlines stand between
  // them. The bare v, the {x} that names no medium and the brace left open at the end stay as
  // typed. The caption "cap" goes between the quotes, and an empty caption leaves them empty.
  EXPECT_EQ(reddit::place_media("{v}{v} v {s} {x} {", media, ids),
            "\n\n![video](V1 \"\")\n\n\n\n![video](V1 \"\")\n\n v \n\n![media](S1 \"cap\")\n\n {x} {");
}

TEST_F(Posting, DraftsAreUpdatedInPlace) {
  // The name "pics" is not enough for a draft, which is saved under the subreddit's full name.
  // This reply is where t5_2qh0u comes from.
  server.set_default("GET", "/r/pics/about", FakeResponse::json(testing_support::t5("pics", {{"name", "t5_2qh0u"}, {"id", "2qh0u"}})));
  server.set_default("GET", "/api/v1/drafts",
                     FakeResponse::json({{"drafts", {{{"id", "d-1"}, {"title", "Old"}, {"body", "old"}, {"subreddit", nullptr}}}},
                                         {"subreddits", json::array()}}));
  server.set_default("PUT", "/api/v1/draft",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "d-1"}}}}}}));
  auto draft = session->drafts().list().at(0);
  draft->update("New", "new text", session->subreddit("pics"));
  ReceivedRequest r = last_api_request();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, "/api/v1/draft");
  EXPECT_EQ(r.form_value("id"), "d-1");
  EXPECT_EQ(r.form_value("title"), "New");
  EXPECT_EQ(r.form_value("body"), "new text");
  // The full name is sent here, while the draft object further down still shows the display name.
  EXPECT_EQ(r.form_value("subreddit"), "t5_2qh0u");
  EXPECT_EQ(r.form_value("target"), "subreddit");
  // The object takes over the new values itself; the drafts are not listed again.
  EXPECT_EQ(draft->title(), "New");
  EXPECT_EQ(draft->selftext(), "new text");
  ASSERT_NE(draft->subreddit(), nullptr);
  EXPECT_EQ(draft->subreddit()->display_name(), "pics");

  server.clear_log();
  draft->update("Bare", "", nullptr);
  r = last_api_request();
  // With no subreddit the field is left out instead of being sent empty, and the object drops the
  // subreddit it had from the first update.
  EXPECT_FALSE(r.has_form("subreddit"));
  EXPECT_EQ(draft->subreddit(), nullptr);
}

}  // namespace
}  // namespace reddit_test
