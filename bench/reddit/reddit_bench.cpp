// How fast the Reddit client loads what the screens load most, against a
// floor measured in the same run on the same bytes:
//   thread   one post with 5,000 comments in one answer; every comment's
//            body and author read once
//   listing  1,000 posts as 10 pages of 100; each row's title, flair,
//            author and score read
// The floor is what any client must do: fetch the same bytes with libcurl
// into a buffer of the right size and parse them with simdjson.
//
// The answers are built from real recorded answers (a real thread's tree
// and comments, repeated with fresh ids; a real page of posts), served by a
// fake server in its own process, gzip on the wire as Reddit sends them.
// Each job runs in a fresh process (cold: nothing parsed or allocated
// before it but a tiny first request that opens the connection and, for
// the client, gets the token). Jobs alternate, and each figure is the
// median of the rounds, so a busy machine slows both sides alike.
//
//   build/reddit_bench [rounds]      QUORVA_RECORDINGS overrides where the recordings are
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/reddit/reddit.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

extern char** environ;

using nlohmann::json;
using testing_support::FakeResponse;
using testing_support::FakeServer;

namespace {

constexpr int kComments = 5000;
constexpr int kPages = 10;

// ---- the answers, from the recordings ----

std::string recordings_dir() {
  if (const char* env = std::getenv("QUORVA_RECORDINGS")) return env;
  return std::string(QUORVA_SOURCE_DIR) + "/../shared/reddit-recordings";
}

// The recorded answer of the first request whose address contains `part`.
json recorded_answer(const std::string& file, const std::string& part) {
  std::ifstream in(recordings_dir() + "/" + file);
  if (!in) throw std::runtime_error("cannot read the recording " + file + " (set QUORVA_RECORDINGS)");
  json rec = json::parse(in);
  for (const json& i : rec["interactions"])
    if (i["request"]["uri"].get<std::string>().find(part) != std::string::npos)
      return json::parse(i["response"]["body"]["string"].get<std::string>());
  throw std::runtime_error("no answer for " + part + " in " + file);
}

// Gives every comment of a tree new ids ending in `suffix`, keeping the
// tree's own links (parent_id) consistent.
void renumber(json& item, const std::string& suffix, const std::string& post) {
  if (!item.is_object() || !item.contains("data")) return;
  json& d = item["data"];
  auto fresh = [&](const std::string& fullname) {
    if (fullname.rfind("t1_", 0) == 0) return fullname + suffix;
    return "t3_" + post;
  };
  if (item["kind"] == "t1") {
    d["id"] = d["id"].get<std::string>() + suffix;
    d["name"] = "t1_" + d["id"].get<std::string>();
    d["link_id"] = "t3_" + post;
    d["parent_id"] = fresh(d["parent_id"].get<std::string>());
    if (d["replies"].is_object())
      for (json& r : d["replies"]["data"]["children"]) renumber(r, suffix, post);
  } else if (item["kind"] == "more") {
    d["parent_id"] = fresh(d["parent_id"].get<std::string>());
    for (json& c : d["children"]) c = c.get<std::string>() + suffix;
  }
}

int count_comments(const json& items) {
  int n = 0;
  for (const json& c : items)
    if (c["kind"] == "t1") {
      ++n;
      if (c["data"]["replies"].is_object()) n += count_comments(c["data"]["replies"]["data"]["children"]);
    }
  return n;
}

// A real thread's comment forest repeated with fresh ids until it holds
// kComments comments; the last copy is cut at whole top-level trees.
std::string thread_answer(int& comments) {
  json page = recorded_answer("CommentForest.test_replace__all_with_comment_sort.json", "/comments/3hahrw/");
  json post_listing = page[0];
  std::string post = "big";
  json& post_data = post_listing["data"]["children"][0]["data"];
  post_data["id"] = post;
  post_data["name"] = "t3_" + post;
  const json forest = page[1]["data"]["children"];
  std::vector<json> top;
  comments = 0;
  for (int copy = 0; comments < kComments; ++copy) {
    for (json tree : forest) {
      if (tree["kind"] != "t1") continue;
      int n = count_comments(json::array({tree}));
      if (comments + n > kComments && comments > 0) {
        if (n > kComments / 10) continue;  // a smaller tree may still fit
      }
      renumber(tree, "x" + std::to_string(copy), post);
      top.push_back(std::move(tree));
      comments += n;
      if (comments >= kComments) break;
    }
  }
  json listing = page[1];
  listing["data"]["children"] = std::move(top);
  return json::array({post_listing, listing}).dump();
}

// A real page of 100 posts, made into kPages pages with fresh ids.
std::vector<std::string> listing_answers() {
  json page = recorded_answer("Submission.test_unhide_multiple_in_batches.json", "/r/popular/hot");
  std::vector<std::string> out;
  for (int p = 0; p < kPages; ++p) {
    json copy = page;
    json& children = copy["data"]["children"];
    for (std::size_t i = 0; i < children.size(); ++i) {
      json& d = children[i]["data"];
      d["id"] = "p" + std::to_string(p) + "n" + std::to_string(i);
      d["name"] = "t3_" + d["id"].get<std::string>();
    }
    copy["data"]["after"] = p + 1 < kPages ? json("page" + std::to_string(p + 1)) : json(nullptr);
    out.push_back(copy.dump());
  }
  return out;
}

// ---- figures of one job in this process ----

struct Figures {
  double cpu_ms = 0, wall_ms = 0;
  double held_mb = 0;  // heap in use after the job, objects alive, above before it
  double peak_mb = 0;  // resident size at its highest, above before the job
  double free_ms = 0;  // dropping what the job loaded
  long items = 0;
};

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
double heap_mb() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}
double rss_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}
// The highest resident size since the last reset_peak (getrusage's figure
// would carry the spawning process's own peak over the exec).
double peak_rss_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times `load`, which returns what it keeps alive, then its freeing.
Figures measure(const std::function<std::shared_ptr<void>(long&)>& load) {
  Figures f;
  reset_peak();
  double heap0 = heap_mb(), rss0 = rss_mb(), cpu0 = cpu_ms();
  auto t0 = std::chrono::steady_clock::now();
  std::shared_ptr<void> kept = load(f.items);
  f.wall_ms = ms_since(t0);
  f.cpu_ms = cpu_ms() - cpu0;
  f.held_mb = heap_mb() - heap0;
  f.peak_mb = peak_rss_mb() - rss0;
  auto t1 = std::chrono::steady_clock::now();
  kept.reset();
  f.free_ms = ms_since(t1);
  return f;
}

