#include "platform/reddit/value.h"

#include <simdjson.h>

#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/reddit/document.h"
#include "platform/reddit/errors.h"

namespace reddit {

namespace {

namespace sj = simdjson;

static_assert(Body::kPadding >= sj::SIMDJSON_PADDING);

// ---- the parsed form ----
//
// simdjson finds where every token starts (its stage 1: SIMD, checked
// UTF-8); the walk below builds a compact form from that in one pass.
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
// words, numbers and key tables are copied into one block (see the arena
// below).
// Numbers that need all 64 bits live in a buffer of their own.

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

// A block big enough to hold a whole 2 MB page asks for huge pages while
// it lives: a thread's answer, its words and the parser's token index are
// each filled front to back once, and on this kind of machine a fresh 4 KB
// page costs tens of microseconds. The hint is taken back before the block
// is freed or moved, so heap memory freed under it is never merged into
// huge pages later.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

void huge_pages(const void* p, std::size_t n, bool on) {
  if (!p || n < kHugePage) return;
  auto from = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  auto to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, on ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// A growable block of plain values; realloc moves a large one by remapping.
template <class T>
class Buffer {
 public:
  Buffer() = default;
  // Fills `capacity` values at `at`, memory someone else holds, until it
  // outgrows them.
  Buffer(T* at, std::size_t capacity) : data_(at), capacity_(capacity), owned_(false) {}
  ~Buffer() {
    if (!owned_) return;
    huge_pages(data_, capacity_ * sizeof(T), false);
    std::free(data_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool reserve(std::size_t n) {
    if (n <= capacity_) return true;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) return false;
    if (!owned_) {
      T* p = static_cast<T*>(std::malloc(n * sizeof(T)));
      if (!p) return false;
      if (size_) std::memcpy(p, data_, size_ * sizeof(T));
      data_ = p;
      capacity_ = n;
      owned_ = true;
      return true;
    }
    huge_pages(data_, capacity_ * sizeof(T), false);
    T* p = static_cast<T*>(std::realloc(data_, n * sizeof(T)));
    if (!p) {
      huge_pages(data_, capacity_ * sizeof(T), true);
      return false;
    }
    data_ = p;
    capacity_ = n;
    huge_pages(data_, capacity_ * sizeof(T), true);
    return true;
  }
  // Room for `n` more, growing by half again at least.
  bool room(std::size_t n) { return size_ + n <= capacity_ || reserve(std::max(size_ + n, capacity_ + capacity_ / 2 + 16)); }
  void shrink() {
    if (size_ == capacity_ || !owned_) return;
    huge_pages(data_, capacity_ * sizeof(T), false);
    if (size_ == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (T* p = static_cast<T*>(std::realloc(data_, size_ * sizeof(T)))) {
      data_ = p;
      capacity_ = size_;
    }
  }
  T* data() const { return data_; }
  T& back() const { return data_[size_ - 1]; }
  std::size_t size() const { return size_; }
  void resize(std::size_t n) { size_ = n; }  // within the capacity
  void push(T v) { data_[size_++] = v; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool owned_ = true;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  std::vector<std::uint32_t> key_slots;  // open addressing: key ids, 0 free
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

  ParsedDocument() { sync_tables(); }
  void sync_tables() { tables = {keys.data(), places.data(), key_slots.data(), key_slots.size(), key_bytes.data()}; }
  // The bytes the tables take as one run (for move_tables_to).
  std::size_t tables_size() const {
    return keys.size() * sizeof(Key) + places.size() * sizeof(std::uint32_t) +
           key_slots.size() * sizeof(std::uint32_t) + key_bytes.size();
  }
  // Copies the tables to `at` (4-aligned, tables_size() bytes) for reads,
  // and frees them.
  void move_tables_to(char* at) {
    auto put = [&](const void* from, std::size_t n) {
      if (n) std::memcpy(at, from, n);
      char* was = at;
      at += n;
      return was;
    };
    tables.keys = reinterpret_cast<const Key*>(put(keys.data(), keys.size() * sizeof(Key)));
    tables.places = reinterpret_cast<const std::uint32_t*>(put(places.data(), places.size() * sizeof(std::uint32_t)));
    tables.slots = reinterpret_cast<const std::uint32_t*>(put(key_slots.data(), key_slots.size() * sizeof(std::uint32_t)));
    tables.slot_count = key_slots.size();
    tables.bytes = put(key_bytes.data(), key_bytes.size());
    std::vector<Key>().swap(keys);
    std::vector<std::uint32_t>().swap(places);
    std::vector<std::uint32_t>().swap(key_slots);
    key_bytes.resize(0);
    key_bytes.shrink();
  }

  static std::uint64_t hash(std::string_view k) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, k.data(), std::min<std::size_t>(8, k.size()));
    if (k.size() > 8) std::memcpy(&b, k.data() + k.size() - std::min<std::size_t>(8, k.size() - 8),
                                  std::min<std::size_t>(8, k.size() - 8));
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ k.size()) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  std::string_view key_text(std::uint32_t id) const {
    return {tables.bytes + tables.keys[id].offset, tables.keys[id].length};
  }
  // The id of `k`; 0 when no object of the answer has it.
  std::uint32_t find_key(std::string_view k) const {
    if (tables.slot_count == 0) return 0;
    std::size_t mask = tables.slot_count - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      std::uint32_t id = tables.slots[i];
      if (id == 0) return 0;
      const Key& key = tables.keys[id];
      if (key.length == k.size() && same_bytes(tables.bytes + key.offset, k.data(), k.size())) return id;
    }
  }
  // The id of `k`, adding it; 0 when memory or ids ran out.
  std::uint32_t intern(std::string_view k) {
    if (key_slots.empty()) key_slots.assign(256, 0);
    std::size_t mask = key_slots.size() - 1;
    std::size_t i = hash(k) & mask;
    for (;; i = (i + 1) & mask) {
      std::uint32_t id = key_slots[i];
      if (id == 0) break;
      if (keys[id].length == k.size() && same_bytes(key_bytes.data() + keys[id].offset, k.data(), k.size()))
        return id;
    }
    if (keys.size() >= kMaxKeys || !key_bytes.room(k.size())) return 0;
    auto id = static_cast<std::uint32_t>(keys.size());
    keys.push_back(Key{static_cast<std::uint32_t>(key_bytes.size()), static_cast<std::uint32_t>(k.size())});
    places.push_back(0);
    std::memcpy(key_bytes.data() + key_bytes.size(), k.data(), k.size());
    key_bytes.resize(key_bytes.size() + k.size());
    key_slots[i] = id;
    if (keys.size() * 2 > key_slots.size()) {
      // Rehash at half full.
      std::vector<std::uint32_t> bigger(key_slots.size() * 2, 0);
      std::size_t m = bigger.size() - 1;
      for (std::uint32_t k2 = 1; k2 < keys.size(); ++k2) {
        std::size_t j = hash({key_bytes.data() + keys[k2].offset, keys[k2].length}) & m;
        while (bigger[j]) j = (j + 1) & m;
        bigger[j] = k2;
      }
      key_slots.swap(bigger);
    }
    sync_tables();
    return id;
  }

  // The block of the array or object whose word is `w`.
  std::size_t count_of(std::uint64_t w) const { return static_cast<std::size_t>(words.data()[payload_of(w)]); }
  std::size_t first_of(std::uint64_t w) const { return static_cast<std::size_t>(payload_of(w)) + 1; }
};

const ParsedDocument& doc_of(const void* p) { return *static_cast<const ParsedDocument*>(p); }

std::uint64_t word_at(const void* doc, std::size_t i) { return doc_of(doc).words.data()[i]; }

std::string_view string_at(const void* doc, std::size_t i) {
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

long long saturate(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

Json words_to_json(const void* doc, std::size_t i) {
  const ParsedDocument& d = doc_of(doc);
  std::uint64_t w = word_at(doc, i);
  switch (tag_of(w)) {
    case kTrue: return Json(true);
    case kFalse: return Json(false);
    case kSmallInt: return Json(static_cast<std::int64_t>(w << (64 - kKeyShift)) >> (64 - kKeyShift));
    case kInt64: return Json(number_as<std::int64_t>(doc, i));
    case kUint64: return Json(number_as<std::uint64_t>(doc, i));
    case kDouble: return Json(number_as<double>(doc, i));
    case kString:
    case kLongString: return Json(std::string(string_at(doc, i)));
    case kArray: {
      // Nesting is bounded by the parser's depth limit.
      Json out = Json::array();
      for (std::size_t j = d.first_of(w), end = j + d.count_of(w); j < end; ++j) out.push_back(words_to_json(doc, j));
      return out;
    }
    case kObject: {
      Json out = Json::object();
      for (std::size_t j = d.first_of(w), end = j + d.count_of(w); j < end; ++j)
        if (std::uint32_t key = key_of(word_at(doc, j))) out[std::string(d.key_text(key))] = words_to_json(doc, j);
      return out;
    }
    default: return Json(nullptr);
  }
}

// ---- the walk over simdjson's token starts ----

[[noreturn]] void refuse(const std::string& why = "") {
  throw BadJSON("Reddit's answer was not valid JSON" + (why.empty() ? std::string() : " (" + why + ")"));
}

class Builder {
 public:
  // The strings go to `store`, which has room for the body's size: the
  // body's own bytes, or a buffer of its own.
  // The words and numbers go to `words` and `numbers`, which start empty.
  Builder(const Body& body, char* store, const sj::internal::dom_parser_implementation& stage1, ParsedDocument& doc,
          Buffer<std::uint64_t>& words, Buffer<std::uint64_t>& numbers)
      : buf_(body.data()), store_(store), len_(body.size()), stage1_(stage1),
        at_(stage1.structural_indexes.get()), n_(stage1.n_structural_indexes), doc_(doc), words_(words),
        numbers_(numbers) {}

  // The length of the strings at the store's front.
  std::size_t build() {
    // A value costs at least one token start, so this is rarely grown.
    if (!words_.reserve(n_ / 2 + 16) || !open_.room(64) || !scratch_.reserve(1024)) refuse_memory();
    words_.push(0);  // the root's word
    walk();
    doc_.key_bytes.shrink();
    doc_.sync_tables();
    return stored_;
  }

 private:
  struct Open {
    std::size_t start;    // where its words begin in scratch_
    std::uint32_t key;      // the key it sits under
    std::uint32_t context;  // what tells its kind: its key, or its array's
    std::uint32_t last;     // the key of its last member; 0 before the first
    bool object;
  };

  [[noreturn]] static void refuse_memory() { throw BadJSON("Reddit's answer was too large to hold"); }

  // The first character of token `i`; '\0' past the last.
  char tok(std::size_t i) const { return i < n_ ? buf_[at_[i]] : '\0'; }
  // Where the token at `i` ends: the next token's start, less the spaces.
  std::size_t token_end(std::size_t i) const {
    std::size_t end = i + 1 < n_ ? at_[i + 1] : len_;
    while (end > at_[i] && is_space(buf_[end - 1])) --end;
    return end;
  }

  // The string whose opening quote is token `i`, unescaped to `dst` (with
  // room for its length and the padding); its end there.
  std::uint8_t* unescape(std::size_t i, std::uint8_t* dst) {
    std::uint8_t* end = stage1_.parse_string(reinterpret_cast<const std::uint8_t*>(buf_) + at_[i] + 1, dst);
    if (!end) refuse("a bad escape in a string");
    std::size_t stop = token_end(i);
    if (stop - at_[i] < 2 || buf_[stop - 1] != '"') refuse();
    return end;
  }

  // The string value at token `i`, moved to the front of the body. Its
  // text ends before the next token, and everything before the string's
  // opening quote was read already; what is stored is never longer than
  // the text it came from, so the store never reaches text still unread.
  std::uint64_t put_string(std::size_t i, std::uint32_t key) {
    std::size_t start = at_[i];
    std::size_t stop = token_end(i);  // past the closing quote
    if (stop - start < 2 || buf_[stop - 1] != '"') refuse();
    std::size_t raw = stop - start - 2;
    const char* text = buf_ + start + 1;
    std::size_t length;
    if (raw >= 8 && raw <= 16) {
      // Most strings of an answer are short: two overlapping words, read
      // before either is written (the store may reach into the text).
      std::uint64_t a, b;
      std::memcpy(&a, text, 8);
      std::memcpy(&b, text + raw - 8, 8);
      if (!has_backslash(a) && !has_backslash(b)) {
        std::memcpy(store_ + stored_, &a, 8);
        std::memcpy(store_ + stored_ + raw - 8, &b, 8);
        return stored(raw, key);
      }
    }
    if (!std::memchr(text, '\\', raw)) {
      std::memmove(store_ + stored_, text, raw);
      length = raw;
    } else {
      if (!key_text_.reserve(raw + sj::SIMDJSON_PADDING)) refuse_memory();
      auto* dst = reinterpret_cast<std::uint8_t*>(key_text_.data());
      length = static_cast<std::size_t>(unescape(i, dst) - dst);
      std::memcpy(store_ + stored_, dst, length);
    }
    return stored(length, key);
  }

  static bool has_backslash(std::uint64_t w) {
    std::uint64_t x = w ^ 0x5C5C5C5C5C5C5C5Cull;  // a zero byte where w had '\\'
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
  }

  // The word of the `length` bytes just stored.
  std::uint64_t stored(std::size_t length, std::uint32_t key) {
    std::size_t offset = stored_;
    stored_ += length;
    if (offset >> (kKeyShift - kShortBits) == 0 && length < kShortMask)
      return word(kString, key, offset << kShortBits | length);
    return big_number(kLongString, key, std::uint64_t(offset) << 32 | length);
  }

  // The key at token `i` of the innermost object, checked to be followed by
  // a colon. Objects of one kind name their keys in one order, so the key
  // that followed the previous one last time is tried first, on the raw
  // bytes, before any unescaping or hashing.
  inline __attribute__((always_inline)) std::uint32_t member_key(std::size_t i) {
    if (tok(i) != '"' || tok(i + 1) != ':') refuse();
    Open& o = open_.back();
    const char* raw = buf_ + at_[i] + 1;
    std::uint32_t guess = guess_slot(o);
    if (guess) {
      const Key& k = doc_.keys[guess];
      if (plain_[guess] && at_[i] + 2 + k.length <= at_[i + 1] && raw[k.length] == '"' &&
          same_bytes(raw, doc_.key_bytes.data() + k.offset, k.length)) {
        o.last = guess;
        return guess;
      }
    }
    return other_key(i, o, raw);
  }

  // Where the guess for the next key of `o` is kept.
  std::uint32_t& guess_slot(const Open& o) { return o.last ? next_[o.last] : first_[o.context]; }

  // The key at token `i` when it is not the one guessed.
  __attribute__((noinline)) std::uint32_t other_key(std::size_t i, Open& o, const char* raw) {
    std::string_view text;
    std::size_t stop = token_end(i);  // past the closing quote
    if (stop - at_[i] >= 2 && buf_[stop - 1] == '"' && !std::memchr(raw, '\\', stop - at_[i] - 2)) {
      // Without a backslash the bytes as sent are the key.
      text = std::string_view(raw, stop - at_[i] - 2);
      if (std::uint32_t id = doc_.find_key(text)) {
        guess_slot(o) = id;
        o.last = id;
        return id;
      }
    } else {
      std::size_t limit = at_[i + 1] - at_[i];
      if (!key_text_.reserve(limit + sj::SIMDJSON_PADDING)) refuse_memory();
      auto* dst = reinterpret_cast<std::uint8_t*>(key_text_.data());
      text = std::string_view(key_text_.data(), static_cast<std::size_t>(unescape(i, dst) - dst));
    }
    std::size_t known = doc_.keys.size();
    std::uint32_t id = doc_.intern(text);
    if (id == 0) throw BadJSON("Reddit's answer had too many different keys");
    if (id >= known) {
      if (id >= next_.size()) {
        std::size_t n = std::max<std::size_t>(id + 1, next_.size() * 2);
        next_.resize(n, 0);
        first_.resize(n, 0);
        plain_.resize(n, 0);
        seen_in_.resize(n, 0);
        seen_at_.resize(n, 0);
      }
      // Its bytes as sent are its text when nothing in it needs escaping.
      plain_[id] = std::none_of(text.begin(), text.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
      });
    }
    guess_slot(o) = id;
    o.last = id;
    return id;
  }

  std::uint64_t literal(std::size_t i, std::uint32_t key) {
    std::string_view t(buf_ + at_[i], token_end(i) - at_[i]);
    if (t == "true") return word(kTrue, key, 0);
    if (t == "false") return word(kFalse, key, 0);
    if (t == "null") return word(kNull, key, 0);
    refuse();
  }

  std::uint64_t big_number(Tag tag, std::uint32_t key, std::uint64_t bits) {
    if (!numbers_.room(1)) refuse_memory();
    std::uint64_t at = numbers_.size();
    numbers_.push(bits);
    return word(tag, key, at);
  }

  std::uint64_t number(std::size_t i, std::uint32_t key) {
    const char* p = buf_ + at_[i];
    const char* end = buf_ + token_end(i);
    // The grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const char* q = p;
    bool negative = *q == '-';
    if (negative) ++q;
    if (q == end || *q < '0' || *q > '9') refuse("a malformed number");
    if (*q == '0' && q + 1 < end && q[1] >= '0' && q[1] <= '9') refuse("a malformed number");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    const char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q - digits <= 19) {
      // Nineteen digits always fit 64 bits.
      for (const char* r = digits; r < q; ++r) magnitude = magnitude * 10 + static_cast<unsigned>(*r - '0');
    } else {
      for (const char* r = digits; r < q; ++r) {
        unsigned d = static_cast<unsigned>(*r - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
      }
    }
    bool integral = true;
    if (q < end && *q == '.') {
      integral = false;
      const char* f = ++q;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q == f) refuse("a malformed number");
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q < end && (*q == '+' || *q == '-')) ++q;
      const char* e = q;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q == e) refuse("a malformed number");
    }
    if (q != end) refuse("a malformed number");
    if (integral && !overflow) {
      constexpr std::int64_t kSmall = std::int64_t(1) << (kKeyShift - 1);
      if (!negative && magnitude < static_cast<std::uint64_t>(kSmall)) return word(kSmallInt, key, magnitude);
      if (negative && magnitude <= static_cast<std::uint64_t>(kSmall)) {
        auto v = static_cast<std::int64_t>(0 - magnitude);
        return word(kSmallInt, key, static_cast<std::uint64_t>(v) & kPayloadMask);
      }
      if (!negative)
        return big_number(
            magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? kUint64 : kInt64, key,
            magnitude);
      if (magnitude <= std::uint64_t(1) << 63) return big_number(kInt64, key, 0 - magnitude);
    }
    // Fractions, exponents, and integers beyond 64 bits (kept as the
    // nearest double, so they read saturated as integers).
    double v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v);
    if (ec == std::errc::result_out_of_range) {
      // A value too small for a double is zero; one too large is refused.
      bool tiny = false;
      for (const char* e = p; e < end; ++e)
        if (*e == 'e' || *e == 'E') tiny = e[1] == '-';
      if (!tiny) refuse("a number out of range");
      v = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != end) {
      refuse("a malformed number");
    }
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return big_number(kDouble, key, bits);
  }

