// How fast, and in how much memory, the Reddit client loads what the
// screens load most, against floors measured in the same run on the same
// bytes:
//   thread   one post with 5,000 comments in one answer
//   packed   the same, of comments so alike that gzip packs it ~50 times
//            (a large answer that grows far past its first block)
//   listing  1,000 posts as 10 pages of 100
// Every side reads the same fields of every item (id, author, body or
// title, parent or permalink, score, created_utc), and the run checks that
// they all read the same values (a checksum over them).
//
// The floors do what the job needs and no more: libcurl into a buffer sized
// from the answer's Content-Length, then simdjson with one parser for the
// whole job (the 10 pages share it), the fields copied out into rows:
//   on-demand  simdjson's on-demand parser, each object walked once in order
//   DOM        simdjson's DOM parser, the same walk over its tape
// The client's aim is set against the on-demand floor. Where PRAW is
// installed for /usr/bin/python3 (Debian's python3-praw), its figures
// come too.
//
// The answers are built from real recorded answers (a real thread's tree
// repeated with fresh ids; one real comment repeated with fresh ids; a
// real page of posts), gzipped once and served
// by a small server in its own process, as Reddit sends them. Each job
// runs in a fresh process (nothing parsed or allocated before it but a
// tiny first request that opens the connection and, for the clients, gets
// the token). Jobs alternate within a round; ratios are taken within each
// round and their median reported, so a busy machine slows both sides
// alike.
//
//   build/reddit_bench [rounds [--without-praw] [--only thread|packed|listing]]
//                                    QUORVA_RECORDINGS overrides where the recordings are
//   build/reddit_bench --serve       only the server, for profiling one job:
//   valgrind --tool=callgrind build/reddit_bench --job thread-client <its address>
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/reddit/gzip_server.h"
#include "bench/reddit/job.h"
#include "platform/reddit/reddit.h"

// Ordered, so the answers keep the order of keys Reddit sends ("kind" before "data").
using json = nlohmann::ordered_json;