// ---- the floor: libcurl into a sized buffer, then simdjson ----

struct Sized {
  std::string* buf;
};
size_t to_sized(char* data, size_t size, size_t count, void* user) {
  static_cast<Sized*>(user)->buf->append(data, size * count);
  return size * count;
}

struct FloorClient {
  CURL* h = curl_easy_init();
  ~FloorClient() { curl_easy_cleanup(h); }
  // The body of `url`, read into a buffer reserved for `size` bytes.
  std::string fetch(const std::string& url, std::size_t size) {
    std::string buf;
    buf.reserve(size + simdjson::SIMDJSON_PADDING);
    Sized sink{&buf};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, to_sized);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(h) != CURLE_OK) throw std::runtime_error("floor fetch failed");
    return buf;
  }
};

struct FloorDocs {
  std::vector<std::unique_ptr<simdjson::dom::document>> docs;
};

std::shared_ptr<void> floor_load(FloorClient& client, const std::vector<std::string>& urls,
                                 const std::vector<std::size_t>& sizes, long& items) {
  auto kept = std::make_shared<FloorDocs>();
  simdjson::dom::parser parser;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::string body = client.fetch(urls[i], sizes[i]);
    auto doc = std::make_unique<simdjson::dom::document>();
    if (parser.parse_into_document(*doc, body.data(), body.size(), false).error()) throw std::runtime_error("floor parse");
    kept->docs.push_back(std::move(doc));
    ++items;
  }
  return kept;
}

