#include "program/listing/row_votes.h"

namespace listing {

long RowVotes::note(const std::string& fullname, std::optional<bool> shown) {
  auto [it, first] = posts_.try_emplace(fullname);
  // With no vote on its way, the row shows what Reddit holds.
  if (first) it->second.held = shown;
  it->second.last = ++next_;
  it->second.last_answered = false;
  ++it->second.open;
  return next_;
}

std::optional<std::optional<bool>> RowVotes::settle(const std::string& fullname, long seq, bool took,
                                                    std::optional<bool> likes) {
  auto it = posts_.find(fullname);
  if (it == posts_.end()) return std::nullopt;
  Post& p = it->second;
  if (took) p.held = likes;
  bool last = p.last == seq;
  // Answered after the vote pressed last: it reached Reddit later, and
  // Reddit holds it now.
  bool overtaken = !last && took && p.last_answered;
  if (last) p.last_answered = true;
  std::optional<bool> held = p.held;
  if (--p.open <= 0) posts_.erase(it);
  if (last || overtaken) return held;
  return std::nullopt;
}

}  // namespace listing
