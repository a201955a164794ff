// How fast the compose-text aids check spelling with the installed
// dictionaries: (a) the word just typed, as Space or Enter checks it in a
// body of 10,000 words; (b) a whole 10,000-word body, as F7 checks it
// (every offer declined); (c) building a checker, as login and "Add word to
// dictionary." do (off the UI thread).
//
//   build/spell_bench [language]     default "en"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/spell/spell.h"
#include "program/compose/text_aids.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Words of the installed dictionary (flags cut off), for a body that reads
// like text: a few thousand distinct words, common ones often, with a
// misspelling now and then and punctuation at sentence ends.
std::vector<std::string> dictionary_words(const std::string& language) {
  std::filesystem::path aff = spell::find_dictionary(language, spell::dictionary_folder());
  std::filesystem::path dic = aff;
  dic.replace_extension(".dic");
  std::ifstream in(dic);
  std::string line;
  std::getline(in, line);  // the count
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    std::string w = line.substr(0, line.find_first_of("/\t "));
    // Lower-case letters: ASCII ones, or any character beyond ASCII.
    if (w.size() >= 2 && std::all_of(w.begin(), w.end(), [](unsigned char c) { return (c >= 'a' && c <= 'z') || c >= 0x80; }))
      words.push_back(w);
  }
  return words;
}

std::string body_of(const std::vector<std::string>& words, std::size_t count, std::size_t distinct) {
  std::mt19937 rng(7);
  std::vector<std::string> pool(words.begin(), words.begin() + std::min(distinct, words.size()));
  std::shuffle(pool.begin(), pool.end(), rng);
  // Zipf-like: word k is chosen about 1/k as often as the first.
  std::vector<double> weights;
  for (std::size_t k = 1; k <= pool.size(); ++k) weights.push_back(1.0 / static_cast<double>(k));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> percent(0, 99);
  std::string body;
  for (std::size_t i = 0; i < count; ++i) {
    std::string w = pool[pick(rng)];
    if (percent(rng) == 0 && w.size() > 3 && static_cast<unsigned char>(w[1]) < 0x80 &&
        static_cast<unsigned char>(w[2]) < 0x80)
      std::swap(w[1], w[2]);  // a typo
    body += w;
    body += (i % 12 == 11) ? ".\n" : " ";
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  std::string language = argc > 1 ? argv[1] : "en";
  auto t = Clock::now();
  auto checker = spell::make_checker(language, {"Quorva"});
  double build_ms = ms_since(t);
  std::vector<std::string> words = dictionary_words(language);
  std::string body = body_of(words, 10000, 3000);
  std::wstring wide = compose::to_wide(body);

  // (a) The word just typed, at the end of each of the 10,000 words: the
  // aids look back at most 256 characters from the caret.
  std::vector<double> each;
  for (std::size_t caret = 0; caret < wide.size(); ++caret) {
    if (caret + 1 < wide.size() && wide[caret] != L' ' && wide[caret] != L'\n') continue;
    auto s = Clock::now();
    std::size_t from = caret > 256 ? caret - 256 : 0;
    std::wstring window = wide.substr(from, caret - from);
    std::string word = compose::clean_word(compose::to_utf8(compose::word_before(window, window.size())));
    volatile bool known = word.empty() || checker->known(word);
    (void)known;
    each.push_back(ms_since(s));
  }
  std::sort(each.begin(), each.end());
  double mean = 0;
  for (double d : each) mean += d;
  mean /= static_cast<double>(each.size());

  // (b) F7 over the whole body, every offer declined.
  auto whole = [&](const std::string& text) {
    auto s = Clock::now();
    compose::SpellRun run(text);
    std::size_t offered = 0;
    while (run.next_unknown([&](const std::string& w) { return checker->known(w); })) ++offered;
    return std::make_pair(ms_since(s), offered);
  };
  auto [whole_ms, offered] = whole(body);
  // The worst case: 10,000 different words.
  std::string distinct_body;
  for (std::size_t i = 0; i < 10000 && i < words.size(); ++i) distinct_body += words[i * (words.size() / 10000)] + " ";
  auto [distinct_ms, distinct_offered] = whole(distinct_body);

  std::printf("language %s\n", language.c_str());
  std::printf("checker built with the user's words: %.1f ms\n", build_ms);
  std::printf("word just typed (%zu checks in a 10,000-word body): mean %.4f ms, 99th %.4f ms, max %.4f ms\n",
              each.size(), mean, each[each.size() * 99 / 100], each.back());
  std::printf("whole body, 10,000 words (%zu offered and declined): %.1f ms\n", offered, whole_ms);
  std::printf("whole body, 10,000 different words (%zu offered and declined): %.1f ms\n", distinct_offered, distinct_ms);
  return 0;
}
