// How long parse_markdown takes on 40 KB of real Reddit markdown (post and
// comment bodies from the recorded answers, joined), first call and after,
// beside a floor measured in the same run: the text's round trip through
// UTF-32, which every conversion of this kind makes.
//
//   build/markdown_bench            QUORVA_RECORDINGS overrides where the recordings are
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "appglobals/appglobals.h"
#include "program/core/markdown.h"

using nlohmann::json;

namespace {

constexpr std::size_t kBody = 40 * 1024;

std::string recordings_dir() {
  if (const char* env = std::getenv("QUORVA_RECORDINGS")) return env;
  return std::string(QUORVA_SOURCE_DIR) + "/../shared/reddit-recordings";
}

// Markdown bodies found in the recordings, longest first.
std::vector<std::string> bodies() {
  std::set<std::string> found;
  std::function<void(const json&)> walk = [&](const json& j) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if ((k == "selftext" || k == "body") && it->is_string() && it->get_ref<const std::string&>().size() > 200)
          found.insert(it->get<std::string>());
        else
          walk(*it);
      }
    } else if (j.is_array()) {
      for (const json& v : j) walk(v);
    }
  };
  for (const auto& entry : std::filesystem::directory_iterator(recordings_dir())) {
    std::ifstream in(entry.path());
    json rec = json::parse(in, nullptr, false);
    if (!rec.is_object() || !rec.contains("interactions")) continue;
    for (const json& i : rec["interactions"]) {
      const json& body = i["response"]["body"];
      if (!body.contains("string")) continue;
      json parsed = json::parse(body["string"].get<std::string>(), nullptr, false);
      if (!parsed.is_discarded()) walk(parsed);
    }
  }
  std::vector<std::string> out(found.begin(), found.end());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

// 40 KB of bodies that use markdown (links, emphasis, headings, quotes,
// lists), a few long ones and many short, as a thread's text view shows.
std::string body_of_40k() {
  auto all = bodies();
  auto marked = [](const std::string& s) {
    return s.find("](") != std::string::npos || s.find("**") != std::string::npos || s.find("\n>") != std::string::npos ||
           s.find("\n* ") != std::string::npos || s.find('#') != std::string::npos;
  };
  std::string out;
  std::size_t taken_long = 0;
  for (const auto& b : all) {
    if (out.size() >= kBody) break;
    if (!marked(b)) continue;
    if (b.size() > 4000 && taken_long++ >= 3) continue;
    out += b;
    out += "\n\n";
  }
  out.resize(std::min(out.size(), kBody));
  return out;
}

// The floor: the text decoded to UTF-32 and encoded back (valid UTF-8
// assumed), written plainly here so the floor does not move with the
// program's own code.
std::size_t round_trip(const std::string& text) {
  std::u32string wide(text.size(), U'\0');
  std::size_t n = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    wide[n++] = cp;
    i += len;
  }
  std::string back(n * 4, '\0');
  char* o = back.data();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = wide[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<std::size_t>(o - back.data());
}

double median_us(const std::function<void()>& fn, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  std::string text = body_of_40k();
  if (text.size() < kBody) {
    std::fprintf(stderr, "markdown_bench: not enough markdown in %s\n", recordings_dir().c_str());
    return 1;
  }
  appglobals::g.mode.set(true);  // the reading form: every pass runs

  auto t0 = std::chrono::steady_clock::now();
  std::string first = parse_markdown(text);
  double first_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();

  std::size_t sink = first.size();
  const int runs = 201;
  double floor_us = median_us([&] { sink += round_trip(text); }, runs);
  double after_us = median_us([&] { sink += parse_markdown(text).size(); }, runs);
  if (sink == 0) return 1;

  std::printf("parse_markdown on %.1f KB of real Reddit markdown (reading form), median of %d calls\n",
              text.size() / 1024.0, runs);
  std::printf("  first call %.3f ms; after it %.3f ms (aim: under 0.5 ms)\n", first_us / 1000, after_us / 1000);
  std::printf("  floor (the text through UTF-32 and back) %.3f ms: after the first call %.2fx the floor "
              "(the aim is %.1fx here)\n",
              floor_us / 1000, after_us / floor_us, 500 / floor_us);
  return 0;
}
