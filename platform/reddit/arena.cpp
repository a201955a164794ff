#include "platform/reddit/arena.h"

#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace reddit::detail {

struct Chunk {
  char* base;
  std::size_t used = 0;
};

namespace {

std::atomic<std::size_t> chunk_bytes{0};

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

}  // namespace

std::size_t arena_bytes() noexcept { return chunk_bytes.load(); }

char* body_block() {
  // Reserved, not committed: untouchable until grown into.
  void* p = mmap(nullptr, kBodyReserve + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (std::uintptr_t end = start + kBodyReserve + kChunk; end > aligned + kBodyReserve)
    munmap(reinterpret_cast<void*>(aligned + kBodyReserve), end - aligned - kBodyReserve);
  auto* base = reinterpret_cast<char*>(aligned);
  if (mprotect(base, kBodySpan, PROT_READ | PROT_WRITE) != 0) {
    munmap(base, kBodyReserve);
    return nullptr;
  }
  madvise(base, kChunk, MADV_HUGEPAGE);  // a hint; small pages serve without it
  chunk_bytes += kChunk;
  return base;
}

bool grow_body_block(char* base, std::size_t used, std::size_t want) {
  if (want <= used) return true;
  if (want > kBodyReserve) return false;
  // The first kBodySpan is writable from the start.
  std::size_t writable = used > kBodySpan ? used : kBodySpan;
  if (want > writable && mprotect(base + writable, want - writable, PROT_READ | PROT_WRITE) != 0) return false;
  madvise(base + used, want - used, MADV_HUGEPAGE);
  chunk_bytes += want - used;
  return true;
}

void shrink_body_block(char* base, std::size_t used, std::size_t keep, std::size_t mapped) {
  if (keep < mapped) munmap(base + keep, mapped - keep);
  chunk_bytes -= used - keep;
}

void free_body_block(char* base, std::size_t used, std::size_t mapped) {
  munmap(base, mapped);
  chunk_bytes -= used;
}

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

ChunkRoom::ChunkRoom(std::size_t n) {
  n = (n + 63) & ~std::size_t(63);
  if (n > kLargestInChunk) return;
  std::lock_guard lock(chunk_mutex);
  if (!current_chunk || kChunk - current_chunk->used < n) return;
  chunk_ = current_chunk;
  start_ = chunk_->used;
  size_ = n;
  at_ = chunk_->base + start_;
  chunk_->used += n;
  unpoison(at_, n);
}

bool ChunkRoom::extend(std::size_t n) {
  n = (n + 63) & ~std::size_t(63);
  if (!chunk_ || n <= size_) return chunk_ != nullptr;
  if (n > kLargestInChunk) return false;
  std::lock_guard lock(chunk_mutex);
  if (chunk_->used != start_ + size_ || n > kChunk - start_) return false;
  unpoison(at_ + size_, n - size_);
  chunk_->used = start_ + n;
  size_ = n;
  return true;
}

std::shared_ptr<void> ChunkRoom::finish(std::size_t n) {
  keep(n);
  at_ = nullptr;
  return std::exchange(chunk_, nullptr);
}

void ChunkRoom::keep(std::size_t n) {
  if (!chunk_) return;
  std::lock_guard lock(chunk_mutex);
  std::size_t kept = (n + 63) & ~std::size_t(63);
  poison(at_ + kept, size_ - kept);
  if (chunk_->used == start_ + size_) chunk_->used = start_ + kept;
}

std::pair<char*, std::shared_ptr<void>> own_block(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) return {nullptr, nullptr};
  return {static_cast<char*>(p), std::shared_ptr<void>(p, std::free)};
}

}  // namespace reddit::detail
