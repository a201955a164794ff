// What a kill left beside unsent.txt of a write into a new one, told from
// a file of the user's at such a name by the entries it holds: each must
// be held whole elsewhere, by its id.
#include "program/session/unsent_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/common/log.h"
#include "program/session/unsent_entries.h"

namespace session {

namespace leftover_parts {
namespace {

// unsent.txt is looked in up to this size, and for this many entries: a
// leftover whose entries only a larger one could vouch for stays.
constexpr std::uint64_t kMaxUnsent = 256u << 20;
constexpr std::size_t kMaxEntries = 1u << 20;
// Distinct beginnings of headings (account and minute) kept of it.
constexpr std::size_t kMaxStems = 4096;

constexpr const char* kNotEntries = "it holds something other than entries as the program writes them";
constexpr const char* kNowhereElse = "it holds an entry that is in neither unsent.txt nor a journal the program read";

// A line of a file read in pieces: where it begins and ends (after its
// line end, or at the file's end), whether it has a line end, and its
// first bytes without the line end (kMaxHeading + 1 at most: a longer one
// is no heading).
struct Line {
  std::uint64_t at = 0, end = 0;
  bool ended = false;
  std::string head;
};

Line line_at(files::LeftFile& f, std::uint64_t at) {
  Line l;
  l.at = at;
  for (std::uint64_t pos = at; pos < f.size();) {
    const std::string_view piece = f.read(pos, 1);
    if (piece.empty()) break;
    const std::size_t nl = piece.find('\n');
    if (l.head.size() <= kMaxHeading) l.head.append(piece.substr(0, std::min(nl, kMaxHeading + 1 - l.head.size())));
    if (nl != std::string_view::npos) {
      l.end = pos + nl + 1;
      l.ended = true;
      return l;
    }
    pos += piece.size();
  }
  l.end = f.size();
  return l;
}

// Its ids, where it is a heading that has some.
std::vector<std::string_view> ids_of_line(const Line& l) {
  if (l.head.size() > kMaxHeading) return {};
  return read_heading(l.head).ids;
}

// An unterminated last line that may be a heading cut short: its opening
// begun, or a line that begins with it.
bool begins_as_heading(const Line& l) {
  return !l.ended && l.head.size() <= kMaxHeading &&
         (kHeadingOpen.starts_with(l.head) || l.head.starts_with(kHeadingOpen));
}

// Where the entry whose text begins at `at` ends: at the next line that
// is a heading with ids, or that may be one cut short; at the file's end
// where none is.
std::uint64_t next_entry(files::LeftFile& f, std::uint64_t at) {
  while (at < f.size()) {
    const Line l = line_at(f, at);
    if (f.failed()) break;
    if (!ids_of_line(l).empty() || begins_as_heading(l)) return at;
    at = l.end;
  }
  return f.size();
}

// How many bytes of `f` from `at` on are `bytes`' first ones.
std::size_t matching(files::LeftFile& f, std::uint64_t at, std::string_view bytes) {
  std::size_t same = 0;
  while (same < bytes.size()) {
    std::string_view piece = f.read(at + same, 1);
    if (piece.empty()) break;
    piece = piece.substr(0, bytes.size() - same);
    const auto [mine, _] = std::mismatch(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(same));
    const auto n = static_cast<std::size_t>(mine - piece.begin());
    same += n;
    if (n < piece.size()) break;
  }
  return same;
}

// Whether `length` bytes of `a` from `at_a` are those of `b` from `at_b`.
bool same_bytes(files::LeftFile& a, std::uint64_t at_a, files::LeftFile& b, std::uint64_t at_b,
                std::uint64_t length) {
  for (std::uint64_t done = 0; done < length;) {
    const std::string_view x = a.read(at_a + done, 1), y = b.read(at_b + done, 1);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({x.size(), y.size(), length - done}));
    if (n == 0 || x.substr(0, n) != y.substr(0, n)) return false;
    done += n;
  }
  return true;
}

// A heading's beginning up to its ids: its account and minute.
std::string_view stem_of(std::string_view heading) {
  const std::size_t mark = heading.rfind(kIdMark);
  return mark == std::string_view::npos ? std::string_view() : heading.substr(0, mark + kIdMark.size());
}

}  // namespace

struct Knowledge {
  std::filesystem::path unsent;
  const std::vector<journal::Text>& texts;

