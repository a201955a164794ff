#pragma once
// The floors of the Reddit benchmark: the fields every side reads, and
// simdjson walking one answer for them. Compiled for the best SIMD the
// machine has (simdjson's on-demand parser is chosen when compiling).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bench/reddit/job.h"

namespace bench_floor {

// A deleted author reads as no name, as the client gives it.
inline std::string_view author_name(std::string_view a) { return a == "[deleted]" ? std::string_view() : a; }

// The fields of one item, copied out of the parser.
struct Row {
  std::string id, author, text, link;
  long long score = 0;
  double created = 0;
  void fold(bench_job::Fold& f) const { f.add(id, author, text, link, score, created); }
};
struct Rows {
  std::vector<Row> rows;
};

// True when this machine runs the code the floors were compiled for.
bool supported();

// One post page of a thread ([post listing, comment listing]): every
// comment's fields, depth first.
void od_thread(std::string_view body, std::size_t capacity, Rows& out);
void dom_thread(std::string_view body, std::size_t capacity, Rows& out);
// One page of posts: their fields; the page's cursor ("" at the end).
std::string od_page(std::string_view body, std::size_t capacity, Rows& out);
std::string dom_page(std::string_view body, std::size_t capacity, Rows& out);

}  // namespace bench_floor
