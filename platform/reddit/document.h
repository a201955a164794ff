#pragma once
// Inside the Reddit layer: answers as parsed documents. The transport
// fills a Body, counting its values against the answer's budget as they
// arrive; parse() turns it into the Value of its root without copying the
// bytes again, counting them once more. Not for use outside platform/reddit.
//
//   ValueCount count;  ... if (count.add(piece, n) > budget.values) stop;
//   Value root = Document::parse(std::move(body), AnswerBudget::page(100));

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/reddit/value.h"

namespace reddit {

// Bytes that always have Body::kPadding readable bytes after their end, as
// the parser needs. A large body has a block of address space of its own,
// as much as the largest answer needs, and grows in place by making more
// of it usable; a small one grows geometrically with realloc.
class Body {
 public:
  static constexpr std::size_t kPadding = 64;
  Body() = default;
  explicit Body(std::string_view text);
  ~Body();
  Body(Body&& o) noexcept;
  Body& operator=(Body&& o) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Makes room for `n` bytes in all without a later move; false when
  // memory ran out.
  bool reserve(std::size_t n);
  // The same for an answer about to arrive: one of a page's size or more
  // gets a block of its own (body_block), first touched a huge page at a
  // time where the heap's pages cost a fault each, in which it grows in
  // place however large it turns out; its parse fills its token index and
  // builds its words in the rest of its first huge page. The transport
  // keeps the body for the next answer.
  bool reserve_answer(std::size_t n);
  // Appends; false when memory ran out (the body is then unchanged).
  bool append(const char* data, std::size_t n);
  // Keeps the first `n` bytes, giving the rest of a large block back; a
  // block then no longer grows in place.
  void shrink_to(std::size_t n);
  void clear() { size_ = 0; }

  const char* data() const { return data_ ? data_ : ""; }
  char* bytes() { return data_; }  // null while nothing was ever added
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Whether the bytes are a block of their own (reserve_answer).
  bool huge() const { return huge_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }
  std::string str() const { return std::string(view()); }

 private:
  bool grow_to(std::size_t capacity);
  bool into_block();
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes usable before the padding
  bool huge_ = false;         // data_ is a block of its own, not the heap's
  // Of a block: the bytes the text may take, and the address space kept.
  std::size_t used_ = 0, mapped_ = 0;
};

// What one answer may hold, counted as it arrives (ValueCount) and again
// while it is parsed; an answer past it is refused (BadJSON) as soon as
// that is known, before it costs more than a small part of what it would.
// Values are counted as 1 plus every '{', '[' and ',' outside strings:
// each value once, an empty array or object twice.
struct AnswerBudget {
  // The most values of any answer, measured against the largest Reddit
  // sends: a post's comments, at most 500 in one answer (1,500 for a
  // premium account), of which the client builds up to Comment::kBudget
  // (10,000). The richest comment recorded holds 199 values (three awards
  // with their icons), 208 with the list of its replies: a thread of
  // 10,000 of those is 2.1 million values. This is 10,000 comments of
  // kCommentValues each. What reading them may cost is bounded by the
  // answer's size (kCostPerByte).
  static constexpr std::size_t kCommentValues = 300;
  static constexpr std::size_t kValues = 10'000 * kCommentValues;
  // Of a page of `asked` items: this many for the page, and this many for
  // each item (Reddit's biggest, a post with a gallery and awards, has a
  // few thousand).
  static constexpr std::size_t kPageValues = 16384;
  static constexpr std::size_t kItemValues = 8192;
  // Reddit sends `asked` items and a few of its own on top (a subreddit's
  // stickied posts); a page holding more than this many past `asked` is a
  // bad answer.
  static constexpr std::size_t kExtraItems = 100;
  // The most different keys one answer may name. Reddit names a few
  // hundred at most (236 in the recorded answers, the most a modmail page,
  // which keys conversations and messages by their ids; a page of posts
  // keys each gallery image by its id): a page of 100 posts of 20 images
  // each would name about 2,300.
  static constexpr std::size_t kKeys = 32768;
  // Nor may their bytes, held apart from the text, pass this in all
  // (Reddit's keys are at most 57 bytes; 2,560 in all in one answer).
  static constexpr std::size_t kKeyBytes = std::size_t(1) << 20;
  // What parsing an answer may take beside its text, at its height: this
  // many bytes for each byte of its JSON, and kCostFloor more whatever its
  // size. Counted are its token index (4 bytes a token), the words of its
  // values (8 bytes each) while they are built and once kept, its numbers,
  // its keys and the buffer a string is unescaped through. Reddit's
  // answers of a page's size take 0.7 to 1.4 bytes a byte; JSON as dense as
  // it can be written takes 12. An answer past the bound is refused as
  // soon as it passes it, so reading one costs at most its text and this
  // bound. Measured (bench/reddit/refusal_bench, the resident size at its
  // height over the JSON) on the densest answers admitted: as many values
  // as any answer may hold, each a string of one byte ["a",...], 11.4 MB of
  // JSON, 82 MB (7.1x), or an object of one member [{"ab":0},...], 12.9 MB,
  // 96 MB (7.4x); as many keys as an answer may name, of as many bytes,
  // 1.2 MB, 6.4 MB. Reddit's largest kind, a thread of 10,000 rich
  // comments, 56.5 MB: 120 MB with its objects (2.1x).
  static constexpr std::size_t kCostPerByte = 6;
  static constexpr std::size_t kCostFloor = std::size_t(8) << 20;

