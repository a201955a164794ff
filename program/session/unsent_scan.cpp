// What unsent.txt holds already of the texts a move writes, by their ids.
#include "program/session/unsent_scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "program/session/unsent_entries.h"

namespace session {

namespace scanning_parts {
namespace {

// Whether the line at `at` is a heading, or one cut short at the file's end.
bool heading_at(Forward& file, std::uint64_t at) {
  const std::string_view line = file.from(at, kMaxHeading + 1);
  const std::size_t nl = line.find('\n');
  if (nl != std::string_view::npos) return read_heading(line.substr(0, nl)).is;
  return at + line.size() == file.size() && heading_cut_short(line);
}

// How many texts of one heading (one account, one minute) an earlier
// version's entry is compared with: a pass costs no more than this times
// the file, however many were typed that minute.
constexpr std::size_t kMaxAlike = 64;

// The texts by the heading line an earlier version gave them, line end
// left out; made at the first heading without ids, as few files have one.
class OldHeadings {
 public:
  explicit OldHeadings(const std::vector<journal::Text>& texts) : texts_(texts) {}
  const std::vector<std::size_t>* find(std::string_view line) {
    if (!made_) {
      made_ = true;
      for (std::size_t i = 0; i < texts_.size(); ++i) {
        std::string heading = old_heading_of(texts_[i]);
        heading.pop_back();
        by_line_[std::move(heading)].push_back(i);
      }
    }
    auto found = by_line_.find(std::string(line));
    return found == by_line_.end() ? nullptr : &found->second;
  }

 private:
  const std::vector<journal::Text>& texts_;
  bool made_ = false;
  std::unordered_map<std::string, std::vector<std::size_t>> by_line_;
};

// Of the texts `alike` (one heading), the one whose beginning the entry at
// `body` holds longest, up to a line end or the file's end: marked as
// having a copy there (one not marked yet, of equals).
void mark_old_copy(Forward& file, std::uint64_t body, const std::vector<journal::Text>& texts,
                   const std::vector<std::size_t>& alike, Scan& s) {
  constexpr std::size_t npos = Scan::npos;
  std::size_t best = npos, best_same = 0;
  bool best_ends = false;
  for (std::size_t n = 0; n < alike.size() && n < kMaxAlike; ++n) {
    const std::size_t i = alike[n];
    const std::size_t same = file.matching(body, texts[i].typed);
    const std::uint64_t end = body + same;
    // Cut there, or cut in its blank line.
    const std::string_view after = file.from(end, 2);
    if (file.failed()) return;
    const bool ends = after.empty() || after == "\n";
    if (!ends && (same == 0 || after[0] != '\n')) continue;
    if (best == npos || same > best_same || (same == best_same && s.old_copy[best] && !s.old_copy[i])) {
      best = i;
      best_same = same;
      best_ends = ends;
    }
  }
  if (best == npos) return;
  s.old_copy[best] = 1;
  if (best_ends) s.old_at_end = best;
}

// The texts by their first line (a heading's length of it at most), as a
// hash of it: made at the first heading cut at its start that no id on it
// names, as few files have one, in one allocation however many texts.
class FirstLines {
 public:
  explicit FirstLines(const std::vector<journal::Text>& texts) : texts_(texts) {}
  static std::string_view of(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.find('\n'), kMaxHeading));
  }
  // The texts whose first line is `line`, in their order, `kMaxAlike` at most.
  std::vector<std::size_t> find(std::string_view line) {
    if (!made_) {
      made_ = true;
      by_hash_.reserve(texts_.size());
      for (std::size_t i = 0; i < texts_.size(); ++i) by_hash_.emplace_back(hash(of(texts_[i].typed)), i);
      std::sort(by_hash_.begin(), by_hash_.end());
    }
    std::vector<std::size_t> out;
    const std::size_t h = hash(line);
    auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::pair(h, std::size_t{0}));
    for (; it != by_hash_.end() && it->first == h && out.size() < kMaxAlike; ++it)
      if (of(texts_[it->second].typed) == line) out.push_back(it->second);
    return out;
  }