namespace {

using bench_job::Figures;
using bench_job::Fold;
using bench_server::gzip;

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

// The recorded thread both bench threads are made of.
json recorded_thread() {
  return recorded_answer("CommentForest.test_replace__all_with_comment_sort.json", "/comments/3hahrw/");
}

// The thread's post listing, its post given the id `post`.
json renamed_post(const json& page, const std::string& post) {
  json post_listing = page[0];
  json& post_data = post_listing["data"]["children"][0]["data"];
  post_data["id"] = post;
  post_data["name"] = "t3_" + post;
  return post_listing;
}

// A real thread's comment forest repeated with fresh ids until it holds
// kComments comments; the last copy is cut at whole top-level trees.
std::string thread_answer(int& comments) {
  json page = recorded_thread();
  std::string post = "big";
  json post_listing = renamed_post(page, post);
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

// The first four real comments of a thread, their replies left out,
// repeated in turn with fresh ids as kComments / 5 top-level comments of
// four replies each: a thread whose comments differ in their ids only,
// which gzip packs about 50 times.
std::string packed_answer(int& comments) {
  json page = recorded_thread();
  std::string post = "packed";
  json post_listing = renamed_post(page, post);
  std::vector<json> models;
  for (const json& c : page[1]["data"]["children"])
    if (c["kind"] == "t1" && models.size() < 4) models.push_back(c);
  int made = 0;
  auto comment = [&](const std::string& id, const std::string& parent, json replies) {
    json c = models[static_cast<std::size_t>(made) % models.size()];
    json& d = c["data"];
    d["id"] = id;
    d["name"] = "t1_" + id;
    d["link_id"] = "t3_" + post;
    d["parent_id"] = parent;
    d["permalink"] = "/r/test/comments/" + post + "/_/" + id + "/";
    d["replies"] = std::move(replies);
    ++made;
    return c;
  };
  std::vector<json> top;
  comments = 0;
  for (int i = 0; comments < kComments; ++i) {
    std::string id = "k" + std::to_string(i);
    json tree = comment(id, "t3_" + post, "");
    std::vector<json> replies;
    for (int j = 0; j < 4; ++j) replies.push_back(comment(id + "r" + std::to_string(j), "t1_" + id, ""));
    tree["data"]["replies"] = {{"kind", "Listing"}, {"data", {{"after", nullptr}, {"children", replies}}}};
    top.push_back(std::move(tree));
    comments += 5;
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

// ---- the server: the same gzipped bytes for every client ----

struct Answer {
  std::string gzipped;
};

// The token endpoint, a tiny answer at /hello, the threads at /comments/big
// and /comments/packed and the pages at /r/bench/hot (after=pageN).
class BenchServer {
 public:
  BenchServer(Answer thread, Answer packed, std::vector<Answer> pages)
      : thread_(std::move(thread)), packed_(std::move(packed)), pages_(std::move(pages)),
        server_([this](const std::string& target) -> const std::string& { return route(target).gzipped; }) {
    token_.gzipped = gzip(R"({"access_token": "bench-token", "token_type": "bearer", "expires_in": 3600, "scope": "*"})");
    hello_.gzipped = gzip(R"({"hello": true})");
  }
  int port() const { return server_.port(); }
  [[noreturn]] void run() { server_.run(); }

 private:
  const Answer& route(const std::string& target) const {
    if (target.rfind("/api/v1/access_token", 0) == 0) return token_;
    if (target.rfind("/comments/big", 0) == 0) return thread_;
    if (target.rfind("/comments/packed", 0) == 0) return packed_;
    if (target.rfind("/r/bench/hot", 0) == 0) {
      std::size_t at = target.find("after=page");
      std::size_t page = at == std::string::npos ? 0 : std::stoul(target.substr(at + 10));
      return pages_.at(page);
    }
    return hello_;
  }

  Answer thread_, packed_, token_, hello_;
  std::vector<Answer> pages_;
  bench_server::GzipServer server_;
};

// ---- the client ----

reddit::Config bench_config(const std::string& base) {
  reddit::Config config;
  config.client_id = "bench";
  config.client_secret = "bench";
  config.user_agent = "QuorvaForReddit/bench";
  config.www_base = config.oauth_base = base;
  return config;
}

std::string author_of(const reddit::Author& a) { return a.is_redditor() ? a.redditor()->name() : std::string(); }

std::shared_ptr<void> client_thread(const reddit::RedditPtr& session, const std::string& id, Fold& fold) {
  auto post = session->submission(id);
  // Depth first with a list of its own, as the tree view fills.
  std::vector<reddit::ThingPtr> todo = post->comments();
  std::reverse(todo.begin(), todo.end());
  while (!todo.empty()) {
    auto c = std::dynamic_pointer_cast<reddit::Comment>(todo.back());
    todo.pop_back();
    if (!c) continue;
    fold.add(c->id(), author_of(c->author()), c->body(), c->parent_id(), c->score(), c->created_utc());
    auto replies = c->replies();
    todo.insert(todo.end(), replies.rbegin(), replies.rend());
  }
  return post;
}

std::shared_ptr<void> client_listing(const reddit::RedditPtr& session, Fold& fold) {
  auto rows = std::make_shared<std::vector<reddit::ThingPtr>>();
  for (auto& item : reddit::items(session->subreddit("bench")->hot({.limit = kPages * 100}))) {
    auto p = std::static_pointer_cast<reddit::Submission>(item);
    fold.add(p->id(), author_of(p->author()), p->title(), p->permalink(), p->score(), p->created_utc());
    rows->push_back(item);
  }
  return rows;
}

// ---- one job, in a fresh process ----

int run_job(const std::string& job, const std::string& base) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool thread = job.rfind("thread", 0) == 0, packed = job.rfind("packed", 0) == 0;
  auto session = reddit::Reddit::open(bench_config(base), "refresh");
  session->get("/hello");  // the token, and the connection
  bench_job::print(bench_job::measure(
      [&](Fold& fold) {
        if (thread || packed) return client_thread(session, packed ? "packed" : "big", fold);
        return client_listing(session, fold);
      },
      [] { return reddit::Value::chunk_memory() / 1048576.0; }));
  return 0;
}

// The same job through PRAW, in Python; the same line of figures (held
// and peak memory are not measured there).
const char* kPrawJob = R"PY(
import resource, sys, time
import praw
job, base = sys.argv[1], sys.argv[2]
r = praw.Reddit(client_id="bench", client_secret="bench", refresh_token="refresh",
                user_agent="QuorvaForReddit/bench", oauth_url=base, reddit_url=base,
                check_for_updates=False, check_for_async=False)
r.request(method="GET", path="/hello")
def cpu():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return (u.ru_utime + u.ru_stime) * 1e3
total, items = 0, 0
def add(i, a, t, l, s, c):
    global total, items
    b = lambda text: len(text.encode())
    total += b(i) + b(a) * 3 + b(t) * 5 + b(l) * 7 + int(s) * 11 + int(c) * 13
    items += 1
c0, t0 = cpu(), time.perf_counter()
if job in ("thread", "packed"):
    post = r.submission("big" if job == "thread" else "packed")
    todo = list(reversed(post.comments._comments))
    while todo:
        c = todo.pop()
        if not isinstance(c, praw.models.Comment):
            continue
        add(c.id, c.author.name if c.author else "", c.body, c.parent_id, c.score, c.created_utc)
        todo.extend(reversed(c.replies._comments))
    kept = post
else:
    kept = []
    for p in r.subreddit("bench").hot(limit=1000):
        add(p.id, p.author.name if p.author else "", p.title, p.permalink, p.score, p.created_utc)
        kept.append(p)
print("%f %f 0 0 %d %d" % (cpu() - c0, (time.perf_counter() - t0) * 1e3, items, total % (1 << 64)))
)PY";

constexpr const char* kPython = "/usr/bin/python3";

bool praw_installed() {
  std::string cmd = std::string(kPython) + " -c 'import praw' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs `args` and reads the figures it prints.
Figures spawn_figures(const std::vector<std::string>& args, const std::string& what) {
  std::string out = bench_job::output_of(args);
  Figures f;
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %ld %llu %lf %lf", &f.cpu_ms, &f.wall_ms, &f.held_mb, &f.peak_mb,
                  &f.items, &f.checksum, &f.sys_ms, &f.faults) < 6)
    throw std::runtime_error(what + " failed: " + out);
  return f;
}

Figures spawn_job(const std::string& job, const std::string& base) {
  if (job.find("praw") != std::string::npos)
    return spawn_figures({kPython, "-c", kPrawJob, job.substr(0, job.find('-')), base}, job);
  if (job.find("client") == std::string::npos) {
    std::string floor = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "reddit_bench_floor";
    return spawn_figures({floor, job, base}, job);
  }
  return spawn_figures({"/proc/self/exe", "--job", job, base}, job);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  std::vector<Figures> runs;
  std::vector<double> of(double Figures::*field) const {
    std::vector<double> out;
    for (const Figures& f : runs) out.push_back(f.*field);
    return out;
  }
  double med(double Figures::*field) const { return median(of(field)); }
};

// The median over rounds of a / b, each round's figures paired.
double paired(const Series& a, const Series& b, double Figures::*field) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i) r.push_back(a.runs[i].*field / b.runs[i].*field);
  return median(r);
}

