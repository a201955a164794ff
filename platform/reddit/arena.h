#pragma once
// Inside the Reddit layer: the memory answers are held in.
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

#include <cstddef>
#include <memory>
#include <utility>

namespace reddit::detail {

constexpr std::size_t kChunk = std::size_t(2) << 20;
// A larger block gets memory of its own.
constexpr std::size_t kLargestInChunk = kChunk / 2;
// The address space of a huge page for an answer's body (body_block) that
// can be written at once.
constexpr std::size_t kBodySpan = 2 * kChunk;
// The address space an answer's body reserves: the largest answer taken
// (128 MiB) and its padding, so that it grows in place to any size.
constexpr std::size_t kBodyReserve = std::size_t(130) << 20;

// Bytes of the chunks, of those kept free for the next answers and of the
// answers' huge pages.
std::size_t arena_bytes() noexcept;

// A huge page for an answer's body (Body::reserve_answer), counted with
// the chunks, and as much writable address space again after it: the
// answer's token index may follow its text, and only an answer of
// unusually many tokens reaches past the huge page. Beyond, the block
// reserves kBodyReserve bytes of address space in all, which nothing can
// touch until grow_body_block makes it the text's. Null when memory or
// address space ran out.
char* body_block();
// Makes the first `want` bytes of the block the text's (`used` are so
// already; both multiples of kChunk, `used` at least kChunk): writable,
// asking for huge pages, counted with the chunks. False when that cannot
// be (past kBodyReserve; memory ran out).
bool grow_body_block(char* base, std::size_t used, std::size_t want);
// Keeps only the first `keep` bytes (a multiple of the page size, at most
// `used`) of a block whose text took `used` and that keeps `mapped` bytes
// of address space, giving the rest back.
void shrink_body_block(char* base, std::size_t used, std::size_t keep, std::size_t mapped);
// Gives back a block whose text took `used` bytes (the first kBodySpan
// when it never grew) and that keeps `mapped` bytes of address space.
void free_body_block(char* base, std::size_t used, std::size_t mapped);

// `n` bytes (64-aligned) of the chunk being filled, opening a new chunk
// when they do not fit, and what keeps them; null when too large for a
// chunk or memory ran out.
std::pair<char*, std::shared_ptr<void>> chunk_block(std::size_t n);

// `n` bytes of memory of their own, and what keeps them; null when memory
// ran out.
std::pair<char*, std::shared_ptr<void>> own_block(std::size_t n);

struct Chunk;

// Room at the end of the chunk being filled, taken whole until finish()
// keeps the part used; whatever is not kept goes back while nothing was
// taken after it. None when the chunk being filled has not that much
// left: a fresh chunk is opened only for what an answer keeps, so that
// chunks are filled to their end.
class ChunkRoom {
 public:
  explicit ChunkRoom(std::size_t n);
  ~ChunkRoom() { keep(0); }
  ChunkRoom(const ChunkRoom&) = delete;
  ChunkRoom& operator=(const ChunkRoom&) = delete;

  char* at() const { return at_; }
  std::size_t size() const { return size_; }
  // Makes the room `n` bytes long when the chunk has that much left past
  // its start and nothing was taken after it; false otherwise.
  bool extend(std::size_t n);
  // Keeps the first `n` bytes; what keeps them.
  std::shared_ptr<void> finish(std::size_t n);

 private:
  void keep(std::size_t n);
  std::shared_ptr<Chunk> chunk_;
  char* at_ = nullptr;
  std::size_t start_ = 0, size_ = 0;
};

}  // namespace reddit::detail
