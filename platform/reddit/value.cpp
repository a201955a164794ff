#include "platform/reddit/value.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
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
// UTF-8); the walk below builds a compact form from that in one pass. Each
// value is one 64-bit word: a tag, the id of the key it sits under in an
// object (0 in an array), and a payload. Keys are stored once per answer,
// not once per object, which is most of an answer's text. Strings live in
// one buffer behind a 4-byte length; numbers that need all 64 bits take a
// second word; an array or object word holds the index just past its last
// member, so walking skips whole subtrees.

enum Tag : std::uint64_t {
  kNull = 0,
  kTrue,
  kFalse,
  kSmallInt,  // payload: a 40-bit signed integer
  kInt64,     // next word
  kUint64,    // next word
  kDouble,    // next word
  kString,    // payload: offset of the length in the string buffer
  kArray,     // payload: index past the last element
  kObject,    // payload: index past the last member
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

// A growable block of plain bytes; realloc moves a large one by remapping.
template <class T>
class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool reserve(std::size_t n) {
    if (n <= capacity_) return true;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) return false;
    T* p = static_cast<T*>(std::realloc(data_, n * sizeof(T)));
    if (!p) return false;
    data_ = p;
    capacity_ = n;
    return true;
  }
  // Room for `n` more, growing by half again at least.
  bool room(std::size_t n) { return size_ + n <= capacity_ || reserve(std::max(size_ + n, capacity_ + capacity_ / 2 + 16)); }
  void shrink() {
    if (size_ == capacity_) return;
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
  std::size_t size() const { return size_; }
  void resize(std::size_t n) { size_ = n; }  // within the capacity
  void push(T v) { data_[size_++] = v; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

struct Key {
  std::uint32_t offset, length;  // in key_bytes
};

struct ParsedDocument {
  Buffer<std::uint64_t> words;
  Buffer<char> strings;  // [length][bytes]...; an empty string at offset 0
  Buffer<char> key_bytes;
  std::vector<Key> keys{Key{0, 0}};  // id 0 is "no key"
  std::vector<std::uint32_t> key_slots;  // open addressing: key ids, 0 free

  static std::uint64_t hash(std::string_view k) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, k.data(), std::min<std::size_t>(8, k.size()));
    if (k.size() > 8) std::memcpy(&b, k.data() + k.size() - std::min<std::size_t>(8, k.size() - 8),
                                  std::min<std::size_t>(8, k.size() - 8));
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ k.size()) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  std::string_view key_text(std::uint32_t id) const {
    return {key_bytes.data() + keys[id].offset, keys[id].length};
  }
  // The id of `k`; 0 when no object of the answer has it.
  std::uint32_t find_key(std::string_view k) const {
    if (key_slots.empty()) return 0;
    std::size_t mask = key_slots.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      std::uint32_t id = key_slots[i];
      if (id == 0) return 0;
      if (keys[id].length == k.size() && std::memcmp(key_bytes.data() + keys[id].offset, k.data(), k.size()) == 0)
        return id;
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
      if (keys[id].length == k.size() && std::memcmp(key_bytes.data() + keys[id].offset, k.data(), k.size()) == 0)
        return id;
    }
    if (keys.size() >= kMaxKeys || !key_bytes.room(k.size())) return 0;
    auto id = static_cast<std::uint32_t>(keys.size());
    keys.push_back(Key{static_cast<std::uint32_t>(key_bytes.size()), static_cast<std::uint32_t>(k.size())});
    std::memcpy(key_bytes.data() + key_bytes.size(), k.data(), k.size());
    key_bytes.resize(key_bytes.size() + k.size());
    key_slots[i] = id;
    if (keys.size() * 2 > key_slots.size()) {
      // Rehash at half full.
      std::vector<std::uint32_t> bigger(key_slots.size() * 2, 0);
      std::size_t m = bigger.size() - 1;
      for (std::uint32_t k2 = 1; k2 < keys.size(); ++k2) {
        std::size_t j = hash(key_text(k2)) & m;
        while (bigger[j]) j = (j + 1) & m;
        bigger[j] = k2;
      }
      key_slots.swap(bigger);
    }
    return id;
  }
};

const ParsedDocument& doc_of(const void* p) { return *static_cast<const ParsedDocument*>(p); }

std::uint64_t word_at(const void* doc, std::size_t i) { return doc_of(doc).words.data()[i]; }

// The index past the value at `i`.
std::size_t after(const void* doc, std::size_t i) {
  std::uint64_t w = word_at(doc, i);
  switch (tag_of(w)) {
    case kArray:
    case kObject: return static_cast<std::size_t>(payload_of(w));
    case kInt64:
    case kUint64:
    case kDouble: return i + 2;
    default: return i + 1;
  }
}