  // The words of the innermost array or object become its block; its own
  // word, pointing there, is returned.
  std::uint64_t close() {
    Open o = open_.back();
    open_.resize(open_.size() - 1);
    std::size_t count = scratch_.size() - o.start;
    if (!words_.room(count + 1)) refuse_memory();
    std::size_t block = words_.size();
    std::uint64_t* out = words_.data() + block;
    out[0] = count;
    if (count) std::memcpy(out + 1, scratch_.data() + o.start, count * sizeof(std::uint64_t));
    words_.resize(block + 1 + count);
    scratch_.resize(o.start);
    if (o.object) note_members(out + 1, count);
    return word(o.object ? kObject : kArray, o.key, block);
  }

  // Notes where each key of one object sits, for reads; a key named twice
  // keeps its last value, and the earlier member loses its key (key 0),
  // which every read passes over.
  void note_members(std::uint64_t* members, std::size_t count) {
    std::uint32_t object = ++objects_;
    for (std::size_t j = 0; j < count; ++j) {
      std::uint32_t key = key_of(members[j]);
      if (seen_in_[key] == object) {
        members[seen_at_[key]] &= ~(kKeyMask << kKeyShift);
        doc_.hidden_members = true;
      }
      seen_in_[key] = object;
      seen_at_[key] = static_cast<std::uint32_t>(j);
      doc_.places[key] = static_cast<std::uint32_t>(j);
    }
  }

