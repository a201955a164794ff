#pragma once
// How a text's entry in unsent.txt reads, and how a heading is read back:
//
//   ----- alice, 2024-05-01 10:22, id 1a2b3c4d-17 -----
//   the text as typed
//   (a blank line)
//
// The id names the journal entry that held the text: the letters of its
// journal file's name (random for each process) and the entry's number
// there, so it is unique across processes and starts. A text the journal
// merged from several entries names each. A start finds what a move wrote
// already by these ids (unsent_scan.h), and takes an entry for its text
// only where the text follows whole. Earlier versions wrote headings
// without an id (append_old_entry).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "program/keeping/journal.h"

namespace session {

// How a heading opens, and what comes before its ids.
inline constexpr std::string_view kHeadingOpen = "----- ";
inline constexpr std::string_view kIdMark = ", id ";
// A heading longer than this is not one.
inline constexpr std::size_t kMaxHeading = 4096;
// A text merged from more entries than this names only the first ones.
inline constexpr std::size_t kMaxIds = 32;

// The letters a journal's file name carries: ".typed-1a2b3c4d.journal" (or
// its copy, ".journal.part") gives "1a2b3c4d"; at most 16 letters and
// digits, "" for none.
std::string letters_of(std::string_view journal_name);
// A journal's name for the texts of a process without a journal file: its
// letters are this process's own, drawn once.
std::string own_journal_name();
// "<letters>-<entry>" of each entry that holds `t`, oldest first; none
// where it names none.
std::vector<std::string> ids_of(const journal::Text& t);
// Whether `id` is shaped as ids_of makes them.
bool is_id(std::string_view id);
// Whether `part` may be the beginning of one (cut short anywhere).
bool begins_id(std::string_view part);

// Its heading line, line end included; with its ids where it has them.
std::string heading_of(const journal::Text& t);
// What follows its heading: the text, a blank line.
std::string body_of(const journal::Text& t);
// The heading, then its body.
void append_entry(std::string& out, const journal::Text& t);
// The same as earlier versions wrote it: a heading without id.
void append_old_entry(std::string& out, const journal::Text& t);
// That heading line alone, line end included.
std::string old_heading_of(const journal::Text& t);

// A line of unsent.txt, without its line end, read as a heading: whether
// it is one (this version's or an earlier one's), and the ids it names.
struct Heading {
  bool is = false;
  std::vector<std::string_view> ids;  // views into the line
};
Heading read_heading(std::string_view line);
// Whether `line`, the last of the file with no line end, may be a heading
// cut short: it begins with a heading's opening ("----- ").
bool heading_cut_short(std::string_view line);
// A line of unsent.txt that is no heading, read as what is left of one cut
// at its start: another program wrote over the file in place while a
// write went on, and the write's rest went after what it left
// (`-17 -----`, or only `--`). It may be one where it ends as a heading
// does, in its closing's last dash at least; `ids` are the words before
// the closing that are shaped as ids, from the closing back (the last may
// be a part of one).
struct CutHeading {
  bool may = false;
  std::vector<std::string_view> ids;  // views into the line
};
CutHeading read_cut_heading(std::string_view line);
// Whether `line` is what is left of `t`'s heading cut at its start: its
// end, shorter than it.
bool ends_heading_of(std::string_view line, const journal::Text& t);

}  // namespace session
