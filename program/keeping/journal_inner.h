#pragma once
// What the journal's units share inside it: the entries' memory, the
// writer's hand-over, and the record format's reader. Nothing outside
// program/keeping/journal*.cpp includes it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program/keeping/journal.h"

namespace journal::inner {

enum class Kind { box, handed, claimed, send, kept };

struct Entry {
  Kind kind = Kind::box;
  std::string account;
  std::string typed;  // "" holds nothing
  std::int64_t when = 0;
  Id claimed_by = 0;   // claimed: the send it went into
  std::string ended;   // box: the text its last end took
  Id kept = 0;         // box: the entry that keeps a failed send of the text it holds
};

// What the file holds of an entry.
struct Stored {
  std::string account;
  std::string typed;
  std::int64_t when = 0;
};

// Bounds of what is read back: a journal is the program's own file, but
// a damaged or planted one costs only this much.
constexpr std::size_t kMaxAccount = 1024;
constexpr std::size_t kMaxText = 16u << 20;
constexpr std::size_t kMaxFile = 64u << 20;
constexpr std::size_t kMaxRecordLine = 128;
// The file is written anew once it is this much larger than what it holds.
constexpr std::size_t kCompactFrom = 64u << 10;

struct State {
  std::mutex mutex;
  std::condition_variable_any wake;     // the writer waits on it
  std::condition_variable_any written;  // sync_now waits on it
  std::map<Id, Entry> entries;
  Id next = 1;
  std::string account;
  // Changes the writer has not taken yet: a text, or nullopt for an end.
  std::map<Id, std::optional<Stored>> pending;
  std::uint64_t changes = 0;   // generation of the last change handed over
  std::uint64_t done = 0;      // generation the file holds
  std::uint64_t failed = 0;    // generation whose write failed last
  std::uint64_t attempts = 0;  // writes the writer has tried
  std::uint64_t started = 0;   // passes of the writer begun: a sync waits for one begun after it
  bool whole = true;           // after the last pass: the file holds what it took
  OnDisk on_disk = OnDisk::whole;  // after the last pass: what the file holds of what is open
  bool retry = false;          // a pass asked for: a write to try again, a sync to look
  bool file_goes = false;      // remove the file once nothing is open
  // The end asks the file to go aside (go_aside) or come back under its
  // name; `aside` says where the last pass left it.
  enum class Asked { nothing, aside, back } asked = Asked::nothing;
  bool aside = false;
  bool wipe = false;           // tests: drop the file and what it held
  bool give_back = false;      // the end asked for the room reserved ahead of the file's end
  bool writer = false;         // the writer thread runs
  std::filesystem::path path;  // the file now
  std::function<void(const std::vector<News>&)> tell;  // where the user's words go: the frame's
};

State& state();

extern std::atomic<bool> on;
extern std::atomic<std::uint64_t> synced;

// The writer thread, started with the first change. Lock held.
void start_writer(State& s);


// Each text of an account once, in the order of the entries, with the ids
// of the entries that hold it: a hash of the pair finds the text seen
// before, so a journal of many entries is read in time that grows with
// its size.
template <class Map, class Get>
std::vector<Text> in_order(const Map& entries, Get get) {
  std::vector<Text> out;
  std::unordered_multimap<std::size_t, std::size_t> seen;  // hash of (account, text) -> index in out
  seen.reserve(entries.size());
  const std::hash<std::string_view> hash;
  for (const auto& [id, e] : entries) {
    Text t = get(e);
    if (t.typed.empty()) continue;
    t.from.push_back({std::string(), id});
    const std::size_t key = hash(t.account) * 0x9e3779b97f4a7c15ull ^ hash(t.typed);
    Text* same = nullptr;
    for (auto [at, end] = seen.equal_range(key); at != end && !same; ++at) {
      Text& o = out[at->second];
      if (o.account == t.account && o.typed == t.typed) same = &o;
    }
    if (!same) {
      seen.emplace(key, out.size());
      out.push_back(std::move(t));
    } else {
      same->in_flight = same->in_flight || t.in_flight;
      same->from.push_back({std::string(), id});
    }
  }
  return out;
}

// ---- the record format (journal_records.cpp)

std::string hex8(std::uint32_t v);
std::uint32_t fnv1a(std::string_view a, std::string_view b = {}, std::string_view c = {});

struct Replayed {
  std::map<Id, Stored> held;
  std::size_t unread = 0;
  std::vector<std::size_t> unread_in;  // of each file fed, in order
  // Held entries whose newer record could not be read: what is held of
  // them is an earlier version (earlier), or may be one, past damage that
  // names no entry (maybe).
  std::vector<Id> earlier, maybe;
};

// What one file fed to a Reader showed of itself.
struct FileRead {
  bool marked = false;  // it begins with a copy's mark (part_mark)
  bool copy = false;    // ... saying it adds nothing to its journal
  bool whole = false;   // ... and it holds all the mark says, undamaged
};

// Every whole record of one file or of several read as one, in order,
// past damage: a journal, then its newer copy's records over it.
class Reader {
 public:
  // `bytes` of one file after those fed before. A `snapshot` is a copy of
  // every entry at once, one record each, over the journal fed before it:
  // not whole, what it lacks is unknown, damage of one text at least.
  // `written_this_boot`: the file was last written after the system
  // started, so no crash of the system can have left a hole at its end;
  // bytes there that name no entry are another program's, no damage.
  FileRead feed(std::string_view bytes, bool snapshot = false, bool written_this_boot = false);
  Replayed finish() &&;

 private:
  struct Cut {
    Id id;
    std::size_t at;
    std::size_t file;
  };
  Replayed out_;
  std::size_t base_ = 1;      // where the file being fed starts in all bytes fed; 0 is none
  std::size_t files_ = 0;
  bool damaged_ = false;      // damage seen: later records are placed
  std::size_t unknown_ = 0;   // entries placed before this may have a newer record lost; 0 for none
  std::map<Id, std::size_t> last_whole_;  // entry -> where its last whole record after damage is
  std::vector<Cut> cut_;                  // text records damaged
  std::vector<std::size_t> nameless_in_;  // damage naming no entry, per file
};

// Every whole record of one file's bytes, read past damage.
Replayed replay_map(std::string_view bytes);
// What a replay holds, each text of an account once.
std::vector<Text> texts_of(const std::map<Id, Stored>& held);

}  // namespace journal::inner
