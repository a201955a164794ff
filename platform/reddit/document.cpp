#include "platform/reddit/document.h"

#include <simdjson.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/reddit/arena.h"
#include "platform/reddit/buffer.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/json_walk.h"
#include "platform/reddit/parsed_document.h"

namespace reddit {

namespace {

namespace sj = simdjson;
using namespace detail;

static_assert(Body::kPadding >= sj::SIMDJSON_PADDING);

// The token finder of this thread, kept for answers of ordinary size so
// its memory is not asked for again each time.
constexpr std::size_t kKeptCapacity = 1u << 20;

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

// Answers smaller than this (a vote's, a token's) are held on the heap:
// they are many, seldom kept, and must not hold a chunk alive.
constexpr std::size_t kSmallAnswer = std::size_t(64) << 10;

// The buffers this thread builds ordinary answers in; a buffer grown past
// this is given back after the answer.
struct KeptBuild {
  Buffer<std::uint64_t> words, numbers;
};
constexpr std::size_t kKeptBuild = std::size_t(4) << 20;

// The token finder, with room for `capacity` bytes of text.
sj::internal::dom_parser_implementation& ready_parser(sj::dom::parser& parser, std::size_t capacity) {
  bool fresh = !parser.implementation || parser.implementation->capacity() < capacity;
  if (fresh && parser.allocate(capacity, Value::kMaxDepth + 1) != sj::SUCCESS) refuse_memory();
  return *parser.implementation;
}

// A large answer's token index asks for huge pages while it is filled,
// and gives the hint back before its parser frees it.
struct HugeIndex {
  const std::uint32_t* at;
  std::size_t bytes;
  HugeIndex(const std::uint32_t* at, std::size_t bytes) : at(at), bytes(bytes) { huge_pages(at, bytes, true); }
  ~HugeIndex() { huge_pages(at, bytes, false); }
  HugeIndex(const HugeIndex&) = delete;
  HugeIndex& operator=(const HugeIndex&) = delete;
};

// simdjson's stage 1: where every token starts, the text checked.
void find_tokens(sj::internal::dom_parser_implementation& stage1, const Body& body, IndexInBody& in_body) {
  switch (stage1.stage1(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), sj::stage1_mode::regular)) {
    case sj::SUCCESS: in_body.ran(); break;
    case sj::UTF8_ERROR: refuse("not UTF-8");
    case sj::UNESCAPED_CHARS: refuse("a control character in a string");
    default: refuse();
  }
}

// A large answer keeps buffers of its own, its strings at the front of
// its body.
void build_own(Body& body, const sj::internal::dom_parser_implementation& stage1, ParsedDocument& d,
               const AnswerBudget& budget) {
  std::size_t stored = build_parsed(body, body.bytes(), stage1, d, d.own_words, d.own_numbers, budget);
  d.own_words.shrink();
  d.own_numbers.shrink();
  body.shrink_to(stored);
  d.own_strings = std::move(body);
  d.words.at = d.own_words.data();
  d.numbers.at = d.own_numbers.data();
  d.strings.at = d.own_strings.data();
}

// Empties this thread's build buffers when it goes, giving back one grown
// past what is kept: one odd answer must not leave the thread holding its
// size.
struct Trim {
  KeptBuild& k;
  explicit Trim(KeptBuild& k) : k(k) {
    k.words.resize(0);
    k.numbers.resize(0);
  }
  ~Trim() {
    for (Buffer<std::uint64_t>* b : {&k.words, &k.numbers})
      if (b->size() * sizeof(std::uint64_t) > kKeptBuild) {
        b->resize(0);
        b->shrink();
      }
  }
};

// Where the words can be built in the rest of a body's huge page: when
// they surely fit (a value and its block's count take two tokens at
// least), memory touched already. Past the padding the parser reads, so
// the text stays as it was. Null when they would not fit; else the room
// in words through `most`.
std::uint64_t* spare_words(Body& body, const sj::internal::dom_parser_implementation& stage1,
                           const IndexInBody& in_body, std::size_t& most) {
  std::size_t spare_at = ((body.size() + 63) & ~std::size_t(63)) + Body::kPadding;
  if (in_body.used()) spare_at = (in_body.end() + 63) & ~std::size_t(63);
  most = std::max<std::size_t>(stage1.n_structural_indexes + 1, stage1.n_structural_indexes / 2 + 16);
  if (!body.huge() || body.capacity() < spare_at || (body.capacity() - spare_at) / sizeof(std::uint64_t) < most)
    return nullptr;
  return reinterpret_cast<std::uint64_t*>(body.bytes() + spare_at);
}

// Holds the built answer as one block: [strings][words][numbers][key
// tables], in the room the strings were stored in when it has that much,
// else in a block of the chunk or of its own.
void hold_in_one_block(ParsedDocument& d, const Body& body, std::optional<ChunkRoom>& room, const char* store,
                       std::size_t stored, const Buffer<std::uint64_t>& built, const Buffer<std::uint64_t>& numbers) {
  std::size_t at_words = (stored + 7) & ~std::size_t(7);
  std::size_t words_size = built.size() * sizeof(std::uint64_t);
  std::size_t numbers_size = numbers.size() * sizeof(std::uint64_t);
  std::size_t at_tables = at_words + words_size + numbers_size;
  std::size_t total = at_tables + d.tables_size();
  char* at = nullptr;
  if (room && room->at() && (total <= room->size() || room->extend(total))) {
    at = room->at();
    d.block = room->finish(total);
  } else {
    std::shared_ptr<void> keeper;
    std::tie(at, keeper) = body.size() >= kSmallAnswer ? chunk_block(total) : own_block(total);
    if (!at) std::tie(at, keeper) = own_block(total);
    if (!at) refuse_memory();
    d.block = std::move(keeper);
    if (stored) std::memcpy(at, store, stored);
  }
  std::memcpy(at + at_words, built.data(), words_size);
  if (numbers_size) std::memcpy(at + at_words + words_size, numbers.data(), numbers_size);
  d.move_tables_to(at + at_tables);
  d.strings.at = at;
  d.words.at = reinterpret_cast<const std::uint64_t*>(at + at_words);
  d.numbers.at = reinterpret_cast<const std::uint64_t*>(at + at_words + words_size);
}

// An answer of ordinary size is built in this thread's buffers and held
// in one block. A page-sized answer's strings go straight to the chunk
// when it has room left for the whole text (a string never outgrows the
// text it came from); its words follow them there when they fit, as they
// mostly do. Otherwise the strings are moved to the front of the answer's
// own buffer, which the walk has passed over already, and copied out with
// the words into a block of the size kept.
void build_in_block(Body& body, const sj::internal::dom_parser_implementation& stage1, const IndexInBody& in_body,
                    ParsedDocument& d, const AnswerBudget& budget) {
  thread_local KeptBuild kept_build;
  Trim trim(kept_build);
  std::optional<ChunkRoom> room;
  if (body.size() >= kSmallAnswer) room.emplace(body.size());
  char* store = room ? room->at() : nullptr;
  if (!store) store = body.bytes();
  std::size_t most = 0;
  std::optional<Buffer<std::uint64_t>> spare;
  if (std::uint64_t* at = spare_words(body, stage1, in_body, most)) spare.emplace(at, most);
  Buffer<std::uint64_t>& built = spare ? *spare : kept_build.words;
  std::size_t stored = build_parsed(body, store, stage1, d, built, kept_build.numbers, budget);
  hold_in_one_block(d, body, room, store, stored, built, kept_build.numbers);
}

void parse_into(Body& body, ParsedDocument& d, const AnswerBudget& budget) {
  thread_local sj::dom::parser kept;
  sj::dom::parser one_off;
  bool large = body.size() > kKeptCapacity;
  std::size_t capacity = large ? body.size() : kKeptCapacity;
  auto& stage1 = ready_parser(large ? one_off : kept, capacity);
  HugeIndex index(large ? stage1.structural_indexes.get() : nullptr, capacity * sizeof(std::uint32_t));
  IndexInBody in_body(stage1, body);
  find_tokens(stage1, body, in_body);
  if (large)
    build_own(body, stage1, d, budget);
  else
    build_in_block(body, stage1, in_body, d, budget);
}

}  // namespace

Value Document::parse(const Body& body, const AnswerBudget& budget) {
  Body copy;
  if (!copy.append(body.data(), body.size())) refuse_memory();
  return parse(std::move(copy), budget);
}

Value Document::parse(Body&& body, const AnswerBudget& budget) {
  auto owned = std::make_shared<ParsedDocument>();
  parse_into(body, *owned, budget);
  Value v;
  v.node_.tape.doc = owned.get();
  v.node_.tape.index = 0;
  v.owner_ = std::move(owned);
  v.backing_ = Value::Backing::document;
  return v;
}

}  // namespace reddit