  void push(std::uint64_t w) {
    if (!scratch_.room(1)) refuse_memory();
    scratch_.push(w);
  }

  void walk() {
    if (n_ == 0) refuse();
    std::size_t i = 0;
    std::uint32_t key = 0;
    for (;;) {
      // The value at token i, under `key`.
      std::uint64_t w;
      char c = tok(i);
      if (c == '"') {
        w = put_string(i, key);
        ++i;
      } else if (c == '{' || c == '[') {
        if (open_.size() >= Value::kMaxDepth)
          refuse("nested deeper than " + std::to_string(Value::kMaxDepth) + " levels");
        bool object = c == '{';
        if (!open_.room(1)) refuse_memory();
        // An element of an array is told by the array's key: the objects
        // of one array are of one kind, and name their keys in one order.
        std::uint32_t context = key || open_.size() == 0 ? key : open_.back().key;
        open_.push(Open{scratch_.size(), key, context, 0, object});
        ++i;
        if (tok(i) != (object ? '}' : ']')) {
          if (object) {
            key = member_key(i);
            i += 2;
          } else {
            key = 0;
          }
          continue;
        }
        ++i;
        w = close();
      } else if (c == 't' || c == 'f' || c == 'n') {
        w = literal(i, key);
        ++i;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        w = number(i, key);
        ++i;
      } else {
        refuse();
      }
      // Where the finished value goes: into its array or object, which may
      // end with it, or it is the whole answer.
      for (;;) {
        if (open_.size() == 0) {
          words_.data()[0] = w;
          if (i != n_) refuse();
          return;
        }
        push(w);
        const Open& o = open_.back();
        char d = tok(i);
        if (d == ',') {
          ++i;
          if (o.object) {
            key = member_key(i);
            i += 2;
          } else {
            key = 0;
          }
          break;
        }
        if (d != (o.object ? '}' : ']')) refuse();
        ++i;
        w = close();
      }
    }
  }

