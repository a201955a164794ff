/*
 * Builds the texts and rows the wiki screens show from the values passed in, touching no window
 * and keeping nothing between calls. The revision row read from a Reddit object is reduced to
 * plain values and worded by the plain overload. Both editors lists, read or failed, come out of
 * one builder, so they end in the same two rows.
 */
#include "program/wiki/wiki_model.h"

#include "platform/reddit/redditor.h"
#include "platform/reddit/wiki_page.h"
#include "program/core/formatting.h"

namespace wiki {

std::vector<std::string> page_rows(const std::vector<std::string>& names) {
  std::vector<std::string> rows = names;
  rows.emplace_back(kNewPage);
  rows.emplace_back(kBack);
  return rows;
}

std::optional<std::string> left_out_sentence(std::size_t n) {
  if (n == 0) return std::nullopt;
  if (n == 1) return "1 page of this wiki is not listed: its name is not a wiki page name.";
  return std::to_string(n) + " pages of this wiki are not listed: their names are not wiki page names.";
}

std::string revision_row(const std::optional<std::string>& reason, double date, const std::string& author) {
  // Only an absent reason becomes "Original."; an empty one is kept, so its row starts with "
  // Created on ".
  return (reason ? *reason : std::string("Original.")) + " Created on " + nice_date(date) + " by " + author;
}

std::string revision_row(const reddit::WikiRevision& revision) {
  double date = revision.timestamp();
  reddit::Author who = revision.author();
  std::string author = who.redditor() ? format_author(who.redditor()) : std::string("Deleted.");
  return revision_row(revision.reason(), date, author);
}

EditorRows editor_rows(const std::vector<reddit::Value>& entries) {
  EditorRows out;
  // A throw ends the loop but keeps the rows read so far: for a good, a bad and a good entry the
  // result is the first name, "Add." and "Back.", with the failure set.
  try {
    for (const reddit::Value& e : entries) out.rows.push_back(reddit::editor_name(e));
  } catch (...) {
    out.failure = std::current_exception();
  }
  out.rows.emplace_back(kAdd);
  out.rows.emplace_back(kBack);
  return out;
}

EditorRows editor_rows_after(std::exception_ptr failure) {
  EditorRows out = editor_rows({});
  out.failure = std::move(failure);
  return out;
}

std::string listing_item(bool listed) { return listed ? "Remove from public listing." : "Add to public listing."; }

std::string creation_reason(const std::string& typed) { return typed.empty() ? "Original Creation" : typed; }

std::optional<std::string> new_page_refusal(const std::string& title, const std::string& body) {
  if (body.empty()) return "Body is required to create the page";
  if (title.empty()) return "Title is required to create the page";
  return std::nullopt;
}

}  // namespace wiki
