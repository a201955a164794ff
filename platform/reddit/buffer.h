#pragma once
// Inside the Reddit layer: a growable block of plain values for building
// parsed answers, and the huge-page hint for blocks that large.

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace reddit::detail {

// A block big enough to hold a whole 2 MB page asks for huge pages while
// it lives: a thread's answer, its words and the parser's token index are
// each filled front to back once, and on this kind of machine a fresh 4 KB
// page costs tens of microseconds. The hint is taken back before the block
// is freed or moved, so heap memory freed under it is never merged into
// huge pages later.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

inline void huge_pages(const void* p, std::size_t n, bool on) {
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
  bool fits(std::size_t n) const { return size_ + n <= capacity_; }
  std::size_t capacity() const { return capacity_; }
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

}  // namespace reddit::detail
