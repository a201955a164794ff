// Who owns what: the window joins the subsystems as members (at most one
// base besides its core part) and registers each one's interface of the
// routes, a screen is the only holder of its controls (few weak
// references outside core), and no `catch (...)` in program/ goes on
// without a word in the log.

#include <gtest/gtest.h>

#include "tests/structure/source_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using structure::program_folder;
using structure::read;

constexpr int kMostWindowBases = 2;
constexpr int kMostWeakRefsOutsideCore = 10;

std::vector<fs::path> sources(const std::vector<std::string>& extensions) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(program_folder())) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    for (const std::string& e : extensions) {
      if (ext == e) out.push_back(entry.path());
    }
  }
  return out;
}

// The base classes named between "class Name :" and "{".
int base_count(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("class\\s+" + name + "\\s*(:[^{]*)?\\{"))) return -1;
  std::string list = m[1].str();
  if (list.empty()) return 0;
  static const std::regex access("\\b(public|protected|private)\\b");
  return static_cast<int>(std::distance(std::sregex_iterator(list.begin(), list.end(), access), std::sregex_iterator()));
}

// The bodies of every `catch (...)` in `text`, with the line each starts on.
std::vector<std::pair<int, std::string>> catch_all_bodies(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  static const std::regex head(R"(catch\s*\(\s*\.\.\.\s*\)\s*\{)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
    std::size_t start = static_cast<std::size_t>(it->position() + it->length());
    std::size_t i = start;
    int depth = 1;
    while (i < text.size() && depth > 0) {
      if (text[i] == '{') ++depth;
      if (text[i] == '}') --depth;
      ++i;
    }
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(), '\n'));
    std::string body = text.substr(start, i - start - 1);
    // A try that rethrows a stored error only asks of what kind it is: its
    // catch-all is the answer "none of these", and the error stays with the caller.
    std::string before = text.substr(0, static_cast<std::size_t>(it->position()));
    static const std::regex try_head(R"(\btry\s*\{)");
    std::size_t try_at = std::string::npos;
    for (auto t = std::sregex_iterator(before.begin(), before.end(), try_head); t != std::sregex_iterator(); ++t)
      try_at = static_cast<std::size_t>(t->position());
    if (try_at != std::string::npos && before.find("rethrow_exception(", try_at) != std::string::npos)
      body += " /* kind test */ throw";
    out.emplace_back(line, body);
  }
  return out;
}

// A catch-all that rethrows, hands the error on (to the user as a failed
// outcome, too), reports it or logs it.
bool says_what_it_caught(const std::string& body) {
  static const std::regex word(
      R"(\bthrow\b|current_exception|\blog\w*\s*\(|logging::|send_error2|Outcome::failed\w*\s*\(|report_handler_failure|describe_current|error_output|fputs)");
  return std::regex_search(body, word);
}

// The slots of the route table, as (interface, member): `ListingRoutes* listing = nullptr;`.
std::vector<std::pair<std::string, std::string>> route_slots(const std::string& routes_h) {
  static const std::regex slot(R"((\w+Routes)\s*\*\s*(\w+)\s*=\s*nullptr\s*;)");
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = std::sregex_iterator(routes_h.begin(), routes_h.end(), slot); it != std::sregex_iterator(); ++it)
    out.emplace_back((*it)[1].str(), (*it)[2].str());
  return out;
}

