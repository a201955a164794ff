// A Value reads one JSON value of a parsed answer, or of a locally made
// nlohmann value, the same way; wrong shapes read as null or the fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/reddit/document.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/value.h"

namespace {

using reddit::Json;
using reddit::Value;

const char* kSample = R"({"name": "alice", "karma": 42, "ratio": 0.5, "gold": true, "flair": null,
  "list": [1, "two", null, {"x": 3}], "empty": {}, "nested": {"a": {"b": "deep"}}})";

// The same JSON grown to a listing page's size with trailing spaces: an
// answer that large is held apart from the heap, in a chunk of its own kind.
std::string page_sized(const std::string& text) { return text + std::string(300 * 1024, ' '); }

// Every check runs on a parsed document, small and page-sized, and on the
// same JSON held locally.
std::vector<std::pair<const char*, Value>> both(const char* text) {
  return {{"document", Value::parse(text)},
          {"page-sized document", Value::parse(page_sized(text))},
          {"nlohmann", Value(Json::parse(text))}};
}

TEST(Value, ReadsFieldsOfEitherBacking) {
  for (const auto& [backing, v] : both(kSample)) {
    SCOPED_TRACE(backing);
    EXPECT_TRUE(v.is_object());
    EXPECT_EQ(v.size(), 8u);
    EXPECT_EQ(v["name"].str(), "alice");
    EXPECT_EQ(v["name"].view(), "alice");
    EXPECT_EQ(v["karma"].integer(), 42);
    EXPECT_TRUE(v["karma"].is_integer());
    EXPECT_DOUBLE_EQ(v["ratio"].number(), 0.5);
    EXPECT_TRUE(v["gold"].boolean());
    EXPECT_EQ(v["nested"]["a"]["b"].str(), "deep");
    EXPECT_EQ(v["list"].size(), 4u);
    EXPECT_EQ(v["list"].at(1).str(), "two");
    EXPECT_EQ(v["list"].at(3)["x"].integer(), 3);
    EXPECT_TRUE(v["empty"].is_object());
    EXPECT_TRUE(v["empty"].empty());
  }
}

TEST(Value, WrongShapesReadAsNullOrTheFallback) {
  for (const auto& [backing, v] : both(kSample)) {
    SCOPED_TRACE(backing);
    EXPECT_TRUE(v["missing"].is_null());
    EXPECT_TRUE(v["missing"]["deeper"].at(3).is_null());
    EXPECT_TRUE(v["name"]["x"].is_null()) << "a key of a string";
    EXPECT_TRUE(v["list"].at(99).is_null());
    EXPECT_TRUE(v.at(0).is_null()) << "an index of an object";
    EXPECT_EQ(v["name"].integer(7), 7);
    EXPECT_EQ(v["karma"].str("none"), "none");
    EXPECT_EQ(v["karma"].view(), "");
    EXPECT_FALSE(v["name"].boolean());
    EXPECT_EQ(v["flair"].optional_str(), std::nullopt);
    EXPECT_EQ(v["gold"].optional_integer(), std::nullopt);
    EXPECT_EQ(v["name"].size(), 0u);
    int walked = 0;
    for (const Value& x : v["name"]) walked += !x.is_null();
    for (const auto& m : v["karma"].members()) walked += !m.key.empty();
    EXPECT_EQ(walked, 0) << "a scalar has no elements or members";
  }
}

TEST(Value, FindTellsANullFieldFromAMissingOne) {
  for (const auto& [backing, v] : both(kSample)) {
    SCOPED_TRACE(backing);
    ASSERT_TRUE(v.find("flair").has_value());
    EXPECT_TRUE(v.find("flair")->is_null());
    EXPECT_FALSE(v.find("nothing").has_value());
    EXPECT_TRUE(v.contains("flair"));
    EXPECT_FALSE(v.contains("nothing"));
  }
}