std::string_view string_at(const void* doc, std::size_t i) {
  const ParsedDocument& d = doc_of(doc);
  std::size_t offset = static_cast<std::size_t>(payload_of(d.words.data()[i]));
  std::uint32_t length;
  std::memcpy(&length, d.strings.data() + offset, sizeof length);
  return {d.strings.data() + offset + sizeof length, length};
}

template <class T>
T next_word_as(const void* doc, std::size_t i) {
  T v;
  std::uint64_t w = word_at(doc, i + 1);
  std::memcpy(&v, &w, sizeof v);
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
  std::uint64_t w = word_at(doc, i);
  switch (tag_of(w)) {
    case kTrue: return Json(true);
    case kFalse: return Json(false);
    case kSmallInt: return Json(static_cast<std::int64_t>(w << (64 - kKeyShift)) >> (64 - kKeyShift));
    case kInt64: return Json(next_word_as<std::int64_t>(doc, i));
    case kUint64: return Json(next_word_as<std::uint64_t>(doc, i));
    case kDouble: return Json(next_word_as<double>(doc, i));
    case kString: return Json(std::string(string_at(doc, i)));
    case kArray: {
      // Nesting is bounded by the parser's depth limit.
      Json out = Json::array();
      for (std::size_t j = i + 1, end = payload_of(w); j < end; j = after(doc, j)) out.push_back(words_to_json(doc, j));
      return out;
    }
    case kObject: {
      Json out = Json::object();
      for (std::size_t j = i + 1, end = payload_of(w); j < end; j = after(doc, j))
        out[std::string(doc_of(doc).key_text(key_of(word_at(doc, j))))] = words_to_json(doc, j);
      return out;
    }
    default: return Json(nullptr);
  }
}

// ---- the walk over simdjson's token starts ----

