// The data files start-up reads, in the shapes their readers expect.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/support/paths.h"

namespace {
// Gives the named file under the source tree's data folder as parsed JSON. A file that can't be
// opened is recorded by name first; the parse of the failed stream then throws, so the test stops
// there.
nlohmann::json read(const char* name) {
  std::ifstream in(testing_support::source_dir() / "data" / name);
  EXPECT_TRUE(in) << name;
  return nlohmann::json::parse(in);
}
}  // namespace

// Duplicates are found by set insertion: insert(...).second is false when the name or id came in
// an earlier row.
TEST(DataFiles, AwardTableRows) {
  auto table = read("table.json");
  ASSERT_TRUE(table.is_array());
  ASSERT_GE(table.size(), 3u);
  std::set<std::string> names, ids;
  for (const auto& row : table) {
    ASSERT_TRUE(row.is_array());
    // The const operator[] of a JSON array does not check its index, so the row's size is asserted
    // before the cells are read.
    ASSERT_EQ(row.size(), 4u) << row.dump();
    for (const auto& cell : row) ASSERT_TRUE(cell.is_string()) << row.dump();
    std::string name = row[0], id = row[1], description = row[2], price = row[3];
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(ids.insert(id).second) << id;
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_TRUE(id.rfind("gid_", 0) == 0 || id.rfind("award_", 0) == 0) << id;
    EXPECT_FALSE(description.empty()) << name;
    EXPECT_EQ(description.find("%{"), std::string::npos) << name;
    ASSERT_FALSE(price.empty()) << name;
    // An empty price would pass this digit check too, as nothing in it is a non-digit; hence the
    // assertion before it.
    EXPECT_EQ(price.find_first_not_of("0123456789"), std::string::npos) << name;
  }
  // The three gildings every item may carry are in the table.
  for (const char* gid : {"gid_1", "gid_2", "gid_3"}) EXPECT_TRUE(ids.count(gid)) << gid;
}

TEST(DataFiles, PreferenceRows) {
  auto prefs = read("prefs.json");
  ASSERT_TRUE(prefs.is_array());
  ASSERT_GE(prefs.size(), 3u);
  std::set<std::string> keys, labels;
  // Rows seen of each option kind: a switch that is off (false), a whole number from 1 up, and a
  // non-empty list of strings. The last check wants each kind at least once.
  int kinds[3] = {0, 0, 0};
  for (const auto& row : prefs) {
    ASSERT_TRUE(row.is_array());
    ASSERT_EQ(row.size(), 3u) << row.dump();
    ASSERT_TRUE(row[0].is_string() && row[1].is_string()) << row.dump();
    EXPECT_TRUE(keys.insert(row[0].get<std::string>()).second) << row.dump();
    EXPECT_TRUE(labels.insert(row[1].get<std::string>()).second) << row.dump();
    EXPECT_EQ(row[1].get<std::string>().back(), '.') << row.dump();
    const auto& options = row[2];
    if (options.is_boolean()) {
      EXPECT_FALSE(options.get<bool>()) << row.dump();
      ++kinds[0];
    } else if (options.is_number_integer()) {
      EXPECT_GE(options.get<long>(), 1) << row.dump();
      ++kinds[1];
    } else {
      ASSERT_TRUE(options.is_array()) << row.dump();
      ASSERT_FALSE(options.empty()) << row.dump();
      for (const auto& o : options) EXPECT_TRUE(o.is_string()) << row.dump();
      ++kinds[2];
    }
  }
  for (int k : kinds) EXPECT_GT(k, 0);
}

TEST(DataFiles, DefaultSoundPackHasEveryCue) {
  std::set<std::string> contents;
  for (const char* event : {"badword", "clearvote", "upvote", "downvote", "new_comment", "new_message",
                            "new_submission", "chat", "typing", "hasmore"}) {
    auto path = testing_support::source_dir() / "data/sounds/packs/default" / (std::string(event) + ".ogg");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than four bytes compares unequal to the Ogg page marker, so an empty file
    // fails here too.
    EXPECT_EQ(bytes.compare(0, 4, "OggS"), 0) << event;
    EXPECT_TRUE(contents.insert(bytes).second) << event << " is a copy of another cue";
  }
}
