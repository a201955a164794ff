#pragma once
// Inside the Reddit layer: the parsed form of one answer, which Values read
// and the walk over simdjson's token starts builds (json_walk.h).
//
// simdjson finds where every token starts (its stage 1: SIMD, checked
// UTF-8); the walk builds a compact form from that in one pass.
// Each value is one 64-bit word: a tag, the id of the key it sits under in
// an object (0 in an array) and a payload. The words of one array's
// elements or one object's members lie together in a block, [count][one
// word each], so a member is found by its place and an element by its
// number; a nested array or object is a word pointing at its own block.
// Keys are stored once per answer, not once per object, which is most of
// an answer's text; each key also remembers its place in the last object
// that held it, and objects of one kind hold their keys in one order, so
// most reads look at one word. Strings are unescaped into one buffer; for
// a large answer that is the front of the answer's own buffer, passed over
// already by the walk (a string never outgrows the text it came from),
// which then shrinks to them, so no other memory is touched for them; a
// smaller answer's buffer is left to serve the next one, and its strings,
// words, numbers and key tables are copied into one block (see arena.h).
// Numbers that need all 64 bits live in a buffer of their own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/reddit/buffer.h"
#include "platform/reddit/document.h"

namespace reddit::detail {


enum Tag : std::uint64_t {
  kNull = 0,
  kTrue,
  kFalse,
  kSmallInt,  // payload: a 40-bit signed integer
  kInt64,     // payload: its place in the number buffer
  kUint64,    // the same
  kDouble,    // the same
  kString,      // payload: offset << kShortBits | length
  kArray,       // payload: the block of its elements
  kObject,      // payload: the block of its members
  kLongString,  // payload: the place of offset << 32 | length in the number buffer
};

constexpr int kTagShift = 60;
constexpr int kKeyShift = 40;
constexpr std::uint64_t kKeyMask = (std::uint64_t(1) << 20) - 1;
constexpr std::uint64_t kPayloadMask = (std::uint64_t(1) << kKeyShift) - 1;
constexpr std::uint32_t kMaxKeys = static_cast<std::uint32_t>(kKeyMask);

constexpr Tag tag_of(std::uint64_t w) { return static_cast<Tag>(w >> kTagShift); }
constexpr std::uint32_t key_of(std::uint64_t w) { return static_cast<std::uint32_t>((w >> kKeyShift) & kKeyMask); }
constexpr std::uint64_t payload_of(std::uint64_t w) { return w & kPayloadMask; }
constexpr std::uint64_t word(Tag t, std::uint32_t key, std::uint64_t payload) {
  return (std::uint64_t(t) << kTagShift) | (std::uint64_t(key) << kKeyShift) | payload;
}
constexpr bool is_container(std::uint64_t w) { return tag_of(w) == kArray || tag_of(w) == kObject; }
constexpr bool is_text(std::uint64_t w) { return tag_of(w) == kString || tag_of(w) == kLongString; }
// A string of fewer bytes than this, at an offset below 2^27, fits its word.
constexpr int kShortBits = 13;
constexpr std::uint64_t kShortMask = (std::uint64_t(1) << kShortBits) - 1;


inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The two halves of the 128-bit product, folded into one word.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// The random words keys are hashed with, chosen once per process.
struct KeySeed {
  std::uint64_t a, b, c;
};
const KeySeed& key_seed();

// Whether `n` bytes at `a` and `b` are the same; short runs (keys, mostly)
// are compared in two overlapping loads instead of a call.
inline __attribute__((always_inline)) bool same_bytes(const char* a, const char* b, std::size_t n) {
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8 && n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4 && n < 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

struct Key {
  std::uint32_t offset, length;  // in key_bytes
};

// A read-only run of values, in memory some owner of the document holds.
template <class T>
struct Span {
  const T* at = nullptr;
  const T* data() const { return at; }
};

struct ParsedDocument {
  Span<std::uint64_t> words;  // [0]: the root's word; then the blocks
  Span<std::uint64_t> numbers;
  Span<char> strings;
  // What holds them: one block (of the answers' arena, or of its own), or
  // for a large answer its own buffers, the strings in the answer's buffer.
  std::shared_ptr<void> block;
  Buffer<std::uint64_t> own_words, own_numbers;
  Body own_strings;
  Buffer<char> key_bytes;
  std::vector<Key> keys{Key{0, 0}};  // id 0 is "no key"
  // By key: its place in the last object of the answer that held it.
  std::vector<std::uint32_t> places{0};
  std::vector<std::uint32_t> key_slots;  // key ids, 0 free; probed 1, 2, 3... slots on
  // What reads use: the four tables above while they are built, then for
  // an answer held in one block their copies there (the tables are freed:
  // a screen holds pages by the dozen, and these are fresh heap memory).
  struct KeyTables {
    const Key* keys;
    const std::uint32_t* places;
    const std::uint32_t* slots;
    std::size_t slot_count;
    const char* bytes;
  } tables{};
  // Whether an object named a key twice: its earlier members then have
  // key 0, and counting members must pass over them.
  bool hidden_members = false;
  KeySeed seed = key_seed();

  ParsedDocument() { sync_tables(); }
  void sync_tables() { tables = {keys.data(), places.data(), key_slots.data(), key_slots.size(), key_bytes.data()}; }
  // The bytes the tables take as one run (for move_tables_to).
  std::size_t tables_size() const {
    return keys.size() * sizeof(Key) + places.size() * sizeof(std::uint32_t) +
           key_slots.size() * sizeof(std::uint32_t) + key_bytes.size();
  }
  // Copies the tables to `at` (4-aligned, tables_size() bytes) for reads,
  // and frees them.
  void move_tables_to(char* at);

  // Over every byte of the key, with the process's seed: keys alike but
  // for a few bytes anywhere spread over the table like any others, and
  // no answer can be made ahead of time to collide.
  std::uint64_t hash(std::string_view k) const {
    const char* p = k.data();
    std::size_t n = k.size();
    std::uint64_t h = seed.a ^ n, x, y;
    if (n <= 16) {
      if (n >= 8) {
        x = load8(p);
        y = load8(p + n - 8);
      } else if (n >= 4) {
        x = load4(p);
        y = load4(p + n - 4);
      } else {
        x = n ? std::uint64_t(std::uint8_t(p[0])) << 16 | std::uint64_t(std::uint8_t(p[n >> 1])) << 8 |
                    std::uint8_t(p[n - 1])
              : 0;
        y = 0;
      }
    } else {
      // Sixteen bytes at a time into the state; the last sixteen, which
      // may overlap the block before, below.
      for (; n > 16; p += 16, n -= 16) h = fold(load8(p) ^ seed.b, load8(p + 8) ^ h);
      x = load8(p + n - 16);
      y = load8(p + n - 8);
    }
    return fold(fold(x ^ seed.b, y ^ h) ^ seed.c, seed.a ^ 0x9E3779B97F4A7C15ull);
  }
  std::string_view key_text(std::uint32_t id) const {
    return {tables.bytes + tables.keys[id].offset, tables.keys[id].length};
  }
  // The id of `k`; 0 when no object of the answer has it.
  std::uint32_t find_key(std::string_view k) const {
    if (tables.slot_count == 0) return 0;
    std::size_t mask = tables.slot_count - 1;
    for (std::size_t i = hash(k) & mask, step = 1;; i = (i + step++) & mask) {
      std::uint32_t id = tables.slots[i];
      if (id == 0) return 0;
      const Key& key = tables.keys[id];
      if (key.length == k.size() && same_bytes(tables.bytes + key.offset, k.data(), k.size())) return id;
    }
  }
  // The id of `k`, adding it; 0 when memory or ids ran out.
  std::uint32_t intern(std::string_view k);

  // The block of the array or object whose word is `w`.
  std::size_t count_of(std::uint64_t w) const { return static_cast<std::size_t>(words.data()[payload_of(w)]); }
  std::size_t first_of(std::uint64_t w) const { return static_cast<std::size_t>(payload_of(w)) + 1; }
};

inline const ParsedDocument& doc_of(const void* p) { return *static_cast<const ParsedDocument*>(p); }

inline std::uint64_t word_at(const void* doc, std::size_t i) { return doc_of(doc).words.data()[i]; }

inline std::string_view string_at(const void* doc, std::size_t i) {
  const ParsedDocument& d = doc_of(doc);
  std::uint64_t w = d.words.data()[i];
  std::uint64_t p = payload_of(w);
  if (tag_of(w) == kLongString) {
    std::uint64_t v = d.numbers.data()[p];
    return {d.strings.data() + (v >> 32), static_cast<std::size_t>(v & 0xFFFFFFFFu)};
  }
  return {d.strings.data() + (p >> kShortBits), static_cast<std::size_t>(p & kShortMask)};
}

template <class T>
T number_as(const void* doc, std::size_t i) {
  const ParsedDocument& d = doc_of(doc);
  T v;
  std::uint64_t bits = d.numbers.data()[payload_of(d.words.data()[i])];
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace reddit::detail