[[noreturn]] void refuse(const std::string& why = "") {
  throw BadJSON("Reddit's answer was not valid JSON" + (why.empty() ? std::string() : " (" + why + ")"));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Builder {
 public:
  Builder(const Body& body, const sj::internal::dom_parser_implementation& stage1, ParsedDocument& doc)
      : buf_(body.data()), len_(body.size()), stage1_(stage1), at_(stage1.structural_indexes.get()),
        n_(stage1.n_structural_indexes), doc_(doc) {}

  void build() {
    // Every value takes at most two words, and a value costs at least one
    // token start, so this is rarely grown.
    if (!doc_.words.reserve(n_ / 2 + 16) || !doc_.strings.reserve(len_ / 2 + 64)) refuse_memory();
    std::uint32_t empty = 0;
    std::memcpy(doc_.strings.data(), &empty, sizeof empty);
    doc_.strings.resize(sizeof empty);
    walk();
    doc_.words.shrink();
    doc_.strings.shrink();
    doc_.key_bytes.shrink();
  }

 private:
  [[noreturn]] static void refuse_memory() { throw BadJSON("Reddit's answer was too large to hold"); }

  char token(std::size_t i) const { return i < n_ ? buf_[at_[i]] : '\0'; }
  // Where the token at `i` ends: the next token's start, less the spaces.
  std::size_t token_end(std::size_t i) const {
    std::size_t end = i + 1 < n_ ? at_[i + 1] : len_;
    while (end > at_[i] && is_space(buf_[end - 1])) --end;
    return end;
  }

  void emit(std::uint64_t w) {
    if (!doc_.words.room(2)) refuse_memory();
    doc_.words.push(w);
  }

  // The string whose opening quote is token `i`, unescaped into the string
  // buffer; its offset there.
  std::uint64_t put_string(std::size_t i) {
    std::size_t raw = (i + 1 < n_ ? at_[i + 1] : len_) - at_[i];
    if (raw <= 2 && buf_[at_[i] + 1] == '"') return 0;  // "" shares the empty string
    if (!doc_.strings.room(sizeof(std::uint32_t) + raw + sj::SIMDJSON_PADDING)) refuse_memory();
    std::size_t offset = doc_.strings.size();
    auto* dst = reinterpret_cast<std::uint8_t*>(doc_.strings.data() + offset + sizeof(std::uint32_t));
    std::uint8_t* end = stage1_.parse_string(reinterpret_cast<const std::uint8_t*>(buf_) + at_[i] + 1, dst);
    if (!end) refuse("a bad escape in a string");
    auto length = static_cast<std::uint32_t>(end - dst);
    std::memcpy(doc_.strings.data() + offset, &length, sizeof length);
    doc_.strings.resize(offset + sizeof length + length);
    if (buf_[token_end(i) - 1] != '"' || token_end(i) - at_[i] < 2) refuse();
    return offset;
  }

  std::uint32_t put_key(std::size_t i) {
    std::uint64_t offset = put_string(i);
    std::uint32_t length;
    std::memcpy(&length, doc_.strings.data() + offset, sizeof length);
    std::string_view text(doc_.strings.data() + offset + sizeof length, length);
    std::uint32_t id = doc_.intern(text);
    if (id == 0) throw BadJSON("Reddit's answer had too many different keys");
    // The key's text lives in the key table; its copy here is dropped.
    if (offset != 0) doc_.strings.resize(static_cast<std::size_t>(offset));
    return id;
  }

  void put_literal(std::size_t i, std::uint32_t key) {
    std::string_view t(buf_ + at_[i], token_end(i) - at_[i]);
    if (t == "true")
      emit(word(kTrue, key, 0));
    else if (t == "false")
      emit(word(kFalse, key, 0));
    else if (t == "null")
      emit(word(kNull, key, 0));
    else
      refuse();
  }

  void put_number(std::size_t i, std::uint32_t key) {
    const char* p = buf_ + at_[i];
    const char* end = buf_ + token_end(i);
    // The grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const char* q = p;
    bool negative = *q == '-';
    if (negative) ++q;
    const char* digits = q;
    if (q == end || *q < '0' || *q > '9') refuse("a malformed number");
    if (*q == '0' && q + 1 < end && q[1] >= '0' && q[1] <= '9') refuse("a malformed number");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
      unsigned d = static_cast<unsigned>(*q - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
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
    (void)digits;
    if (integral && !overflow) {
      constexpr std::int64_t kSmall = std::int64_t(1) << (kKeyShift - 1);
      if (!negative && magnitude < static_cast<std::uint64_t>(kSmall)) {
        emit(word(kSmallInt, key, magnitude));
        return;
      }
      if (negative && magnitude <= static_cast<std::uint64_t>(kSmall)) {
        auto v = static_cast<std::int64_t>(0 - magnitude);
        emit(word(kSmallInt, key, static_cast<std::uint64_t>(v) & kPayloadMask));
        return;
      }
      if (!negative) {
        emit(word(magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? kUint64 : kInt64,
                  key, 0));
        doc_.words.push(magnitude);
        return;
      }
      if (magnitude <= std::uint64_t(1) << 63) {
        emit(word(kInt64, key, 0));
        doc_.words.push(0 - magnitude);
        return;
      }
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
    emit(word(kDouble, key, 0));
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    doc_.words.push(bits);
  }

  void walk() {
    struct Open {
      std::size_t word;
      bool object;
    };
    std::vector<Open> open;
    std::size_t i = 0;
    std::uint32_t key = 0;
    enum { value, member, after_value } state = value;
    if (n_ == 0) refuse();
    for (;;) {
      switch (state) {
        case value: {
          char c = token(i);
          switch (c) {
            case '{':
            case '[': {
              if (open.size() >= Value::kMaxDepth)
                refuse("nested deeper than " + std::to_string(Value::kMaxDepth) + " levels");
              bool object = c == '{';
              open.push_back(Open{doc_.words.size(), object});
              emit(word(object ? kObject : kArray, key, 0));
              ++i;
              if (token(i) == (object ? '}' : ']')) {
                ++i;
                close(open);
                state = after_value;
              } else {
                key = 0;
                state = object ? member : value;
              }
              break;
            }
            case '"': {
              std::uint64_t offset = put_string(i);
              emit(word(kString, key, offset));
              ++i;
              state = after_value;
              break;
            }
            case 't':
            case 'f':
            case 'n':
              put_literal(i, key);
              ++i;
              state = after_value;
              break;
            default:
              if (c == '-' || (c >= '0' && c <= '9')) {
                put_number(i, key);
                ++i;
                state = after_value;
                break;
              }
              refuse();
          }
          break;
        }
        case member:
          if (token(i) != '"') refuse();
          key = put_key(i);
          if (token(i + 1) != ':') refuse();
          i += 2;
          state = value;
          break;
        case after_value: {
          if (open.empty()) {
            if (i != n_) refuse();
            return;
          }
          char c = token(i);
          bool object = open.back().object;
          if (c == ',') {
            ++i;
            key = 0;
            state = object ? member : value;
          } else if (c == (object ? '}' : ']')) {
            ++i;
            close(open);
          } else {
            refuse();
          }
          break;
        }
      }
    }
  }

  template <class Stack>
  void close(Stack& open) {
    std::uint64_t& w = doc_.words.data()[open.back().word];
    w |= static_cast<std::uint64_t>(doc_.words.size());
    open.pop_back();
  }

  const char* buf_;
  std::size_t len_;
  const sj::internal::dom_parser_implementation& stage1_;
  const std::uint32_t* at_;  // where each token starts
  std::size_t n_;
  ParsedDocument& doc_;
};

// The token finder of this thread, kept for answers of ordinary size so
// its memory is not asked for again each time.
constexpr std::size_t kKeptCapacity = 1u << 20;

}  // namespace

// ---- Body ----

Body::Body(std::string_view text) {
  if (!append(text.data(), text.size())) throw std::bad_alloc();
}

Body::~Body() { std::free(data_); }

Body::Body(Body&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
}

Body& Body::operator=(Body&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  return *this;
}

bool Body::grow_to(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() - kPadding) return false;
  char* p = static_cast<char*>(std::realloc(data_, capacity + kPadding));
  if (!p) return false;
  data_ = p;
  capacity_ = capacity;
  // The padding is read by the parser; keep it defined.
  std::memset(data_ + capacity_, 0, kPadding);
  return true;
}

bool Body::reserve(std::size_t n) { return n <= capacity_ || grow_to(n); }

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
  auto owned = std::make_shared<ParsedDocument>();
  {
    thread_local sj::dom::parser kept;
    sj::dom::parser one_off;
    sj::dom::parser& parser = body.size() <= kKeptCapacity ? kept : one_off;
    std::size_t capacity = body.size() <= kKeptCapacity ? kKeptCapacity : body.size();
    if ((!parser.implementation || parser.implementation->capacity() < capacity) &&
        parser.allocate(capacity, Value::kMaxDepth + 1) != sj::SUCCESS)
      throw BadJSON("Reddit's answer was too large to hold");
    auto& stage1 = *parser.implementation;
    switch (stage1.stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), sj::stage1_mode::regular)) {
      case sj::SUCCESS: break;
      case sj::UTF8_ERROR: refuse("not UTF-8");
      case sj::UNESCAPED_CHARS: refuse("a control character in a string");
      default: refuse();
    }
    Builder(body, stage1, *owned).build();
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
        case kString: return Type::string;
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
  if (backing_ == Backing::document && tag_of(word_at(node_.tape.doc, node_.tape.index)) == kString)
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
      case kInt64: return next_word_as<std::int64_t>(d, i);
      case kUint64: {
        auto u = next_word_as<std::uint64_t>(d, i);
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<long long>(u);
      }
      case kDouble: return saturate(next_word_as<double>(d, i));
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
      case kUint64: return static_cast<double>(next_word_as<std::uint64_t>(d, i));
      case kDouble: return next_word_as<double>(d, i);
      default: break;
    }
  }
  return std::nullopt;
}