TEST(Value, WalksArraysAndMembersInOrder) {
  for (const auto& [backing, v] : both(R"({"b": 1, "a": [10, null, "x"], "c": {"k": true}})")) {
    SCOPED_TRACE(backing);
    std::vector<std::string> items;
    for (const Value& x : v["a"]) items.push_back(x.dump());
    EXPECT_EQ(items, (std::vector<std::string>{"10", "null", "\"x\""}));
    std::vector<std::string> keys;
    // The walk holds its object, so a temporary is safe.
    for (const auto& m : v["c"].members()) keys.push_back(std::string(m.key) + "=" + m.value.dump());
    EXPECT_EQ(keys, (std::vector<std::string>{"k=true"}));
  }
  // A parsed document keeps Reddit's order of members.
  std::vector<std::string> order;
  Value parsed = Value::parse(R"({"b": 1, "a": 2, "c": 3})");
  for (const auto& m : parsed.members()) order.emplace_back(m.key);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Value, APartKeepsItsDocumentAlive) {
  Value part;
  {
    Value root = Value::parse(R"({"data": {"children": [{"body": "still here"}]}})");
    part = root["data"]["children"].at(0);
  }
  EXPECT_EQ(part["body"].str(), "still here");
}

// Integers beyond 64 bits are kept as the nearest double.
TEST(Value, NumbersBeyondALongLongReadSaturated) {
  struct Case {
    const char* json;
    long long integer;
  } cases[] = {
      {"18446744073709551615", std::numeric_limits<long long>::max()},
      {"9223372036854775807", std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"18446744073709551616", std::numeric_limits<long long>::max()},
      {"-99999999999999999999999", std::numeric_limits<long long>::min()},
      {"1e30", std::numeric_limits<long long>::max()},
      {"-1e30", std::numeric_limits<long long>::min()},
      {"1.9e2", 190},
      {"-2.5", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Value::parse(c.json).integer(), c.integer);
    EXPECT_EQ(Value(Json::parse(c.json)).integer(), c.integer);
  }
  EXPECT_DOUBLE_EQ(Value::parse("18446744073709551615").number(), 18446744073709551615.0);
  EXPECT_DOUBLE_EQ(Value::parse("123456789012345678901234567890").number(), 1.2345678901234568e29);
  EXPECT_DOUBLE_EQ(Value::parse("-0.5e-400").number(), 0) << "too small for a double is zero";
}

TEST(Value, TextThatIsNotJsonIsBadJson) {
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"truncated", R"({"kind": "Listing", "data": {"chil)", "Reddit's answer was not valid JSON"},
      {"invalid UTF-8 in a body", "{\"body\": \"caf\xc3\x28\"}", "Reddit's answer was not valid JSON (not UTF-8)"},
      {"a control character in a string", "{\"body\": \"a\x01b\"}",
       "Reddit's answer was not valid JSON (a control character in a string)"},
      {"a bad escape", R"({"body": "\q"})", "Reddit's answer was not valid JSON (a bad escape in a string)"},
      {"a lone surrogate", R"({"body": "\ud800"})", "Reddit's answer was not valid JSON (a bad escape in a string)"},
      {"a malformed number", R"({"score": 012})", "Reddit's answer was not valid JSON (a malformed number)"},
      {"a misspelt literal", R"({"saved": tru})", "Reddit's answer was not valid JSON"},
      {"a missing colon", R"({"a" 1})", "Reddit's answer was not valid JSON"},
      {"a trailing comma", R"([1, 2,])", "Reddit's answer was not valid JSON"},
      {"unbalanced", R"({"a": [1, 2})", "Reddit's answer was not valid JSON"},
      {"empty", "", "Reddit's answer was not valid JSON"},
      {"float beyond a double", R"({"score": 1e400})", "Reddit's answer was not valid JSON (a number out of range)"},
      {"nesting 10,000 deep", deep, "Reddit's answer was not valid JSON (nested deeper than 1024 levels)"},
      {"trailing garbage", "{} x", "Reddit's answer was not valid JSON"},
  };
  for (const auto& c : cases) {
    for (const std::string& text : {c.text, page_sized(c.text)}) {
      SCOPED_TRACE(std::string(c.name) + (text.size() > c.text.size() ? ", page-sized" : ""));
      try {
        Value::parse(text);
        ADD_FAILURE() << "parsed";
      } catch (const reddit::BadJSON& e) {
        EXPECT_EQ(e.message().value_or(""), c.message);
      }
    }
  }
}