  const char* buf_;
  char* store_;             // the same bytes, where the strings go
  std::size_t stored_ = 0;  // the length of the strings stored
  std::size_t len_;
  const sj::internal::dom_parser_implementation& stage1_;
  const std::uint32_t* at_;  // where each token starts
  std::size_t n_;
  ParsedDocument& doc_;
  Buffer<std::uint64_t>& words_;
  Buffer<std::uint64_t>& numbers_;

  Buffer<Open> open_;
  Buffer<std::uint64_t> scratch_;  // the words of the open arrays and objects
  Buffer<char> key_text_;          // a key being unescaped
  // By key id: the key that followed it last (0 in [0]: none yet), whether
  // its bytes as sent are its text, and the object and place it was last
  // seen in.
  std::vector<std::uint32_t> next_ = std::vector<std::uint32_t>(64, 0);
  // By key id: the first key of the last object of that kind. Apart from
  // next_, so a key that both ends one object and names the kind of the
  // next ("children") does not spoil either guess.
  std::vector<std::uint32_t> first_ = std::vector<std::uint32_t>(64, 0);
  std::vector<char> plain_ = std::vector<char>(64, 0);
  std::vector<std::uint32_t> seen_in_ = std::vector<std::uint32_t>(64, 0);
  std::vector<std::uint32_t> seen_at_ = std::vector<std::uint32_t>(64, 0);
  std::uint32_t objects_ = 0;
};

// The token finder of this thread, kept for answers of ordinary size so
// its memory is not asked for again each time.
constexpr std::size_t kKeptCapacity = 1u << 20;

// ---- the answers' arena ----
//
// An answer of ordinary size is held in one block. A page-sized one's block
// is in a chunk of 2 MB shared with the answers parsed after it (on any
// thread): its strings are written there directly while the chunk has
// room for the whole text, its words copied after them from buffers each
// thread keeps. A chunk goes back when its last answer does. What a
// screen holds is mostly fresh memory, and memory first touched page by
// page costs a fault a page; a chunk asks for huge pages, so it costs one,
// and a fresh one is opened only when what an answer keeps does not fit
// the one being filled (each costs clearing 2 MB).

constexpr std::size_t kChunk = std::size_t(2) << 20;
// A larger block gets memory of its own.
constexpr std::size_t kLargestInChunk = kChunk / 2;

std::atomic<std::size_t> chunk_bytes{0};

struct Chunk {
  char* base;
  std::size_t used = 0;
};

// Under AddressSanitizer the part of a chunk no answer holds is poisoned,
// so a read or write past an answer's block is caught as on the heap.
#if defined(__SANITIZE_ADDRESS__)
void poison(const char* at, std::size_t n) { __asan_poison_memory_region(at, n); }
void unpoison(const char* at, std::size_t n) { __asan_unpoison_memory_region(at, n); }
#else
void poison(const char*, std::size_t) {}
void unpoison(const char*, std::size_t) {}
#endif

// Chunks no answer holds any more, kept for the next pages (a screen that
// reloads frees its pages as it parses new ones) so that the kernel need
// not clear fresh huge pages again; beyond these few a chunk is unmapped
// when its last answer goes. Plain storage: a Value still alive while
// statics are destroyed may give its chunk back.
constexpr std::size_t kPooledChunks = 2;
std::mutex pool_mutex;  // taken under chunk_mutex, never the other way
char* pooled[kPooledChunks];
std::size_t pooled_count = 0;

void give_back_chunk(Chunk* c) {
  poison(c->base, kChunk);
  {
    std::lock_guard lock(pool_mutex);
    if (pooled_count < kPooledChunks) {
      pooled[pooled_count++] = c->base;
      delete c;
      return;
    }
  }
  unpoison(c->base, kChunk);
  munmap(c->base, kChunk);
  chunk_bytes -= kChunk;
  delete c;
}

char* pooled_chunk() {
  std::lock_guard lock(pool_mutex);
  return pooled_count ? pooled[--pooled_count] : nullptr;
}

char* mapped_chunk() {
  // Twice the size, to cut an aligned chunk out of it.
  void* p = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (std::uintptr_t end = start + 2 * kChunk; end > aligned + kChunk)
    munmap(reinterpret_cast<void*>(aligned + kChunk), end - aligned - kChunk);
  auto* base = reinterpret_cast<char*>(aligned);
  madvise(base, kChunk, MADV_HUGEPAGE);  // a hint; small pages serve without it
  poison(base, kChunk);
  chunk_bytes += kChunk;
  return base;
}

