// The folders of program/ may include only the folders this table allows,
// so the graph of folders stays free of cycles: the four floors of the base
// (toolkit, keeping, core, frame) include only the floors below them and no
// subsystem, subsystems reach one another through core's routes (one
// interface per subsystem, registered by the window) or through a folder
// below them, and only the window joins them all.

#include <gtest/gtest.h>

#include "tests/structure/source_tree.h"

#include <algorithm>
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

// The base's units (a header with its source: "core/errors") include one
// another without a cycle, as its folders do: a unit that needs one above
// it is handed what it needs from above (a hook installed at start).
const std::set<std::string> kBase = {"toolkit", "keeping", "core", "frame"};

using UnitGraph = std::map<std::string, std::set<std::string>>;

// unit -> the units of the base it includes.
UnitGraph base_units(const fs::path& root) {
  static const std::regex line(R"re(^\s*#\s*include\s*"program/(([^/"]+)/[^"]+)\.h")re");
  UnitGraph out;
  for (const auto& folder : kBase) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::string unit = fs::relative(entry.path(), root).replace_extension().string();
      auto& edges = out[unit];
      std::ifstream in(entry.path());
      std::string text;
      while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, line) && kBase.count(m[2].str()) && m[1].str() != unit) edges.insert(m[1].str());
      }
    }
  }
  return out;
}

// A cycle of `g` as "a -> b -> a", or "" when it has none.
std::string a_cycle(const UnitGraph& g) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    auto it = g.find(node);
    if (it != g.end()) {
      for (const std::string& next : it->second) {
        if (!cycle.empty()) break;
        if (state[next] == 1) {
          auto from = std::find(path.begin(), path.end(), next);
          for (auto p = from; p != path.end(); ++p) cycle += *p + " -> ";
          cycle += next;
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& [unit, _] : g) {
    if (cycle.empty() && state[unit] == 0) visit(unit);
  }
  return cycle;
}

TEST(Structure, TheBasesUnitsIncludeOneAnotherWithoutACycle) {
  UnitGraph g = base_units(program_folder());
  // The scan must see real units and real includes among them.
  ASSERT_TRUE(g.count("core/feedback"));
  ASSERT_TRUE(g.at("core/feedback").count("core/errors"));
  EXPECT_EQ(a_cycle(g), "");
}

TEST(Structure, TheCycleCheckFindsOne) {
  struct Row {
    UnitGraph g;
    std::string cycle;
  };
  const std::vector<Row> rows = {
      {{{"core/a", {"core/b"}}, {"core/b", {}}}, ""},
      {{{"core/a", {"core/b"}}, {"core/b", {"core/a"}}}, "core/a -> core/b -> core/a"},
      {{{"core/a", {"core/b"}}, {"core/b", {"core/c"}}, {"core/c", {"core/b"}}}, "core/b -> core/c -> core/b"},
      {{{"core/a", {"core/b", "core/c"}}, {"core/b", {"core/d"}}, {"core/c", {"core/d"}}, {"core/d", {}}}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(a_cycle(r.g), r.cycle);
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