TEST(Value, AKeyNamedTwiceReadsAsItsLastValue) {
  const char* text = R"({"a": 1, "b": {"x": "first", "y": 0, "x": "last"}, "a": 3})";
  for (const auto& [backing, v] : both(text)) {
    SCOPED_TRACE(backing);
    EXPECT_EQ(v["a"].integer(), 3);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v["b"]["x"].str(), "last");
    EXPECT_EQ(v["b"].size(), 2u);
    std::vector<std::string> keys;
    for (auto [key, value] : v["b"].members()) keys.emplace_back(key);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(v.to_json(), Json::parse(R"({"a": 3, "b": {"x": "last", "y": 0}})"));
  }
}

// Page-sized answers are built in buffers each thread reuses and held
// together in shared chunks: one answer must read the same after many
// others were parsed, freed, or parsed on a thread that has ended, and
// the chunks go back when the last answer in them does.
TEST(Value, PageSizedAnswersReadTheSameAfterTheAnswersThatFollow) {
  auto page = [](int n) {
    std::string text = R"({"n": )" + std::to_string(n) + R"(, "title": "post )" + std::to_string(n) + R"(", "list": [)";
    for (int i = 0; i < 20000; ++i)
      text += (i ? "," : "") + std::string(R"({"id": "i)") + std::to_string(n * 100000 + i) + "\"}";
    return page_sized(text + "]}");
  };
  auto check = [](const Value& v, int n) {
    EXPECT_EQ(v["n"].integer(), n);
    EXPECT_EQ(v["title"].str(), "post " + std::to_string(n));
    ASSERT_EQ(v["list"].size(), 20000u);
    EXPECT_EQ(v["list"].at(19999)["id"].str(), "i" + std::to_string(n * 100000 + 19999));
  };
  std::size_t before = Value::chunk_memory();
  {
    std::vector<Value> kept;
    std::thread loader([&] {
      for (int n = 0; n < 24; ++n) {
        Value v = Value::parse(page(n));
        if (n % 3 == 0) kept.push_back(v);  // the rest are freed at once
      }
    });
    loader.join();
    for (int n = 24; n < 30; ++n) kept.push_back(Value::parse(page(n)));
    EXPECT_GT(Value::chunk_memory(), before);
    for (std::size_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NO_FATAL_FAILURE(check(kept[i], static_cast<int>(i * 3)));
    }
    for (int n = 24; n < 30; ++n) ASSERT_NO_FATAL_FAILURE(check(kept[static_cast<std::size_t>(n - 16)], n));
  }
  // The chunk being filled stays for the next answer and two are kept
  // free for the next pages; the others are gone.
  EXPECT_LE(Value::chunk_memory(), 3 * (std::size_t(2) << 20));
}

// Chunks freed by one screen's pages serve the next pages: a few are kept
// for that, each as clean as a fresh one, and no more.
TEST(Value, FreedChunksServeTheNextPagesAndNoMore) {
  constexpr std::size_t kChunk = std::size_t(2) << 20;
  // Nearly all title, so each page keeps about a fifth of a chunk.
  auto page = [](char fill, int n) {
    return R"({"n": )" + std::to_string(n) + R"(, "title": ")" + std::string(400 * 1024, fill) + "\"}";
  };
  // A page's title is the first thing written in its block, and chunks
  // are aligned to their size.
  auto chunk_of = [&](const Value& v) {
    return reinterpret_cast<std::uintptr_t>(v["title"].view().data()) & ~(std::uintptr_t(kChunk) - 1);
  };
  std::vector<Value> first;
  for (int n = 0; n < 20; ++n) first.push_back(Value::parse(page('a', n)));
  std::set<std::uintptr_t> chunks;
  for (const Value& v : first) chunks.insert(chunk_of(v));
  ASSERT_GE(chunks.size(), 4u);
  ASSERT_GE(Value::chunk_memory(), chunks.size() * kChunk);
  first.clear();
  // The chunk being filled stays, two are kept free, the rest are gone.
  std::size_t kept = Value::chunk_memory();
  EXPECT_LE(kept, 3 * kChunk);

  std::vector<Value> next;
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    next.push_back(Value::parse(page('b', n)));
    const Value& v = next.back();
    // What a page in a kept chunk reads is its own, and under
    // AddressSanitizer the room past it is poisoned again, though pages
    // of the last screen lay there.
    EXPECT_EQ(v["n"].integer(), n);
    EXPECT_EQ(v["title"].view(), std::string(400 * 1024, 'b'));