  std::size_t values = kValues;
  // For a page ({"data": {"children": [...]}} at the root): the items
  // asked for; 0 for any other answer.
  std::size_t asked = 0;
  std::size_t keys = kKeys;
  std::size_t key_bytes = kKeyBytes;

  static AnswerBudget page(std::size_t asked);
  std::size_t most_items() const { return asked + kExtraItems; }
  // Why an answer past the budget is refused.
  std::string too_many_values() const;
  std::string too_many_items() const;
  std::string too_many_keys() const;
  std::string too_long_keys() const;
  // What an answer of `bytes` of JSON may take beside its text.
  static std::size_t most_cost(std::size_t bytes) { return kCostPerByte * bytes + kCostFloor; }
  static std::string too_costly(std::size_t bytes);
};

// Why an answer nested deeper than Value::kMaxDepth is refused.
std::string nested_too_deep();

// Counts the values of a JSON text as AnswerBudget counts them, piece by
// piece as it arrives, without building anything, and follows how deep it
// nests: strings are told apart (escapes too), so text never counts. Text
// that is not JSON is counted somehow (a backslash escapes the byte after
// it wherever it stands); telling it from JSON is the parser's job.
class ValueCount {
 public:
  // Adds the next piece; the count so far, all but the last few bytes
  // (finish() counts those).
  std::size_t add(const char* data, std::size_t n);
  std::size_t finish();
  // How deep the text nests at the deepest end of the 64-byte blocks
  // counted so far: at most 63 levels less than its deepest nesting.
  std::size_t deepest() const { return deepest_ > 0 ? static_cast<std::size_t>(deepest_) : 0; }

 private:
  void blocks(const char* data, std::size_t n);  // n: a multiple of 64
  std::size_t count_ = 1;
  std::int64_t depth_ = 0, deepest_ = 0;
  std::uint64_t in_string_ = 0;  // all ones while the last block ended in a string
  std::uint64_t escaped_ = 0;    // 1 when its last byte escapes the next
  char held_[64];                // the bytes of a block not yet whole
  std::size_t held_size_ = 0;
};

class Document {
 public:
  // Parses the body into a document of its own; the root's Value. Throws
  // BadJSON for text that is not JSON, is not UTF-8, nests deeper than
  // Value::kMaxDepth, holds a number beyond a double or passes its budget.
  // The document keeps the body's buffer for its strings; the first form
  // copies it.
  static Value parse(const Body& body, const AnswerBudget& budget = {});
  static Value parse(Body&& body, const AnswerBudget& budget = {});
};

}  // namespace reddit
