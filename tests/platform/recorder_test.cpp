/*
 * Checks that fields come back from the recorder as they were given, and that many threads can
 * append to one file without their records running together. The two belong together: the texts
 * the threads write hold a line break, so their records come back whole only if a break inside a
 * field is told from the end of a record.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/common/recorder.h"
#include "tests/support/paths.h"

TEST(Recorder, FieldsSurviveTheirSeparators) {
  // The fourth text holds a backslash followed by the letter n. It must not come back as a line
  // break, so the backslash needs escaping as well.
  for (const std::string& s : {std::string("plain"), std::string("tab\there"), std::string("two\nlines\r\n"),
                               std::string("back\\slash\\n not a break"), std::string(""), std::string("\\")}) {
    EXPECT_EQ(recorder::unescape(recorder::escape(s)), s) << s;
    EXPECT_EQ(recorder::escape(s).find_first_of("\t\n\r"), std::string::npos) << s;
  }
  EXPECT_EQ(recorder::record_path("record:/tmp/x"), "/tmp/x");
  EXPECT_FALSE(recorder::record_path("record:"));
  EXPECT_FALSE(recorder::record_path("speechd"));
  EXPECT_FALSE(recorder::record_path(""));
}

TEST(Recorder, LinesFromManyThreadsNeverMix) {
  auto dir = testing_support::make_temp_dir("recorder");
  std::string file = (dir / "log").string();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Appended in steps: GCC 12 at -O2 mistakes "string(n, c) + text" for an overflow.
        std::string text(200, static_cast<char>('a' + t));
        text += '\n';
        text += std::to_string(i);
        recorder::append(file, {std::to_string(t), text});
      }
    });
  }
  for (auto& th : threads) th.join();
  auto lines = recorder::read(file);
  ASSERT_EQ(lines.size(), 2000u);
  for (const auto& fields : lines) {
    ASSERT_EQ(fields.size(), 2u);
    char c = static_cast<char>('a' + std::stoi(fields[0]));
    std::string expected(200, c);
    expected += '\n';
    // 200 letters and the break make 201 characters. The letter follows from the first field, c
    // for thread 2, so a text under another thread's number shows.
    EXPECT_EQ(fields[1].substr(0, 201), expected);
  }
  std::filesystem::remove_all(dir);
}
