// How fast the Reddit client loads what the screens load most: (a) 1,000
// posts as 10 pages of 100, (b) one post with 5,000 comments in a single
// answer. The fake server runs in its own process, so the figures (wall
// time, CPU time, peak memory) are the client's alone.
//
//   build/reddit_bench            prints one block of figures per case
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/reddit/reddit.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/realistic_items.h"
#include "tests/support/fake_server.h"

using testing_support::FakeResponse;
using testing_support::FakeServer;
using nlohmann::json;

namespace {

const std::string kLorem =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore "
    "magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo.";


// A comment with the fields Reddit sends (about 2 KB) and its replies.
json comment(int i, const std::string& parent, int depth, json replies) {
  std::string id = "c" + std::to_string(100000 + i);
  return {{"kind", "t1"},
          {"data",
           {{"subreddit_id", "t5_2qh1i"}, {"approved_at_utc", nullptr}, {"author_is_blocked", false},
            {"comment_type", nullptr}, {"awarders", json::array()}, {"mod_reason_by", nullptr}, {"banned_by", nullptr},
            {"author_flair_type", "text"}, {"total_awards_received", 0}, {"subreddit", "bench"},
            {"author_flair_template_id", nullptr}, {"likes", nullptr}, {"replies", std::move(replies)},
            {"user_reports", json::array()}, {"saved", false}, {"id", id}, {"banned_at_utc", nullptr},
            {"mod_reason_title", nullptr}, {"gilded", 0}, {"archived", false}, {"collapsed_reason_code", nullptr},
            {"no_follow", false}, {"author", "commenter" + std::to_string(i % 300)}, {"can_mod_post", false},
            {"created_utc", 1700000100.0 + i}, {"send_replies", true}, {"parent_id", parent}, {"score", i % 40},
            {"author_fullname", "t2_xyz" + std::to_string(i % 300)}, {"approved_by", nullptr}, {"mod_note", nullptr},
            {"all_awardings", json::array()}, {"collapsed", false},
            {"body", "Reply " + std::to_string(i) + ": " + kLorem.substr(0, 160)}, {"edited", false},
            {"top_awarded_type", nullptr}, {"author_flair_css_class", nullptr}, {"name", "t1_" + id},
            {"is_submitter", false}, {"downs", 0}, {"author_flair_richtext", json::array()},
            {"author_patreon_flair", false},
            {"body_html", "<div class=\"md\"><p>Reply " + std::to_string(i) + ": " + kLorem.substr(0, 160) + "</p>\n</div>"},
            {"removal_reason", nullptr}, {"collapsed_reason", nullptr}, {"distinguished", nullptr},
            {"associated_award", nullptr}, {"stickied", false}, {"author_premium", false}, {"can_gild", true},
            {"gildings", json::object()}, {"unrepliable_reason", nullptr}, {"author_flair_text_color", nullptr},
            {"score_hidden", false}, {"permalink", "/r/bench/comments/big/title/" + id + "/"},
            {"subreddit_type", "public"}, {"locked", false}, {"report_reasons", nullptr}, {"created", 1700000100.0 + i},
            {"author_flair_text", nullptr}, {"treatment_tags", json::array()}, {"link_id", "t3_big"},
            {"subreddit_name_prefixed", "r/bench"}, {"controversiality", 0}, {"depth", depth},
            {"author_flair_background_color", nullptr}, {"collapsed_because_crowd_control", nullptr},
            {"mod_reports", json::array()}, {"num_reports", nullptr}, {"ups", i % 40}}}};
}

json wrap_listing(std::vector<json> children, std::optional<std::string> after = std::nullopt) {
  return testing_support::listing(std::move(children), after);
}

// 500 threads of 10 comments: a top-level comment, three replies, and
// two replies under each of those.
json comment_page(int& next) {
  std::vector<json> top;
  for (int t = 0; t < 500; ++t) {
    int root = next++;
    std::vector<json> level1;
    for (int a = 0; a < 3; ++a) {
      int mid = next++;
      std::vector<json> level2;
      for (int b = 0; b < 2; ++b) {
        int leaf = next++;
        level2.push_back(comment(leaf, "t1_c" + std::to_string(100000 + mid), 2, ""));
      }
      level1.push_back(comment(mid, "t1_c" + std::to_string(100000 + root), 1, wrap_listing(std::move(level2))));
    }
    top.push_back(comment(root, "t3_big", 0, wrap_listing(std::move(level1))));
  }
  return json::array({wrap_listing({testing_support::realistic_post(0)}), wrap_listing(std::move(top))});
}

struct Figures {
  double wall_ms[2] = {0, 0};  // first load in a fresh process, then again
  double cpu_ms[2] = {0, 0};
  long peak_kb = 0;            // peak resident size above the size before the first load
  double held_kb = 0;          // heap held by the loaded objects
  std::size_t items = 0;
};

long rss_kb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What a case loads: the objects it keeps alive and how many items.
struct Loaded {
  std::shared_ptr<void> keep;
  std::size_t items = 0;
};

// Runs `load` twice in a fresh process and prints its figures.
void measure(const char* name, const std::function<Loaded()>& load, std::size_t json_bytes) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f;
    long rss0 = rss_kb();
    for (int round = 0; round < 2; ++round) {
      std::size_t heap0 = mallinfo2().uordblks;
      double cpu0 = cpu_ms();
      auto t0 = std::chrono::steady_clock::now();
      Loaded l = load();
      f.wall_ms[round] = ms_since(t0);
      f.cpu_ms[round] = cpu_ms() - cpu0;
      f.items = l.items;
      if (round == 0) {
        f.held_kb = (static_cast<double>(mallinfo2().uordblks) - heap0) / 1024.0;
      } else {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        f.peak_kb = u.ru_maxrss - rss0;
      }
    }
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  bool ok = read(fds[0], &f, sizeof f) == sizeof f;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (!ok) {
    std::printf("%s: failed\n", name);
    return;
  }
  std::printf("%s\n  items %zu, JSON %.1f MB\n", name, f.items, json_bytes / 1048576.0);
  std::printf("  first load: wall %.1f ms, CPU %.1f ms\n", f.wall_ms[0], f.cpu_ms[0]);
  std::printf("  again:      wall %.1f ms, CPU %.1f ms\n", f.wall_ms[1], f.cpu_ms[1]);
  std::printf("  peak memory +%.1f MB (%.2f x the JSON); held by the objects %.1f MB (%.2f x)\n",
              f.peak_kb / 1024.0, f.peak_kb * 1024.0 / json_bytes, f.held_kb / 1024.0,
              f.held_kb * 1024.0 / json_bytes);
}

