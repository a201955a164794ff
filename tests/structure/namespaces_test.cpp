// Each folder of program/ but the base (toolkit, keeping, core, frame) is
// one subsystem, and what its files declare lives in the namespace named
// after the folder, so a name says where its code is. Where a lower layer
// already owns the folder's name the table below gives the subsystem's
// namespace instead. At file scope a file may forward-declare the classes
// of the base and the libraries, and define what the base declares for a
// subsystem to fill in; nothing else.

#include <gtest/gtest.h>

#include "tests/structure/source_tree.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using structure::program_folder;
using structure::read;

// folder -> its namespace, where the folder's own name is taken below it.
const std::map<std::string, std::string> kNamespaceOf = {
    {"chat", "chat_ui"},          // platform/chat is `namespace chat`, the protocol client
    {"settings", "settings_ui"},  // core's settings*.h are `namespace settings`, the stored values
};

// Definitions at file scope that core declares and a subsystem fills in:
// file (relative to program/) -> the names it may define there.
const std::map<std::string, std::set<std::string>> kCoreHooks = {
    {"window/mywin.cpp", {"make_main_window"}},
};

std::string namespace_of(const std::string& folder) {
  auto it = kNamespaceOf.find(folder);
  return it == kNamespaceOf.end() ? folder : it->second;
}

// `text` with comments, string and character literals and preprocessor
// lines blanked, so that only code is left to scan.
std::string code_only(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool line_start = true;
  while (i < text.size()) {
    char c = text[i];
    if (line_start && c == '#') {
      // A directive runs to its end of line, continued lines included.
      while (i < text.size() && !(text[i] == '\n' && text[i - 1] != '\\')) ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
      out += ' ';
      continue;
    }
    if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"') {
      std::size_t open = text.find('(', i);
      std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      std::size_t end = text.find(close, open);
      i = end == std::string::npos ? text.size() : end + close.size();
      out += "\"\"";
      continue;
    }
    // 1'000 and 0xFF'FF: a digit separator, not a character literal.
    auto digit = [&](std::size_t k, bool hex) {
      unsigned char d = static_cast<unsigned char>(text[k]);
      return hex ? std::isxdigit(d) != 0 : std::isdigit(d) != 0;
    };
    bool digit_separator = c == '\'' && i > 0 && i + 1 < text.size() &&
                           (digit(i - 1, false) || (digit(i - 1, true) && digit(i + 1, true)));
    if (c == '"' || (c == '\'' && !digit_separator)) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      i = j + 1;
      out += "\"\"";
      continue;
    }
    if (c == '\n') line_start = true;
    else if (!std::isspace(static_cast<unsigned char>(c))) line_start = false;
    out += c;
    ++i;
  }
  return out;
}

struct FileScope {
  std::vector<std::string> namespaces;  // opened at file scope, in order; "" for an unnamed one
  std::vector<std::string> outside;     // declarations at file scope outside any namespace
};

std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

FileScope scan(const std::string& text) {
  static const std::regex opening(R"(^\s*(inline\s+)?namespace\s*([A-Za-z_][\w:]*)?\s*\{)");
  FileScope scope;
  std::string code = code_only(text);
  std::string pending;  // the file-scope declaration being read
  int depth = 0;        // braces open inside a file-scope declaration
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (depth == 0) {
      std::smatch m;
      std::string rest = code.substr(i, 200);
      if (squeeze(pending).empty() && std::regex_search(rest, m, opening)) {
        scope.namespaces.push_back(m[2].str());
        // Skip the namespace's body: what is inside it is not at file scope.
        std::size_t j = i + m.length(0);
        int inner = 1;
        while (j < code.size() && inner > 0) {
          if (code[j] == '{') ++inner;
          if (code[j] == '}') --inner;
          ++j;
        }
        i = j - 1;
        pending.clear();
        continue;
      }
    }
    pending += c;
    if (c == '{') ++depth;
    if (c == '}') --depth;
    bool ends = depth == 0 && (c == ';' || c == '}');
    // A function body ends the declaration, a class body does not (its `;` does).
    if (ends && c == '}') {
      std::size_t k = i + 1;
      while (k < code.size() && std::isspace(static_cast<unsigned char>(code[k]))) ++k;
      static const std::regex type_head(R"(^\s*(template\s*<[^>]*>\s*)?(class|struct|union|enum)\b)");
      if (std::regex_search(pending, type_head) || (k < code.size() && code[k] == ';')) ends = false;
    }
    if (ends) {
      std::string d = squeeze(pending);
      if (!d.empty() && d != ";") scope.outside.push_back(d);
      pending.clear();
    }
  }
  std::string d = squeeze(pending);
  if (!d.empty()) scope.outside.push_back(d);
  return scope;
}

bool forward_declaration(const std::string& d) {
  static const std::regex fwd(R"(^(class|struct) [A-Za-z_]\w*;$)");
  return std::regex_match(d, fwd);
}

// The name a file-scope definition defines: the word before its first `(`.
std::string defined_name(const std::string& d) {
  static const std::regex name(R"(([A-Za-z_]\w*)\s*\()");
  std::smatch m;
  return std::regex_search(d, m, name) ? m[1].str() : d;
}

struct Subsystem {
  std::string folder;
  fs::path file;
  std::string rel;  // relative to program/
};

