#pragma once
// unsent.txt held for one write, read, and appended to whole or not at
// all: what the end's append (append_whole, unsent.h) and the start's move
// (unsent_move.h) both write through. This process's writers take turns on
// a lock of its own, every other process's on the file's (flock).

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/session/unsent.h"

namespace session {

// How long an end waits for the journal's file to catch up with what is in
// memory, and for the journal's lock held by a thread that may be stuck.
inline constexpr std::chrono::milliseconds kJournalWait{2000};

// How long a write of `bytes` may take before an end stops waiting for it.
std::chrono::steady_clock::time_point write_limit(std::size_t bytes);

// How many times a hold opens unsent.txt again when what it locked is no
// longer at its name, or another made it first; and how many times a write
// is made again into what is there when another program took the file
// from under it or wrote over it.
inline constexpr int kHoldTries = 4;

// unsent.txt held: appended to through `fd`, read through `rfd`.
struct Held {
  std::unique_lock<std::mutex> lock;
  int fd = -1;   // appends
  int rfd = -1;  // reads the same file; -1 where it could not be opened
  // Missing when held: a new file that no other process can open yet,
  // put at the path by write_whole once it holds the write whole (a
  // refused write leaves no file). `temp` is its temporary name, if any.
  // A folder without hard links, known before anything is written, gets
  // one made at its name and held instead, empty.
  bool unplaced = false;
  std::string temp;
  // Its name may not be on the disk yet: made or put in place now, or
  // found empty (made just now, or left empty).
  bool named_now = false;
  struct stat st {};
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();
};
// Holds `path`: the file at that name, locked, and still at that name once
// locked (another process that held it may have removed or replaced it:
// the new one is opened instead, kHoldTries times at most), or a new one
// where nothing is there (made at its name where the folder has no hard
// links). False with `why` when another write did not end in time, or it
// cannot be opened or made. Never removes a file but what a kill left
// beside it of a write into a new one, its entries among `known` (the
// texts of the journals the caller read) or in the file already
// (remove_leftovers).
bool hold(Held& h, const std::filesystem::path& path, std::string* why,
          const std::vector<journal::Text>& known = {});
// Lets it go, for another process's write to go first.
void release(Held& h);

// `length` bytes of the held file from `at` (fewer where it is shorter);
// nullopt where it cannot be read.
std::optional<std::string> read_held(const Held& h, std::uint64_t at, std::uint64_t length);
// Its last two bytes before `size`.
std::string tail_of(const Held& h, std::uint64_t size);

// The held file read from its start towards `size`, forward only: what a
// pass over it reads, a piece at a time, each byte once.
class Forward {
 public:
  Forward(const Held& h, std::uint64_t size) : Forward(h.rfd, size) {}
  // Through `fd`; with `pausing`, a test may pause it once it has read a
  // piece (MoveStep::reading).
  Forward(int fd, std::uint64_t size, bool pausing = false)
      : fd_(fd), size_(size), failed_(fd < 0), pausing_(pausing) {}
  std::uint64_t size() const { return size_; }
  // `n` bytes from `at` on (fewer at the file's end), `n` a line's worth at
  // most; `at` is never before an earlier call's. Empty where a read
  // failed (failed()).
  std::string_view from(std::uint64_t at, std::size_t n);
  // What is read already from `at` on: a piece, at least a byte before the
  // file's end.
  std::string_view some(std::uint64_t at);
  // Where the line at `at` ends: after its line end, or at the file's end.
  std::uint64_t line_end(std::uint64_t at);
  // How many bytes from `at` on are `bytes`' first ones.
  std::size_t matching(std::uint64_t at, std::string_view bytes);
  bool failed() const { return failed_; }
  // Why a read failed: its errno, 0 for a file shorter than it was.
  int error() const { return error_; }