// This machine's price of fresh memory: touching 64 MB never used before.
double fault_cost_ms() {
  const std::size_t size = 64u << 20;
  auto t0 = std::chrono::steady_clock::now();
  char* p = static_cast<char*>(malloc(size));
  for (std::size_t i = 0; i < size; i += 4096) p[i] = 1;
  double ms = ms_since(t0);
  free(p);
  return ms;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The server lives in its own process and makes the answers there, so
  // the client processes start clean.
  struct Ready {
    int port;
    std::size_t page_bytes;
    std::size_t comments_bytes;
    int comments;
  } ready{};
  int ready_pipe[2];
  if (pipe(ready_pipe) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid == 0) {
    close(ready_pipe[0]);
    std::vector<std::string> pages;
    for (int p = 0; p < 10; ++p) {
      std::vector<json> children;
      for (int i = 0; i < 100; ++i) children.push_back(testing_support::realistic_post(p * 100 + i));
      std::optional<std::string> after;
      if (p < 9) after = "t3_b" + std::to_string(100000 + p * 100 + 99);
      pages.push_back(wrap_listing(std::move(children), after).dump());
      ready.page_bytes += pages.back().size();
    }
    int next = 1;
    std::string comments_body = comment_page(next).dump();
    ready.comments = next - 1;
    ready.comments_bytes = comments_body.size();

    FakeServer server;
    testing_support::serve_tokens(server, 3600);
    server.set_handler("GET", "/r/bench/new", [&pages](const testing_support::ReceivedRequest& r) {
      int page = 0;
      if (r.has_param("after")) page = (std::stoi(r.param("after").substr(4)) - 100000) / 100 + 1;
      return FakeResponse::text(pages.at(page), 200, "application/json; charset=UTF-8");
    });
    server.set_default("GET", "/comments/big", FakeResponse::text(comments_body, 200, "application/json; charset=UTF-8"));
    ready.port = server.port();
    if (write(ready_pipe[1], &ready, sizeof ready) != sizeof ready) _exit(1);
    pause();
    _exit(0);
  }
  close(ready_pipe[1]);
  if (read(ready_pipe[0], &ready, sizeof ready) != sizeof ready) return 1;

  reddit::Config config;
  config.client_id = "bench";
  config.client_secret = "bench";
  config.user_agent = "QuorvaForreddit/bench";
  config.www_base = config.oauth_base = "http://127.0.0.1:" + std::to_string(ready.port);

  std::printf("Reddit client benchmark (%d comments): server on 127.0.0.1 in its own process; gzip on the wire.\n", ready.comments);
  std::printf("This machine: touching 64 MB of fresh memory takes %.0f ms.\n\n", fault_cost_ms());

  measure(
      "(a) 1,000 posts as 10 pages of 100, each row's fields read",
      [&] {
        auto session = reddit::Reddit::open(config, "refresh");
        auto rows = std::make_shared<std::vector<reddit::ThingPtr>>();
        std::size_t chars = 0;
        for (auto& item : reddit::items(session->subreddit("bench")->new_({.limit = 1000}))) {
          auto p = std::static_pointer_cast<reddit::Submission>(item);
          chars += p->title().size() + p->link_flair_text().value_or("").size();
          p->author();
          p->score();
          rows->push_back(item);
        }
        Loaded l;
        l.items = rows->size() + (chars == 0);
        l.keep = rows;
        return l;
      },
      ready.page_bytes);

  measure(
      "(b) a post with 5,000 comments in one answer, whole tree walked",
      [&] {
        auto session = reddit::Reddit::open(config, "refresh");
        auto post = session->submission("big");
        std::size_t n = 0;
        std::function<void(const std::vector<reddit::ThingPtr>&)> walk = [&](const std::vector<reddit::ThingPtr>& v) {
          for (auto& t : v) {
            auto c = std::static_pointer_cast<reddit::Comment>(t);
            c->body();
            c->score();
            c->author();
            ++n;
            walk(c->replies());
          }
        };
        walk(post->comments());
        Loaded l;
        l.items = n;
        l.keep = post;
        return l;
      },
      ready.comments_bytes);

  // The same answer without the network: where the client's time goes.
  std::fflush(stdout);
  if (pid_t pid = fork(); pid == 0) {
    int next = 1;
    std::string body = comment_page(next).dump();
    auto session = reddit::Reddit::open(config, "refresh");
    for (int round = 0; round < 2; ++round) {
      std::size_t heap0 = mallinfo2().uordblks;
      auto t0 = std::chrono::steady_clock::now();
      json parsed = json::parse(body);
      double parse_ms = ms_since(t0);
      auto t1 = std::chrono::steady_clock::now();
      auto top = session->objectify_listing(std::move(parsed[1]));
      double objects_ms = ms_since(t1);
      parsed = nullptr;
      double held = (static_cast<double>(mallinfo2().uordblks) - heap0) / 1048576.0;
      std::printf("(b') the same answer in memory, %s: JSON parsing %.1f ms, making the 5,000 objects %.1f ms; "
                  "held %.1f MB\n",
                  round == 0 ? "first time" : "again", parse_ms, objects_ms, held);
    }
    std::fflush(stdout);
    _exit(0);
  } else {
    waitpid(pid, nullptr, 0);
  }

  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  return 0;
}