double Value::number(double fallback) const noexcept { return optional_number().value_or(fallback); }

std::optional<Value> Value::find(std::string_view key) const {
  Value out;
  if (backing_ == Backing::json) {
    const Json& j = *node_.json;
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_null()) return out;
    out.owner_ = owner_;
    out.node_.json = &*it;
    out.backing_ = Backing::json;
    return out;
  }
  if (backing_ != Backing::document) return std::nullopt;
  const void* d = node_.tape.doc;
  std::uint64_t w = word_at(d, node_.tape.index);
  if (tag_of(w) != kObject) return std::nullopt;
  std::uint32_t id = doc_of(d).find_key(key);
  if (id == 0) return std::nullopt;
  for (std::size_t i = node_.tape.index + 1, end = payload_of(w); i < end; i = after(d, i)) {
    std::uint64_t m = word_at(d, i);
    if (key_of(m) != id) continue;
    if (tag_of(m) == kNull) return out;
    out.owner_ = owner_;
    out.node_.tape = {d, i};
    out.backing_ = Backing::document;
    return out;
  }
  return std::nullopt;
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
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it, ++n)
    if (n == i) return *it;
  return out;
}

std::size_t Value::size() const noexcept {
  if (backing_ == Backing::json)
    return node_.json->is_array() || node_.json->is_object() ? node_.json->size() : 0;
  if (backing_ != Backing::document) return 0;
  const void* d = node_.tape.doc;
  std::uint64_t w = word_at(d, node_.tape.index);
  if (tag_of(w) != kArray && tag_of(w) != kObject) return 0;
  std::size_t n = 0;
  for (std::size_t i = node_.tape.index + 1, end = payload_of(w); i < end; i = after(d, i)) ++n;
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
    std::uint64_t w = word_at(array.node_.tape.doc, array.node_.tape.index);
    if (tag_of(w) != kArray) return;
    array_ = array;
    end_ = static_cast<std::size_t>(payload_of(w));
    pos_ = at_end ? end_ : array.node_.tape.index + 1;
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
    pos_ = array_.backing_ == Value::Backing::json ? pos_ + 1 : after(array_.node_.tape.doc, pos_);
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
    std::uint64_t w = word_at(object.node_.tape.doc, object.node_.tape.index);
    if (tag_of(w) != kObject) return;
    object_ = object;
    end_ = static_cast<std::size_t>(payload_of(w));
    pos_ = at_end ? end_ : object.node_.tape.index + 1;
  }
  load();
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
      pos_ = after(object_.node_.tape.doc, pos_);
    }
    load();
  }
  return *this;
}

}  // namespace reddit
