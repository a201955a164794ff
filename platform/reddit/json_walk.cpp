#include "platform/reddit/json_walk.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/reddit/errors.h"

namespace reddit::detail {

namespace sj = simdjson;

void refuse(const std::string& why) {
  throw BadJSON("Reddit's answer was not valid JSON" + (why.empty() ? std::string() : " (" + why + ")"));
}

void refuse_memory() { throw BadJSON("Reddit's answer was too large to hold"); }

namespace {

// An answer this large is built in buffers of its own (document.cpp).
constexpr std::size_t kLargeAnswer = std::size_t(1) << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Builder {
 public:
  // The strings go to `store`, which has room for the body's size: the
  // body's own bytes, or a buffer of its own.
  // The words and numbers go to `words` and `numbers`, which start empty.
  Builder(const Body& body, char* store, const sj::internal::dom_parser_implementation& stage1, ParsedDocument& doc,
          Buffer<std::uint64_t>& words, Buffer<std::uint64_t>& numbers, const AnswerBudget& budget)
      : buf_(body.data()), store_(store), len_(body.size()), stage1_(stage1),
        at_(stage1.structural_indexes.get()), n_(stage1.n_structural_indexes), doc_(doc), words_(words),
        numbers_(numbers), budget_(budget) {}

  // The length of the strings at the store's front.
  std::size_t build() {
    // A value costs at least one token start, so this is rarely grown.
    if (!words_.reserve(n_ / 2 + 16) || !open_.room(64) || !scratch_.reserve(1024)) refuse_memory();
    most_cost_ = AnswerBudget::most_cost(len_);
    recount();
    // A large answer's open words get their room at once, as much as the
    // bound leaves: address space until they are written, and never copied
    // to grow, which would hold them twice.
    if (len_ >= kLargeAnswer && !scratch_.reserve(std::min(n_ / 2 + 16, most_words_))) refuse_memory();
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
    // Where in scratch_ its elements pass the budget: a page's items.
    std::size_t stop = std::numeric_limits<std::size_t>::max();
  };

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
      reserve_text(raw);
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
    } else {
      reserve_text(at_[i + 1] - at_[i]);
      auto* dst = reinterpret_cast<std::uint8_t*>(key_text_.data());
      text = std::string_view(key_text_.data(), static_cast<std::size_t>(unescape(i, dst) - dst));
    }
    std::uint32_t id = doc_.find_key(text);
    if (!id) {
      // A key not named before, within the answer's budget of keys.
      if (doc_.keys.size() > budget_.keys) throw BadJSON(budget_.too_many_keys());
      if (doc_.key_bytes.size() + text.size() > budget_.key_bytes) throw BadJSON(budget_.too_long_keys());
      id = doc_.intern(text);
      if (id == 0) throw BadJSON("Reddit's answer had too many different keys");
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
      recount();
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
    check_cost(1);
    if (!numbers_.room(1)) refuse_memory();
    std::uint64_t at = numbers_.size();
    numbers_.push(bits);
    return word(tag, key, at);
  }

  // The number at token `i`: a word of its own when it is an integer that
  // fits one, else a place in the number buffer.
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
    bool integral = q == end;
    if (!integral) check_fraction(q, end);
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
    return double_number(p, end, negative, key);
  }

