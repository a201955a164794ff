// The fake Reddit the post benchmark reads from, in a process of its own so
// the benchmark's memory figures are the program's alone. Serves a post of
// 5,000 comments in two shapes: /comments/deep (500 threads of ten) and
// /comments/flat (all at the top level). Prints "<port> <JSON bytes of
// deep> <JSON bytes of flat>" and serves until it is killed or its parent
// ends.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/support/reddit_answers.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

namespace {

using bench_answers::comment;
using bench_answers::json;
using bench_answers::wrap_listing;

// The post `id` with `threads` top-level comments; `deep`: each with three
// replies, and two replies under each of those.
std::string answer(const std::string& id, int threads, bool deep) {
  int next = 1;
  std::vector<json> top;
  for (int t = 0; t < threads; ++t) {
    int root = next++;
    std::vector<json> level1;
    if (deep) {
      for (int a = 0; a < 3; ++a) {
        int mid = next++;
        std::vector<json> level2;
        for (int b = 0; b < 2; ++b) level2.push_back(comment(next++, "t1_c" + std::to_string(100000 + mid), 2, ""));
        level1.push_back(comment(mid, "t1_c" + std::to_string(100000 + root), 1, wrap_listing(std::move(level2))));
      }
    }
    top.push_back(comment(root, "t3_" + id, 0, deep ? wrap_listing(std::move(level1)) : json("")));
  }
  json p = bench_answers::post(0);
  p["data"]["id"] = id;
  p["data"]["name"] = "t3_" + id;
  return json::array({wrap_listing({p}), wrap_listing(std::move(top))}).dump();
}

}  // namespace

int main() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  using testing_support::FakeResponse;
  std::string deep = answer("deep", 500, true);
  std::string flat = answer("flat", 5000, false);
  testing_support::FakeServer server;
  testing_support::serve_tokens(server);
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "reader"}}));
  server.set_default("GET", "/r/bench/about", FakeResponse::json(testing_support::t5("bench")));
  server.set_default("GET", "/comments/deep", FakeResponse::text(deep, 200, "application/json; charset=UTF-8"));
  server.set_default("GET", "/comments/flat", FakeResponse::text(flat, 200, "application/json; charset=UTF-8"));
  std::printf("%d %zu %zu\n", server.port(), deep.size(), flat.size());
  std::fflush(stdout);
  while (true) pause();
}
