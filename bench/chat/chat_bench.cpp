// How fast the chat client hears what the server has, and how fast it is
// back after the connection or the server went away. Prints its figures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/chat/client.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_server.h"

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

// A server that answers every sync with one room of 60,000 members: the
// longest channels() call (what the UI thread asks) while the loop applies
// such an answer, against the same call while the loop waits; and how long
// stop() takes to end the loop in the middle of one.
void hostile_sync() {
  testing_support::FakeServer server;
  server.set_default("POST", "/_matrix/client/v3/login",
                     testing_support::FakeResponse::json(
                         {{"access_token", "bench-token-1234"}, {"user_id", "@alice:x"}, {"device_id", "D"}}));
  nlohmann::json state = nlohmann::json::array();
  for (int i = 0; i < 60000; ++i)
    state.push_back({{"type", "m.room.member"},
                     {"state_key", "@m" + std::to_string(i) + ":x"},
                     {"content", {{"membership", "join"}}}});
  std::atomic<long> served{0};
  std::atomic<bool> big{true};
  std::string body_text =
      nlohmann::json{{"next_batch", "b"}, {"rooms", {{"join", {{"!big:x", {{"state", {{"events", state}}}}}}}}}}.dump();
  server.set_handler("GET", "/_matrix/client/v3/sync", [&](const testing_support::ReceivedRequest&) {
    ++served;
    if (big) return testing_support::FakeResponse::text(body_text, 200, "application/json");
    return testing_support::FakeResponse::json({{"next_batch", "q"}}).with_delay(std::chrono::milliseconds(200));
  });
  chat::Options options;
  options.server = server.base_url();
  std::string password = "pw";
  auto client = chat::Client::login(options, "alice", password);
  std::thread loop([&] { client->run_forever(); });
  double busy_worst = 0;
  while (client->syncs() < 3) {
    auto t = Clock::now();
    auto list = client->channels();
    busy_worst = std::max(busy_worst, ms(Clock::now() - t));
  }
  big = false;
  while (client->syncs() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> idle;
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    auto list = client->channels();
    idle.push_back(ms(Clock::now() - t));
  }
  std::sort(idle.begin(), idle.end());
  double floor = std::max(idle[idle.size() / 2], 1e-3);
  std::printf("%-44s worst %7.2f ms, %.0f x the idle median (%.3f ms)\n", "channels() during 60,000-member syncs",
              busy_worst, busy_worst / floor, floor);

  // stop() in the middle of applying one.
  big = true;
  long asked = served.load();
  while (served.load() < asked + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto t = Clock::now();
  client->stop();
  client->wait_stopped(std::chrono::seconds(60));
  std::printf("%-44s %.1f ms\n", "stop() during a 60,000-member sync", ms(Clock::now() - t));
  loop.join();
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
  hostile_sync();
  return 0;
}