// A huge page for an answer's body (Body::reserve_answer), counted with
// the chunks, and as much address space again after it: the answer's token
// index follows its text (see IndexInBody), and only an answer of unusually
// many tokens reaches past the huge page, which is given back at once.
constexpr std::size_t kBodySpan = 2 * kChunk;

char* body_block() {
  void* p = mmap(nullptr, kBodySpan + kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (std::uintptr_t end = start + kBodySpan + kChunk; end > aligned + kBodySpan)
    munmap(reinterpret_cast<void*>(aligned + kBodySpan), end - aligned - kBodySpan);
  auto* base = reinterpret_cast<char*>(aligned);
  madvise(base, kChunk, MADV_HUGEPAGE);  // a hint; small pages serve without it
  chunk_bytes += kChunk;
  return base;
}

void free_body_block(char* base) {
  munmap(base, kBodySpan);
  chunk_bytes -= kChunk;
}

// simdjson sizes its token index for `n` bytes of text so; a margin more
// for what its last block writes past the tokens found.
constexpr std::size_t index_entries(std::size_t n) { return ((n + 63) & ~std::size_t(63)) + 9 + 64; }

// While it lives, the parser's token index is filled after the text of an
// answer that arrived into a huge page, memory touched already, rather than
// in the parser's own, which would be touched a page at a time. Only when
// the room there holds the most tokens the text can have.
class IndexInBody {
 public:
  IndexInBody(sj::internal::dom_parser_implementation& parser, Body& body) : parser_(parser) {
    // A larger answer's strings take the body's buffer with them.
    if (!body.huge() || body.size() > kKeptCapacity) return;
    std::size_t at = (body.size() + Body::kPadding + 63) & ~std::size_t(63);
    if (at + index_entries(body.size()) * sizeof(std::uint32_t) > kBodySpan) return;
    base_ = body.bytes();
    at_ = at;
    most_ = index_entries(body.size());
    own_ = std::move(parser.structural_indexes);
    parser.structural_indexes.reset(reinterpret_cast<std::uint32_t*>(base_ + at));
  }
  ~IndexInBody() {
    if (!base_) return;
    (void)parser_.structural_indexes.release();
    parser_.structural_indexes = std::move(own_);
    // Past the huge page only for an answer of unusually many tokens.
    if (at_ + most_ * sizeof(std::uint32_t) > kChunk && end() > kChunk)
      madvise(base_ + kChunk, kBodySpan - kChunk, MADV_DONTNEED);
  }
  IndexInBody(const IndexInBody&) = delete;
  IndexInBody& operator=(const IndexInBody&) = delete;

  bool used() const { return base_ != nullptr; }
  // Where the index ends in the body's block, once stage 1 ran (or how far
  // it may have written, when it failed).
  std::size_t end() const {
    std::size_t n = ran_ ? std::min<std::size_t>(parser_.n_structural_indexes + 3 + 64, most_) : most_;
    return at_ + n * sizeof(std::uint32_t);
  }
  void ran() { ran_ = true; }

 private:
  sj::internal::dom_parser_implementation& parser_;
  std::unique_ptr<std::uint32_t[]> own_;
  char* base_ = nullptr;
  std::size_t at_ = 0, most_ = 0;
  bool ran_ = false;
};

// A chunk with nothing in use, every byte poisoned.
std::shared_ptr<Chunk> new_chunk() {
  char* base = pooled_chunk();
  if (!base) base = mapped_chunk();
  if (!base) return nullptr;
  auto* chunk = new (std::nothrow) Chunk{base};
  if (!chunk) {
    munmap(base, kChunk);
    chunk_bytes -= kChunk;
    return nullptr;
  }
  // Should the count fail to be made, the deleter still runs.
  return std::shared_ptr<Chunk>(chunk, give_back_chunk);
}

// The chunk being filled, shared by every thread so that answers parsed on
// several threads still fill one chunk after another.
std::mutex chunk_mutex;
std::shared_ptr<Chunk> current_chunk;

// `n` bytes (64-aligned) of the chunk being filled, opening a new chunk
// when they do not fit, and what keeps them; null when too large for a
// chunk or memory ran out.
std::pair<char*, std::shared_ptr<void>> chunk_block(std::size_t n) {
  n = (n + 63) & ~std::size_t(63);
  if (n > kLargestInChunk) return {nullptr, nullptr};
  std::lock_guard lock(chunk_mutex);
  if (!current_chunk || kChunk - current_chunk->used < n) current_chunk = new_chunk();
  if (!current_chunk) return {nullptr, nullptr};
  char* at = current_chunk->base + current_chunk->used;
  current_chunk->used += n;
  unpoison(at, n);
  return {at, current_chunk};
}

// Room at the end of the chunk being filled, taken whole until finish()
// keeps the part used; whatever is not kept goes back while nothing was
// taken after it. None when the chunk being filled has not that much
// left: a fresh chunk is opened only for what an answer keeps, so that
// chunks are filled to their end.
class ChunkRoom {
 public:
  explicit ChunkRoom(std::size_t n) {
    n = (n + 63) & ~std::size_t(63);
    if (n > kLargestInChunk) return;
    std::lock_guard lock(chunk_mutex);
    if (!current_chunk || kChunk - current_chunk->used < n) return;
    chunk_ = current_chunk;
    start_ = chunk_->used;
    size_ = n;
    chunk_->used += n;
    unpoison(at(), n);
  }
  ~ChunkRoom() { keep(0); }
  ChunkRoom(const ChunkRoom&) = delete;
  ChunkRoom& operator=(const ChunkRoom&) = delete;

  char* at() const { return chunk_ ? chunk_->base + start_ : nullptr; }
  std::size_t size() const { return size_; }
  // Makes the room `n` bytes long when the chunk has that much left past
  // its start and nothing was taken after it; false otherwise.
  bool extend(std::size_t n) {
    n = (n + 63) & ~std::size_t(63);
    if (!chunk_ || n <= size_) return chunk_ != nullptr;
    if (n > kLargestInChunk) return false;
    std::lock_guard lock(chunk_mutex);
    if (chunk_->used != start_ + size_ || n > kChunk - start_) return false;
    unpoison(at() + size_, n - size_);
    chunk_->used = start_ + n;
    size_ = n;
    return true;
  }
  // Keeps the first `n` bytes; what keeps them.
  std::shared_ptr<void> finish(std::size_t n) {
    keep(n);
    return std::exchange(chunk_, nullptr);
  }

 private:
  void keep(std::size_t n) {
    if (!chunk_) return;
    std::lock_guard lock(chunk_mutex);
    std::size_t kept = (n + 63) & ~std::size_t(63);
    poison(at() + kept, size_ - kept);
    if (chunk_->used == start_ + size_) chunk_->used = start_ + kept;
  }
  std::shared_ptr<Chunk> chunk_;
  std::size_t start_ = 0, size_ = 0;
};

// `n` bytes of memory of their own, and what keeps them; null when memory
// ran out.
std::pair<char*, std::shared_ptr<void>> own_block(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) return {nullptr, nullptr};
  return {static_cast<char*>(p), std::shared_ptr<void>(p, std::free)};
}