TEST(Ownership, TheWindowRegistersAnOpenerForEveryRouteInterface) {
  auto slots = route_slots(read(program_folder() / "core" / "routes.h"));
  ASSERT_GE(slots.size(), 10u) << "the route table was not found in program/core/routes.h";
  std::string window = read(program_folder() / "window" / "mywin.cpp");
  std::string openers;
  for (const fs::path& file : sources({".h"})) {
    if (!structure::is_base_folder(fs::relative(file, program_folder()).begin()->string())) openers += read(file);
  }
  std::vector<std::string> missing;
  for (const auto& [iface, member] : slots) {
    if (!std::regex_search(window, std::regex("\\br\\." + member + "\\s*=\\s*&\\w+\\s*;")))
      missing.push_back(member + " is not registered in mywin.cpp");
    if (!std::regex_search(openers, std::regex("public\\s+" + iface + "\\b")))
      missing.push_back("no opener outside the base implements " + iface);
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(Ownership, TheWindowHasAtMostTwoBases) {
  std::string header = read(program_folder() / "window" / "mywin.h");
  int bases = base_count(header, "Mywin");
  ASSERT_GE(bases, 1) << "class Mywin was not found in program/window/mywin.h";
  EXPECT_LE(bases, kMostWindowBases) << "subsystems join the window as members, not as bases";
}

TEST(Ownership, FewWeakReferencesOutsideCore) {
  int count = 0;
  std::vector<std::string> where;
  static const std::regex weak("wxWeakRef\\s*<");
  for (const fs::path& file : sources({".h"})) {
    fs::path rel = fs::relative(file, program_folder());
    if (structure::is_base_folder(rel.begin()->string())) continue;
    std::string text = read(file);
    int here = static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), weak), std::sregex_iterator()));
    if (here > 0) where.push_back(rel.string() + ": " + std::to_string(here));
    count += here;
  }
  std::string list;
  for (const std::string& w : where) list += w + "\n";
  EXPECT_LE(count, kMostWeakRefsOutsideCore)
      << "a screen holds its own controls; ask the navigator for it instead of keeping a copy:\n"
      << list;
}

TEST(Ownership, NoCatchAllGoesOnSilently) {
  std::vector<std::string> silent;
  int seen = 0;
  for (const fs::path& file : sources({".h", ".cpp"})) {
    for (const auto& [line, body] : catch_all_bodies(read(file))) {
      ++seen;
      if (!says_what_it_caught(body)) {
        silent.push_back(fs::relative(file, program_folder()).string() + ":" + std::to_string(line));
      }
    }
  }
  EXPECT_GT(seen, 0) << "the scan found no catch (...) at all";
  EXPECT_EQ(silent, std::vector<std::string>{}) << "log what was swallowed (errors::log_swallowed)";
}

// The checks above must be able to fail.
TEST(Ownership, TheScansSeeWhatTheyLookFor) {
  EXPECT_EQ(route_slots("struct Routes {\n  ListingRoutes* listing = nullptr;\n  int n = 0;\n  ThreadRoutes *thread = nullptr;\n};"),
            (std::vector<std::pair<std::string, std::string>>{{"ListingRoutes", "listing"}, {"ThreadRoutes", "thread"}}));
  EXPECT_TRUE(route_slots("std::function<void()> gohome;").empty());
  EXPECT_EQ(base_count("class Mywin : public A, public B, private C {", "Mywin"), 3);
  EXPECT_EQ(base_count("class Mywin {", "Mywin"), 0);
  auto bodies = catch_all_bodies("try { f(); } catch (...) {\n  // nothing\n}\ntry {} catch (...) { if (a) { b(); } }");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_FALSE(says_what_it_caught(bodies[0].second));
  EXPECT_FALSE(says_what_it_caught(bodies[1].second));
  EXPECT_TRUE(says_what_it_caught(" errors::log_swallowed(\"x\"); "));
  EXPECT_TRUE(says_what_it_caught(" throw; "));
  EXPECT_TRUE(says_what_it_caught(" return Outcome::failed(error, \"No.\"); "));
  // Only a try that rethrows a stored error is a test of its kind.
  auto kinds = catch_all_bodies(
      "try { std::rethrow_exception(e); } catch (const X&) { return 1; } catch (...) { return 0; }\n"
      "try { g(); } catch (const X&) { return 1; } catch (...) { return 0; }");
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_TRUE(says_what_it_caught(kinds[0].second));
  EXPECT_FALSE(says_what_it_caught(kinds[1].second));
}

}  // namespace
