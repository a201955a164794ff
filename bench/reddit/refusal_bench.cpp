// What a hostile answer under the answer cap costs the Reddit client before
// it is refused: the resident size at its highest above where it began,
// as a multiple of the answer's JSON, and the time taken. Each answer is
// gzipped once and served as Reddit sends it; each job runs in a fresh
// process. For scale, the same figures for an ordinary page of 100 posts
// and for the largest answer of Reddit's own kind, a thread of 10,000 rich
// comments, read whole; and the densest answers admitted (distinct long
// keys, short strings, one-key objects), read whole.
//
//   build/reddit_refusal_bench [rounds]
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/reddit/gzip_server.h"
#include "bench/reddit/job.h"
#include "platform/reddit/document.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "tests/support/rich_thread.h"
#include "tests/support/wide_json.h"

namespace {

using bench_server::gzip;

struct Case {
  const char* name;
  const char* path;  // what the client asks for
  std::string json;  // what it gets
  std::string gzipped;
  double json_mb = 0;
};

// 100 posts of the fields a listing shows, about 3 KB each.
std::string ordinary_page() {
  std::string lorem;
  for (int i = 0; i < 12; ++i) lorem += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
  std::string s = R"({"kind":"Listing","data":{"after":"t3_p99","children":[)";
  for (int i = 0; i < 100; ++i) {
    std::string id = "p" + std::to_string(i);
    s += (i ? "," : "") + std::string(R"({"kind":"t3","data":{"id":")") + id + R"(","name":"t3_)" + id +
         R"(","title":"Post number )" + std::to_string(i) +
         R"( about something worth reading","author":"someone","subreddit":"bench","score":)" +
         std::to_string(i * 7) + R"(,"num_comments":12,"created_utc":1700000000.0,"over_18":false,)"
         R"("selftext":")" + lorem + R"(",)"
         R"("permalink":"/r/bench/comments/)" + id + R"(/post/","url":"https://example.com/)" + id +
         R"(","preview":{"images":[{"source":{"url":"https://example.com/a.jpg","width":640,"height":480},)"
         R"("resolutions":[{"url":"https://example.com/b.jpg","width":108,"height":81},)"
         R"({"url":"https://example.com/c.jpg","width":216,"height":162}]}]},)"
         R"("all_awardings":[],"link_flair_richtext":[],"likes":null,"saved":false,"stickied":false}})";
  }
  return s + "]}}";
}

// One object of `n` distinct keys of `length` bytes each, numbered at
// their end.
std::string long_keys(std::size_t n, std::size_t length) {
  std::string s = "{";
  s.reserve(n * (length + 5) + 2);
  for (std::size_t i = 0; i < n; ++i) {
    std::string number = std::to_string(i);
    s += (i ? ",\"" : "\"") + std::string(length - number.size(), 'k') + number + "\":0";
  }
  return s + "}";
}

// A list of `n` copies of `item`.
std::string list_of(std::size_t n, const std::string& item) {
  std::string s = "[";
  s.reserve(n * (item.size() + 1) + 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += item;
  }
  return s + "]";
}

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"ordinary page of 100 posts", "/r/bench/new", ordinary_page(), ""});
  out.push_back({"page of 400,000 empty items", "/r/bench/new", testing_support::empty_items(400'000), ""});
  out.push_back({"page of 2,000,000 empty items", "/r/bench/new", testing_support::empty_items(2'000'000), ""});
  out.push_back({"page of 44,000,000 empty items", "/r/bench/new", testing_support::empty_items(44'000'000), ""});
  out.push_back({"object of 10,000,000 members", "/api/wide", testing_support::wide_object(10'000'000), ""});
  out.push_back({"list of 999,999 numbers", "/api/many", "[" + testing_support::zeros(999'999) + "]", ""});
  // The most values any answer may hold, as densely as JSON sends them.
  out.push_back({"list of 2,999,999 numbers", "/api/many", "[" + testing_support::zeros(2'999'999) + "]", ""});
  // The largest answer of Reddit's own kind: a post and as many comments
  // as the client builds from one answer, each as rich as any recorded.
  out.push_back({"thread of 10,000 rich comments", "/comments/big",
                 testing_support::rich_thread(testing_support::rich_comment(), 100, 99, "big"), ""});
  out.push_back({"list of 60,000,000 numbers", "/api/many", "[" + testing_support::zeros(60'000'000) + "]", ""});
  // Keys past the cap of different keys.
  out.push_back({"1,000,000 keys of 120 bytes", "/api/many", long_keys(1'000'000, 120), ""});
  // The densest answers admitted, each as large as the budgets let it be
  // and as dense as the bound of what reading costs lets it be: as many
  // different keys as an answer may name, of as many bytes in all; as many
  // values as any answer may hold, each a string of one byte, or an object
  // of one member and as short as the bound admits.
  out.push_back({"32,768 keys of 32 bytes", "/api/many",
                 long_keys(reddit::AnswerBudget::kKeys, reddit::AnswerBudget::kKeyBytes / reddit::AnswerBudget::kKeys),
                 ""});
  out.push_back({"2,999,999 strings of 1 byte", "/api/many", list_of(2'999'999, "\"a\""), ""});
  out.push_back({"1,499,999 one-key objects", "/api/many", list_of(1'499'999, "{\"ab\":0}"), ""});
  for (Case& c : out) {
    c.gzipped = gzip(c.json);
    c.json_mb = c.json.size() / 1048576.0;
    std::string().swap(c.json);
  }
  return out;
}

// ---- one job, in a fresh process: the case's request, its outcome ----

int run_job(const std::string& path, const std::string& base) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  reddit::Config config;
  config.client_id = config.client_secret = "bench";
  config.user_agent = "QuorvaForReddit/bench";
  config.www_base = config.oauth_base = base;
  auto session = reddit::Reddit::open(config, "refresh");
  session->get("/hello");  // the token, and the connection
  std::string outcome = "read";
  bench_job::Figures f = bench_job::measure([&](bench_job::Fold& fold) -> std::shared_ptr<void> {
    try {
      if (path == "/comments/big") {
        auto comments = std::make_shared<std::vector<reddit::ThingPtr>>(session->submission("big")->comments());
        // Every comment, replies too, each read as the post screen reads it.
        std::vector<reddit::ThingPtr> todo = *comments;
        while (!todo.empty()) {
          auto c = std::dynamic_pointer_cast<reddit::Comment>(todo.back());
          todo.pop_back();
          if (!c) continue;
          fold.add(c->id(), c->author().is_redditor() ? c->author().redditor()->name() : "", c->body(), c->parent_id(),
                   c->score(), c->created_utc());
          for (auto& r : c->replies()) todo.push_back(r);
        }
        return comments;
      }
      if (path == "/r/bench/new") {
        auto items = session->subreddit("bench")->new_({.limit = 100})->all();
        fold.items = static_cast<long>(items.size());
        return std::make_shared<std::vector<reddit::ThingPtr>>(std::move(items));
      }
      auto v = std::make_shared<reddit::Value>(session->get(path));
      fold.items = static_cast<long>(v->size());
      return v;
    } catch (const reddit::RedditClientException& e) {
      outcome = e.kind();
      if (e.message()) outcome += ": " + *e.message();
      return nullptr;
    }
  });
  std::printf("%f %f %f %f %ld %llu %f %f %s\n", f.cpu_ms, f.wall_ms, f.held_mb, f.peak_mb, f.items, f.checksum,
              f.sys_ms, f.faults, outcome.c_str());
  return 0;
}

struct Result {
  bench_job::Figures f;
  std::string outcome;
};

Result spawn_job(const std::string& path, const std::string& base) {
  std::string out = bench_job::output_of({"/proc/self/exe", "--job", path, base});
  Result r;
  int used = 0;
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %ld %llu %lf %lf %n", &r.f.cpu_ms, &r.f.wall_ms, &r.f.held_mb,
                  &r.f.peak_mb, &r.f.items, &r.f.checksum, &r.f.sys_ms, &r.f.faults, &used) < 8)
    throw std::runtime_error("the job for " + path + " failed: " + out);
  r.outcome = out.substr(static_cast<std::size_t>(used));
  while (!r.outcome.empty() && r.outcome.back() == '\n') r.outcome.pop_back();
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--job") return run_job(argv[2], argv[3]);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::vector<Case> all = cases();
  const std::string token = gzip(R"({"access_token": "bench-token", "token_type": "bearer", "expires_in": 3600})");
  const std::string hello = gzip(R"({"hello": true})");
  // One case at a time is served: the server answers the path with the
  // case being run.
  std::size_t serving = 0;
  bench_server::GzipServer one([&](const std::string& target) -> const std::string& {
    if (target.rfind("/api/v1/access_token", 0) == 0) return token;
    if (target.rfind("/hello", 0) == 0) return hello;
    return all[serving].gzipped;
  });

  std::printf("Hostile answers under the answer cap, through the Reddit client, %d rounds, each job in a fresh "
              "process; medians. Served from 127.0.0.1, gzip on the wire.\n\n",
              rounds);
  std::printf("  %-32s %9s %9s %12s %9s %9s  %s\n", "answer", "JSON MB", "gzip KB", "peak MB", "(x JSON)", "CPU ms",
              "outcome");
  for (serving = 0; serving < all.size(); ++serving) {
    const Case& c = all[serving];
    pid_t server_pid = fork();
    if (server_pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
      one.run();
    }
    std::string base = "http://127.0.0.1:" + std::to_string(one.port());
    std::vector<double> peak, cpu;
    std::string outcome;
    for (int r = 0; r < rounds; ++r) {
      Result got = spawn_job(c.path, base);
      peak.push_back(got.f.peak_mb);
      cpu.push_back(got.f.cpu_ms);
      outcome = got.f.items && got.outcome == "read" ? std::to_string(got.f.items) + " items read" : got.outcome;
    }
    kill(server_pid, SIGTERM);
    waitpid(server_pid, nullptr, 0);
    double json_mb = c.json_mb;
    std::printf("  %-32s %9.1f %9.0f %12.1f %8.2fx %9.0f  %s\n", c.name, json_mb, c.gzipped.size() / 1024.0,
                median(peak), median(peak) / json_mb, median(cpu), outcome.c_str());
  }
  return 0;
}
