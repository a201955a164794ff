// Where the launcher and the program's libraries look for the libraries they
// need: their own folder or an absolute one, never the current directory. An
// empty entry in the search path means the current directory, so a library
// planted where the program is started from would be loaded first.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The DT_RUNPATH and DT_RPATH strings of a 64-bit ELF file, as written.
struct SearchPaths {
  std::vector<std::string> entries;
  std::string error;
};

SearchPaths search_paths(const fs::path& file) {
  SearchPaths out;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fits = [&](std::size_t off, std::size_t len) { return off <= bytes.size() && len <= bytes.size() - off; };
  if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    out.error = "not a 64-bit ELF file";
    return out;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!fits(eh.e_shoff, std::size_t{eh.e_shnum} * sizeof(Elf64_Shdr))) {
    out.error = "section headers outside the file";
    return out;
  }
  std::memcpy(sections.data(), bytes.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_DYNAMIC || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[s.sh_link];
    if (!fits(s.sh_offset, s.sh_size) || !fits(strtab.sh_offset, strtab.sh_size)) {
      out.error = "dynamic section outside the file";
      return out;
    }
    for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, bytes.data() + s.sh_offset + off, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_RUNPATH && d.d_tag != DT_RPATH) continue;
      if (d.d_un.d_val >= strtab.sh_size) {
        out.error = "search path outside its string table";
        return out;
      }
      const char* text = bytes.data() + strtab.sh_offset + d.d_un.d_val;
      std::string all(text, strnlen(text, strtab.sh_size - d.d_un.d_val));
      std::size_t start = 0;
      while (true) {
        std::size_t colon = all.find(':', start);
        out.entries.push_back(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
  }
  return out;
}

TEST(SearchPath, NoBuiltFileLooksForLibrariesInTheCurrentDirectory) {
  const char* build = std::getenv("QUORVA_BUILD_DIR");
  ASSERT_NE(build, nullptr) << "run through ctest";
  for (const char* name : {"quorva-for-reddit", "libprogram.so", "libappglobals.so"}) {
    SCOPED_TRACE(name);
    SearchPaths paths = search_paths(fs::path(build) / name);
    ASSERT_TRUE(paths.error.empty()) << paths.error;
    for (const std::string& entry : paths.entries) {
      bool own_folder = entry.rfind("$ORIGIN", 0) == 0 || entry.rfind("${ORIGIN}", 0) == 0;
      EXPECT_TRUE(own_folder || (!entry.empty() && entry[0] == '/')) << "search path entry \"" << entry << "\"";
    }
  }
  // The launcher has to find the libraries beside it in the build tree.
  SearchPaths launcher = search_paths(fs::path(build) / "quorva-for-reddit");
  EXPECT_NE(std::find(launcher.entries.begin(), launcher.entries.end(), "$ORIGIN"), launcher.entries.end());
}

}  // namespace
