// Work leaves the UI thread one of two ways, both in the base: a load
// (frame/loader.h) or an action (core/action.h), on one pool of workers.
// Outside the base no source starts a thread by hand, but for the two
// threads that live as long as a session: the scheduler's and the chat
// sync loop's.

#include <gtest/gtest.h>

#include "tests/structure/source_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using structure::program_folder;

// A thread started by hand on this line.
bool starts_thread(const std::string& line) {
  // A thread's id or a member of std::thread names one; it starts none.
  static const std::regex pattern(R"(\bstd::(thread|jthread|async)\b(?!::))");
  return std::regex_search(line, pattern);
}

// Names of the idioms the two verbs replaced.
bool names_old_idiom(const std::string& line) {
  static const std::regex pattern(R"(\b(post_if_current|UiTarget|act_async|in_background|run_busy|LoadState)\b)");
  return std::regex_search(line, pattern);
}

struct Hit {
  std::string file;  // relative to the folder scanned
  int line;
  std::string text;
};

template <class Pred>
std::vector<Hit> scan(Pred pred, const fs::path& root = program_folder()) {
  std::vector<Hit> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      if (pred(text)) out.push_back({fs::relative(entry.path(), root).string(), n, text});
    }
  }
  return out;
}

TEST(Threads, TheDetectorKnowsAHandStartedThread) {
  struct Case {
    const char* line;
    bool starts;
  };
  const Case cases[] = {
      {"  std::thread([this] { run(); }).detach();", true},
      {"auto f = std::async(std::launch::async, [] { return 1; });", true},
      {"std::jthread worker(body);", true},
      {"std::this_thread::sleep_for(std::chrono::milliseconds(20));", false},
      {"workers::post([session] { session->refresh(); });", false},
      {"#include <thread>", false},
      {"  std::thread::id worker;", false},
      {"if (std::this_thread::get_id() == std::thread::id()) return;", false},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_thread(c.line), c.starts) << c.line;
}

TEST(Threads, OutsideCoreOnlyTheSchedulerAndTheChatSyncStartThreads) {
  // file -> how many hand-started threads it may hold.
  const std::map<std::string, int> allowed = {
      {"session/background_thread.cpp", 1},  // the scheduler's loop
      {"chat/chat_opener.cpp", 1},          // the chat client's sync loop
  };
  std::map<std::string, int> found;
  for (const Hit& h : scan(starts_thread)) {
    if (structure::is_base_folder(h.file.substr(0, h.file.find('/')))) continue;
    ++found[h.file];
    EXPECT_TRUE(allowed.count(h.file)) << "program/" << h.file << ":" << h.line << " starts a thread by hand:\n"
                                       << h.text << "\nuse a load (loader.h) or an action (action.h)";
  }
  for (const auto& [file, count] : found) {
    auto it = allowed.find(file);
    if (it != allowed.end()) {
      EXPECT_LE(count, it->second) << "program/" << file << " starts more threads than it may";
    }
  }
}

TEST(Threads, NoOtherIdiomForBackgroundWorkIsLeft) {
  for (const Hit& h : scan(names_old_idiom))
    ADD_FAILURE() << "program/" << h.file << ":" << h.line << " names an idiom the load and action verbs replaced:\n"
                  << h.text;
}

// A test that handles events for a time passes or fails by how busy the
// machine is: it waits for what it expects, or for a later event instead.
TEST(Threads, NoTestWaitsForATime) {
  static const std::regex pattern(R"(\bpump_for\s*\()");
  auto waits = [](const std::string& line) { return std::regex_search(line, pattern); };
  for (const Hit& h : scan(waits, program_folder().parent_path() / "tests")) {
    if (h.file.rfind("support/", 0) == 0) continue;  // where it is defined, for the benches
    ADD_FAILURE() << "tests/" << h.file << ":" << h.line << " waits for a time:\n" << h.text;
  }
}

}  // namespace
