#pragma once
// JSON texts that are wide rather than deep: many small values, for the
// checks that an answer costs no more than a small multiple of its size.
//
//   FakeResponse::text(testing_support::empty_items(2'000'000), 200, "application/json")

#include <cstddef>
#include <string>

namespace testing_support {

// A listing page whose children are `n` empty objects.
inline std::string empty_items(std::size_t n) {
  std::string s = R"({"kind":"Listing","data":{"after":null,"children":[)";
  s.reserve(s.size() + 3 * n + 4);
  for (std::size_t i = 0; i < n; ++i) s += i ? ",{}" : "{}";
  return s + "]}}";
}

// One object of `n` members named k0, k1...
inline std::string wide_object(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return s + "}";
}

// "0,0,...": `n` zeros, the inside of a list.
inline std::string zeros(std::size_t n) {
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s;
}

}  // namespace testing_support
