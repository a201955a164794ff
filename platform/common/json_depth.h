#pragma once
// How deep the arrays and objects of a JSON text nest, found without
// parsing and without recursion, so a parser is only handed a text whose
// tree it can build, copy and free without running out of stack.
//
//   if (!json_depth::within(body, 512)) throw BadResponse("nested too deeply");
//   auto j = nlohmann::json::parse(body, nullptr, false);

#include <cstddef>
#include <string_view>

namespace json_depth {

// Whether no array or object of `text` lies more than `limit` levels deep
// (a bare value is 0 deep, "[]" is 1). Brackets inside strings do not
// count. Text that is not JSON passes when its brackets stay within the
// limit: telling valid from invalid is the parser's job.
bool within(std::string_view text, std::size_t limit);

}  // namespace json_depth