// ---- one job, in a fresh process ----

reddit::Config bench_config(const std::string& base) {
  reddit::Config config;
  config.client_id = "bench";
  config.client_secret = "bench";
  config.user_agent = "QuorvaForReddit/bench";
  config.www_base = config.oauth_base = base;
  return config;
}

std::vector<std::size_t> parse_sizes(const std::string& list) {
  std::vector<std::size_t> out;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoul(part));
  return out;
}

int run_job(const std::string& job, const std::string& base, const std::string& sizes_text) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::size_t> sizes = parse_sizes(sizes_text);
  Figures f;
  if (job == "thread-floor" || job == "listing-floor") {
    FloorClient client;
    client.fetch(base + "/hello", 64);  // opens the connection
    std::vector<std::string> urls;
    if (job == "thread-floor") {
      urls.push_back(base + "/comments/big?raw_json=1");
    } else {
      for (int p = 0; p < kPages; ++p)
        urls.push_back(base + "/r/bench/hot?limit=100&raw_json=1" + (p ? "&after=page" + std::to_string(p) : ""));
    }
    f = measure([&](long& items) { return floor_load(client, urls, sizes, items); });
  } else {
    auto session = reddit::Reddit::open(bench_config(base), "refresh");
    session->get("/hello");  // the token, and the connection
    if (job == "thread-client") {
      f = measure([&](long& items) -> std::shared_ptr<void> {
        auto post = session->submission("big");
        std::size_t chars = 0;
        // Depth first with a list of its own, as a tree view fills.
        std::vector<reddit::ThingPtr> todo = post->comments();
        std::reverse(todo.begin(), todo.end());
        while (!todo.empty()) {
          auto c = std::dynamic_pointer_cast<reddit::Comment>(todo.back());
          todo.pop_back();
          if (!c) continue;
          chars += c->body().size();
          reddit::Author a = c->author();
          chars += a.is_redditor();
          ++items;
          auto replies = c->replies();
          todo.insert(todo.end(), replies.rbegin(), replies.rend());
        }
        if (chars == 0) std::abort();
        return post;
      });
    } else {
      f = measure([&](long& items) -> std::shared_ptr<void> {
        auto rows = std::make_shared<std::vector<reddit::ThingPtr>>();
        std::size_t chars = 0;
        for (auto& item : reddit::items(session->subreddit("bench")->hot({.limit = kPages * 100}))) {
          auto p = std::static_pointer_cast<reddit::Submission>(item);
          chars += p->title().size() + p->link_flair_text().value_or("").size();
          chars += p->author().is_redditor();
          chars += p->score() != 0;
          rows->push_back(item);
        }
        if (chars == 0) std::abort();
        items = static_cast<long>(rows->size());
        return rows;
      });
    }
  }
  std::printf("%f %f %f %f %f %ld\n", f.cpu_ms, f.wall_ms, f.held_mb, f.peak_mb, f.free_ms, f.items);
  return 0;
}

// Runs `job` in a fresh process and reads its figures.
Figures spawn_job(const std::string& job, const std::string& base, const std::string& sizes) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string self = "/proc/self/exe";
  std::vector<std::string> args = {"reddit_bench", "--job", job, base, sizes};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %lf %ld", &f.cpu_ms, &f.wall_ms, &f.held_mb, &f.peak_mb, &f.free_ms,
                  &f.items) != 6)
    throw std::runtime_error(job + " failed: " + out);
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> cpu, wall, held, peak, freeing;
  long items = 0;
  void add(const Figures& f) {
    cpu.push_back(f.cpu_ms);
    wall.push_back(f.wall_ms);
    held.push_back(f.held_mb);
    peak.push_back(f.peak_mb);
    freeing.push_back(f.free_ms);
    items = f.items;
  }
};

