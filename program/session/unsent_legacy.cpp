// The record an earlier version kept beside unsent.txt of a move under
// way, read within bounds, and the completion of a move it cut.
#include "program/session/unsent_legacy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/session/unsent_entries.h"

namespace session {
namespace legacy {

namespace {

constexpr std::string_view kHeaderTwo = "quorva unsent move 2\n";
// The first version's, which named the file by its inode.
constexpr std::string_view kHeaderOne = "quorva unsent move 1\n";
constexpr std::size_t kMaxRecord = 1u << 20;
constexpr std::uint64_t kWindow = 1024;
constexpr std::size_t kMaxName = 255;
// Problems told of one record, past which they are counted.
constexpr std::size_t kMaxTold = 4;

std::string hex_of(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::uint32_t fnv32(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

// The hash that rolls: the window's hash at every place of a file, each
// from the last.
constexpr std::uint64_t kBase = 1099511628211ull;
std::uint64_t window_hash(std::string_view bytes) {
  std::uint64_t h = 0;
  for (unsigned char c : bytes) h = h * kBase + c + 1;
  return h;
}
std::uint64_t power(std::uint64_t n) {
  std::uint64_t p = 1;
  for (std::uint64_t i = 0; i < n; ++i) p *= kBase;
  return p;
}

// A journal's name as the record may hold it: a name in the folder.
bool journal_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxName && name.rfind(journal::kPrefix, 0) == 0 &&
         name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

// `count` numbers after `word`, each a decimal but for a last in hex
// where `hex_last`.
bool numbers(std::string_view line, std::string_view word, std::vector<std::uint64_t>& out, std::size_t count,
             bool hex_last = false) {
  if (!line.starts_with(word) || line.size() == word.size() || line[word.size()] != ' ') return false;
  line.remove_prefix(word.size() + 1);
  out.clear();
  for (;;) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    const int base = hex_last && out.size() + 1 == count ? 16 : 10;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v, base);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size() || out.size() == count) return false;
    out.push_back(v);
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out.size() == count;
}

// What could not be used of a record.
class Problems {
 public:
  explicit Problems(Record& record) : r_(record) {}
  void add(const std::string& what) {
    const bool told = std::find(r_.problems.begin(), r_.problems.end(), what) != r_.problems.end();
    if (!told && r_.problems.size() < kMaxTold) {
      r_.problems.push_back(what);
    } else {
      ++r_.more_problems;
    }
  }