// Answers smaller than this (a vote's, a token's) are held on the heap:
// they are many, seldom kept, and must not hold a chunk alive.
constexpr std::size_t kSmallAnswer = std::size_t(64) << 10;

// The buffers this thread builds ordinary answers in; a buffer grown past
// this is given back after the answer.
struct KeptBuild {
  Buffer<std::uint64_t> words, numbers;
};
constexpr std::size_t kKeptBuild = std::size_t(4) << 20;

}  // namespace

// ---- Body ----

Body::Body(std::string_view text) {
  if (!append(text.data(), text.size())) throw std::bad_alloc();
}

Body::~Body() { release(); }

Body::Body(Body&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_), huge_(o.huge_) {
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
  o.huge_ = false;
}

Body& Body::operator=(Body&& o) noexcept {
  if (this != &o) {
    release();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    huge_ = o.huge_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
    o.huge_ = false;
  }
  return *this;
}

void Body::release() {
  if (huge_) {
    free_body_block(data_);
  } else {
    huge_pages(data_, capacity_, false);
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  huge_ = false;
}

// Answers from this size up (a page of posts is about 500 KB) arrive into
// a huge page.
constexpr std::size_t kHugeAnswer = std::size_t(256) << 10;

bool Body::reserve_answer(std::size_t n) {
  if (n <= capacity_) return true;
  if (n < kHugeAnswer || n > kChunk - kPadding) return reserve(n);
  char* p = body_block();
  if (!p) return reserve(n);
  if (size_) std::memcpy(p, data_, size_);
  std::size_t size = size_;
  release();
  data_ = p;
  size_ = size;
  capacity_ = kChunk - kPadding;
  huge_ = true;
  return true;  // fresh memory reads as zeros, the padding too
}

bool Body::grow_to(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() - kPadding) return false;
  if (huge_) {
    // Past its huge page: the heap's.
    char* p = static_cast<char*>(std::malloc(capacity + kPadding));
    if (!p) return false;
    if (size_) std::memcpy(p, data_, size_);
    std::size_t size = size_;
    release();
    data_ = p;
    size_ = size;
    capacity_ = capacity;
    huge_pages(data_, capacity_, true);
    std::memset(data_ + capacity_, 0, kPadding);
    return true;
  }
  huge_pages(data_, capacity_, false);
  char* p = static_cast<char*>(std::realloc(data_, capacity + kPadding));
  if (!p) {
    huge_pages(data_, capacity_, true);
    return false;
  }
  data_ = p;
  capacity_ = capacity;
  huge_pages(data_, capacity_, true);
  // The padding is read by the parser; keep it defined.
  std::memset(data_ + capacity_, 0, kPadding);
  return true;
}

bool Body::reserve(std::size_t n) { return n <= capacity_ || grow_to(n); }

void Body::shrink_to(std::size_t n) {
  if (n > size_) return;
  size_ = n;
  // A large block gives its pages back; a failed shrink keeps it whole.
  if (n + 4096 < capacity_ && huge_) {
    if (char* p = static_cast<char*>(std::malloc(n + kPadding))) {
      std::memcpy(p, data_, n);
      release();
      data_ = p;
      size_ = capacity_ = n;
      std::memset(data_ + capacity_, 0, kPadding);
    }
    return;
  }
  if (n + 4096 < capacity_) {
    huge_pages(data_, capacity_, false);
    if (char* p = static_cast<char*>(std::realloc(data_, n + kPadding))) {
      data_ = p;
      capacity_ = n;
      std::memset(data_ + capacity_, 0, kPadding);
    }
  }
}