void report(const char* title, const std::map<std::string, Series>& s, double json_mb, bool praw) {
  const Series& client = s.at("client");
  const Series& od_floor = s.at("ondemand");
  const Series& dom_floor = s.at("dom");
  std::printf("%s\n", title);
  std::printf("  %-17s %9s %9s %9s %9s %20s %20s\n", "", "CPU ms", "(kernel)", "wall ms", "faults", "held MB (x JSON)",
              "peak MB (x JSON)");
  auto line = [&](const char* name, const Series& x, bool memory) {
    std::printf("  %-17s %9.1f %9.1f %9.1f", name, x.med(&Figures::cpu_ms), x.med(&Figures::sys_ms),
                x.med(&Figures::wall_ms));
    if (memory)
      std::printf(" %9.0f %11.1f (%5.2fx) %11.1f (%5.2fx)\n", x.med(&Figures::faults), x.med(&Figures::held_mb),
                  x.med(&Figures::held_mb) / json_mb, x.med(&Figures::peak_mb), x.med(&Figures::peak_mb) / json_mb);
    else
      std::printf(" %9s %20s %20s\n", "-", "-", "-");
  };
  line("on-demand floor", od_floor, true);
  line("DOM floor", dom_floor, true);
  line("client", client, true);
  if (praw) line("PRAW", s.at("praw"), false);
  std::printf("  client / on-demand floor: CPU %.2fx (aim: at most 1.1x), wall %.2fx\n",
              paired(client, od_floor, &Figures::cpu_ms), paired(client, od_floor, &Figures::wall_ms));
  std::printf("  client / DOM floor:       CPU %.2fx, wall %.2fx\n", paired(client, dom_floor, &Figures::cpu_ms),
              paired(client, dom_floor, &Figures::wall_ms));
  std::printf("  DOM floor / on-demand:    CPU %.2fx\n", paired(dom_floor, od_floor, &Figures::cpu_ms));
  if (praw)
    std::printf("  PRAW / client:            CPU %.2fx, wall %.2fx\n", paired(s.at("praw"), client, &Figures::cpu_ms),
                paired(s.at("praw"), client, &Figures::wall_ms));
  std::printf("  client holds %.2fx the JSON (aim: at most 1.5x), peaks at +%.2fx; the on-demand floor holds %.2fx "
              "(its rows), peaks at +%.2fx\n",
              client.med(&Figures::held_mb) / json_mb, client.med(&Figures::peak_mb) / json_mb,
              od_floor.med(&Figures::held_mb) / json_mb, od_floor.med(&Figures::peak_mb) / json_mb);
  std::printf("  %ld items each; every side read the same fields (checksums agree)\n\n", client.runs.back().items);
}

