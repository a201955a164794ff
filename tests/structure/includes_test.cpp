// The folders of program/ may include only the folders this table allows,
// so the graph of folders stays free of cycles: the four floors of the base
// (toolkit, keeping, core, frame) include only the floors below them and no
// subsystem, subsystems reach one another through core's routes (one
// interface per subsystem, registered by the window) or through a folder
// below them, and only the window joins them all.

#include <gtest/gtest.h>

#include "tests/structure/source_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using structure::program_folder;

// What every subsystem may include: the whole base.
std::set<std::string> base_and(std::set<std::string> more) {
  more.insert({"toolkit", "keeping", "core", "frame"});
  return more;
}

// folder -> the folders of program/ it may include (itself always).
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"toolkit", {}},
    {"keeping", {"toolkit"}},
    {"core", {"toolkit", "keeping"}},
    {"frame", {"toolkit", "keeping", "core"}},
    {"home", base_and({})},
    {"session", base_and({"home"})},
    {"compose", base_and({})},
    {"choosers", base_and({})},
    {"listing", base_and({"compose", "choosers"})},
    {"thread", base_and({"compose", "choosers"})},
    {"items", base_and({"compose", "choosers", "thread"})},
    {"inbox", base_and({"compose", "choosers"})},
    {"chat", base_and({})},
    {"directory", base_and({"compose", "choosers"})},
    {"wiki", base_and({"compose"})},
    {"settings", base_and({"home", "session"})},
    {"moderation", base_and({"compose", "choosers", "thread", "items"})},
    {"window", base_and({"home", "session", "compose", "choosers", "listing", "thread", "items", "inbox", "chat",
                         "directory", "wiki", "settings", "moderation"})},
};

struct Include {
  std::string file;  // relative to program/
  std::string target_folder;
};

// Every `#include "program/<folder>/..."` of every file below program/.
std::map<std::string, std::vector<Include>> includes_by_folder(const fs::path& root) {
  static const std::regex line(R"re(^\s*#\s*include\s*"program/([^/"]+)/)re");
  std::map<std::string, std::vector<Include>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    fs::path rel = fs::relative(entry.path(), root);
    std::string folder = rel.begin()->string();
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (std::regex_search(text, m, line)) out[folder].push_back({rel.string(), m[1].str()});
    }
  }
  return out;
}

TEST(Structure, EveryFolderOfTheProgramIsInTheTable) {
  for (const auto& entry : fs::directory_iterator(program_folder())) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(kAllowed.count(name)) << "program/" << name << " is not in the table of allowed includes";
  }
}

TEST(Structure, FoldersIncludeOnlyWhatTheTableAllows) {
  std::vector<std::string> wrong;
  for (const auto& [folder, list] : includes_by_folder(program_folder())) {
    auto allowed = kAllowed.find(folder);
    for (const Include& inc : list) {
      if (inc.target_folder == folder) continue;
      if (allowed == kAllowed.end() || !allowed->second.count(inc.target_folder)) {
        wrong.push_back(inc.file + " includes program/" + inc.target_folder);
      }
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST(Structure, TheTableItselfHasNoCycle) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    if (!cycle.empty()) return;
    state[node] = 1;
    path.push_back(node);
    auto it = kAllowed.find(node);
    if (it != kAllowed.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          for (const auto& p : path) cycle += p + " -> ";
          cycle += next;
          return;
        }
        if (state[next] == 0) visit(next);
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& [folder, _] : kAllowed) {
    if (state[folder] == 0) visit(folder);
  }
  EXPECT_EQ(cycle, "");
}

// The check must see real includes: core is included by every subsystem.
TEST(Structure, TheScanFindsIncludes) {
  auto all = includes_by_folder(program_folder());
  bool core_included = false;
  for (const auto& [folder, list] : all) {
    for (const Include& inc : list) core_included = core_included || inc.target_folder == "core";
  }
  EXPECT_TRUE(core_included);
}

// A dialog's files end in "_dialog", never in a short form of it, so a
// dialog is found by one name.
TEST(Structure, DialogFilesHaveOneSuffix) {
  std::vector<std::string> dialogs, short_forms;
  for (const auto& entry : fs::recursive_directory_iterator(program_folder())) {
    std::string stem = entry.path().stem().string();
    if (stem.ends_with("_dialog")) dialogs.push_back(stem);
    if (stem.ends_with("_dlg") || stem.ends_with("_dlgs")) short_forms.push_back(entry.path().string());
  }
  EXPECT_FALSE(dialogs.empty()) << "the scan found no dialog at all";
  EXPECT_TRUE(short_forms.empty()) << short_forms.front();
}

}  // namespace