  // The texts by each of their ids, and the beginnings of their headings.
  bool ids_made = false;
  std::unordered_map<std::string, std::size_t> by_id;
  bool stems_made = false;
  std::unordered_set<std::string> stems;

  // unsent.txt: each entry under a heading with ids, from its heading to
  // the next such heading (or the file's end), found by a hash of each id.
  bool looked = false;
  std::string unread;  // why it could not be looked in; "" where it could
  int fd = -1;
  std::optional<files::LeftFile> file;
  struct Entry {
    std::uint64_t at, end;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<std::size_t, std::uint32_t>> by_hash;
  std::unordered_set<std::string> unsent_stems;
  bool stems_full = false;

  Knowledge(std::filesystem::path path, const std::vector<journal::Text>& t) : unsent(std::move(path)), texts(t) {}
  ~Knowledge() {
    if (fd >= 0) ::close(fd);
  }
  Knowledge(const Knowledge&) = delete;
  Knowledge& operator=(const Knowledge&) = delete;

  const journal::Text* text_with(std::string_view id) {
    if (!ids_made) {
      ids_made = true;
      for (std::size_t i = 0; i < texts.size(); ++i)
        for (const std::string& own : ids_of(texts[i])) by_id.emplace(own, i);
    }
    const auto it = by_id.find(std::string(id));
    return it == by_id.end() ? nullptr : &texts[it->second];
  }

  const journal::Text* text_with(const std::vector<std::string_view>& ids) {
    for (std::string_view id : ids)
      if (const journal::Text* t = text_with(id)) return t;
    return nullptr;
  }

  const std::unordered_set<std::string>& text_stems() {
    if (!stems_made) {
      stems_made = true;
      for (const journal::Text& t : texts) {
        const std::string heading = heading_of(t);
        if (const std::string_view s = stem_of(heading); !s.empty()) stems.emplace(s);
      }
    }
    return stems;
  }

  // One pass over unsent.txt, the first time a file needs it.
  bool look_in_unsent() {
    if (looked) return unread.empty();
    looked = true;
    std::string why;
    fd = files::open_regular(unsent, O_RDONLY | O_NOFOLLOW, kMaxUnsent, &why);
    if (fd < 0) {
      // None there holds nothing.
      if (why != files::kMissing) unread = "unsent.txt could not be looked in: " + why;
      return unread.empty();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      unread = "unsent.txt could not be looked in";
      return false;
    }
    file.emplace(fd, static_cast<std::uint64_t>(st.st_size));
    for (std::uint64_t at = 0; at < file->size();) {
      const Line l = line_at(*file, at);
      if (file->failed()) break;
      if (const std::vector<std::string_view> ids = ids_of_line(l); !ids.empty()) {
        if (entries.size() == kMaxEntries) {
          unread = "unsent.txt holds too many entries to look in";
          return false;
        }
        if (!entries.empty()) entries.back().end = l.at;
        entries.push_back({l.at, file->size()});
        for (std::string_view id : ids)
          by_hash.emplace_back(std::hash<std::string_view>{}(id), static_cast<std::uint32_t>(entries.size() - 1));
        if (!stems_full) {
          unsent_stems.emplace(stem_of(l.head));
          stems_full = unsent_stems.size() >= kMaxStems;
        }
      }
      at = l.end;
    }
    if (file->failed()) {
      unread = "unsent.txt could not be read";
      return false;
    }
    std::sort(by_hash.begin(), by_hash.end());
    return true;
  }

  // Each entry of unsent.txt under `id`, its heading and where it ends, to
  // `fn` until it answers true.
  bool any_in_unsent(std::string_view id, const std::function<bool(const Line&, std::uint64_t)>& fn) {
    if (!look_in_unsent() || !file) return false;
    const std::size_t hash = std::hash<std::string_view>{}(id);
    auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::make_pair(hash, std::uint32_t{0}));
    for (; it != by_hash.end() && it->first == hash; ++it) {
      const Entry& e = entries[it->second];
      const Line heading = line_at(*file, e.at);
      const std::vector<std::string_view> ids = ids_of_line(heading);
      if (std::find(ids.begin(), ids.end(), id) != ids.end() && fn(heading, e.end)) return true;
    }
    return false;
  }

