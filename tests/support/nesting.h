#pragma once
// Hostile nesting for the parsers' tables: a JSON text or a CBOR image
// nested as deep as asked, in every shape a parser must refuse without
// following it.
//
//   for (const auto& c : testing_support::json_nesting_cases()) feed(c.text) ... << c.name;

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr std::size_t kNestingDepths[] = {10'000, 100'000, 1'000'000};

struct NestingCase {
  std::string name;
  std::string text;
};

// Arrays ("[[[...]]]") and objects ("{"a":{"a":...1}}") of each depth of
// kNestingDepths, closed properly.
inline std::vector<NestingCase> json_nesting_cases() {
  std::vector<NestingCase> out;
  for (std::size_t depth : kNestingDepths) {
    out.push_back({std::to_string(depth) + " arrays deep", std::string(depth, '[') + std::string(depth, ']')});
    std::string objects;
    objects.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += '1';
    objects.append(depth, '}');
    out.push_back({std::to_string(depth) + " objects deep", std::move(objects)});
  }
  return out;
}

// CBOR images of each depth of kNestingDepths: arrays and maps of definite
// length (one item each), of indefinite length (closed by "break"), arrays
// that claim 2^40 items while a few bytes follow, and indefinite-length
// text and byte strings whose chunks are strings of the same kind, at the
// top and inside a list.
inline std::vector<NestingCase> cbor_nesting_cases() {
  std::vector<NestingCase> out;
  for (std::size_t depth : kNestingDepths) {
    std::string d = std::to_string(depth);
    out.push_back({d + " definite arrays deep", std::string(depth, '\x81') + "\xf6"});
    std::string maps;
    for (std::size_t i = 0; i < depth; ++i) maps += "\xa1\x61k";
    out.push_back({d + " definite maps deep", maps + "\xf6"});
    out.push_back({d + " indefinite arrays deep", std::string(depth, '\x9f') + std::string(depth, '\xff')});
    std::string open_maps;
    for (std::size_t i = 0; i < depth; ++i) open_maps += "\xbf\x61k";
    out.push_back({d + " indefinite maps deep", open_maps + "\xf6" + std::string(depth, '\xff')});
    // An array claiming 2^40 items, then arrays of one item each.
    out.push_back({d + " deep under an over-long claim",
                   std::string("\x81\x9b\x00\x00\x01\x00\x00\x00\x00\x00", 10) + std::string(depth, '\x81') + "\x00"});
    out.push_back({d + " over-long claims deep",
                   [depth] {
                     std::string s;
                     for (std::size_t i = 0; i < depth; ++i) s += std::string("\x9b\x00\x00\x01\x00\x00\x00\x00\x00", 9);
                     return s + "\x00";
                   }()});
    std::string breaks(depth, '\xff');
    out.push_back({d + " open-ended text strings deep", std::string(depth, '\x7f') + breaks});
    out.push_back({d + " open-ended byte strings deep", std::string(depth, '\x5f') + breaks});
    out.push_back({d + " open-ended text strings deep in a list", "\x81" + std::string(depth, '\x7f') + breaks});
  }
  return out;
}

}  // namespace testing_support