bool same_reads(const std::map<std::string, Series>& s, const char* job) {
  const Figures& ref = s.at("ondemand").runs.back();
  for (const auto& [name, series] : s)
    for (const Figures& f : series.runs)
      if (f.checksum != ref.checksum || f.items != ref.items) {
        std::fprintf(stderr, "%s: %s read %ld items (checksum %llu) where the on-demand floor read %ld (%llu)\n", job,
                     name.c_str(), f.items, f.checksum, ref.items, ref.checksum);
        return false;
      }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--job") return run_job(argv[2], argv[3]);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  bool without_praw = false;
  std::string only;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--without-praw") without_praw = true;
    if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  int comments = 0, packed_comments = 0;
  std::string thread = thread_answer(comments);
  std::string packed = packed_answer(packed_comments);
  std::vector<std::string> pages = listing_answers();
  std::size_t listing_bytes = 0, listing_wire = 0;
  std::vector<Answer> gz_pages;
  for (auto& p : pages) {
    listing_bytes += p.size();
    gz_pages.push_back({gzip(p)});
    listing_wire += gz_pages.back().gzipped.size();
  }
  Answer gz_thread{gzip(thread)}, gz_packed{gzip(packed)};
  std::size_t thread_wire = gz_thread.gzipped.size(), packed_wire = gz_packed.gzipped.size();

  BenchServer server(std::move(gz_thread), std::move(gz_packed), std::move(gz_pages));
  if (argc > 1 && std::string(argv[1]) == "--serve") {
    // For profiling one job: reddit_bench --job <job> <address printed here>
    std::printf("http://127.0.0.1:%d\n", server.port());
    server.run();
  }
  pid_t server_pid = fork();
  if (server_pid == 0) {
    // Whoever reads this program's output must not wait for the server.
    if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
    server.run();
  }
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  bool praw = !without_praw && praw_installed();

  std::printf("The Reddit client against its floors on the same bytes, %d rounds, each job in a fresh process;\n"
              "medians (ratios paired per round). Served from 127.0.0.1, gzip on the wire.\n",
              rounds);
  std::printf("thread: %d comments, %.2f MB of JSON (%.2f MB gzipped, %.1fx); packed thread: %d comments, %.2f MB "
              "(%.3f MB gzipped, %.1fx);\nlisting: %d pages of 100 posts, %.2f MB (%.2f MB gzipped)\n",
              comments, thread.size() / 1048576.0, thread_wire / 1048576.0,
              static_cast<double>(thread.size()) / thread_wire, packed_comments, packed.size() / 1048576.0,
              packed_wire / 1048576.0, static_cast<double>(packed.size()) / packed_wire, kPages,
              listing_bytes / 1048576.0, listing_wire / 1048576.0);
  std::printf("%s\n\n", praw            ? "PRAW: installed, measured too"
                         : without_praw ? "PRAW: left out as asked"
                                        : "PRAW: not installed for /usr/bin/python3, left out");

  std::vector<std::string> sides = {"ondemand", "dom", "client"};
  if (praw) sides.push_back("praw");
  const std::vector<std::string> jobs = {"thread", "packed", "listing"};
  std::map<std::string, std::map<std::string, Series>> runs;
  for (int r = 0; r < rounds; ++r)
    for (const std::string& job : jobs)
      if (only.empty() || only == job)
        for (const std::string& side : sides) runs[job][side].runs.push_back(spawn_job(job + "-" + side, base));
  for (const auto& [job, series] : runs)
    if (!same_reads(series, job.c_str())) {
      kill(server_pid, SIGTERM);
      waitpid(server_pid, nullptr, 0);
      return 1;
    }
  if (runs.count("thread"))
    report("Thread job (one answer; each comment's id, author, body, parent, score and date read once)",
           runs["thread"], thread.size() / 1048576.0, praw);
  if (runs.count("packed"))
    report("Packed thread job (the same reads of one answer that gzip packed far smaller)", runs["packed"],
           packed.size() / 1048576.0, praw);
  if (runs.count("listing"))
    report("Listing job (10 pages of 100; each post's id, author, title, permalink, score and date read once)",
           runs["listing"], listing_bytes / 1048576.0, praw);

  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  return 0;
}