  // Whether the bytes of `f` from `body_at` to `end`, an entry's after its
  // heading that names `ids`, begin an entry of unsent.txt under one of
  // those ids.
  bool held_in_unsent(const std::vector<std::string_view>& ids, files::LeftFile& f, std::uint64_t body_at,
                      std::uint64_t end) {
    const std::uint64_t length = end - body_at;
    for (std::string_view id : ids) {
      const bool held = any_in_unsent(id, [&](const Line& heading, std::uint64_t entry_end) {
        return length <= entry_end - heading.end && same_bytes(f, body_at, *file, heading.end, length);
      });
      if (held) return true;
    }
    return false;
  }

  // Whether `cut`, a last line without a line end, is the beginning of a
  // heading of a text or of unsent.txt.
  bool heading_begun(std::string_view cut) {
    // Its first id whole: the headings under that id.
    if (const std::size_t mark = cut.rfind(kIdMark); mark != std::string_view::npos) {
      const std::string_view rest = cut.substr(mark + kIdMark.size());
      if (const std::size_t space = rest.find(' '); space != std::string_view::npos) {
        const std::string_view id = rest.substr(0, space);
        if (!is_id(id)) return false;
        if (const journal::Text* t = text_with(id); t && heading_of(*t).starts_with(cut)) return true;
        return any_in_unsent(id, [&](const Line& heading, std::uint64_t) { return heading.head.starts_with(cut); });
      }
    }
    // Cut before it: a heading's account and minute, then what may begin
    // its first id.
    auto begun = [&](const std::string& stem) {
      return stem.starts_with(cut) || (cut.starts_with(stem) && begins_id(cut.substr(stem.size())));
    };
    const auto& own = text_stems();
    if (std::any_of(own.begin(), own.end(), begun)) return true;
    return look_in_unsent() && std::any_of(unsent_stems.begin(), unsent_stems.end(), begun);
  }
};

// Whether `f` holds only entries `k` finds held whole elsewhere, the last
// perhaps cut short; where not, `why`.
bool judge(Knowledge& k, files::LeftFile& f, std::string* why) {
  const std::uint64_t size = f.size();
  for (std::uint64_t at = 0; at < size;) {
    const Line l = line_at(f, at);
    if (f.failed()) return false;
    if (!l.ended) {
      // Cut short in its heading.
      if (begins_as_heading(l) && k.heading_begun(l.head)) return true;
      *why = kNotEntries;
      return false;
    }
    const std::vector<std::string_view> ids = ids_of_line(l);
    if (ids.empty()) {
      *why = kNotEntries;
      return false;
    }
    const std::uint64_t body_at = l.end;
    if (const journal::Text* t = k.text_with(ids)) {
      const std::string body = body_of(*t);
      const std::size_t same = matching(f, body_at, body);
      if (same == body.size()) {
        at = body_at + same;
        continue;
      }
      // Cut short where the kill stopped it, in the text its journal holds.
      if (body_at + same == size) return true;
      if (f.failed()) return false;
    }
    // Its text, then its blank line, as an entry of unsent.txt begins.
    const std::uint64_t end = next_entry(f, body_at);
    if (f.failed()) return false;
    const bool whole = end == size || (end >= body_at + 2 && f.read(end - 2, 2).starts_with("\n\n"));
    if (!whole || !k.held_in_unsent(ids, f, body_at, end)) {
      *why = whole && !k.unread.empty() ? k.unread : whole ? kNowhereElse : kNotEntries;
      return false;
    }
    at = end;
  }
  return true;
}

}  // namespace leftover_parts

struct LeftoverJudge::Known : leftover_parts::Knowledge {
  using Knowledge::Knowledge;
};

LeftoverJudge::LeftoverJudge(std::filesystem::path unsent, const std::vector<journal::Text>& texts)
    : known_(std::make_unique<Known>(std::move(unsent), texts)) {}

LeftoverJudge::~LeftoverJudge() = default;

bool LeftoverJudge::operator()(files::LeftFile& f, std::string* why) { return leftover_parts::judge(*known_, f, why); }

void remove_leftovers(const std::filesystem::path& path, const std::vector<journal::Text>& texts) {
  LeftoverJudge judge(path, texts);
  const auto left =
      files::remove_left_unplaced(path, [&](files::LeftFile& f, std::string* why) { return judge(f, why); });
  // Never waits on the log: an end without the window writes too.
  for (const files::LeftAlone& l : left)
    logging::write_at_once(logging::Level::warn, l.name + " is left alone: " + l.why);
}

}  // namespace session