 private:
  int fd_;
  std::uint64_t size_;
  bool failed_;
  bool pausing_;
  int error_ = 0;
  // Reads on from the end of what is held, at least to `end`, keeping
  // what is held from `at` on.
  bool read_to(std::uint64_t at, std::uint64_t end);
  std::uint64_t base_ = 0;  // where buf_ begins in the file
  std::string buf_;
};

// Before a heading where the file ends in `tail` (its last two bytes at
// most): nothing, or what puts it on a line of its own (a file cut back,
// or saved by an editor without its last line end).
std::string own_line(std::string_view tail);
// The same after an entry cut short: a blank line between.
std::string line_after(std::string_view tail);

// How a write went: whole (synced, and the file at the path holding it
// once synced); refused (`why` says why); or `again`: the texts may be in
// no file at the path, as the file was missing when held and another
// process made one meanwhile, or another program removed or replaced the
// file, or wrote over it in place (a copy made over it, a save in place),
// while it was written or before its journals went (`why` says which, in
// the words for when that goes on and on): hold what is there now, look
// at what it holds, and write what it lacks after it.
enum class Wrote { whole, refused, again };
inline constexpr const char* kMadeMeanwhile = "another program made it again and again while it was written";
inline constexpr const char* kTakenMeanwhile =
    "another program removed or replaced it again and again while it was written";
inline constexpr const char* kWrittenOverMeanwhile =
    "another program wrote over it again and again while it was written";
// Why, where the file cannot be read back (`error`, an errno value; 0 for
// none given): and what the user can do about it.
std::string not_read_back(int error);
// Bytes the held file must hold from `at` on for the texts to be there:
// what a write put there, or what it found there already and relies on.
struct Span {
  std::uint64_t at = 0;
  std::string_view bytes;
};

// The journals that held the texts, and how they go once the file at the
// name holds them: aside first, so that the file can be looked at once
// more with them still at hand; then for good, or back as they were where
// that look finds the texts gone from it.
struct Going {
  std::function<void()> take_away, put_back, let_go;
  // They go although the folder of a file made now could not be synced
  // (a start's, whose texts are in the file all the same); else they stay
  // for the next start.
  bool despite_folder = false;
};
// Where a piece of a write's bytes landed in the file it went into: an
// append goes to the file's end wherever that is then (another program
// may have cut the file meanwhile), so the file's size right after it
// tells where it ended.
struct Landed {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t end = 0;             // in that file
  std::size_t from = 0, length = 0;  // the piece, in the write's bytes
};
// What follows the bytes once synced: the folder synced where the file's
// name is new, and the journals let go. Filled in as it goes.
struct Finish {
  const Going* going = nullptr;  // none: no journal goes
  bool (*sync_folder)(const std::filesystem::path&, std::string*) = nullptr;  // files::sync_folder
  bool folder_unsynced = false;
  std::string folder_why;
  // Where write_whole's bytes landed in the file at the name, added to
  // once they are in it; nullptr where nobody asks.
  std::vector<Landed>* landed = nullptr;
};

// Appends `line`, then `bytes` in pieces, synced; no end of the process
// cuts it in the middle (Unbroken). A new file is put at `path` only then
// (in a folder without hard links hold made it at its name already;
// should a link be refused all the same, it is made there and written
// again: files::open_new). Refused part of the way, the file is cut back
// to `size` (a new one is never put in place; one made at its name is
// left empty), and `why` says why; where it cannot be cut back, `why`
// says a part of it stays. A file whose drive takes no bytes at its end
// once opened anew (the FUSE driver of FAT drives) is written whole anew
// beside it, with them, and put in its place, unless another program
// changed it meanwhile. Then finished as synced_at_path says, for what it
// wrote at `size` and for `found`, what it relies on before it.
Wrote write_whole(Held& h, const std::filesystem::path& path, std::uint64_t size, std::string_view line,
                  std::string_view bytes, std::vector<Span> found, Finish& finish, std::string* why);
// The held file synced, read back (from the page cache: a fraction of
// what writing them cost) through a descriptor opened at its name now,
// which sees what was written on any drive, and its folder synced where
// its name is new; then the last look: the file at `path` is the one
// read, unchanged since (else it is read again). Only then do the
// journals go aside, and the file is looked at once more: gone from the
// name, or other bytes where the texts were, the journals come back and
// it is `again`; else they go for good. Whole where `path` names it still
// and it holds `spans`; again where another program removed or replaced
// it (kTakenMeanwhile), or wrote over them (kWrittenOverMeanwhile:
// shorter than they reach, or other bytes where they were); refused where
// it cannot be synced or read (not_read_back). write_whole ends so; a move
// that found every text there already does the same, for where it found
// them.
Wrote synced_at_path(Held& h, const std::filesystem::path& path, std::vector<Span> spans, Finish& finish,
                     std::string* why);

// Where a test pauses a move (set_move_pause_for_tests).
void paused(MoveStep step, std::size_t at);

}  // namespace session