  // The fraction and exponent that follow a number's integer digits at `q`,
  // up to its end; refused unless they are all there is.
  static void check_fraction(const char* q, const char* end) {
    if (q < end && *q == '.') {
      const char* f = ++q;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q == f) refuse("a malformed number");
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q < end && (*q == '+' || *q == '-')) ++q;
      const char* e = q;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q == e) refuse("a malformed number");
    }
    if (q != end) refuse("a malformed number");
  }

  // Fractions, exponents, and integers beyond 64 bits, kept as the nearest
  // double (so they read saturated as integers).
  std::uint64_t double_number(const char* p, const char* end, bool negative, std::uint32_t key) {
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
    // Its members are about to be held twice, the most the walk holds at
    // once.
    check_cost(count + 1);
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
    if (!scratch_.fits(1)) grow_scratch();
    scratch_.push(w);
  }
  // Grows the words of the open arrays and objects by half again, as far
  // as the bound lets them.
  __attribute__((noinline)) void grow_scratch() {
    std::size_t held = words_.size() + numbers_.size();
    std::size_t most = most_words_ > held ? most_words_ - held : 0;
    if (scratch_.size() >= most) over_cost();
    if (!scratch_.reserve(std::min(most, scratch_.capacity() + scratch_.capacity() / 2 + 16))) refuse_memory();
  }

  // What the walk may take beside the text, and what it has taken, in
  // words: the words built and being built and the numbers are counted
  // against most_words_, which is what the bound leaves after the rest
  // (the token index, the keys, the buffer strings are unescaped through),
  // counted again whenever those grow.
  void recount() {
    constexpr std::size_t kPerKey = 4 * sizeof(std::uint32_t) + sizeof(char);  // next_, first_, seen_*, plain_
    std::size_t rest = n_ * sizeof(std::uint32_t) + doc_.tables_size() + kPerKey * next_.size() + key_text_.capacity();
    most_words_ = rest < most_cost_ ? (most_cost_ - rest) / sizeof(std::uint64_t) : 0;
    check_cost();
  }
  // Whether `more` words still fit.
  void check_cost(std::size_t more = 0) {
    if (words_.size() + scratch_.size() + numbers_.size() + more > most_words_) over_cost();
  }
  [[noreturn]] __attribute__((noinline, cold)) void over_cost() { throw BadJSON(AnswerBudget::too_costly(len_)); }
  // Room for a string of `raw` bytes as sent to be unescaped.
  void reserve_text(std::size_t raw) {
    std::size_t had = key_text_.capacity();
    if (!key_text_.reserve(raw + sj::SIMDJSON_PADDING)) refuse_memory();
    if (key_text_.capacity() != had) recount();
  }

  // The budget of values and of a page's items, counted as the walk goes,
  // so an answer past it is refused before it is built.
  void count_value() {
    if (++counted_ > budget_.values) over_values();
  }
  [[noreturn]] __attribute__((noinline, cold)) void over_values() { throw BadJSON(budget_.too_many_values()); }
  [[noreturn]] __attribute__((noinline, cold)) void over_items() { throw BadJSON(budget_.too_many_items()); }

  bool key_is(std::uint32_t id, std::string_view text) const {
    return id && doc_.keys[id].length == text.size() &&
           std::memcmp(doc_.key_bytes.data() + doc_.keys[id].offset, text.data(), text.size()) == 0;
  }
  // Where the elements of an array about to open under `key` pass the
  // budget: those of {"data": {"children": [...]}} at the root of a page.
  __attribute__((noinline)) std::size_t page_stop(std::uint32_t key) const {
    if (open_.size() == 2 && open_.data()[0].object && open_.data()[1].object && key_is(open_.data()[1].key, "data") &&
        key_is(key, "children"))
      return scratch_.size() + budget_.most_items();
    return std::numeric_limits<std::size_t>::max();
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
        if (open_.size() >= Value::kMaxDepth) throw BadJSON(nested_too_deep());
        bool object = c == '{';
        count_value();
        if (!open_.room(1)) refuse_memory();
        // An element of an array is told by the array's key: the objects
        // of one array are of one kind, and name their keys in one order.
        std::uint32_t context = key || open_.size() == 0 ? key : open_.back().key;
        std::size_t stop = std::numeric_limits<std::size_t>::max();
        if (budget_.asked && !object && open_.size() == 2) stop = page_stop(key);
        open_.push(Open{scratch_.size(), key, context, 0, object, stop});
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
        const Open& o = open_.back();
        if (scratch_.size() >= o.stop) over_items();
        push(w);
        char d = tok(i);
        if (d == ',') {
          ++i;
          count_value();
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
  const AnswerBudget& budget_;
  std::size_t counted_ = 1;  // the root
  std::size_t most_cost_ = 0, most_words_ = 0;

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

}  // namespace

std::size_t build_parsed(const Body& body, char* store, const sj::internal::dom_parser_implementation& stage1,
                         ParsedDocument& doc, Buffer<std::uint64_t>& words, Buffer<std::uint64_t>& numbers,
                         const AnswerBudget& budget) {
  return Builder(body, store, stage1, doc, words, numbers, budget).build();
}

}  // namespace reddit::detail
