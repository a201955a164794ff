// The move of texts into unsent.txt, safe against a kill at any byte: what
// the file holds of them already, whole, is found by their entries' ids
// (and, for a move an earlier version recorded, by its record), an entry a
// kill cut short at the file's end goes on where it stopped, and the rest
// are appended whole. The start's recovery (unsent.cpp) moves through it.

#include "program/session/unsent_move.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/keeping/process.h"
#include "program/session/unsent.h"
#include "program/session/unsent_entries.h"
#include "program/session/unsent_legacy.h"
#include "program/session/unsent_scan.h"
#include "program/session/unsent_wait.h"

namespace session {

namespace moving_parts {
namespace {

constexpr std::size_t npos = Scan::npos;

std::string entry_of(const journal::Text& t) {
  std::string out;
  append_entry(out, t);
  return out;
}

// What the move finds in unsent.txt, held.
struct Found {
  std::uint64_t size = 0;
  legacy::Record record;
  Scan scan;
  legacy::Old old;
  std::vector<char> there;  // by text
  // The text whose entry the file ends in, cut short, and its bytes that
  // go on from there; `lead`: those it has there, which end the file.
  std::size_t going_on = npos;
  std::string rest;
  std::string lead;
  // By text: another entry of it, or a part of one, stays beside the one
  // it has once the move is done: a second copy, which the start tells.
  std::vector<char> second;
};

// Which texts have a second copy once `f`'s move is done: an entry under
// an id of theirs that does not hold them whole (the user's edit, a part a
// kill left), or an earlier version's entry outside the moves its record
// finds (its hash matches nothing, or nothing goes on from it). The entry
// a move goes on from is the text's own, not a second.
void find_second_copies(Found& f, const std::vector<journal::Text>& texts) {
  const Scan& scan = f.scan;
  f.second.assign(texts.size(), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool old_beside = scan.old_copy[i] && !f.old.there[i] && !(i == f.going_on && scan.old_at_end == i);
    f.second[i] = scan.not_whole[i] || old_beside;
  }
  // A heading an earlier version wrote, cut short at the file's end, that
  // nothing goes on from: the text it began is written whole after it.
  if (f.going_on != npos || scan.partial.empty()) return;
  const std::string_view partial = scan.partial;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string account = "----- " + texts[i].account;
    if (f.there[i] || account.substr(0, partial.size()) != partial.substr(0, account.size())) continue;
    const std::string heading = old_heading_of(texts[i]);
    if (heading.size() > partial.size() && heading.starts_with(partial)) {
      f.second[i] = 1;
      return;
    }
  }
}

Found look(const Held& h, const std::filesystem::path& record, const std::vector<journal::Text>& texts,
           const IdIndex& ids, const Journals& journals, bool tell) {
  Found f;
  f.size = static_cast<std::uint64_t>(h.st.st_size);
  f.record = legacy::read_record(record);
  if (!f.record.written.empty()) legacy::find_moves(f.record, h, f.size);
  if (tell) legacy::tell(f.record);
  f.scan = scan_entries(h, f.size, texts, ids);
  f.old = legacy::what_moves_hold(f.record, h, f.size, texts, journals);
  f.there = f.scan.there;
  for (std::size_t i = 0; i < texts.size(); ++i) f.there[i] = f.there[i] || f.old.there[i];
  // An earlier version's move cut short, its heading whole: it goes on as
  // that version wrote it, so that it reads whole.
  std::string old_rest, old_lead;
  if (f.old.cut != npos && !f.there[f.old.cut]) {
    append_old_entry(old_rest, texts[f.old.cut]);
    old_lead = old_rest.substr(0, f.old.cut_bytes);
    old_rest.erase(0, f.old.cut_bytes);
  }
  const bool old_heading_whole = !old_rest.empty() && old_rest.size() <= texts[f.old.cut].typed.size() + 2;
  if (f.scan.cut != npos && (!f.there[f.scan.cut] || f.scan.cut_after_text)) {
    f.going_on = f.scan.cut;
    const std::string body = body_of(texts[f.going_on]);
    f.rest = body.substr(f.scan.cut_body);
    f.lead = body.substr(0, f.scan.cut_body);
  } else if (old_heading_whole) {
    f.going_on = f.old.cut;
    f.rest = std::move(old_rest);
    f.lead = std::move(old_lead);
  } else if (!f.scan.partial.empty()) {
    // A heading cut short: any of them whose entry begins so goes on from it.
    const std::string_view partial = f.scan.partial;
    for (std::size_t i = 0; i < texts.size() && f.going_on == npos; ++i) {
      // Its account first, which costs no heading.
      const std::string account = "----- " + texts[i].account;
      if (f.there[i] || account.substr(0, partial.size()) != partial.substr(0, account.size())) continue;
      const std::string entry = entry_of(texts[i]);
      if (entry.size() > partial.size() && entry.starts_with(partial)) {
        f.going_on = i;
        f.rest = entry.substr(partial.size());
        f.lead = partial;
      }
    }
  }
  if (f.going_on == npos && !old_rest.empty()) {
    f.going_on = f.old.cut;
    f.rest = std::move(old_rest);
    f.lead = std::move(old_lead);
  }
  find_second_copies(f, texts);
  return f;
}

// Where the line that ends right before `at` (a heading's, `at` its
// text) begins in the held file; read back no further than a heading.
std::uint64_t line_start_before(const Held& h, std::uint64_t at) {
  if (at == 0) return 0;
  const std::uint64_t from = at - std::min<std::uint64_t>(at, kMaxHeading + 1);
  const std::optional<std::string> before = read_held(h, from, at - 1 - from);
  const std::size_t nl = before ? before->rfind('\n') : std::string::npos;
  return nl == std::string::npos ? from : from + nl + 1;
}

// Whether `from` to `to` of the held file is in the entry `f`'s move keeps
// of text `i`: the one found whole, an earlier version's, or the one it
// goes on from. A heading's bytes are read back only where they may be
// all the range touches: most ranges are a whole entry found whole.
bool in_kept_entry(const Found& f, const Held& h, const std::vector<journal::Text>& texts, std::size_t i,
                   std::uint64_t from, std::uint64_t to) {
  auto overlaps = [&](std::uint64_t begin, std::uint64_t end) { return from < end && begin < to; };
  const std::uint64_t longest = kMaxHeading + texts[i].typed.size() + 2;
  if (f.scan.there[i]) {
    // Its heading's line end, its text and its blank line; else its heading.
    const std::uint64_t body = f.scan.body_at[i], end = body + texts[i].typed.size() + 2;
    if (overlaps(body - 1, end)) return true;
    if (to + kMaxHeading + 1 > body && overlaps(line_start_before(h, body), end)) return true;
  }
  if (f.old.there[i] && overlaps(f.old.at[i], f.old.at[i] + longest)) {
    std::string entry;
    append_old_entry(entry, texts[i]);
    if (overlaps(f.old.at[i], f.old.at[i] + entry.size())) return true;
  }
  if (i != f.going_on) return false;
  const std::uint64_t lead = f.size - f.lead.size();
  return overlaps(f.scan.cut == i ? line_start_before(h, lead) : lead, f.size);
}

// Marks as a second copy each text of which an earlier try of this write
// left a part that the held file still holds, byte for byte, where it
// landed, outside the entry the move keeps of it: the file was written
// over in place while that try went in, and what it put after that stands
// there with nothing of its heading before it. A part the scan took for a
// second copy already is not counted twice, and one a later overwrite took
// away (other bytes there now, or none) is no copy: a try of which nothing
// stands where it landed is let go, whatever comes back there later.
void mark_left_parts(Found& f, const Held& h, const std::vector<journal::Text>& texts, EarlierTries& earlier) {
  for (EarlierTries::Try& t : earlier.tries) {
    bool stands = false;
    for (const Landed& l : t.landed) {
      if (l.dev != h.st.st_dev || l.ino != h.st.st_ino || l.end < l.length) continue;
      const std::uint64_t at = l.end - l.length;
      if (at >= f.size) continue;
      const std::optional<std::string> held = read_held(h, at, std::min<std::uint64_t>(l.length, f.size - at));
      if (!held) continue;
      // The texts' parts in the piece, from the first that ends inside it.
      auto p = std::upper_bound(t.parts.begin(), t.parts.end(), l.from,
                                [](std::size_t from, const Part& part) { return from < part.end; });
      for (; p != t.parts.end(); ++p) {
        const std::size_t begin = p == t.parts.begin() ? 0 : std::prev(p)->end;
        if (begin >= l.from + l.length) break;
        const std::size_t x = std::max(begin, l.from), n = std::min(p->end, l.from + l.length) - x;
        const std::size_t off = x - l.from;
        if (off + n > held->size() || held->compare(off, n, t.bytes, x, n) != 0) continue;
        stands = true;
        if (!f.second[p->text] && !in_kept_entry(f, h, texts, p->text, at + off, at + off + n)) f.second[p->text] = 1;
      }
    }
    if (!stands) t = {};
  }
  std::erase_if(earlier.tries, [](const EarlierTries::Try& t) { return t.landed.empty(); });
}

// What goes after what the held file holds: the rest of the entry it ends
// in, cut short, then each text not there, after `line`, each text's part
// of them; and how many of them are second copies.
struct Planned {
  std::string line, bytes;
  std::vector<Part> parts;
  std::size_t again = 0;
};
Planned plan(const Held& h, const Found& f, const std::vector<journal::Text>& texts) {
  Planned out;
  out.bytes = f.rest;
  out.parts.reserve(texts.size());
  if (!f.rest.empty()) out.parts.push_back({out.bytes.size(), f.going_on});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (f.there[i] || i == f.going_on) continue;
    append_entry(out.bytes, texts[i]);
    out.parts.push_back({out.bytes.size(), i});
  }
  // Each second copy, whichever start wrote it: one a kill cut short
  // was told by nobody.
  out.again = static_cast<std::size_t>(std::count(f.second.begin(), f.second.end(), 1));
  if (f.going_on == npos) {
    const std::string tail = tail_of(h, f.size);
    const bool after_a_cut = f.scan.ends_in_theirs || !f.scan.partial.empty() || f.old.torn;
    out.line = after_a_cut ? line_after(tail) : own_line(tail);
  }
  return out;
}

// What the texts found there already stand on: each one's text where its
// entry was found (an earlier version's entry whole), and the beginning of
// the entry the file ends in that goes on. `store` keeps the bytes that
// are not the texts'.
std::vector<Span> relied_on(const Found& f, const std::vector<journal::Text>& texts,
                            std::deque<std::string>& store) {
  std::vector<Span> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (f.scan.there[i]) {
      out.push_back({f.scan.body_at[i], texts[i].typed});
    } else if (f.old.there[i]) {
      append_old_entry(store.emplace_back(), texts[i]);
      out.push_back({f.old.at[i], store.back()});
    }
  }
  if (!f.lead.empty()) out.push_back({f.size - f.lead.size(), f.lead});
  return out;
}

}  // namespace
}  // namespace moving_parts