std::vector<Subsystem> subsystem_files() {
  std::vector<Subsystem> out;
  for (const auto& entry : fs::recursive_directory_iterator(program_folder())) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    fs::path rel = fs::relative(entry.path(), program_folder());
    std::string folder = rel.begin()->string();
    if (structure::is_base_folder(folder) || std::next(rel.begin()) == rel.end()) continue;
    out.push_back({folder, entry.path(), rel.string()});
  }
  return out;
}

// What is wrong with one file of `folder`, one line per fault.
std::vector<std::string> faults(const std::string& rel, const std::string& folder, const std::string& text) {
  std::vector<std::string> out;
  std::string expected = namespace_of(folder);
  FileScope scope = scan(text);
  bool opened = false;
  for (const std::string& ns : scope.namespaces) {
    if (ns == expected) {
      opened = true;
    } else {
      out.push_back(rel + " opens " + (ns.empty() ? std::string("an unnamed namespace") : "namespace " + ns) +
                    " at file scope (its namespace is " + expected + ")");
    }
  }
  std::set<std::string> hooks;
  if (auto it = kCoreHooks.find(rel); it != kCoreHooks.end()) hooks = it->second;
  std::vector<std::string> loose;
  for (const std::string& d : scope.outside) {
    if (!forward_declaration(d) && !hooks.count(defined_name(d))) loose.push_back(d);
  }
  if (!loose.empty()) {
    out.push_back(rel + " declares " + std::to_string(loose.size()) + " outside namespace " + expected +
                  ", first: " + loose.front().substr(0, 60));
  }
  bool declares = !scope.namespaces.empty() || !loose.empty();
  if (declares && !opened) out.push_back(rel + " does not open namespace " + expected);
  return out;
}

TEST(Namespaces, EveryTableEntryIsAFolderOfTheProgram) {
  for (const auto& [folder, ns] : kNamespaceOf) {
    EXPECT_TRUE(fs::is_directory(program_folder() / folder)) << folder;
    EXPECT_NE(ns, folder);
  }
  for (const auto& [file, names] : kCoreHooks) EXPECT_TRUE(fs::is_regular_file(program_folder() / file)) << file;
}

TEST(Namespaces, EachSubsystemDeclaresInTheNamespaceOfItsFolder) {
  std::vector<std::string> wrong;
  std::set<std::string> folders;
  for (const Subsystem& s : subsystem_files()) {
    folders.insert(s.folder);
    for (const std::string& f : faults(s.rel, s.folder, read(s.file))) wrong.push_back(f);
  }
  EXPECT_GE(folders.size(), 10u) << "the scan found too few subsystem folders";
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The check above must be able to fail.
TEST(Namespaces, TheScanSeesWhatItLooksFor) {
  const std::string good =
      "#pragma once\n#include \"x.h\"\nclass wxButton;\n// namespace other {\n"
      "namespace wiki {\nnamespace {\nint f() { return 1; }\n}  // namespace\n"
      "class WikiScreen {\n void g() {}\n};\nconst char* s = \"namespace x {\";\n}  // namespace wiki\n";
  EXPECT_EQ(faults("wiki/a.h", "wiki", good), std::vector<std::string>{});

  // Everything at file scope.
  EXPECT_EQ(faults("wiki/a.h", "wiki", "#include \"x.h\"\nclass WikiScreen {\n int a;\n};\n"),
            (std::vector<std::string>{"wiki/a.h declares 1 outside namespace wiki, first: class WikiScreen { int a; };",
                                      "wiki/a.h does not open namespace wiki"}));
  // Half in, half out: a function after the namespace closes.
  EXPECT_EQ(faults("wiki/a.cpp", "wiki", "namespace wiki {\nint f();\n}\nint g() { return 2; }\n"),
            std::vector<std::string>{"wiki/a.cpp declares 1 outside namespace wiki, first: int g() { return 2; }"});
  // Another subsystem's name, and a namespace of a lower layer reopened.
  EXPECT_EQ(faults("thread/a.h", "thread", "namespace postview {\nint f();\n}\n"),
            (std::vector<std::string>{"thread/a.h opens namespace postview at file scope (its namespace is thread)",
                                      "thread/a.h does not open namespace thread"}));
  EXPECT_EQ(faults("moderation/a.h", "moderation",
                   "namespace reddit {\nstruct ModNote;\n}\nnamespace moderation {\nint f();\n}\n"),
            std::vector<std::string>{
                "moderation/a.h opens namespace reddit at file scope (its namespace is moderation)"});
  // File-local helpers belong inside the folder's namespace too.
  EXPECT_EQ(faults("home/a.cpp", "home", "namespace {\nint f() { return 1; }\n}\nnamespace home {\n}\n"),
            std::vector<std::string>{"home/a.cpp opens an unnamed namespace at file scope (its namespace is home)"});
  // The table: chat's namespace is not `chat`.
  EXPECT_EQ(faults("chat/a.h", "chat", "namespace chat_ui {\nint f();\n}\n"), std::vector<std::string>{});
  EXPECT_EQ(faults("chat/a.h", "chat", "namespace chat {\nint f();\n}\n").size(), 2u);
  // Only the listed hook may be defined at file scope, only in its file.
  const std::string hook =
      "namespace window {\n}\nAppWindow* make_main_window(const wxString& t) { return nullptr; }\n";
  EXPECT_EQ(faults("window/mywin.cpp", "window", hook), std::vector<std::string>{});
  EXPECT_EQ(faults("window/other.cpp", "window", hook).size(), 1u);
  // A file of includes alone declares nothing.
  EXPECT_EQ(faults("home/a.h", "home", "#pragma once\n#include \"a.h\"\n"), std::vector<std::string>{});
}

}  // namespace
