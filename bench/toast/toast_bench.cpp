// What a toast's text costs to clean: a body of megabytes against the floor,
// a body as long as a toast shows, with the same secrets remembered. A
// long body is cut before it is scrubbed, so the ratio stays near one. The
// same for a list row: a title of 50 MB against one as long as a row
// shows. Prints its figures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/scrub.h"
#include "platform/toast/toast.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(const std::string& body, int runs, const scrub::Shown& how = {toast::kBodyLength, true, false}) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    std::string out = scrub::shown(body, how);
    v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    if (out.empty()) std::printf("?");
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // As many secrets as a busy session knows.
  for (int i = 0; i < 64; ++i) scrub::remember("secret-value-number-" + std::to_string(i) + "-abcdefgh");
  std::string line = "A post title with some words in it, and a link https://example.org/a/b?c=d. ";
  std::string floor_body;
  while (floor_body.size() < toast::kBodyLength) floor_body += line;
  floor_body.resize(toast::kBodyLength);
  std::string huge;
  while (huge.size() < (2u << 20)) huge += line;
  double floor = median_ms(floor_body, 50);
  double big = median_ms(huge, 20);
  std::printf("%-44s %8.3f ms\n", "clean, a body as long as a toast shows", floor);
  std::printf("%-44s %8.3f ms  (%.1f x the floor)\n", "clean, a 2 MB body", big, big / floor);
  // Rows: a title with a few marks in it, as real ones have: of some 300
  // bytes, about as long as a row shows, and of 50 MB.
  std::string unit = "A title \u2014 with words \u00e9 ";
  auto title_of = [&](std::size_t bytes) {
    std::string t;
    t.reserve(bytes + unit.size());
    while (t.size() < bytes) t += unit;
    return t;
  };
  std::string title = title_of(300), longest = title_of(scrub::kLongestRow), huge_title = title_of(50u << 20);
  double row_short = median_ms(title, 200, scrub::kRow);
  double row_floor = median_ms(longest, 50, scrub::kRow);
  double row_big = median_ms(huge_title, 20, scrub::kRow);
  std::printf("%-44s %8.3f ms\n", "a row, a 300-byte title", row_short);
  std::printf("%-44s %8.3f ms\n", "a row, a title as long as a row shows", row_floor);
  std::printf("%-44s %8.3f ms  (%.1f x the floor)\n", "a row, a 50 MB title", row_big, row_big / row_floor);
  return 0;
}