#if defined(__SANITIZE_ADDRESS__)
    if (chunk_of(v) == reinterpret_cast<std::uintptr_t>(v["title"].view().data())) {
      EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<const char*>(chunk_of(v)) + kChunk / 2));
    }
#endif
  }
  // Two chunks' worth of pages, and no memory was mapped for them.
  EXPECT_EQ(Value::chunk_memory(), kept);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(next[static_cast<std::size_t>(n)]["n"].integer(), n);
}

// A chunk is filled to its end: a page whose text no longer fits the room
// left still goes there when what it keeps does, and a new chunk is opened
// only for a page that keeps more than is left.
TEST(Value, APageGoesToTheChunkBeingFilledWhenWhatItKeepsFits) {
  constexpr std::size_t kChunk = std::size_t(2) << 20;
  constexpr std::size_t kTitle = 300 * 1024;
  // Kept: about the title; read: more than twice that (spaces are not kept).
  auto page = [](char fill, int n) {
    return R"({"n": )" + std::to_string(n) + R"(, "title": ")" + std::string(kTitle, fill) + "\"" +
           std::string(500 * 1024, ' ') + "}";
  };
  std::vector<Value> pages;
  for (int n = 0; n < 14; ++n) pages.push_back(Value::parse(page(static_cast<char>('a' + n), n)));
  int opened = 0;
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i]["n"].integer(), static_cast<long long>(i));
    EXPECT_EQ(pages[i]["title"].view(), std::string(kTitle, static_cast<char>('a' + i)));
    // The title is the first thing in a page's block, its words and
    // number a few bytes after it.
    auto at = reinterpret_cast<std::uintptr_t>(pages[i]["title"].view().data());
    auto next = reinterpret_cast<std::uintptr_t>(pages[i + 1]["title"].view().data());
    std::uintptr_t chunk = at & ~(std::uintptr_t(kChunk) - 1);
    if ((next & ~(std::uintptr_t(kChunk) - 1)) == chunk) continue;
    ++opened;
    std::size_t left = chunk + kChunk - (at + kTitle);
    EXPECT_LT(left, kTitle + 4096) << "a new chunk was opened with room left for the page";
  }
  // Six pages to a chunk, not five.
  EXPECT_LE(opened, 3);
}

