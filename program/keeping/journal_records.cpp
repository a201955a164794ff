// The journal's record format: how a text and an end are written, and how
// a journal's bytes are read back, past whatever damage they hold.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "program/keeping/journal.h"
#include "program/keeping/journal_inner.h"

namespace journal {

namespace inner {

std::uint32_t fnv1a(std::string_view a, std::string_view b, std::string_view c) {
  std::uint32_t h = 2166136261u;
  for (std::string_view part : {a, b, c})
    for (unsigned char ch : part) h = (h ^ ch) * 16777619u;
  return h;
}

std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

namespace {

// A whole decimal number of at most 19 digits, nothing else.
bool number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) space = line.size();
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// One record at `at` of a journal's bytes.
struct Record {
  enum Kind { none, text, end, mark } kind = none;
  bool header = false;  // a text's head line that reads, whole or not
  Id id = 0;
  std::size_t size = 0;  // the whole record's, when it is one
  std::size_t hashed = 0;
  Stored stored;
  std::uint64_t declared = 0;  // a copy's mark: the size of its records
  bool copy = false;           // ... and whether they add nothing to its journal
};

// With `heads_only` a text's body is not checked: only whether its head
// line names an entry.
Record record_at(std::string_view bytes, std::size_t at, bool heads_only = false) {
  Record r;
  // Never further than a head line can be.
  std::size_t eol = bytes.substr(at, kMaxRecordLine + 1).find('\n');
  if (eol != std::string_view::npos) eol += at;
  if (eol == std::string_view::npos) {
    eol = std::min(bytes.size(), at + kMaxRecordLine + 1);
    // A head line cut short still names its entry.
    std::string_view line = bytes.substr(at, eol - at);
    std::vector<std::string_view> f = fields(line);
    std::uint64_t id = 0;
    if (f.size() >= 2 && f[0] == "T" && number(f[1], id)) {
      r.header = true;
      r.id = id;
    }
    return r;
  }
  std::vector<std::string_view> f = fields(bytes.substr(at, eol - at));
  std::uint64_t id = 0, when = 0, alen = 0, tlen = 0;
  if (f.size() == 6 && f[0] == "T" && number(f[1], id) && number(f[2], when) && number(f[3], alen) &&
      number(f[4], tlen) && alen <= kMaxAccount && tlen <= kMaxText && f[5].size() == 8) {
    r.header = true;
    r.id = id;
    if (heads_only) return r;
    std::size_t body = eol + 1;
    if (bytes.size() - body < alen + tlen + 1 || bytes[body + alen + tlen] != '\n') return r;
    std::string_view head = bytes.substr(at, f[5].data() - 1 - bytes.data() - at);
    std::string_view account = bytes.substr(body, alen), typed = bytes.substr(body + alen, tlen);
    r.hashed = alen + tlen;
    if (hex8(fnv1a(head, account, typed)) != f[5]) return r;
    r.kind = Record::text;
    r.stored = Stored{std::string(account), std::string(typed), static_cast<std::int64_t>(when)};
    r.size = body + alen + tlen + 1 - at;
  } else if (f.size() >= 2 && f[0] == "T" && number(f[1], id)) {
    r.header = true;
    r.id = id;
  } else if (f.size() == 3 && f[0] == "E" && number(f[1], id) && f[2].size() == 8) {
    std::string_view head = bytes.substr(at, f[2].data() - 1 - bytes.data() - at);
    if (hex8(fnv1a(head)) != f[2]) return r;
    r.kind = Record::end;
    r.id = id;
    r.size = eol + 1 - at;
  } else if (f.size() == 4 && f[0] == "P" && number(f[1], r.declared) && (f[2] == "0" || f[2] == "1") &&
             f[3].size() == 8) {
    std::string_view head = bytes.substr(at, f[3].data() - 1 - bytes.data() - at);
    if (hex8(fnv1a(head)) != f[3]) return r;
    r.kind = Record::mark;
    r.copy = f[2] == "1";
    r.size = eol + 1 - at;
  }
  return r;
}

// Damage at a file's start that is its header line alone: one line (or
// no longer than the header) naming no entry, holding no text.
bool header_only(std::string_view damaged) {
  if (damaged.size() <= kHeader.size()) return true;
  return damaged.size() <= kMaxRecordLine && damaged.find('\n') == damaged.size() - 1 &&
         damaged.find('\0') == std::string_view::npos;
}

// Damage that begins as an end or a copy's mark and is one line of no
// more: the record cut short or changed, never a text. NUL in it, or a
// second line, may be where texts were.
bool line_of_no_text(std::string_view damaged) {
  if ((damaged[0] != 'E' && damaged[0] != 'P') || (damaged.size() > 1 && damaged[1] != ' ')) return false;
  const std::size_t eol = damaged.find('\n');
  return damaged.size() <= kMaxRecordLine && (eol == std::string_view::npos || eol == damaged.size() - 1) &&
         damaged.find('\0') == std::string_view::npos;
}

// What the program itself may leave past its file's last whole record
// when no crash of the system came since it wrote: a record cut short (a
// kill in the middle of a write), which names its entry, unless it was cut
// within its first two bytes. NUL bytes there are a filesystem's hole only
// after such a crash; bytes that begin no record of the program's are
// another program's.
bool own_tail(std::string_view damaged) { return damaged == "T" || damaged == "T "; }

}  // namespace


// Every whole record, in order; past damage the reading goes on at the
// next place a whole record starts (its checksum holds), wherever that is.
// Damage counts a text for each entry it cut that has no later record, and
// one for damage that names no entry, bytes of NUL included; an end or a
// copy's mark damaged, or the header line alone, holds no text. Past the
// last whole record of a file written since the system started, bytes that
// name no entry are another program's (own_tail).
FileRead Reader::feed(std::string_view bytes, bool snapshot, bool written_this_boot) {
  const std::size_t file = files_++;
  nameless_in_.push_back(0);
  // A copy holds one record of each entry it holds: a record of it stands
  // for the entry's latest.
  if (snapshot) damaged_ = true;
  FileRead read;
  // What checking candidates may cost past damage: a planted file of
  // heads that each claim a long text is read in time linear in its size.
  std::size_t budget = 4 * bytes.size() + (1u << 20);
  // Without its header the file is read as damaged from its first byte.
  std::size_t at = bytes.substr(0, kHeader.size()) == kHeader ? kHeader.size() : 0;
  const std::size_t first = at;
  std::size_t records_end = 0;  // marked: where the copy's records end
  bool damage_here = false;
  // A journal that begins with a record, or holds nothing at all, lost its
  // start (cut short in place, then written on): what it held there is
  // unknown, one text at least. A header line damaged in place is not that.
  if (at == 0 && !snapshot && (bytes.empty() || record_at(bytes, 0).kind != Record::none)) {
    damage_here = true;
    damaged_ = true;
    ++nameless_in_[file];
  }
  auto apply = [&](Record& r, std::size_t where) {
    if (r.kind == Record::mark) {
      // Only a copy's first record marks it; in a journal it renamed into
      // place, it is no news.
      if (where == first) {
        read.marked = true;
        read.copy = r.copy;
        records_end = where + r.size + r.declared;
      }
      return;
    }
    // Only a record after damage can stand in for what it cut.
    if (damaged_) last_whole_[r.id] = base_ + where;
    if (r.kind == Record::text) {
      out_.held[r.id] = std::move(r.stored);
    } else {
      out_.held.erase(r.id);
    }
  };
  while (at < bytes.size()) {
    Record r = record_at(bytes, at);
    if (r.kind != Record::none) {
      apply(r, at);
      at += r.size;
      continue;
    }
    // Damage from here: find the next whole record.
    const std::size_t from = at;
    std::size_t next = bytes.size();
    Record found;
    for (std::size_t p = from + 1; p + 1 < bytes.size() && budget > 0; ++p) {
      if ((bytes[p] != 'T' && bytes[p] != 'E') || bytes[p + 1] != ' ') continue;
      Record c = record_at(bytes, p);
      budget -= std::min(budget, c.hashed);
      if (c.kind != Record::none) {
        next = p;
        found = std::move(c);
        break;
      }
    }
    std::string_view damaged = bytes.substr(from, next - from);
    // The text heads in it: at its start, or after a line or a NUL.
    bool named = false;
    for (std::size_t p = 0; p + 1 < damaged.size(); ++p) {
      if (damaged[p] != 'T' || damaged[p + 1] != ' ' || (p > 0 && damaged[p - 1] != '\n' && damaged[p - 1] != '\0'))
        continue;
      Record c = record_at(bytes, from + p, true);
      if (c.header) {
        cut_.push_back({c.id, base_ + from + p, file});
        named = true;
      }
    }
    // Only where the search for a later record went to the end.
    const bool foreign = written_this_boot && found.kind == Record::none && budget > 0 && first == kHeader.size() &&
                         !named && !own_tail(damaged);
    if (!foreign && (named || !((from == 0 && header_only(damaged)) || line_of_no_text(damaged)))) {
      damage_here = true;
      damaged_ = true;
      if (!named) {
        ++nameless_in_[file];
        // Past damage in a copy no later version of what it holds is
        // missing; in a journal, any entry before it may have had one.
        unknown_ = std::max(unknown_, snapshot ? base_ : base_ + next);
      }
    }
    if (found.kind == Record::none) break;
    apply(found, next);
    at = next + found.size;
  }
  read.whole = read.marked && !damage_here && bytes.size() == records_end;
  if (snapshot && !read.whole) {
    // Cut short: what it lacks is unknown, so what the journal before it
    // held of other entries may be older than what was lost.
    if (!damage_here) ++nameless_in_[file];
    unknown_ = std::max(unknown_, base_);
  }
  base_ += bytes.size();
  return read;
}

Replayed Reader::finish() && {
  out_.unread_in = nameless_in_;
  // An entry cut more than once is one text: its latest cut counts.
  std::map<Id, const Cut*> latest;
  for (const Cut& c : cut_) {
    const Cut*& l = latest[c.id];
    if (!l || l->at < c.at) l = &c;
  }
  for (const auto& [id, c] : latest) {
    auto later = last_whole_.find(id);
    if (later != last_whole_.end() && later->second > c->at) continue;
    ++out_.unread_in[c->file];
    if (out_.held.count(id)) out_.earlier.push_back(id);
  }
  if (unknown_ > 0) {
    for (const auto& [id, stored] : out_.held) {
      auto placed = last_whole_.find(id);
      // Not placed: read before any damage.
      const std::size_t where = placed == last_whole_.end() ? 0 : placed->second;
      if (where < unknown_ && !std::binary_search(out_.earlier.begin(), out_.earlier.end(), id))
        out_.maybe.push_back(id);
    }
  }
  for (std::size_t n : out_.unread_in) out_.unread += n;
  return std::move(out_);
}

Replayed replay_map(std::string_view bytes) {
  Reader reader;
  reader.feed(bytes);
  return std::move(reader).finish();
}

std::vector<Text> texts_of(const std::map<Id, Stored>& held) {
  return in_order(held, [](const Stored& s) { return Text{s.account, s.typed, s.when, false}; });
}
}  // namespace inner

using namespace inner;

std::string text_record(Id id, std::int64_t when, std::string_view account, std::string_view typed) {
  std::string head = "T " + std::to_string(id) + " " + std::to_string(std::max<std::int64_t>(when, 0)) + " " +
                     std::to_string(account.size()) + " " + std::to_string(typed.size());
  std::string out = head + " " + hex8(fnv1a(head, account, typed)) + "\n";
  out.append(account);
  out.append(typed);
  out += '\n';
  return out;
}

std::string end_record(Id id) {
  std::string head = "E " + std::to_string(id);
  return head + " " + hex8(fnv1a(head)) + "\n";
}

std::string part_mark(std::size_t records_size, bool copy) {
  std::string head = "P " + std::to_string(records_size) + (copy ? " 1" : " 0");
  return head + " " + hex8(fnv1a(head)) + "\n";
}

std::vector<Text> replay(std::string_view bytes, std::size_t* unread) {
  Replayed r = replay_map(bytes);
  if (unread) *unread = r.unread;
  return texts_of(r.held);
}
}  // namespace journal
