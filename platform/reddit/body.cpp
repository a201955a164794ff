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

Body::Body(Body&& o) noexcept
    : data_(o.data_), size_(o.size_), capacity_(o.capacity_), huge_(o.huge_), used_(o.used_), mapped_(o.mapped_) {
  o.data_ = nullptr;
  o.size_ = o.capacity_ = o.used_ = o.mapped_ = 0;
  o.huge_ = false;
}

Body& Body::operator=(Body&& o) noexcept {
  if (this != &o) {
    release();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    huge_ = o.huge_;
    used_ = o.used_;
    mapped_ = o.mapped_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = o.used_ = o.mapped_ = 0;
    o.huge_ = false;
  }
  return *this;
}

void Body::release() {
  if (huge_) {
    detail::free_body_block(data_, used_, mapped_);
  } else {
    huge_pages(data_, capacity_, false);
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = used_ = mapped_ = 0;
  huge_ = false;
}

namespace {
// Answers from this size up (a page of posts is about 500 KB) arrive into
// a block of their own.
constexpr std::size_t kHugeAnswer = std::size_t(256) << 10;

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
}  // namespace

// The bytes so far move to a block of their own, once: from there the body
// grows in place.
bool Body::into_block() {
  if (size_ > kChunk - kPadding) return false;
  char* p = detail::body_block();
  if (!p) return false;
  if (size_) std::memcpy(p, data_, size_);
  std::size_t size = size_;
  release();
  data_ = p;
  size_ = size;
  used_ = kChunk;
  mapped_ = detail::kBodyReserve;
  capacity_ = kChunk - kPadding;
  huge_ = true;
  return true;  // fresh memory reads as zeros, the padding too
}

bool Body::reserve_answer(std::size_t n) {
  if (n <= capacity_) return true;
  if (n < kHugeAnswer) return reserve(n);
  // The block grows as the bytes come, to whatever size they turn out.
  return huge_ || into_block() || reserve(n);
}

bool Body::grow_to(std::size_t capacity) {
  if (capacity > std::numeric_limits<std::size_t>::max() - kPadding - kChunk) return false;
  if (huge_) {
    // In place while the block has the room; no byte moves.
    std::size_t want = round_up(capacity + kPadding, kChunk);
    if (mapped_ == detail::kBodyReserve && want <= mapped_ && detail::grow_body_block(data_, used_, want)) {
      used_ = want;
      capacity_ = want - kPadding;
      return true;
    }
    // Past what the block reserves: the heap's.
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
  if (huge_) {
    // The pages past the kept bytes and their padding go back, and the
    // address space reserved past them; the bytes stay where they are.
    std::size_t keep = std::min(round_up(n + kPadding, 4096), used_);
    if (keep < mapped_) {
      detail::shrink_body_block(data_, used_, keep, mapped_);
      used_ = mapped_ = keep;
      capacity_ = keep - kPadding;
    }
    std::memset(data_ + n, 0, kPadding);
    return;
  }
  // A large block gives its pages back; a failed shrink keeps it whole.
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
    // Bytes of an answer's size move to a block once, and grow there in
    // place by what is needed; the heap's grow geometrically.
    if (!huge_ && size_ <= kChunk - kPadding && n >= kHugeAnswer - std::min(size_, kHugeAnswer) &&
        n <= detail::kBodyReserve - kPadding - size_)
      into_block();
    std::size_t want = std::max(size_ + n, huge_ || capacity_ < 4096 ? std::size_t(4096) : capacity_ * 2);
    if (want < size_ + n || (want > capacity_ && !grow_to(want))) return false;
  }
  if (n) std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

}  // namespace reddit
