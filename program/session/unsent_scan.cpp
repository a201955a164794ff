// What unsent.txt holds already of the texts a move writes, by their ids.
#include "program/session/unsent_scan.h"

#include "program/session/unsent_entries.h"

namespace session {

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
  Forward file(h, size);
  // A text of theirs whose entry so far holds only its beginning: cut
  // short, unless more than blank lines follow before the next heading.
  std::size_t open = npos;
  std::uint64_t at = 0;  // always where a line begins
  while (at < size) {
    const std::string_view head = file.from(at, kMaxHeading + 1);
    if (head.empty()) break;
    const std::size_t nl = head.find('\n');
    const Heading heading = nl == std::string_view::npos ? Heading{} : read_heading(head.substr(0, nl));
    const bool cut_heading = nl == std::string_view::npos && at + head.size() == size && heading_cut_short(head);
    if (!heading.is && !cut_heading) {
      bool ink = false;
      at = file.line_end(at, open != npos ? &ink : nullptr);
      if (ink) {
        s.there[open] = 1;
        open = npos;
      }
      continue;
    }
    // Whatever came before is closed: an entry of theirs cut short there is
    // written again whole.
    open = npos;
    s.cut = npos;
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
    if (i == npos) continue;
    s.ends_in_theirs = true;
    // Kept while the text is read past it, for the one cut short at the end.
    const std::string line(head.substr(0, nl + 1));
    const std::string& typed = texts[i].typed;
    const std::size_t same = file.matching(body, typed);
    at = body + same;
    // Where it stopped inside a line, that line's rest is the entry's too.
    const bool inside = same > 0 && typed[same - 1] != '\n';
    if (same == typed.size()) {
      s.there[i] = 1;
      // Its blank line cut short at the file's end: it goes on too.
      const std::uint64_t left = size - at;
      if (left < 2 && (left == 0 || file.from(at, 1) == "\n") && line == heading_of(texts[i])) {
        s.cut = i;
        s.cut_bytes = line.size() + same + left;
        s.cut_after_text = true;
        break;
      }
      if (inside) at = file.line_end(at);
      continue;
    }
    if (file.failed()) break;
    open = i;
    if (at == size) {
      if (line == heading_of(texts[i])) {
        s.cut = i;
        s.cut_bytes = line.size() + same;
      }
    } else if (inside) {
      // A heading that begins where a line of its text began (another
      // move went on from a part of it there) ends it: it was cut short.
      const std::size_t in_line = typed.rfind('\n', same - 1);
      const std::uint64_t line_at = body + (in_line == std::string::npos ? 0 : in_line + 1);
      if (at - line_at < kMaxHeading) {
        const std::string_view rest = file.from(line_at, kMaxHeading + 1);
        const std::size_t end = rest.find('\n');
        if (end != std::string_view::npos && read_heading(rest.substr(0, end)).is) {
          at = line_at;
          continue;
        }
      }
      bool ink = false;
      at = file.line_end(at, &ink);
      if (ink) {
        s.there[i] = 1;
        open = npos;
      }
    }
  }
  s.failed = file.failed();
  if (s.cut != npos && s.there[s.cut] && !s.cut_after_text) s.cut = npos;
  return s;
}

}  // namespace session