 private:
  Record& r_;
};

// Its moves as written, each line on its own: one not understood is
// passed over, and so are the journal lines after it.
std::vector<Region> parse(std::string_view text, Problems& problems) {
  const bool one = text.starts_with(kHeaderOne);
  if (!one && !text.starts_with(kHeaderTwo)) {
    problems.add("it is not one");
    return {};
  }
  std::size_t end = text.size();
  const std::size_t check = text.rfind("check ");
  if (check != std::string_view::npos && text.size() == check + 15 && text.back() == '\n' &&
      text.substr(check + 6, 8) == hex_of(fnv32(text.substr(0, check)))) {
    end = check;
  } else {
    problems.add("its check does not hold");
  }
  std::vector<Region> out;
  std::vector<std::uint64_t> n;
  bool taking = false;  // the lines after a move taken are its journals'
  std::size_t skipped = 0, line_number = 1;
  for (std::size_t at = kHeaderTwo.size(); at < end;) {
    const std::size_t eol = std::min(text.find('\n', at), end);
    const std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    ++line_number;
    if (line.starts_with("journal ")) {
      const std::string_view name = line.substr(8);
      if (one || !taking || !journal_name(name)) {
        problems.add("line " + std::to_string(line_number) + " names no journal");
        continue;
      }
      out.back().journals.emplace_back(name);
      continue;
    }
    taking = false;
    if (one && line_number == 2 && numbers(line, "file", n, 2)) continue;
    Region r;
    r.placed = one;
    bool read = one ? numbers(line, "region", n, 2) : numbers(line, "region", n, 4, true);
    if (read && !one) {
      // As the program stamped it: the bytes just before it, up to its
      // window, or none where they could not be read.
      r.window = n[2];
      r.hash = n[3];
      read = r.window == std::min(n[0], kWindow) || (r.window == 0 && r.hash == 0);
    }
    if (read) {
      r.before = n[0];
      r.length = n[1];
      read = r.length <= UINT64_MAX - r.before;
    }
    if (!read) {
      if (line.starts_with("region ")) {
        problems.add("line " + std::to_string(line_number) + " is not a move the program wrote");
      } else if (!line.starts_with("check ")) {
        problems.add("line " + std::to_string(line_number) + " is not understood");
      }
      continue;
    }
    if (out.size() == kMaxRegions) {
      ++skipped;
      continue;
    }
    out.push_back(std::move(r));
    taking = true;
  }
  if (skipped > 0)
    problems.add(std::to_string(skipped) + " moves past the " + std::to_string(kMaxRegions) +
                 " the program ever kept are not read");
  return out;
}

// Where each move's bytes begin in the held file now: at its place, or
// else the last place the bytes before it are, found for all of them in
// one pass; nullopt for nowhere.
std::vector<std::optional<std::uint64_t>> places(const std::vector<Region>& regions, const Held& h,
                                                 std::uint64_t size) {
  std::vector<std::optional<std::uint64_t>> out(regions.size());
  // The ones to look for, by their window's size.
  std::map<std::uint64_t, std::vector<std::size_t>> sought;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    if (r.placed || r.window == 0) {
      if (r.before <= size && (r.placed || r.before == 0)) out[i] = r.before;
      continue;
    }
    if (r.before <= size) {
      std::optional<std::string> there = read_held(h, r.before - r.window, r.window);
      if (there && there->size() == r.window && window_hash(*there) == r.hash) {
        out[i] = r.before;
        continue;
      }
    }
    // Moved: bytes before it taken out or put in by hand.
    sought[r.window].push_back(i);
  }
  if (sought.empty()) return out;
  struct Roll {
    std::uint64_t window, top, hash = 0;
    const std::vector<std::size_t>* regions;
  };
  std::vector<Roll> rolls;
  for (const auto& [window, which] : sought) rolls.push_back({window, power(window), 0, &which});
  const std::uint64_t widest = rolls.back().window;
  std::string before;  // the bytes before the piece, as many as the widest window
  for (std::uint64_t at = 0; at < size;) {
    std::optional<std::string> piece = read_held(h, at, std::min<std::uint64_t>(1u << 20, size - at));
    if (!piece || piece->empty()) break;
    const std::string bytes = before + *piece;
    const std::size_t base = before.size();
    for (std::size_t k = 0; k < piece->size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[base + k]);
      const std::uint64_t p = at + k;  // this byte's place in the file
      for (Roll& r : rolls) {
        r.hash = r.hash * kBase + c + 1;
        if (p >= r.window) r.hash -= r.top * (static_cast<unsigned char>(bytes[base + k - r.window]) + 1);
        if (p + 1 < r.window) continue;
        // The window ends at this byte: the move would begin after it.
        for (std::size_t i : *r.regions)
          if (regions[i].hash == r.hash) out[i] = p + 1;
      }
    }
    at += piece->size();
    before = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), widest));
  }
  return out;
}

