#pragma once
// Journals as a process that ended without keeping its typed text leaves
// them, for the tests of the move into unsent.txt.
//
//   auto texts = test_journals::held_in("0000beef", {{"alice", "A reply", 1700000000}});
//   test_journals::leave_journal(data, texts);
//   session::recover_journals(data);
//   EXPECT_EQ(test_journals::journals_in(data), 0u);
//
// And the record an earlier version left of a move (earlier_record).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "program/keeping/journal.h"

namespace test_journals {

// How many journals `folder` holds (and copies of one).
inline std::size_t journals_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(journal::kPrefix, 0) == 0) ++n;
  return n;
}

inline std::string journal_named(const std::string& letters) {
  return std::string(journal::kPrefix) + letters + journal::kSuffix;
}

// `t` as entry `id` of the journal `letters`: what names it in unsent.txt.
inline journal::Text held_in(const std::string& letters, journal::Id id, journal::Text t) {
  t.from = {{journal_named(letters), id}};
  return t;
}
// `texts` as one journal holds them, its entries numbered from 1.
inline std::vector<journal::Text> held_in(const std::string& letters, std::vector<journal::Text> texts) {
  journal::Id id = 1;
  for (journal::Text& t : texts) t = held_in(letters, id++, t);
  return texts;
}

// What a process that typed `texts` (held_in one journal) and ended
// without keeping them leaves in `folder`.
inline void leave_journal(const std::filesystem::path& folder, const std::vector<journal::Text>& texts) {
  std::string bytes(journal::kHeader);
  for (const journal::Text& t : texts) bytes += journal::text_record(t.from.at(0).entry, t.when, t.account, t.typed);
  const std::filesystem::path path = folder / texts.at(0).from.at(0).journal;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The record an earlier version kept beside unsent.txt of a move under
// way: `lines` (each move's, then the journals of its texts), checked as
// that version checked it.
inline std::string earlier_record(const std::string& lines) {
  const std::string text = "quorva unsent move 2\n" + lines;
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  char check[32];
  std::snprintf(check, sizeof check, "check %08x\n", h);
  return text + check;
}

// Its line of a move of `length` bytes after the file's first `before`,
// the bytes just before it hashed to `hash`.
inline std::string earlier_move(std::size_t before, std::size_t length, std::uint64_t hash) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "region " + std::to_string(before) + " " + std::to_string(length) + " " +
         std::to_string(std::min<std::size_t>(before, 1024)) + " " + hex + "\n";
}

}  // namespace test_journals
