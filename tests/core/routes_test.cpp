// The routes between subsystems: an interface nothing registered says so,
// and a test's fake of one method leaves the others to what was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/speech/speech.h"
#include "program/core/routes.h"
#include "tests/support/paths.h"
#include "tests/support/route_fakes.h"

namespace {

// The post screen as a subsystem would register it, recording what it was asked.
struct RecordingThread : ThreadRoutes {
  std::vector<std::string> asked;
  void view_thread(const reddit::SubmissionPtr& post, int actual) override {
    // A null post is written down as such, so the tests can pass nullptr and still see that the
    // call arrived with its number.
    asked.push_back("view_thread " + std::to_string(actual) + (post ? "" : " (no post)"));
  }
  void paste_post_link() override { asked.push_back("paste_post_link"); }
};

class RoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("routes");
    speech::select("record:" + (dir_ / "speech").string());
    // A copy of the whole table, so a test may overwrite whichever entry it likes.
    saved_ = routes();
  }
  void TearDown() override {
    // The tests register objects that live on their own stack and are gone by now; putting the
    // copy back removes the pointers to them.
    routes() = saved_;
    std::filesystem::remove_all(dir_);
  }
  // Reads the recording from its start on each call, so the result grows over a test and includes
  // earlier lines.
  std::vector<std::string> spoken() {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording((dir_ / "speech").string())) out.push_back(s.text);
    return out;
  }

  std::filesystem::path dir_;
  Routes saved_;
};

}  // namespace

TEST_F(RoutesTest, AnUnregisteredInterfaceSaysSoAndARegisteredOneRuns) {
  routes().thread = nullptr;
  // The arguments after the spoken name go to the method, here a null post and the number 1. With
  // no object registered, nothing is called and the answer is false.
  EXPECT_FALSE(go(routes().thread, &ThreadRoutes::view_thread, "the post screen.", nullptr, 1));
  EXPECT_EQ(spoken(), std::vector<std::string>{"Not available yet: the post screen."});

  RecordingThread real;
  routes().thread = &real;
  EXPECT_TRUE(go(routes().thread, &ThreadRoutes::view_thread, "the post screen.", nullptr, 4));
  EXPECT_TRUE(go(routes().thread, &ThreadRoutes::paste_post_link, "Paste post link."));
  EXPECT_EQ(real.asked, (std::vector<std::string>{"view_thread 4 (no post)", "paste_post_link"}));
  // Still the one line from the unregistered call above.
  EXPECT_EQ(spoken().size(), 1u) << "nothing more is said";
}

TEST_F(RoutesTest, AFakeRunsWhatTheTestGaveItForwardsTheRestAndPutsTheRealOneBack) {
  RecordingThread real;
  routes().thread = &real;
  std::vector<int> faked;
  {
    // Registers itself on construction and takes over view_thread alone; the inner braces end its
    // life before the checks that follow them.
    testing_support::ThreadFake fake({.view_thread = [&](const reddit::SubmissionPtr&, int actual) { faked.push_back(actual); }});
    EXPECT_EQ(routes().thread, &fake);
    routes().thread->view_thread(nullptr, 2);
    routes().thread->paste_post_link();
    EXPECT_EQ(faked, std::vector<int>{2});
    // The faked view_thread call is absent here: a method that was given a replacement is not
    // forwarded as well.
    EXPECT_EQ(real.asked, std::vector<std::string>{"paste_post_link"});
    // A method replaced later, while the fake lives.
    fake.on.paste_post_link = [&] { faked.push_back(-1); };
    routes().thread->paste_post_link();
    EXPECT_EQ(faked, (std::vector<int>{2, -1}));
  }
  EXPECT_EQ(routes().thread, &real);
  routes().thread->view_thread(nullptr, 3);
  // paste_post_link appears once, so the call made after its replacement did not reach the real
  // object.
  EXPECT_EQ(real.asked, (std::vector<std::string>{"paste_post_link", "view_thread 3 (no post)"}));
}