bool Body::append(const char* data, std::size_t n) {
  if (n > capacity_ - size_) {
    std::size_t want = std::max(size_ + n, capacity_ < 4096 ? std::size_t(4096) : capacity_ * 2);
    if (want < size_ + n || !grow_to(want)) return false;
  }
  if (n) std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

// ---- Document ----

Value Document::parse(const Body& body) {
  Body copy;
  if (!copy.append(body.data(), body.size())) throw BadJSON("Reddit's answer was too large to hold");
  return parse(std::move(copy));
}

Value Document::parse(Body&& body) {
  auto owned = std::make_shared<ParsedDocument>();
  {
    thread_local sj::dom::parser kept;
    sj::dom::parser one_off;
    sj::dom::parser& parser = body.size() <= kKeptCapacity ? kept : one_off;
    std::size_t capacity = body.size() <= kKeptCapacity ? kKeptCapacity : body.size();
    bool fresh = !parser.implementation || parser.implementation->capacity() < capacity;
    if (fresh && parser.allocate(capacity, Value::kMaxDepth + 1) != sj::SUCCESS)
      throw BadJSON("Reddit's answer was too large to hold");
    auto& stage1 = *parser.implementation;
    // A large answer's token index is filled once, then freed with its parser.
    struct HugeIndex {
      const std::uint32_t* at;
      std::size_t bytes;
      ~HugeIndex() { huge_pages(at, bytes, false); }
    } index{&parser == &one_off ? stage1.structural_indexes.get() : nullptr, capacity * sizeof(std::uint32_t)};
    huge_pages(index.at, index.bytes, true);
    IndexInBody in_body(stage1, body);
    switch (stage1.stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), sj::stage1_mode::regular)) {
      case sj::SUCCESS: in_body.ran(); break;
      case sj::UTF8_ERROR: refuse("not UTF-8");
      case sj::UNESCAPED_CHARS: refuse("a control character in a string");
      default: refuse();
    }
    ParsedDocument& d = *owned;
    if (body.size() > kKeptCapacity) {
      std::size_t stored = Builder(body, body.bytes(), stage1, d, d.own_words, d.own_numbers).build();
      d.own_words.shrink();
      d.own_numbers.shrink();
      body.shrink_to(stored);
      d.own_strings = std::move(body);
      d.words.at = d.own_words.data();
      d.numbers.at = d.own_numbers.data();
      d.strings.at = d.own_strings.data();
    } else {
      thread_local KeptBuild kept_build;
      KeptBuild& k = kept_build;
      k.words.resize(0);
      k.numbers.resize(0);
      struct Trim {
        KeptBuild& k;
        ~Trim() {
          // One odd answer must not leave this thread holding its size.
          for (Buffer<std::uint64_t>* b : {&k.words, &k.numbers})
            if (b->size() * sizeof(std::uint64_t) > kKeptBuild) {
              b->resize(0);
              b->shrink();
            }
        }
      } trim{k};
      // A page-sized answer's strings go straight to the chunk when it has
      // room left for the whole text (a string never outgrows the text it
      // came from); its words follow them there when they fit, as they
      // mostly do. Otherwise the strings are moved to the front of the
      // answer's own buffer, which the walk has passed over already, and
      // copied out with the words into a block of the size kept.
      std::optional<ChunkRoom> room;
      if (body.size() >= kSmallAnswer) room.emplace(body.size());
      char* store = room ? room->at() : nullptr;
      if (!store) store = body.bytes();
      // The words are built in the rest of a body's huge page when they
      // surely fit (a value and its block's count take two tokens at
      // least), memory touched already, and otherwise in this thread's.
      // Past the padding the parser reads, so the text stays as it was.
      std::size_t spare_at = ((body.size() + 63) & ~std::size_t(63)) + Body::kPadding;
      if (in_body.used()) spare_at = (in_body.end() + 63) & ~std::size_t(63);
      std::size_t most = std::max<std::size_t>(stage1.n_structural_indexes + 1, stage1.n_structural_indexes / 2 + 16);
      std::optional<Buffer<std::uint64_t>> spare;
      if (body.huge() && body.capacity() >= spare_at && (body.capacity() - spare_at) / sizeof(std::uint64_t) >= most)
        spare.emplace(reinterpret_cast<std::uint64_t*>(body.bytes() + spare_at), most);
      Buffer<std::uint64_t>& built = spare ? *spare : k.words;
      std::size_t stored = Builder(body, store, stage1, d, built, k.numbers).build();
      // Held as one block: [strings][words][numbers][key tables].
      std::size_t at_words = (stored + 7) & ~std::size_t(7);
      std::size_t words = built.size() * sizeof(std::uint64_t);
      std::size_t numbers = k.numbers.size() * sizeof(std::uint64_t);
      std::size_t at_tables = at_words + words + numbers;
      std::size_t total = at_tables + d.tables_size();
      char* at = nullptr;
      if (room && room->at() && (total <= room->size() || room->extend(total))) {
        at = store;
        d.block = room->finish(total);
      } else {
        std::shared_ptr<void> keeper;
        std::tie(at, keeper) = body.size() >= kSmallAnswer ? chunk_block(total) : own_block(total);
        if (!at) std::tie(at, keeper) = own_block(total);
        if (!at) throw BadJSON("Reddit's answer was too large to hold");
        d.block = std::move(keeper);
        if (stored) std::memcpy(at, store, stored);
      }
      std::memcpy(at + at_words, built.data(), words);
      if (numbers) std::memcpy(at + at_words + words, k.numbers.data(), numbers);
      d.move_tables_to(at + at_tables);
      d.strings.at = at;
      d.words.at = reinterpret_cast<const std::uint64_t*>(at + at_words);
      d.numbers.at = reinterpret_cast<const std::uint64_t*>(at + at_words + words);
    }
  }
  Value v;
  v.node_.tape.doc = owned.get();
  v.node_.tape.index = 0;
  v.owner_ = std::move(owned);
  v.backing_ = Value::Backing::document;
  return v;
}

// ---- Value ----

Value::Value(const Json& json) : Value(Json(json)) {}

Value::Value(Json&& json) {
  if (json.is_null()) return;
  auto owned = std::make_shared<const Json>(std::move(json));
  node_.json = owned.get();
  owner_ = std::move(owned);
  backing_ = Backing::json;
}

Value Value::parse(std::string_view text) { return Document::parse(Body(text)); }

std::size_t Value::chunk_memory() noexcept { return chunk_bytes.load(); }

Value::Type Value::type() const noexcept {
  switch (backing_) {
    case Backing::none: return Type::null;
    case Backing::json:
      switch (node_.json->type()) {
        case Json::value_t::boolean: return Type::boolean;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return Type::integer;
        case Json::value_t::number_float: return Type::number;
        case Json::value_t::string: return Type::string;
        case Json::value_t::array: return Type::array;
        case Json::value_t::object: return Type::object;
        default: return Type::null;
      }
    case Backing::document:
      switch (tag_of(word_at(node_.tape.doc, node_.tape.index))) {
        case kTrue:
        case kFalse: return Type::boolean;
        case kSmallInt:
        case kInt64:
        case kUint64: return Type::integer;
        case kDouble: return Type::number;
        case kString:
        case kLongString: return Type::string;
        case kArray: return Type::array;
        case kObject: return Type::object;
        default: return Type::null;
      }
  }
  return Type::null;
}

std::string_view Value::view() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_string() ? std::string_view(node_.json->get_ref<const std::string&>()) : std::string_view();
  if (backing_ == Backing::document && is_text(word_at(node_.tape.doc, node_.tape.index)))
    return string_at(node_.tape.doc, node_.tape.index);
  return {};
}

std::string Value::str(std::string_view fallback) const {
  return is_string() ? std::string(view()) : std::string(fallback);
}

std::optional<std::string> Value::optional_str() const {
  if (!is_string()) return std::nullopt;
  return std::string(view());
}

std::optional<bool> Value::optional_bool() const noexcept {
  if (backing_ == Backing::json) {
    if (node_.json->is_boolean()) return node_.json->get<bool>();
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    Tag t = tag_of(word_at(node_.tape.doc, node_.tape.index));
    if (t == kTrue) return true;
    if (t == kFalse) return false;
  }
  return std::nullopt;
}

bool Value::boolean(bool fallback) const noexcept { return optional_bool().value_or(fallback); }

std::optional<long long> Value::optional_integer() const noexcept {
  constexpr auto kMax = std::numeric_limits<long long>::max();
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
    }
    if (j.is_number_integer()) return j.get<long long>();
    if (j.is_number_float()) return saturate(j.get<double>());
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    const void* d = node_.tape.doc;
    std::size_t i = node_.tape.index;
    std::uint64_t w = word_at(d, i);
    switch (tag_of(w)) {
      case kSmallInt: return static_cast<std::int64_t>(w << (64 - kKeyShift)) >> (64 - kKeyShift);
      case kInt64: return number_as<std::int64_t>(d, i);
      case kUint64: {
        auto u = number_as<std::uint64_t>(d, i);
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
      }
      case kDouble: return saturate(number_as<double>(d, i));
      default: break;
    }
  }
  return std::nullopt;
}

long long Value::integer(long long fallback) const noexcept { return optional_integer().value_or(fallback); }

std::optional<double> Value::optional_number() const noexcept {
  if (backing_ == Backing::json) {
    if (node_.json->is_number()) return node_.json->get<double>();
    return std::nullopt;
  }
  if (backing_ == Backing::document) {
    const void* d = node_.tape.doc;
    std::size_t i = node_.tape.index;
    switch (tag_of(word_at(d, i))) {
      case kSmallInt:
      case kInt64: return static_cast<double>(*optional_integer());
      case kUint64: return static_cast<double>(number_as<std::uint64_t>(d, i));
      case kDouble: return number_as<double>(d, i);
      default: break;
    }
  }
  return std::nullopt;
}

