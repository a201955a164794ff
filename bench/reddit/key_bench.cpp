// What keys alike in all but a few bytes cost the client's parser: an
// answer of one object of N distinct keys that differ only in their middle
// ("aaaaaaaa100000bbbbbbbb"), or only in their last bytes, against one of
// as many keys of the same length that differ in their first bytes, which
// is the floor. Each is parsed whole by the client's parser in this
// process, its CPU time taken; rounds alternate the three, and the median
// of each round's ratio is reported (aim: 1.5x at most). At the cap the
// client keeps (AnswerBudget::kKeys), and past it with the cap lifted, so
// that the table is seen at the sizes a hostile answer would use.
//
//   build/reddit_key_bench [rounds]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/reddit/document.h"
#include "platform/reddit/errors.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

enum class Where { first, middle, last };

// One object of `n` keys of one length, each of a number in the place
// given and two runs of eight letters.
std::string object_of(std::size_t n, Where where) {
  std::size_t base = 1;
  while (base <= n) base *= 10;
  std::string s = "{";
  s.reserve(n * 32);
  for (std::size_t i = 0; i < n; ++i) {
    std::string number = std::to_string(base + i);
    std::string key = where == Where::first    ? number + "aaaaaaaabbbbbbbb"
                      : where == Where::middle ? "aaaaaaaa" + number + "bbbbbbbb"
                                               : "aaaaaaaabbbbbbbb" + number;
    s += (i ? ",\"" : "\"") + key + "\":0";
  }
  return s + "}";
}

double parse_ms(const std::string& text, const reddit::AnswerBudget& budget, std::size_t n) {
  reddit::Body body(text);
  double t0 = cpu_ms();
  reddit::Value v = reddit::Document::parse(std::move(body), budget);
  double ms = cpu_ms() - t0;
  if (v.size() != n) {
    std::fprintf(stderr, "read %zu keys of %zu\n", v.size(), n);
    std::exit(1);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("Keys alike in all but a few bytes, parsed by the client's parser; CPU time, medians of %d rounds.\n"
              "Floor: as many keys of the same length that differ in their first bytes. Aim: 1.5x at most.\n\n",
              rounds);
  std::printf("  %-26s %9s %10s %11s %11s %9s %9s\n", "keys", "JSON MB", "floor ms", "middle ms", "last ms",
              "middle", "last");
  struct Row {
    const char* name;
    std::size_t n;
  } rows[] = {{"32,768 (the cap)", reddit::AnswerBudget::kKeys},
              {"100,000 (the cap lifted)", 100'000},
              {"1,000,000 (the cap lifted)", 1'000'000}};
  for (const Row& row : rows) {
    reddit::AnswerBudget budget;
    budget.keys = std::max(budget.keys, row.n);
    budget.key_bytes = std::max(budget.key_bytes, row.n * 32);
    std::string first = object_of(row.n, Where::first), middle = object_of(row.n, Where::middle),
                last = object_of(row.n, Where::last);
    if (first.size() != middle.size() || first.size() != last.size()) {
      std::fprintf(stderr, "the answers differ in size\n");
      return 1;
    }
    std::vector<double> floor_ms, middle_ms, last_ms, middle_ratio, last_ratio;
    for (int r = 0; r < rounds; ++r) {
      floor_ms.push_back(parse_ms(first, budget, row.n));
      middle_ms.push_back(parse_ms(middle, budget, row.n));
      last_ms.push_back(parse_ms(last, budget, row.n));
      middle_ratio.push_back(middle_ms.back() / floor_ms.back());
      last_ratio.push_back(last_ms.back() / floor_ms.back());
    }
    std::printf("  %-26s %9.1f %10.1f %11.1f %11.1f %8.2fx %8.2fx\n", row.name, first.size() / 1048576.0,
                median(floor_ms), median(middle_ms), median(last_ms), median(middle_ratio), median(last_ratio));
  }
  return 0;
}