// A large answer arrives into a block of address space of its own and
// grows there as its bytes come, however far past its first huge page:
// no byte is copied or moved, and what it reads is what was sent. Kept by
// its document, it gives back what lies past its bytes, where they are.
TEST(Body, ALargeAnswerGrowsInPlace) {
  constexpr std::size_t kPiece = 16 * 1024;  // what libcurl hands over at a time
  struct Case {
    const char* name;
    std::size_t announced;  // what reserve_answer is told; 0: nothing
    std::size_t size;
    std::size_t moves_at;   // the size it moves at once, into its block; 0: never
  } cases[] = {
      {"a page, within its first huge page", 900 * 1024, 1500 * 1024, 0},
      {"a thread gzip packed 56 times", 12 * 80 * 1024, 4400 * 1024, 0},
      {"forty megabytes", 12 * 500 * 1024, 40u << 20, 0},
      {"no length announced", 0, 5u << 20, 256 * 1024},
  };
  std::size_t memory_before = Value::chunk_memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string piece(kPiece, ' ');
    reddit::Body body;
    if (c.announced) {
      ASSERT_TRUE(body.reserve_answer(c.announced));
    }
    const char* at = nullptr;
    for (std::size_t n = 0; body.size() < c.size; ++n) {
      std::snprintf(piece.data(), kPiece, "%zu", n);  // every piece tells its place
      ASSERT_TRUE(body.append(piece.data(), std::min(kPiece, c.size - body.size())));
      if (!at && body.size() > c.moves_at) at = body.data();
      if (at) {
        ASSERT_EQ(body.data(), at) << "moved at " << body.size();
      }
    }
    EXPECT_GE(body.capacity(), c.size);
    for (std::size_t n : {std::size_t(0), c.size / kPiece / 2, c.size / kPiece - 1})
      EXPECT_EQ(std::atol(body.data() + n * kPiece), static_cast<long>(n));
    // The padding past the bytes is there to read.
    EXPECT_EQ(std::string(body.data() + body.size(), reddit::Body::kPadding).size(), reddit::Body::kPadding);

    std::size_t held = Value::chunk_memory();
    body.shrink_to(kPiece * 3);
    EXPECT_EQ(body.data(), at) << "kept where it was";
    EXPECT_EQ(std::atol(body.data() + 2 * kPiece), 2);
    EXPECT_LE(Value::chunk_memory(), held);
    EXPECT_LT(Value::chunk_memory(), memory_before + (std::size_t(1) << 20)) << "what lay past the bytes went back";
  }
  EXPECT_EQ(Value::chunk_memory(), memory_before) << "all of it went back";
}

// What the budget counts, one byte at a time: 1, and every '{', '[' and
// ',' outside strings; and how deep the text nests at the end of each 64
// bytes and at its end. A backslash escapes the byte after it (JSON has
// them in strings only; in text that is not JSON, anywhere).
struct Counted {
  std::size_t values = 1, deepest = 0;
  bool operator==(const Counted& o) const { return values == o.values && deepest == o.deepest; }
};
std::ostream& operator<<(std::ostream& out, const Counted& c) {
  return out << c.values << " values, " << c.deepest << " deep";
}

Counted counted_slowly(const std::string& text) {
  Counted n;
  long depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool this_escaped = escaped;
    escaped = c == '\\' && !this_escaped;
    if (c == '"' && !this_escaped) {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == '{' || c == '[' || c == ',') ++n.values;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
    }
    if ((i + 1) % 64 == 0 || i + 1 == text.size()) n.deepest = std::max<std::size_t>(n.deepest, std::max(depth, 0L));
  }
  return n;
}

// The count, fed to a ValueCount in pieces of the sizes given in turn.
Counted counted_in_pieces(const std::string& text, const std::vector<std::size_t>& sizes) {
  reddit::ValueCount count;
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], text.size() - at);
    count.add(text.data() + at, n);
    at += n;
  }
  Counted c;
  c.values = count.finish();
  c.deepest = count.deepest();
  return c;
}