double Value::number(double fallback) const noexcept { return optional_number().value_or(fallback); }

std::optional<Value> Value::find(std::string_view key) const {
  std::optional<Value> v = find_unowned(key);
  if (v && v->backing_ != Backing::none) v->owner_ = owner_;
  return v;
}

std::optional<Value> Value::find_unowned(std::string_view key) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_null()) return out;
    out.node_.json = &*it;
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return std::nullopt;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (tag_of(w) != kObject) return std::nullopt;
  std::uint32_t id = d.find_key(key);
  if (id == 0) return std::nullopt;
  const std::size_t first = d.first_of(w), count = d.count_of(w);
  const std::uint64_t* members = d.words.data() + first;
  // Where the key sat in the last object that held it, then outward from
  // there: objects of one kind that differ by a field or two hold it a
  // place or two apart.
  std::size_t j = std::min(static_cast<std::size_t>(d.tables.places[id]), count);
  if (j == count || key_of(members[j]) != id) {
    std::size_t up = j, down = j;
    for (;;) {
      if (up + 1 < count && key_of(members[++up]) == id) {
        j = up;
        break;
      }
      if (down > 0 && key_of(members[--down]) == id) {
        j = down;
        break;
      }
      if (up + 1 >= count && down == 0) return std::nullopt;
    }
  }
  if (tag_of(members[j]) == kNull) return out;
  out.node_.tape = {node_.tape.doc, first + j};
  out.backing_ = Backing::document;
  return out;
}

Value Value::operator[](std::string_view key) const {
  std::optional<Value> v = find(key);
  return v ? std::move(*v) : Value();
}

bool Value::contains(std::string_view key) const { return find(key).has_value(); }

Value Value::at(std::size_t i) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_array() || i >= j.size() || j[i].is_null()) return out;
    out.owner_ = owner_;
    out.node_.json = &j[i];
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return out;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (tag_of(w) != kArray || i >= d.count_of(w)) return out;
  std::size_t at = d.first_of(w) + i;
  if (tag_of(d.words.data()[at]) == kNull) return out;
  out.owner_ = owner_;
  out.node_.tape = {node_.tape.doc, at};
  out.backing_ = Backing::document;
  return out;
}

std::size_t Value::size() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_array() || node_.json->is_object() ? node_.json->size() : 0;
  if (backing_ != Backing::document) return 0;
  const ParsedDocument& d = doc_of(node_.tape.doc);
  std::uint64_t w = d.words.data()[node_.tape.index];
  if (!is_container(w)) return 0;
  std::size_t count = d.count_of(w);
  if (tag_of(w) == kArray || !d.hidden_members) return count;
  std::size_t n = 0;
  for (std::size_t j = d.first_of(w), end = j + count; j < end; ++j) n += key_of(d.words.data()[j]) != 0;
  return n;
}

std::string Value::dump() const { return to_json().dump(); }

Json Value::to_json() const {
  if (backing_ == Backing::json) return *node_.json;
  if (backing_ == Backing::document) return words_to_json(node_.tape.doc, node_.tape.index);
  return nullptr;
}

// ---- iteration ----

ValueIterator::ValueIterator(const Value& array, bool at_end) {
  if (array.backing_ == Value::Backing::json) {
    if (!array.node_.json->is_array()) return;
    array_ = array;
    end_ = array.node_.json->size();
    pos_ = at_end ? end_ : 0;
  } else if (array.backing_ == Value::Backing::document) {
    const ParsedDocument& d = doc_of(array.node_.tape.doc);
    std::uint64_t w = d.words.data()[array.node_.tape.index];
    if (tag_of(w) != kArray) return;
    array_ = array;
    end_ = d.first_of(w) + d.count_of(w);
    pos_ = at_end ? end_ : d.first_of(w);
  }
  load();
}

void ValueIterator::load() {
  current_ = Value();
  if (pos_ >= end_) return;
  if (array_.backing_ == Value::Backing::json) {
    const Json& e = (*array_.node_.json)[pos_];
    if (e.is_null()) return;
    current_.owner_ = array_.owner_;
    current_.node_.json = &e;
    current_.backing_ = Value::Backing::json;
  } else {
    if (tag_of(word_at(array_.node_.tape.doc, pos_)) == kNull) return;
    current_.owner_ = array_.owner_;
    current_.node_.tape = {array_.node_.tape.doc, pos_};
    current_.backing_ = Value::Backing::document;
  }
}

ValueIterator& ValueIterator::operator++() {
  if (pos_ < end_) {
    ++pos_;
    load();
  }
  return *this;
}

ValueMemberIterator::ValueMemberIterator(const Value& object, bool at_end) {
  if (object.backing_ == Value::Backing::json) {
    if (!object.node_.json->is_object()) return;
    object_ = object;
    end_ = object.node_.json->size();
    pos_ = at_end ? end_ : 0;
    json_it_ = at_end ? object.node_.json->end() : object.node_.json->begin();
  } else if (object.backing_ == Value::Backing::document) {
    const ParsedDocument& d = doc_of(object.node_.tape.doc);
    std::uint64_t w = d.words.data()[object.node_.tape.index];
    if (tag_of(w) != kObject) return;
    object_ = object;
    end_ = d.first_of(w) + d.count_of(w);
    pos_ = at_end ? end_ : d.first_of(w);
    skip_hidden();
  }
  load();
}

void ValueMemberIterator::skip_hidden() {
  // A member without a key was overridden by a later one of the same key.
  const void* d = object_.node_.tape.doc;
  while (pos_ < end_ && key_of(word_at(d, pos_)) == 0) ++pos_;
}

void ValueMemberIterator::load() {
  current_ = ValueMember{};
  if (pos_ >= end_) return;
  if (object_.backing_ == Value::Backing::json) {
    current_.key = json_it_.key();
    const Json& v = json_it_.value();
    if (v.is_null()) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.json = &v;
    current_.value.backing_ = Value::Backing::json;
  } else {
    const void* d = object_.node_.tape.doc;
    std::uint64_t m = word_at(d, pos_);
    current_.key = doc_of(d).key_text(key_of(m));
    if (tag_of(m) == kNull) return;
    current_.value.owner_ = object_.owner_;
    current_.value.node_.tape = {d, pos_};
    current_.value.backing_ = Value::Backing::document;
  }
}

ValueMemberIterator& ValueMemberIterator::operator++() {
  if (pos_ < end_) {
    if (object_.backing_ == Value::Backing::json) {
      ++pos_;
      ++json_it_;
    } else {
      ++pos_;
      skip_hidden();
    }
    load();
  }
  return *this;
}

}  // namespace reddit
