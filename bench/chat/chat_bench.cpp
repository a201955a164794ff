// How fast the chat client hears what the server has, and how fast it is
// back after the connection or the server went away. Prints its figures.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/chat/client.h"
#include "tests/support/fake_homeserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Heard {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Clock::time_point>> messages;
  void add(const std::string& text) {
    std::lock_guard lock(m);
    messages.emplace_back(text, Clock::now());
    cv.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return messages.size();
  }
  // Waits until `n` messages in all; the time the last came.
  std::optional<Clock::time_point> wait(std::size_t n, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return messages.size() >= n; })) return std::nullopt;
    return messages[n - 1].second;
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-44s n=%-4zu median %7.1f ms  p95 %7.1f ms  worst %7.1f ms\n", what, v.size(), v[v.size() / 2],
              v[v.size() * 95 / 100], v.back());
}

}  // namespace

int main() {
  testing_support::FakeHomeserver hs;
  hs.add_user("alice", "pw");
  hs.add_user("bob", "pw");
  std::string room = hs.create_room("bob", {"alice"});
  chat::Options options;
  options.server = hs.base_url();
  std::string password = "pw";
  auto client = chat::Client::login(options, "alice", password);
  Heard heard;
  client->on_message([&](const chat::MessageEvent& e) { heard.add(e.message); });
  std::thread loop([&] { client->run_forever(); });
  hs.wait_for_waiting_syncs(1);

  // One message at a time: server to callback.
  std::vector<double> one;
  for (int i = 0; i < 300; ++i) {
    hs.wait_for_waiting_syncs(1);
    auto t = Clock::now();
    hs.post_message(room, "bob", "one " + std::to_string(i));
    auto got = heard.wait(heard.count() + 1);
    one.push_back(ms(*got - t));
  }
  report("a message, server to callback", one);

  // A burst: every message once, in order.
  std::size_t before = heard.count();
  auto t = Clock::now();
  for (int i = 0; i < 500; ++i) hs.post_message(room, "bob", "burst " + std::to_string(i));
  auto last = heard.wait(before + 500);
  bool in_order = true;
  {
    std::lock_guard lock(heard.m);
    for (int i = 0; i < 500; ++i)
      in_order = in_order && heard.messages[before + i].first == "burst " + std::to_string(i);
  }
  std::printf("%-44s %zu messages in %.1f ms, %s\n", "a burst of 500", heard.count() - before,
              ms(*last - t), in_order ? "each once, in order" : "NOT each once in order");

  // The held sync cut: back with the message sent meanwhile.
  std::vector<double> drops;
  for (int i = 0; i < 30; ++i) {
    hs.wait_for_waiting_syncs(1);
    std::size_t n = heard.count();
    hs.drop_next_syncs(1);
    auto cut = Clock::now();
    hs.drop_waiting_syncs();
    hs.post_message(room, "bob", "after drop " + std::to_string(i));
    auto got = heard.wait(n + 1);
    drops.push_back(ms(*got - cut));
  }
  report("a dropped sync to the next message", drops);

  // The server away for a while: from its return to the message.
  std::vector<double> outages;
  for (int seconds : {1, 3, 8}) {
    hs.wait_for_waiting_syncs(1);
    std::size_t n = heard.count();
    hs.drop_next_syncs(1000000);
    hs.drop_waiting_syncs();
    hs.post_message(room, "bob", "after outage " + std::to_string(seconds));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto back = Clock::now();
    hs.drop_next_syncs(0);
    auto got = heard.wait(n + 1);
    double d = ms(*got - back);
    std::printf("%-44s %.0f ms after the server was back (away %d s)\n", "an outage", d, seconds);
    outages.push_back(d);
  }
  std::printf("lost or repeated: %s\n", heard.count() == 300 + 500 + 30 + 3 ? "none" : "SOME");

  client->stop();
  loop.join();
  return 0;
}
