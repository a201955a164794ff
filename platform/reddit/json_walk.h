#pragma once
// Inside the Reddit layer: the one pass over simdjson's token starts that
// builds an answer's parsed form (parsed_document.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include <simdjson.h>

#include "platform/reddit/buffer.h"
#include "platform/reddit/document.h"
#include "platform/reddit/parsed_document.h"

namespace reddit::detail {

// Throws BadJSON for an answer that is not JSON, saying why when known.
[[noreturn]] void refuse(const std::string& why = "");
// Throws BadJSON for an answer too large to hold.
[[noreturn]] void refuse_memory();

// Builds `doc` from the body whose token starts `stage1` found. The
// strings go to `store`, which has room for the body's size: the body's
// own bytes, or a buffer of its own; the words and numbers go to `words`
// and `numbers`, which start empty. The length of the strings at the
// store's front. BadJSON as soon as the answer passes its budget.
std::size_t build_parsed(const Body& body, char* store, const simdjson::internal::dom_parser_implementation& stage1,
                         ParsedDocument& doc, Buffer<std::uint64_t>& words, Buffer<std::uint64_t>& numbers,
                         const AnswerBudget& budget);

}  // namespace reddit::detail
