#pragma once
// Inside the Reddit layer: answers as parsed documents. The transport
// fills a Body; parse() turns it into the Value of its root without copying
// the bytes again. Not for use outside platform/reddit.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/reddit/value.h"

namespace reddit {

// Bytes that always have Body::kPadding readable bytes after their end, as
// the parser needs. Grows geometrically with realloc, which moves large
// blocks by remapping their pages rather than copying them.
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
  // The same for an answer about to arrive: one of a page's size gets a
  // huge page of its own, first touched in one fault where the heap's
  // pages cost one each; its parse fills its token index and builds its
  // words in the rest of that page. The transport keeps the body for the
  // next answer.
  bool reserve_answer(std::size_t n);
  // Appends; false when memory ran out (the body is then unchanged).
  bool append(const char* data, std::size_t n);
  // Keeps the first `n` bytes, giving the rest of a large block back.
  void shrink_to(std::size_t n);
  void clear() { size_ = 0; }

  const char* data() const { return data_ ? data_ : ""; }
  char* bytes() { return data_; }  // null while nothing was ever added
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Whether the bytes are a huge page of their own (reserve_answer).
  bool huge() const { return huge_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }
  std::string str() const { return std::string(view()); }

 private:
  bool grow_to(std::size_t capacity);
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes usable before the padding
  bool huge_ = false;         // data_ is a huge page of its own, not the heap's
};

class Document {
 public:
  // Parses the body into a document of its own; the root's Value. Throws
  // BadJSON for text that is not JSON, is not UTF-8, nests deeper than
  // Value::kMaxDepth or holds a number beyond a double. The document keeps
  // the body's buffer for its strings; the first form copies it.
  static Value parse(const Body& body);
  static Value parse(Body&& body);
};

}  // namespace reddit
