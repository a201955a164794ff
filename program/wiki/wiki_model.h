#pragma once
// What the wiki screens show, as pure functions: the rows of the page list,
// the revisions list and the editors list, the moderator menu's listing
// item and the checks of the new-page form. Any thread.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace wiki {

inline constexpr const char* kNewPage = "New Page.";
inline constexpr const char* kBack = "Back.";
inline constexpr const char* kAdd = "Add.";

// The page list: the page names in the wiki's order, then "New Page." and
// "Back.".
std::vector<std::string> page_rows(const std::vector<std::string>& names);
// What the page list says of the `n` pages it left out for their names;
// nothing for none.
std::optional<std::string> left_out_sentence(std::size_t n);

// A revision's row: its reason (or "Original." when it has none at all),
// " Created on ", the date and " by " the author.
std::string revision_row(const std::optional<std::string>& reason, double date, const std::string& author);
// The same read from a revision of a listing; "Deleted." stands for an
// author Reddit no longer names. Throws when a field the row needs is
// missing.
std::string revision_row(const reddit::WikiRevision& revision);

// The editors list: the editors' names in Reddit's order, up to the first
// entry without one, then "Add." and "Back."; `failure` is what stopped
// the reading, null when every entry had its name.
struct EditorRows {
  std::vector<std::string> rows;
  std::exception_ptr failure;
};
EditorRows editor_rows(const std::vector<reddit::Value>& entries);
// Builds the rows from a failed read of the settings: "Add." and "Back.".
EditorRows editor_rows_after(std::exception_ptr failure);

// The moderator menu's last item, by whether the page is listed.
std::string listing_item(bool listed);

// The reason a new page is made with: what was typed, or "Original
// Creation" for nothing.
std::string creation_reason(const std::string& typed);
// Why the new-page form cannot be saved yet (the body is asked for first),
// or nothing when it can. Blanks count as text.
std::optional<std::string> new_page_refusal(const std::string& title, const std::string& body);

}  // namespace wiki
