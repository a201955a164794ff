/*
 * Keeps the table that stores each distinct key of an answer once. While the document is built,
 * intern() hands out key ids, hashing with the words from key_seed(), and refreshes the pointers
 * that reads use. move_tables_to() comes after the last intern(), since it copies the tables into
 * one run and empties the originals.
 */
#include "platform/reddit/parsed_document.h"

#include <sys/random.h>

#include <chrono>

namespace reddit::detail {

const KeySeed& key_seed() {
  static const KeySeed seed = [] {
    KeySeed s{};
    if (getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) {
      // Too early in boot for the kernel's pool: the clock and where this
      // process was placed still differ from run to run.
      auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      auto at = reinterpret_cast<std::uintptr_t>(&s);
      s = {fold(t ^ 0x243F6A8885A308D3ull, at ^ 0x13198A2E03707344ull),
           fold(at ^ 0xA4093822299F31D0ull, t ^ 0x082EFA98EC4E6C89ull),
           fold(t + at, 0x452821E638D01377ull)};
    }
    // A zero word would make the hash's products lose what it is folded with.
    s.a |= 1;
    s.b |= 1;
    s.c |= 1;
    return s;
  }();
  return seed;
}

void ParsedDocument::move_tables_to(char* at) {
  auto put = [&](const void* from, std::size_t n) {
    if (n) std::memcpy(at, from, n);
    char* was = at;
    at += n;
    return was;
  };
  // Keys, places and slots are all made of 32-bit words, so copying them before the bytes keeps
  // each one 4-aligned.
  tables.keys = reinterpret_cast<const Key*>(put(keys.data(), keys.size() * sizeof(Key)));
  tables.places = reinterpret_cast<const std::uint32_t*>(put(places.data(), places.size() * sizeof(std::uint32_t)));
  tables.slots = reinterpret_cast<const std::uint32_t*>(put(key_slots.data(), key_slots.size() * sizeof(std::uint32_t)));
  tables.slot_count = key_slots.size();
  tables.bytes = put(key_bytes.data(), key_bytes.size());
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<Key>().swap(keys);
  std::vector<std::uint32_t>().swap(places);
  std::vector<std::uint32_t>().swap(key_slots);
  key_bytes.resize(0);
  key_bytes.shrink();
}

std::uint32_t ParsedDocument::intern(std::string_view k) {
  if (key_slots.empty()) key_slots.assign(256, 0);
  // The slot count is a power of two, so the mask works as a modulo and the growing steps can
  // reach every slot: from 10 they go to 11, 13, 16. The table is kept at most half full, so a
  // free slot ends the search.
  std::size_t mask = key_slots.size() - 1;
  std::size_t i = hash(k) & mask;
  for (std::size_t step = 1;; i = (i + step++) & mask) {
    std::uint32_t id = key_slots[i];
    if (id == 0) break;
    if (keys[id].length == k.size() && same_bytes(key_bytes.data() + keys[id].offset, k.data(), k.size()))
      return id;
  }
  if (keys.size() >= kMaxKeys || !key_bytes.room(k.size())) return 0;
  auto id = static_cast<std::uint32_t>(keys.size());
  keys.push_back(Key{static_cast<std::uint32_t>(key_bytes.size()), static_cast<std::uint32_t>(k.size())});
  places.push_back(0);
  if (!k.empty()) std::memcpy(key_bytes.data() + key_bytes.size(), k.data(), k.size());
  key_bytes.resize(key_bytes.size() + k.size());
  key_slots[i] = id;
  // With 256 slots this happens when keys.size() reaches 129, the unused id 0 included.
  if (keys.size() * 2 > key_slots.size()) {
    // Rehash at half full.
    std::vector<std::uint32_t> bigger(key_slots.size() * 2, 0);
    std::size_t m = bigger.size() - 1;
    // Id 0 marks a free slot and is not entered. The keys are distinct, so finding a free slot
    // needs no comparison.
    for (std::uint32_t k2 = 1; k2 < keys.size(); ++k2) {
      std::size_t j = hash({key_bytes.data() + keys[k2].offset, keys[k2].length}) & m;
      for (std::size_t step = 1; bigger[j]; ++step) j = (j + step) & m;
      bigger[j] = k2;
    }
    key_slots.swap(bigger);
  }
  // The vectors may have moved as they grew, which would leave the read pointers dangling.
  sync_tables();
  return id;
}

}  // namespace reddit::detail