 private:
  static std::size_t hash(std::string_view line) { return std::hash<std::string_view>{}(line); }
  const std::vector<journal::Text>& texts_;
  bool made_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> by_hash_;
};

// Where a copy of `typed` at `body` ends: the text whole, then its blank
// line (or a line end and a heading, or the file's end), or an exact
// beginning of it that ends the file. npos where none is there.
std::uint64_t copy_end(Forward& file, std::uint64_t body, std::string_view typed) {
  constexpr std::uint64_t none = Scan::npos;
  const std::size_t same = file.matching(body, typed);
  const std::uint64_t end = body + same;
  if (file.failed()) return none;
  if (end == file.size()) return same > 0 ? end : none;
  if (same < typed.size()) return none;
  const std::string_view after = file.from(end, 2);
  if (file.failed() || after.empty() || after[0] != '\n') return none;
  if (after.size() == 1 || after[1] == '\n') return end + after.size();
  return heading_at(file, end + 1) ? end + 1 : none;
}

// Whether `in_file`, a line that is no heading, is what is left of a
// text's heading cut at its start with the text after it from `body` on:
// another program wrote over the file while a write of it went on, and
// the write's rest went after what that left. Such a copy is one the move
// does not take for its text (not whole): the text is written whole after
// it, and said so. Where the scan goes on after the copy, or npos where
// it is none.
std::uint64_t headless_copy(Forward& file, std::string_view in_file, std::uint64_t body,
                            const std::vector<journal::Text>& texts, const IdIndex& ids, FirstLines& first_lines,
                            Scan& s) {
  constexpr std::uint64_t none = Scan::npos;
  if (!read_cut_heading(in_file).may) return none;
  // Its own copy: the bytes it views are read over.
  const std::string line(in_file);
  // By an id still on its line ...
  for (std::string_view id : read_cut_heading(line).ids) {
    const auto found = ids.find(std::string(id));
    if (found == ids.end() || !ends_heading_of(line, texts[found->second])) continue;
    const std::uint64_t end = copy_end(file, body, texts[found->second].typed);
    if (end == none) continue;
    s.not_whole[found->second] = 1;
    return end;
  }
  if (file.failed()) return none;
  // ... or, its id cut too, by its text: one not marked yet, of equals.
  const std::vector<std::size_t> alike = first_lines.find(FirstLines::of(file.from(body, kMaxHeading + 1)));
  std::size_t copy = Scan::npos;
  std::uint64_t copy_at = none;
  for (const std::size_t i : alike) {
    if (!ends_heading_of(line, texts[i])) continue;
    const std::uint64_t end = copy_end(file, body, texts[i].typed);
    if (file.failed()) return none;
    if (end == none) continue;
    if (copy == Scan::npos || (s.not_whole[copy] && !s.not_whole[i])) {
      copy = i;
      copy_at = end;
    }
    if (!s.not_whole[copy]) break;
  }
  if (copy != Scan::npos) s.not_whole[copy] = 1;
  return copy_at;
}

}  // namespace
}  // namespace scanning_parts

IdIndex index_ids(const std::vector<journal::Text>& texts) {
  IdIndex out;
  out.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::string& id : ids_of(texts[i])) out.emplace(std::move(id), i);
  return out;
}