// The entries of texts as an earlier version wrote them, and which of
// them are whole in a recorded move's bytes already.
class OldEntries {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  explicit OldEntries(const std::vector<journal::Text>& texts) {
    starts_.reserve(texts.size() + 1);
    for (const journal::Text& t : texts) {
      starts_.push_back(bytes_.size());
      append_old_entry(bytes_, t);
    }
    starts_.push_back(bytes_.size());
    in.assign(texts.size(), 0);
    found_at.assign(texts.size(), 0);
    for (std::size_t i = 0; i < count(); ++i) {
      const std::string_view e = entry(i);
      by_heading_[e.substr(0, e.find('\n') + 1)][e.size()].push_back(i);
    }
  }
  std::string_view all() const { return bytes_; }
  std::size_t count() const { return in.size(); }
  std::string_view entry(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  std::size_t longest() const {
    std::size_t out = 0;
    for (std::size_t i = 0; i < count(); ++i) out = std::max(out, starts_[i + 1] - starts_[i]);
    return out;
  }

  // The entry not marked yet that `bytes` hold whole from `p` on, where
  // another may begin after it; npos for none.
  std::size_t at(std::string_view bytes, std::size_t p) const {
    const std::size_t eol = bytes.find('\n', p);
    if (eol == std::string_view::npos) return npos;
    auto group = by_heading_.find(bytes.substr(p, eol + 1 - p));
    if (group == by_heading_.end()) return npos;
    for (const auto& [length, ids] : group->second) {
      if (length > bytes.size() - p) break;
      // Where one ends, another begins: one that is the start of another
      // is not taken for it.
      if (!std::string_view("----- ").starts_with(bytes.substr(p + length, 6))) continue;
      for (std::size_t id : ids)
        if (!in[id] && bytes.substr(p, length) == entry(id)) return id;
    }
    return npos;
  }

  // The first entry not marked yet that begins with `part` and goes on
  // past it: of several, the one read first, as a move wrote them.
  std::size_t continued_by(std::string_view part) const {
    const std::size_t eol = part.find('\n');
    if (eol == std::string_view::npos) {
      // Cut in its heading: any whose heading begins so.
      for (std::size_t i = 0; i < count(); ++i)
        if (!in[i] && entry(i).size() > part.size() && entry(i).starts_with(part)) return i;
      return npos;
    }
    auto group = by_heading_.find(part.substr(0, eol + 1));
    if (group == by_heading_.end()) return npos;
    std::size_t first = npos;
    for (const auto& [length, ids] : group->second) {
      if (length <= part.size()) continue;
      for (std::size_t id : ids)
        if (id < first && !in[id] && entry(id).starts_with(part)) first = id;
    }
    return first;
  }

  std::vector<char> in;  // whole there already
  std::vector<std::uint64_t> found_at;  // ... where in the file

 private:
  std::string bytes_;
  std::vector<std::size_t> starts_;
  // By heading line, then by length: the entries.
  std::unordered_map<std::string_view, std::map<std::size_t, std::vector<std::size_t>>> by_heading_;
};

// Walks the bytes a move wrote (from `base` in the file), entry by entry
// in whatever order they came (one of another journal's is stepped over to
// where the next may begin), marking each whole entry of these texts.
// Returns where an entry cut short may begin: after the last whole one,
// then each later place another may begin.
std::vector<std::size_t> walk(std::string_view bytes, std::uint64_t base, OldEntries& entries) {
  std::size_t p = 0, last = 0;
  std::vector<std::size_t> later;
  while (p < bytes.size()) {
    const std::size_t id = entries.at(bytes, p);
    if (id != OldEntries::npos) {
      entries.in[id] = 1;
      entries.found_at[id] = base + p;
      p += entries.entry(id).size();
      last = p;
      later.clear();
      continue;
    }
    const std::size_t next = bytes.find("\n\n----- ", p);
    if (next == std::string_view::npos) break;
    p = next + 2;
    later.push_back(p);
  }
  std::vector<std::size_t> out{last};
  out.insert(out.end(), later.begin(), later.end());
  return out;
}

bool named_in(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Who completes a move cut short, by its journals: this start where it
// holds one, another process where one holds one (or it names none and
// another holds any), else nobody.
enum class Owner { this_start, another, nobody };
Owner owner_of(const Region& r, const Journals& journals) {
  if (r.journals.empty()) {
    if (!journals.elsewhere.empty()) return Owner::another;
    return journals.held.empty() ? Owner::nobody : Owner::this_start;
  }
  bool held = false;
  for (const std::string& name : r.journals) {
    if (named_in(journals.elsewhere, name)) return Owner::another;
    held = held || named_in(journals.held, name);
  }
  return held ? Owner::this_start : Owner::nobody;
}

// Whether the journal `name` is one a start would move: another process
// held it when this start looked, or this start found it (took it, or
// could not take it yet) and it is still this user's own file alone.
bool would_move(const std::filesystem::path& folder, const std::string& name, const Journals& journals) {
  if (named_in(journals.elsewhere, name)) return true;
  if (!named_in(journals.held, name) && !named_in(journals.not_taken, name)) return false;
  struct stat st {};
  return ::lstat((folder / name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         files::foreign(st).empty();
}

// Whether any journal the start found is one a start would move.
bool any_journal(const std::filesystem::path& folder, const Journals& journals) {
  for (const std::vector<std::string>* names : {&journals.held, &journals.elsewhere, &journals.not_taken})
    for (const std::string& name : *names)
      if (would_move(folder, name, journals)) return true;
  return false;
}

}  // namespace

Record read_record(const std::filesystem::path& path) {
  Record out;
  struct stat st {};
  out.there = ::lstat(path.c_str(), &st) == 0;
  if (!out.there) return out;
  Problems problems(out);
  std::string why;
  int fd = files::open_regular(path, O_RDONLY | O_NOFOLLOW, kMaxRecord, &why);
  if (fd < 0) {
    problems.add("it was not read: " + why);
  } else {
    std::string text(kMaxRecord, '\0');
    ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    const bool ours = ::fstat(fd, &st) == 0 && st.st_nlink == 1 && files::foreign(st).empty();
    ::close(fd);
    if (got < 0 || !ours) {
      problems.add(got < 0 ? "it was not read: " + std::string(std::strerror(errno))
                           : std::string("it is not this user's own file alone"));
    } else {
      text.resize(static_cast<std::size_t>(got));
      out.written = parse(text, problems);
    }
  }
  return out;
}

void find_moves(Record& record, const Held& h, std::uint64_t size) {
  record.found.clear();
  Problems problems(record);
  const std::vector<std::optional<std::uint64_t>> at = places(record.written, h, size);
  for (std::size_t i = 0; i < record.written.size(); ++i) {
    const std::uint64_t from = record.found.empty() ? 0 : record.found.back().before + record.found.back().length;
    const bool torn = !record.found.empty() && from > size;
    if (!at[i] || *at[i] < from || torn) {
      problems.add("a move it holds is not in unsent.txt as it was written");
      continue;
    }
    Region r = record.written[i];
    r.before = *at[i];
    record.found.push_back(std::move(r));
  }
}

void tell(const Record& record) {
  if (record.problems.empty()) return;
  std::string line = std::string(kMoveRecord) + ", the record of a move into unsent.txt by an earlier version: ";
  for (std::size_t i = 0; i < record.problems.size(); ++i) line += (i > 0 ? "; " : "") + record.problems[i];
  if (record.more_problems > 0) line += "; and " + std::to_string(record.more_problems) + " more";
  logging::warn(line);
}

Old what_moves_hold(const Record& record, const Held& h, std::uint64_t size, const std::vector<journal::Text>& texts,
                    const Journals& journals) {
  Old out;
  out.there.assign(texts.size(), 0);
  out.at.assign(texts.size(), 0);
  const std::vector<Region>& found = record.found;
  const bool torn = !found.empty() && found.back().before + found.back().length > size;
  out.torn = torn;
  if (torn) out.elsewhere = owner_of(found.back(), journals) == Owner::another;
  if (texts.empty()) return out;
  if (found.empty()) {
    // Put there by an earlier version's end that left its journal behind
    // (its folder not synced): its entries end the file, in order.
    std::string last;
    append_old_entry(last, texts.back());
    if (size < last.size() || read_held(h, size - last.size(), last.size()) != last) return out;
    const OldEntries entries(texts);
    if (size >= entries.all().size() &&
        read_held(h, size - entries.all().size(), entries.all().size()) == entries.all()) {
      out.there.assign(texts.size(), 1);
      const std::uint64_t from = size - entries.all().size();
      for (std::size_t i = 0; i < texts.size(); ++i)
        out.at[i] = from + static_cast<std::uint64_t>(entries.entry(i).data() - entries.all().data());
    }
    return out;
  }
  OldEntries entries(texts);
  std::vector<std::size_t> tails;
  std::string last;  // the cut move's bytes read
  bool last_whole = true;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Region& r = found[i];
    const std::uint64_t available = std::min(size, r.before + r.length) - r.before;
    // Bytes of other journals' texts may come between these; never more
    // than a few times what these make.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(available, 2 * static_cast<std::uint64_t>(entries.all().size()) + (1u << 20));
    std::optional<std::string> bytes = read_held(h, r.before, wanted);
    if (!bytes) return out;
    tails = walk(*bytes, r.before, entries);
    if (torn && i + 1 == found.size()) {
      last_whole = available == bytes->size();
      last = std::move(*bytes);
    }
  }
  out.there = entries.in;
  out.at = entries.found_at;
  if (!torn || !last_whole || owner_of(found.back(), journals) != Owner::this_start) return out;
  // The entry the move stopped in goes on from where it stopped: the first
  // place an entry may begin whose bytes begin one of these not whole yet.
  const std::size_t longest = entries.longest();
  for (std::size_t t : tails) {
    const std::string_view rest = std::string_view(last).substr(t);
    if (rest.empty()) break;  // cut on an entry's edge: nothing to go on from
    if (rest.size() >= longest) continue;
    const std::size_t first = entries.continued_by(rest);
    if (first != OldEntries::npos) {
      out.cut = first;
      out.cut_bytes = rest.size();
      break;
    }
  }
  return out;
}

bool settle(const std::filesystem::path& path, const Record& record, const std::filesystem::path& folder,
            const Journals& journals) {
  // Its new copy, which a kill left: never written now, never followed.
  struct stat aside {};
  const std::string copy = path.string() + ".new";
  if (::lstat(copy.c_str(), &aside) == 0 && !S_ISDIR(aside.st_mode)) ::unlink(copy.c_str());
  if (!record.there) return true;
  bool named = false;
  for (const Region& r : record.written)
    for (const std::string& name : r.journals) {
      named = true;
      if (would_move(folder, name, journals)) return false;
    }
  // Naming none, it may be any journal's: another start may be reading it
  // for the one it holds.
  if (!named && any_journal(folder, journals)) return false;
  // Never followed: a link there goes itself. A folder there stays: it
  // blocks nothing now.
  ::unlink(path.c_str());
  return true;
}

}  // namespace legacy
}  // namespace session