namespace moving_parts {
namespace {

// How one try of a move ended: done (moved, or stopped as `out` says), or
// to be tried again: unsent.txt was missing and another process made one
// while this one wrote a new one, so nothing was written.
enum class Try { done, again };

Try move_once(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts, const Journals& journals,
              const Going& going, bool first_try, EarlierTries& earlier, Move& out) {
  const std::filesystem::path folder = unsent.parent_path();
  const std::filesystem::path record = folder / kMoveRecord;
  const IdIndex ids = index_ids(texts);
  const auto until = cut_move_wait_until();
  Held h;
  moving_parts::Found f;
  for (bool first = first_try;; first = false) {
    if (!hold(h, unsent, &out.why, texts)) return Try::done;
    f = moving_parts::look(h, record, texts, ids, journals, first);
    if (f.scan.failed) {
      out.why = not_read_back(0);
      return Try::done;
    }
    // Another start completes what the file ends in: it goes first.
    const bool pending = std::find(f.there.begin(), f.there.end(), 0) != f.there.end();
    if (!pending || f.going_on != npos || !another_completes(f.scan, f.old, journals, folder)) break;
    if (std::chrono::steady_clock::now() >= until) {
      logging::warn(std::string("the start that holds the journals of a move cut short did not complete it in time: "
                                "the texts of this one go after it, on a line of their own"));
      break;
    }
    if (first) logging::info("waiting for the start that holds the journals of a move cut short to complete it");
    release(h);
    if (end_started()) {
      out.result = Move::Result::left;
      return Try::done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  moving_parts::mark_left_parts(f, h, texts, earlier);
  moving_parts::Planned planned = moving_parts::plan(h, f, texts);
  const std::string& bytes = planned.bytes;
  const std::string& line = planned.line;
  if (f.going_on == npos && f.old.torn && !f.old.elsewhere)
    logging::warn(std::string(kUnsentFile) +
                  " ends in bytes of a move an earlier version cut which no journal here continues: they are kept "
                  "as they are");
  // Where the texts found there are: looked at again once this is synced.
  std::deque<std::string> store;
  std::vector<Span> found = moving_parts::relied_on(f, texts, store);
  // From the first byte until the journals are gone: an end that comes
  // meanwhile waits for all of it, not for the bytes alone.
  std::optional<Unbroken> unbroken;
  Finish finish;
  finish.going = &going;
  if (!bytes.empty()) {
    if (!recovery_may_write(line.size() + bytes.size())) {
      out.result = Move::Result::left;
      return Try::done;
    }
    unbroken.emplace("a move of typed text into unsent.txt", write_limit(line.size() + bytes.size()));
    const Wrote wrote = write_remembered(h, unsent, f.size, line, planned.bytes, planned.parts, std::move(found),
                                         finish, earlier, &out.why);
    if (wrote == Wrote::again) return Try::again;
    if (wrote == Wrote::refused) return Try::done;
    out.why.clear();
    if (finish.folder_unsynced) {
      out.folder_unsynced = true;
      out.why = finish.folder_why;
    }
  } else {
    // Every text there already: on the disk, and at the name where they
    // were found, before the journals go.
    const Wrote there = synced_at_path(h, unsent, std::move(found), finish, &out.why);
    if (there == Wrote::again) return Try::again;
    if (there == Wrote::refused) return Try::done;
  }
  paused(MoveStep::journals_gone, 0);
  legacy::settle(record, f.record, folder, journals);
  out.result = Move::Result::moved;
  out.again = planned.again;
  return Try::done;
}

}  // namespace
}  // namespace moving_parts

Move move_texts(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts,
                const Journals& journals, const Going& going) {
  using moving_parts::Try;
  Move out;
  EarlierTries earlier;
  for (int tries = 1; moving_parts::move_once(unsent, texts, journals, going, tries == 1, earlier, out) == Try::again;
       ++tries) {
    if (tries == kHoldTries) {
      // The last try's own words: made meanwhile, or removed or replaced.
      std::string why = out.why.empty() ? std::string(kMadeMeanwhile) : out.why;
      out = Move{};
      out.why = std::move(why);
      return out;
    }
  }
  return out;
}

Wrote write_missing(Held& h, const std::filesystem::path& path, const std::vector<journal::Text>& texts,
                    Finish& finish, EarlierTries& earlier, std::size_t* again, std::string* why) {
  // No record and no journals: an earlier version's record is a start's
  // to complete, and what it is waited for is a start's.
  moving_parts::Found f = moving_parts::look(h, {}, texts, index_ids(texts), Journals{}, false);
  if (f.scan.failed) {
    *why = not_read_back(0);
    return Wrote::refused;
  }
  moving_parts::mark_left_parts(f, h, texts, earlier);
  moving_parts::Planned planned = moving_parts::plan(h, f, texts);
  std::deque<std::string> store;
  std::vector<Span> found = moving_parts::relied_on(f, texts, store);
  *again = planned.again;
  if (planned.bytes.empty()) return synced_at_path(h, path, std::move(found), finish, why);
  return write_remembered(h, path, f.size, planned.line, planned.bytes, planned.parts, std::move(found), finish,
                          earlier, why);
}

Wrote write_remembered(Held& h, const std::filesystem::path& path, std::uint64_t size, std::string_view line,
                       std::string& bytes, std::vector<Part>& parts, std::vector<Span> found, Finish& finish,
                       EarlierTries& earlier, std::string* why) {
  std::vector<Landed> landed;
  finish.landed = &landed;
  const Wrote wrote = write_whole(h, path, size, line, bytes, std::move(found), finish, why);
  finish.landed = nullptr;
  if (wrote == Wrote::again) earlier.tries.push_back({std::move(bytes), std::move(parts), std::move(landed)});
  return wrote;
}

void settle_alone(const std::filesystem::path& unsent, const Journals& journals) {
  const std::filesystem::path folder = unsent.parent_path();
  const std::filesystem::path record = folder / kMoveRecord;
  const legacy::Record r = legacy::read_record(record);
  // Told by the start that is done with it, once.
  if (legacy::settle(record, r, folder, journals)) legacy::tell(r);
}

std::string unsent_entries(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& t : texts) append_entry(out, t);
  return out;
}

std::string entries_in_parts(const std::vector<journal::Text>& texts, std::vector<Part>* parts) {
  std::string out;
  parts->reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    append_entry(out, texts[i]);
    parts->push_back({out.size(), i});
  }
  return out;
}

}  // namespace session