TEST(ValueCount, CountsValuesOutsideStringsWhereverThePiecesEnd) {
  struct Case {
    const char* name;
    std::string text;
    Counted counted;
  } cases[] = {
      {"a bare value", "7", {1, 0}},
      {"an empty object counts twice", "{}", {2, 0}},
      {"a list", "[1,2,3]", {4, 0}},
      {"members", R"({"a":1,"b":[true,null]})", {5, 0}},
      {"marks inside a string", R"({"a,{[":"x,]{"})", {2, 0}},
      {"an escaped quote stays in its string", R"(["a\",b",1])", {3, 0}},
      {"an escaped backslash ends before the quote", R"(["a\\",1,2])", {4, 0}},
      {"three backslashes and a quote", R"(["\\\",",1])", {3, 0}},
      // A run of backslashes across the 64-byte blocks the count reads.
      {"a run across blocks", "[\"" + std::string(61, 'x') + std::string(5, '\\') + "\",\",1]", {3, 1}},
      {"a string across blocks", "[\"" + std::string(100, ',') + "\",1,{}]", {5, 1}},
      {"nesting", std::string(100, '[') + std::string(100, ']'), {101, 72}},
      {"nesting left open", std::string(2000, '['), {2001, 2000}},
      {"brackets in strings", "[\"" + std::string(100, '[') + "\"]", {2, 1}},
      {"not JSON is counted somehow", "]]],,,{", {5, 0}},
  };
  const std::vector<std::vector<std::size_t>> splits = {{1}, {3, 61}, {63}, {64}, {65}, {1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(counted_slowly(c.text), c.counted);
    for (const auto& sizes : splits) EXPECT_EQ(counted_in_pieces(c.text, sizes), c.counted) << "pieces of " << sizes[0];
  }
  // Texts of quotes, backslashes and marks at random, in random pieces.
  std::mt19937 random(54);
  const char alphabet[] = "\"\\{[,]}x ";
  for (int round = 0; round < 300; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 700)(random), ' ');
    for (char& ch : text) ch = alphabet[std::uniform_int_distribution<int>(0, 8)(random)];
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 5; ++i) sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 150)(random));
    ASSERT_EQ(counted_in_pieces(text, sizes), counted_slowly(text)) << text;
  }
}

// A list of `n` zeros: "0,0,...".
std::string zeros(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s;
}

std::string page_of(std::size_t n, const char* end = "]}}") {
  return R"({"kind":"Listing","data":{"after":null,"children":[)" + zeros(n) + end;
}