void report(const char* title, const Series& client, const Series& floor, double json_mb, double aim) {
  double c = median(client.cpu), fl = median(floor.cpu);
  std::printf("%s\n", title);
  std::printf("  CPU   client %.1f ms, floor %.1f ms: %.2fx the floor (aim: at most %.1fx)\n", c, fl, c / fl, aim);
  std::printf("  wall  client %.1f ms, floor %.1f ms: %.2fx\n", median(client.wall), median(floor.wall),
              median(client.wall) / median(floor.wall));
  std::printf("  held  client %.1f MB = %.2fx the JSON (aim: at most 2x); floor %.1f MB = %.2fx\n", median(client.held),
              median(client.held) / json_mb, median(floor.held), median(floor.held) / json_mb);
  std::printf("  peak  client +%.1f MB = %.2fx the JSON (aim: at most 3x); floor +%.1f MB = %.2fx\n", median(client.peak),
              median(client.peak) / json_mb, median(floor.peak), median(floor.peak) / json_mb);
  std::printf("  freeing what was loaded: client %.2f ms, floor %.2f ms; %ld items\n", median(client.freeing),
              median(floor.freeing), client.items);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--job") return run_job(argv[2], argv[3], argv[4]);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // The server makes the answers in its own process and reports their sizes.
  int comments = 0;
  std::string thread = thread_answer(comments);
  std::vector<std::string> pages = listing_answers();
  std::string page_sizes;
  std::size_t listing_bytes = 0;
  for (auto& p : pages) {
    page_sizes += (page_sizes.empty() ? "" : ",") + std::to_string(p.size());
    listing_bytes += p.size();
  }
  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid == 0) {
    close(ready[0]);
    FakeServer server;
    testing_support::serve_tokens(server, 3600);
    server.set_default("GET", "/hello", FakeResponse::json({{"hello", true}}));
    server.set_default("GET", "/comments/big", FakeResponse::text(thread, 200, "application/json; charset=UTF-8"));
    server.set_handler("GET", "/r/bench/hot", [&pages](const testing_support::ReceivedRequest& r) {
      std::size_t page = r.has_param("after") ? std::stoul(r.param("after").substr(4)) : 0;
      return FakeResponse::text(pages.at(page), 200, "application/json; charset=UTF-8");
    });
    int port = server.port();
    if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  int port = 0;
  if (read(ready[0], &port, sizeof port) != sizeof port) return 1;
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  std::printf("Reddit client against its floor (libcurl into a sized buffer, then simdjson), %d rounds,\n"
              "each job in a fresh process; medians. Server on 127.0.0.1 in its own process, gzip on the wire.\n",
              rounds);
  std::printf("thread: %d comments, %.2f MB of JSON; listing: %d pages of 100 posts, %.2f MB of JSON\n\n", comments,
              thread.size() / 1048576.0, kPages, listing_bytes / 1048576.0);

  Series thread_client, thread_floor, listing_client, listing_floor;
  std::string thread_size = std::to_string(thread.size());
  for (int r = 0; r < rounds; ++r) {
    thread_floor.add(spawn_job("thread-floor", base, thread_size));
    thread_client.add(spawn_job("thread-client", base, thread_size));
    listing_floor.add(spawn_job("listing-floor", base, page_sizes));
    listing_client.add(spawn_job("listing-client", base, page_sizes));
  }
  report("Thread job (fetch, parse, objects, each comment's body and author read once)", thread_client, thread_floor,
         thread.size() / 1048576.0, 1.3);
  report("Listing job (10 pages of 100, each row's title, flair, author and score read)", listing_client,
         listing_floor, listing_bytes / 1048576.0, 1.3);

  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  return 0;
}