Scan scan_entries(const Held& h, std::uint64_t size, const std::vector<journal::Text>& texts,
                  const IdIndex& ids) {
  constexpr std::size_t npos = Scan::npos;
  Scan s;
  s.there.assign(texts.size(), 0);
  s.body_at.assign(texts.size(), static_cast<std::uint64_t>(-1));
  s.not_whole.assign(texts.size(), 0);
  s.old_copy.assign(texts.size(), 0);
  scanning_parts::OldHeadings old_headings(texts);
  scanning_parts::FirstLines first_lines(texts);
  Forward file(h, size);
  std::uint64_t at = 0;  // always where a line begins
  while (at < size) {
    const std::string_view head = file.from(at, kMaxHeading + 1);
    if (head.empty()) break;
    const std::size_t nl = head.find('\n');
    const Heading heading = nl == std::string_view::npos ? Heading{} : read_heading(head.substr(0, nl));
    const bool cut_heading = nl == std::string_view::npos && at + head.size() == size && heading_cut_short(head);
    if (!heading.is && !cut_heading) {
      if (nl == std::string_view::npos) {
        at = file.line_end(at);
        continue;
      }
      // A line of the user's, or what is left of a heading cut at its start.
      const std::uint64_t after_copy =
          scanning_parts::headless_copy(file, head.substr(0, nl), at + nl + 1, texts, ids, first_lines, s);
      if (file.failed()) break;
      at = after_copy != npos ? after_copy : at + nl + 1;
      continue;
    }
    s.ends_in_theirs = false;
    s.last_ids.clear();
    if (cut_heading) {
      s.partial.assign(head);
      break;
    }
    s.last_ids.assign(heading.ids.begin(), heading.ids.end());
    std::size_t i = npos;
    for (std::string_view id : heading.ids) {
      auto found = ids.find(std::string(id));
      if (found != ids.end()) {
        i = found->second;
        break;
      }
    }
    const std::uint64_t body = at + nl + 1;
    at = body;
    if (heading.ids.empty()) {
      // An earlier version's, or the user's: its lines are read on as ever.
      if (const std::vector<std::size_t>* alike = old_headings.find(head.substr(0, nl)))
        scanning_parts::mark_old_copy(file, body, texts, *alike, s);
      if (file.failed()) break;
      continue;
    }
    if (i == npos) continue;
    s.ends_in_theirs = true;
    const std::string& typed = texts[i].typed;
    const std::size_t same = file.matching(body, typed);
    const std::uint64_t end = body + same;
    if (file.failed()) break;
    if (end == size) {
      // An exact beginning of it ends the file: a kill cut it there, and
      // it goes on. Its heading may have been written in another time
      // zone: found by the id alone.
      s.cut = i;
      s.cut_body = same;
      s.cut_after_text = same == typed.size();
      if (s.cut_after_text) {
        s.there[i] = 1;
        s.body_at[i] = body;
      }
      break;
    }
    if (same == typed.size()) {
      const std::string_view after = file.from(end, 2);
      if (file.failed()) break;
      if (after == "\n\n") {
        s.there[i] = 1;
        s.body_at[i] = body;
        at = end + 2;
        continue;
      }
      if (after == "\n") {
        // Its blank line cut short at the file's end.
        s.there[i] = 1;
        s.body_at[i] = body;
        s.cut = i;
        s.cut_body = same + 1;
        s.cut_after_text = true;
        break;
      }
      // A line end, then a heading: an append that went on after a cut
      // in the blank line.
      if (after[0] == '\n' && scanning_parts::heading_at(file, end + 1)) {
        s.there[i] = 1;
        s.body_at[i] = body;
        at = end + 1;
        continue;
      }
    }
    if (file.failed()) break;
    // Not the text, whatever it is: it is written again whole.
    s.not_whole[i] = 1;
    // Read on from the start of the line it stopped matching in: a heading
    // there (another move's, glued to a part of the text) is read as one.
    // A line longer than a heading is none.
    const std::size_t in_line = same == 0 ? std::string::npos : typed.rfind('\n', same - 1);
    const std::uint64_t line_at = body + (in_line == std::string::npos ? 0 : in_line + 1);
    at = end - line_at <= kMaxHeading ? line_at : file.line_end(end);
  }
  s.failed = file.failed();
  // A part of a text that is whole above it stays as it is.
  if (s.cut != npos && s.there[s.cut] && !s.cut_after_text) s.cut = npos;
  return s;
}

}  // namespace session
