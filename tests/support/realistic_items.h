#pragma once
// Items with every field Reddit sends in a listing, for benchmarks that
// should parse and read what the real site gives (a post is about 3 KB).

#include <nlohmann/json.hpp>

namespace testing_support {

// Post number `i` of subreddit "bench": {"kind": "t3", "data": {...}}.
nlohmann::json realistic_post(int i);

}  // namespace testing_support
