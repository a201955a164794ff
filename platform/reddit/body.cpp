#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/reddit/arena.h"
#include "platform/reddit/buffer.h"
#include "platform/reddit/document.h"

namespace reddit {

using detail::huge_pages;
using detail::kChunk;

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
    detail::free_body_block(data_);
  } else {
    huge_pages(data_, capacity_, false);
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  huge_ = false;
}

namespace {
// Answers from this size up (a page of posts is about 500 KB) arrive into
// a huge page.
constexpr std::size_t kHugeAnswer = std::size_t(256) << 10;
}  // namespace

bool Body::reserve_answer(std::size_t n) {
  if (n <= capacity_) return true;
  if (n < kHugeAnswer || n > kChunk - kPadding) return reserve(n);
  char* p = detail::body_block();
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

}  // namespace reddit
