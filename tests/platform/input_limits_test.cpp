// The two guards in front of outside input: the nesting of a JSON text,
// measured without parsing, and files the user names, opened without
// waiting on whatever stands in their place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/common/files.h"
#include "platform/common/json_depth.h"
#include "tests/support/nesting.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t deepest;  // within this limit, not within one less
  };
  const Case cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[[", "{{{{"])", 1},
      {R"(["a \"[[[[\" b", []])", 2},
      {R"(["a \\", [[]]])", 3},  // an escaped backslash ends before the quote
      {R"(["\\\"[[[["])", 1},
      {"]]]][[", 2},             // not JSON: the parser says so; the count stays sane
      {std::string(3, '[') + "\"" + std::string(100, '['), 3},  // an unclosed string hides the rest
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(json_depth::within(c.text, c.deepest)) << c.text;
    if (c.deepest > 0) {
      EXPECT_FALSE(json_depth::within(c.text, c.deepest - 1)) << c.text;
    }
  }
  for (const auto& c : testing_support::json_nesting_cases()) {
    EXPECT_FALSE(json_depth::within(c.text, 512)) << c.name;
    EXPECT_TRUE(json_depth::within(c.text, 1'000'000)) << c.name;
  }
}

TEST(UserFiles, OnlyARegularFileOfBoundedSizeIsRead) {
  fs::path dir = testing_support::make_temp_dir("user-files");
  std::ofstream(dir / "small") << "hello";
  std::ofstream(dir / "large") << std::string(2000, 'x');
  std::ofstream(dir / "empty");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "small", dir / "link");
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string why;
  };
  const Case cases[] = {
      {"small", "hello", ""},
      {"empty", "", ""},
      {"link", "hello", ""},
      {"large", std::nullopt, "larger than 1000 bytes"},
      {"fifo", std::nullopt, "not a regular file"},
      {"folder", std::nullopt, "not a regular file"},
      {"zero", std::nullopt, "not a regular file"},
      {"missing", std::nullopt, files::kMissing},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(files::read_regular(dir / c.name, 1000, &why), c.text) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  // Writing: a FIFO is refused whether or not a reader waits on it.
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string why;
  EXPECT_EQ(files::open_regular(dir / "fifo", O_WRONLY | O_APPEND, 0, &why), -1);
  EXPECT_EQ(why, "not a regular file");
  ::close(reader);
  EXPECT_EQ(files::open_regular(dir / "fifo", O_WRONLY | O_APPEND, 0, &why), -1);
  int fd = files::open_regular(dir / "new.log", O_WRONLY | O_CREAT | O_APPEND, 0, &why, 0600);
  ASSERT_GE(fd, 0) << why;
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again once known to be a file";
  ::close(fd);
  fs::remove_all(dir);
}