// The parse counts values as they arrive are counted, and a page's items
// too: an answer past its budget is refused at the value that passes it,
// before what follows is read; one just within is read whole.
TEST(ValueCount, TheParseRefusesAnAnswerPastItsBudgetAtOnce) {
  const char* kNone = "read";
  const std::string kPageOfFive = "Reddit sent a page of more than 105 items where at most 5 were asked for";
  struct Case {
    const char* name;
    std::string text;
    reddit::AnswerBudget budget;
    std::string outcome;
  } cases[] = {
      {"within", R"([1,[2,{}],{"a":3}])", {8}, kNone},
      {"one value too many", R"([1,[2,{}],{"a":3}])", {7}, "Reddit's answer held more than 7 values"},
      {"too many values, then not JSON", "[" + zeros(20) + "}", {10}, "Reddit's answer held more than 10 values"},
      {"a page of as many items as allowed", page_of(105), reddit::AnswerBudget::page(5), kNone},
      {"a page of one item more", page_of(106), reddit::AnswerBudget::page(5), kPageOfFive},
      {"a page of one item more, then not JSON", page_of(106, "]}]"), reddit::AnswerBudget::page(5), kPageOfFive},
      {"a page's values", page_of(20), {24, 5},
       "Reddit sent a page of more than 24 values where at most 5 items were asked for"},
      {"a longer list elsewhere in a page", R"({"data":{"children":[],"other":[)" + zeros(200) + "]}}",
       reddit::AnswerBudget::page(5), kNone},
      {"a longer list of children deeper down", R"({"x":{"data":{"children":[)" + zeros(200) + "]}}}",
       reddit::AnswerBudget::page(5), kNone},
      {"a list of listings", "[" + page_of(200) + "]", reddit::AnswerBudget::page(5), kNone},
      // Keys count once per answer, however many objects name them and
      // however they are written.
      {"as many keys as allowed", R"({"a":1,"b":{"c":2,"a":3},"c":[{"b":4,"\u0061":5}]})", {100, 0, 3}, kNone},
      {"one key more", R"({"a":1,"b":{"c":2,"a":3},"c":[{"b":4,"d":5}]})", {100, 0, 3},
       "Reddit's answer named more than 3 different keys"},
      {"one key more, then not JSON", R"({"a":1,"b":2,"c":3,"d":4,})", {100, 0, 3},
       "Reddit's answer named more than 3 different keys"},
      {"keys of as many bytes as allowed", R"([{"ab":1,"cd":2},{"\u0061b":3,"cd":4}])", {100, 0, 10, 4}, kNone},
      {"one byte more", R"([{"ab":1,"cd":2},{"abc":3}])", {100, 0, 10, 4},
       "Reddit's answer named different keys of more than 4 bytes in all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome = kNone;
    try {
      reddit::Document::parse(reddit::Body(c.text), c.budget);
    } catch (const reddit::BadJSON& e) {
      outcome = e.message().value_or("");
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// Keys of one answer are found whatever bytes they share: alike but for
// their first, middle or last bytes, across the lengths the key hash reads
// differently, escaped or not, and as many as an answer may name.
TEST(Value, EveryKeyOfAWideAnswerIsFoundWhateverBytesTheKeysShare) {
  struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> key;
    std::size_t count;
  } shapes[] = {
      {"alike but for their middle", [](std::size_t i) { return "aaaaaaaa" + std::to_string(1000000 + i) + "bbbbbbbb"; },
       reddit::AnswerBudget::kKeys},
      {"alike but for their first bytes", [](std::size_t i) { return std::to_string(1000000 + i) + std::string(16, 'b'); },
       reddit::AnswerBudget::kKeys},
      {"alike but for their last bytes", [](std::size_t i) { return std::string(30, 'a') + std::to_string(1000000 + i); },
       20000},
      {"of every length up to 40, alike but for one byte",
       [](std::size_t i) {
         const char* alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
         std::string k(i / 64, 'k');
         if (!k.empty()) k[(i * 7) % k.size()] = alnum[i % 62];
         return k;
       },
       41 * 64},
      {"long ones, alike but for a byte in their middle",
       [](std::size_t i) { return std::string(500, 'x') + std::to_string(i) + std::string(500, 'y'); }, 1000},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::map<std::string, std::size_t> keys;  // each with the number it holds
    std::string text = "{";
    for (std::size_t i = 0; i < shape.count; ++i) {
      std::string k = shape.key(i);
      if (!keys.emplace(k, i).second) continue;
      text += (text.size() > 1 ? ",\"" : "\"") + k + "\":" + std::to_string(i);
    }
    text += "}";
    Value v = Value::parse(text);
    ASSERT_EQ(v.size(), keys.size());
    for (const auto& [k, i] : keys) ASSERT_EQ(v[k].integer(-1), static_cast<long long>(i)) << k;
    EXPECT_FALSE(v.find("aaaaaaaa9999999bbbbbbbb")) << "a key the answer does not name";
    EXPECT_FALSE(v.find(std::string(1001, 'x')));
    std::size_t walked = 0;
    for (const auto& m : v.members()) {
      ++walked;
      EXPECT_EQ(m.value.integer(-1), static_cast<long long>(keys[std::string(m.key)])) << m.key;
    }
    EXPECT_EQ(walked, keys.size());
  }
}

TEST(Value, NestingUpToTheLimitIsRead) {
  std::size_t depth = Value::kMaxDepth;
  std::string text = std::string(depth, '[') + "7" + std::string(depth, ']');
  Value v = Value::parse(text);
  for (std::size_t i = 0; i < depth; ++i) v = v.at(0);
  EXPECT_EQ(v.integer(), 7);
  EXPECT_THROW(Value::parse("[" + text + "]"), reddit::BadJSON) << "one level more";
}

TEST(Value, DumpsAndConvertsToNlohmann) {
  const char* text = R"({"a":[1,2.5,"x\n",true,null],"b":{"c":-3}})";
  for (const auto& [backing, v] : both(text)) {
    SCOPED_TRACE(backing);
    EXPECT_EQ(v.to_json(), Json::parse(text));
    EXPECT_EQ(Json::parse(v.dump()), Json::parse(text));
  }
  EXPECT_EQ(Value().dump(), "null");
}

}  // namespace
