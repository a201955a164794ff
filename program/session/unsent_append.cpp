// unsent.txt held, read, and appended to whole or not at all.
#include "program/session/unsent_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <thread>

#include "platform/common/files.h"
#include "program/keeping/process.h"
#include "program/session/unsent_entries.h"
#include "program/session/unsent_leftovers.h"
#include "program/session/unsent_move.h"

namespace session {

namespace appending_parts {
namespace {

// The slowest disk an end waits for: bytes a second.
constexpr std::uint64_t kSlowestDisk = 1u << 20;
// How long a write waits for another to end.
constexpr std::chrono::milliseconds kAppendWait = kJournalWait;
// Pieces of a read or a write: a test may pause a write between them.
constexpr std::size_t kPiece = 1u << 20;

// Writes to unsent.txt one at a time: the start's recovery on its worker
// and an end may come together, and a refused write is cut back.
std::mutex& appending() {
  static auto* m = new std::mutex;
  return *m;
}

std::atomic<std::uint64_t> bytes_read{0};

struct MovePause {
  std::mutex mutex;
  MoveStep step = MoveStep::bytes;
  std::size_t at = 0;
  std::function<void()> pause;
};
MovePause& move_pause() {
  static auto* p = new MovePause;
  return *p;
}
// Where a write of bytes pauses for a test: npos for nowhere.
std::size_t pause_byte() {
  MovePause& p = move_pause();
  std::lock_guard lock(p.mutex);
  return p.pause && p.step == MoveStep::bytes ? p.at : std::string::npos;
}

// `before`, then `bytes` in pieces, at the end of `fd`, synced; where
// each piece landed goes to `landed`. A test pauses it at a byte of
// `bytes`. Refused, `error` is why (errno).
bool write_synced(int fd, std::string_view before, std::string_view bytes, std::string* why, int* error = nullptr,
                  std::vector<Landed>* landed = nullptr) {
  Unbroken unbroken("a move of typed text into unsent.txt", write_limit(before.size() + bytes.size()));
  auto refused = [&] {
    if (error) *error = errno;
    return false;
  };
  if (!before.empty() && !files::write_all(fd, before, why)) return refused();
  const std::size_t stop = pause_byte();
  std::size_t done = 0;
  paused(MoveStep::bytes, 0);
  while (done < bytes.size()) {
    std::size_t n = std::min(kPiece, bytes.size() - done);
    if (stop > done && stop < done + n) n = stop - done;
    if (!files::write_all(fd, bytes.substr(done, n), why)) return refused();
    struct stat st {};
    if (landed && ::fstat(fd, &st) == 0)
      landed->push_back({st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), done, n});
    done += n;
    paused(MoveStep::bytes, done);
  }
  // On the disk before the process ends, as an account file is.
  if (::fsync(fd) != 0) {
    *why = std::strerror(errno);
    return refused();
  }
  return true;
}

// Waits for `fd`'s lock until `until`: false with `why` where it did not
// come.
bool lock_until(int fd, std::chrono::steady_clock::time_point until, std::string* why) {
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  while (!locked && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  }
  if (!locked) *why = errno == EWOULDBLOCK ? "another write to it did not end" : std::strerror(errno);
  return locked;
}

// Whether `path` still names the file `st` is of, locked now: another
// process that held its lock may have removed it, or put another in its
// place, while this one waited for it.
bool still_named(const std::filesystem::path& path, const struct stat& st) {
  struct stat named {};
  return st.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
}

// Lets go of a file never put in place. Closed before its name goes: a
// FUSE filesystem keeps a file removed while open under another hidden
// name.
void forget_unplaced(Held& h) {
  if (h.fd >= 0) ::close(h.fd);
  if (h.rfd >= 0) ::close(h.rfd);
  h.fd = h.rfd = -1;
  files::drop_unplaced(h.temp);
  h.unplaced = false;
  h.temp.clear();
}

// A folder without hard links: a new file can never be put in place
// there, so unsent.txt is made at its name, empty and locked at once, and
// held (a refused write leaves it empty, which reads as nothing). False
// with `taken` where another made it first.
bool hold_made_at_name(Held& h, const std::filesystem::path& path, bool* taken, std::string* why) {
  forget_unplaced(h);
  paused(MoveStep::making, 0);
  h.fd = files::open_new(path, taken, why);
  if (h.fd < 0) {
    if (!*taken) *why = "it could not be made: " + *why;
    return false;
  }
  if (::fstat(h.fd, &h.st) != 0) {
    *why = "it could not be made: " + std::string(std::strerror(errno));
    return false;
  }
  h.rfd = ::dup(h.fd);
  h.named_now = true;
  return true;
}

// A new file for `path`, held: nobody else can open it before it is put
// there; or, in a folder without hard links (asked before a byte is
// written, so that each is written once), one made at its name. False
// with `taken` where another made one there first.
bool hold_new(Held& h, const std::filesystem::path& path, bool* taken, std::string* why) {
  *taken = false;
  h.fd = files::open_unplaced(path, &h.temp, why);
  if (h.fd < 0) return false;
  h.unplaced = true;
  h.named_now = true;
  // Locked from its making: once in place, another write waits for this one.
  if (::flock(h.fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(h.fd, &h.st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // Any other answer is place's to give again once the bytes are in.
  std::string ignored;
  if (files::links_here(h.fd, h.temp, path, &ignored) == files::Placed::no_links)
    return hold_made_at_name(h, path, taken, why);
  h.rfd = ::dup(h.fd);
  return true;
}

// `line`, then `bytes`, at the end of the held file, synced. Refused, it
// is cut back to `size`: nothing of it stays, as a torn entry would pass
// for a text. A file never put in place is not cut (it goes whole), and
// one that was there is never removed, as another process may be waiting
// for it. `no_growth`: refused before a byte went in, as a drive refuses
// to make a file opened anew any longer (EPERM: the FUSE driver of FAT
// drives), so that nothing is to cut.
bool append_or_cut(Held& h, std::uint64_t size, std::string_view line, std::string_view bytes, std::string* why,
                   std::vector<Landed>* landed, bool* no_growth = nullptr) {
  int error = 0;
  if (write_synced(h.fd, line, bytes, why, &error, landed)) return true;
  if (h.unplaced) return false;
  struct stat now {};
  if (no_growth && error == EPERM && size > 0 && ::fstat(h.fd, &now) == 0 &&
      static_cast<std::uint64_t>(now.st_size) == size) {
    *no_growth = true;
    return false;
  }
  if (::ftruncate(h.fd, static_cast<off_t>(size)) == 0) {
    ::fsync(h.fd);
  } else {
    *why += "; a part of it may be at the end of unsent.txt until the next start";
  }
  return false;
}

// A link refused although the folder took one when held: unsent.txt is
// made at its name, empty and locked at once, and the same bytes go into
// it (a refused write leaves it empty, which reads as nothing). Something
// there already is held and written after instead.
Wrote write_at_name(Held& h, const std::filesystem::path& path, std::string_view line, std::string_view bytes,
                    std::vector<Landed>* landed, std::string* why) {
  forget_unplaced(h);
  bool taken = false;
  h.fd = files::open_new(path, &taken, why);
  if (h.fd < 0 && taken) {
    *why = kMadeMeanwhile;
    return Wrote::again;
  }
  if (h.fd < 0 || ::fstat(h.fd, &h.st) != 0) {
    *why = "it could not be made: " + (h.fd < 0 ? *why : std::string(std::strerror(errno)));
    return Wrote::refused;
  }
  if (h.st.st_size != 0) {
    // Written to by another before its lock was taken: what it holds is
    // looked at first.
    *why = kMadeMeanwhile;
    return Wrote::again;
  }
  h.rfd = ::dup(h.fd);
  h.named_now = true;
  if (!append_or_cut(h, 0, line, bytes, why, landed)) return Wrote::refused;
  return Wrote::whole;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A descriptor that reads the held file as it is now, opened at its name
// after the sync: one opened before the bytes went in may not see them
// (the FUSE driver of FAT drives shows it nothing). Again where the name
// no longer leads to it.
Wrote open_reader(const Held& h, const std::filesystem::path& path, int* fd, std::string* why) {
  std::string opened_why;
  *fd = files::open_regular(path, O_RDONLY | O_NOFOLLOW, 0, &opened_why);
  struct stat st {};
  if (*fd >= 0 && (::fstat(*fd, &st) != 0 || !same_file(st, h.st))) {
    ::close(*fd);
    *fd = -1;
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  if (*fd < 0 && (opened_why == files::kMissing || opened_why == "a symbolic link" ||
                  opened_why == "not a regular file")) {
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  // Not to be opened again (its mode): the one it was held with.
  if (*fd < 0 && h.rfd >= 0) *fd = ::dup(h.rfd);
  return Wrote::whole;
}

// The held file, of `size` bytes, on a drive that takes no bytes at its
// end once it is opened anew: written whole anew beside it (its bytes,
// `line` and `bytes`), synced, and renamed over it, which that drive
// takes; then held instead (its bytes in `old`). Where another program
// removed, replaced or changed it meanwhile, nothing is put in place:
// its file is never written over.
Wrote write_anew(Held& h, const std::filesystem::path& path, std::uint64_t size, std::string_view line,
                 std::string_view bytes, std::string* old, std::vector<Landed>* landed, std::string* why) {
  const std::string refusal = *why;
  // Read anew: after the refused write, that drive shows a descriptor
  // opened before it nothing but zeros.
  int rfd = -1;
  const Wrote opened = open_reader(h, path, &rfd, why);
  if (opened != Wrote::whole) return opened;
  Held copied;  // reads through rfd, closes it
  copied.rfd = rfd;
  std::optional<std::string> there = read_held(copied, 0, size);
  if (!there) {
    *why = not_read_back(errno);
    return Wrote::refused;
  }
  if (there->size() != size) {
    *why = kWrittenOverMeanwhile;
    return Wrote::again;
  }
  std::string temp;
  const int fd = files::open_unplaced(path, &temp, why);
  if (fd < 0) return Wrote::refused;
  auto drop = [&] {
    ::close(fd);
    files::drop_unplaced(temp);
  };
  // A file of no name can be put at a name where none is, not over one.
  if (temp.empty()) {
    drop();
    *why = refusal;
    return Wrote::refused;
  }
  if (!write_synced(fd, *there + std::string(line), bytes, why, nullptr, landed)) {
    drop();
    return Wrote::refused;
  }
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || !same_file(now, h.st)) {
    drop();
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  if (static_cast<std::uint64_t>(now.st_size) != size || !same_time(now.st_mtim, h.st.st_mtim)) {
    drop();
    *why = kWrittenOverMeanwhile;
    return Wrote::again;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *why = "it could not be put in place: " + std::string(std::strerror(errno));
    drop();
    return Wrote::refused;
  }
  // The file at the name now: read through a descriptor opened there
  // (synced_at_path), as that drive loses what comes through this one.
  if (h.fd >= 0) ::close(h.fd);
  if (h.rfd >= 0) ::close(h.rfd);
  h.fd = fd;
  h.rfd = -1;
  h.named_now = true;
  if (::fstat(fd, &h.st) != 0) {
    *why = std::strerror(errno);
    return Wrote::refused;
  }
  *old = std::move(*there);
  return Wrote::whole;
}

// Whether the file read through `fd`, of `size` now, holds `spans`: yes,
// no (shorter than they reach, or other bytes where they were), or unread
// (`error` says why).
enum class Holds { yes, no, unread };
Holds holds(int fd, std::uint64_t size, std::vector<Span>& spans, int* error, bool pausing = false) {
  *error = 0;
  if (fd < 0) return Holds::unread;
  // Read forward once, in pieces, however many there are.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
  Forward file(fd, size, pausing);
  for (const Span& s : spans) {
    if (s.bytes.empty()) continue;
    if (s.at > size || s.bytes.size() > size - s.at) return Holds::no;
    const std::size_t same = file.matching(s.at, s.bytes);
    if (!file.failed() && same == s.bytes.size()) continue;
    if (!file.failed()) return Holds::no;
    // Cut shorter while it was read, or a read refused.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size) return Holds::no;
    *error = file.error();
    return Holds::unread;
  }
  return Holds::yes;
}

// The file read through `fd`, of `size`, holding `spans`: whole; again
// where it does not (written over in place: a copy made over it with cp,
// a save in place, a shell's >); refused where it cannot be read.
Wrote read_back(int fd, std::uint64_t size, std::vector<Span>& spans, bool pausing, std::string* why) {
  int error = 0;
  switch (holds(fd, size, spans, &error, pausing)) {
    case Holds::yes:
      return Wrote::whole;
    case Holds::no:
      *why = kWrittenOverMeanwhile;
      return Wrote::again;
    case Holds::unread:
      break;
  }
  *why = not_read_back(error);
  return Wrote::refused;
}

// Whether `now` shows no change since `seen`: its size and times. No
// proof that the bytes are the same (a FAT drive keeps no time of a write
// in place, others keep it at a coarse tick), only a cheap first look.
bool unchanged(const struct stat& now, const struct stat& seen) {
  return now.st_size == seen.st_size && same_time(now.st_mtim, seen.st_mtim) && same_time(now.st_ctim, seen.st_ctim);
}

// A look at the name: the file there is the held one (else again), and
// holds `spans`: read again and found to hold them (where `read` asks it,
// or its size or times changed since `seen`), `seen` then what it is now;
// else unchanged since `seen`. Changed while it was read, or taken, it is
// looked at again by a write that goes again.
Wrote look_at_name(const Held& h, const std::filesystem::path& path, int fd, std::vector<Span>& spans,
                   struct stat& seen, bool read, std::string* why) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || !same_file(now, h.st)) {
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  if (!read && unchanged(now, seen)) return Wrote::whole;
  const Wrote got = read_back(fd, static_cast<std::uint64_t>(now.st_size), spans, false, why);
  if (got != Wrote::whole) return got;
  seen = now;
  if (::lstat(path.c_str(), &now) != 0 || !same_file(now, h.st)) {
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  if (!unchanged(now, seen)) {
    *why = kWrittenOverMeanwhile;
    return Wrote::again;
  }
  return Wrote::whole;
}

}  // namespace
}  // namespace appending_parts

std::chrono::steady_clock::time_point write_limit(std::size_t bytes) {
  return std::chrono::steady_clock::now() + kJournalWait +
         std::chrono::milliseconds(static_cast<std::uint64_t>(bytes) * 1000 / appending_parts::kSlowestDisk);
}

Held::~Held() {
  if (fd >= 0) ::close(fd);
  if (rfd >= 0) ::close(rfd);
  if (unplaced) files::drop_unplaced(temp);
}

void release(Held& h) {
  if (h.fd >= 0) ::close(h.fd);
  if (h.rfd >= 0) ::close(h.rfd);
  h.fd = h.rfd = -1;
  if (h.unplaced) files::drop_unplaced(h.temp);
  h.unplaced = false;
  h.temp.clear();
  if (h.lock.owns_lock()) h.lock.unlock();
}

bool hold(Held& h, const std::filesystem::path& path, std::string* why, const std::vector<journal::Text>& known) {
  const auto until = std::chrono::steady_clock::now() + appending_parts::kAppendWait;
  // Tried again and again rather than waited on with a time limit, as the
  // journal's lock is: the thread sanitizer does not see a timed lock.
  h.lock = std::unique_lock(appending_parts::appending(), std::try_to_lock);
  while (!h.lock.owns_lock() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.lock.try_lock();
  }
  if (!h.lock.owns_lock()) {
    *why = "another write to it did not end";
    return false;
  }
  // What a kill left beside it of a write into a new one: its entries
  // are in `known` or in the file already.
  remove_leftovers(path, known);
  for (int tries = 0; tries < kHoldTries; ++tries) {
    h.fd = files::open_append(path, why, false);
    if (h.fd < 0 && *why == files::kMissing) {
      why->clear();
      bool taken = false;
      if (appending_parts::hold_new(h, path, &taken, why)) return true;
      if (!taken) return false;
      // Made at its name by another first: held as it is there.
      why->clear();
      continue;
    }
    if (h.fd < 0) return false;
    if (!appending_parts::lock_until(h.fd, until, why)) return false;
    if (::fstat(h.fd, &h.st) != 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (!appending_parts::still_named(path, h.st)) {
      // What it waited for went from under it: whatever is there now.
      ::close(h.fd);
      h.fd = -1;
      continue;
    }
    h.named_now = h.st.st_size == 0;
    // The appending descriptor cannot read: the same file opened again.
    std::string ignored;
    h.rfd = files::open_regular(path, O_RDONLY | O_NOFOLLOW, 0, &ignored);
    struct stat st {};
    if (h.rfd >= 0 && (::fstat(h.rfd, &st) != 0 || st.st_dev != h.st.st_dev || st.st_ino != h.st.st_ino)) {
      ::close(h.rfd);
      h.rfd = -1;
    }
    return true;
  }
  *why = "another program removed or replaced it again and again while it was waited for";
  return false;
}

std::optional<std::string> read_held(const Held& h, std::uint64_t at, std::uint64_t length) {
  if (h.rfd < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(h.rfd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  appending_parts::bytes_read += got;
  return bytes;
}

std::string tail_of(const Held& h, std::uint64_t size) {
  const std::uint64_t at = size >= 2 ? size - 2 : 0;
  return at >= size ? std::string() : read_held(h, at, size - at).value_or("");
}

std::string not_read_back(int error) {
  std::string out = "it could not be read back";
  if (error != 0) out += std::string(" (") + std::strerror(error) + ")";
  return out + "; move it out of the accounts folder, and a new one is made for them";
}

bool Forward::read_to(std::uint64_t at, std::uint64_t end) {
  // What is before `at` is not wanted again: a line's worth is kept.
  if (at >= base_ && at <= base_ + buf_.size()) {
    buf_.erase(0, static_cast<std::size_t>(at - base_));
  } else {
    buf_.clear();
  }
  base_ = at;
  const std::uint64_t want = std::min<std::uint64_t>(size_, std::max<std::uint64_t>(end, at + appending_parts::kPiece));
  std::size_t have = buf_.size();
  buf_.resize(static_cast<std::size_t>(want - base_));
  while (have < buf_.size()) {
    ssize_t got = ::pread(fd_, buf_.data() + have, buf_.size() - have, static_cast<off_t>(base_ + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno;
    if (got <= 0) break;
    appending_parts::bytes_read += static_cast<std::uint64_t>(got);
    have += static_cast<std::size_t>(got);
  }
  buf_.resize(have);
  // Shorter than it was when held, or unreadable: no pass goes on.
  failed_ = end > base_ + buf_.size();
  if (std::exchange(pausing_, false)) paused(MoveStep::reading, 0);
  return !failed_;
}

std::string_view Forward::from(std::uint64_t at, std::size_t n) {
  if (failed_ || at >= size_) return {};
  const std::uint64_t end = at + std::min<std::uint64_t>(n, size_ - at);
  if ((at < base_ || end > base_ + buf_.size()) && !read_to(at, end)) return {};
  return std::string_view(buf_).substr(static_cast<std::size_t>(at - base_), static_cast<std::size_t>(end - at));
}

std::string_view Forward::some(std::uint64_t at) {
  if (failed_ || at >= size_) return {};
  if ((at < base_ || at >= base_ + buf_.size()) && !read_to(at, at + 1)) return {};
  return std::string_view(buf_).substr(static_cast<std::size_t>(at - base_));
}

std::uint64_t Forward::line_end(std::uint64_t at) {
  while (at < size_) {
    const std::string_view piece = some(at);
    if (piece.empty()) return size_;
    const std::size_t nl = piece.find('\n');
    if (nl != std::string_view::npos) return at + nl + 1;
    at += piece.size();
  }
  return size_;
}

std::size_t Forward::matching(std::uint64_t at, std::string_view bytes) {
  std::size_t same = 0;
  while (same < bytes.size()) {
    std::string_view piece = some(at + same);
    if (piece.empty()) break;
    piece = piece.substr(0, bytes.size() - same);
    const auto [mine, _] = std::mismatch(piece.begin(), piece.end(), bytes.begin() + same);
    const std::size_t n = static_cast<std::size_t>(mine - piece.begin());
    same += n;
    if (n < piece.size()) break;
  }
  return same;
}

std::string own_line(std::string_view tail) { return tail.empty() || tail.ends_with('\n') ? "" : "\n\n"; }

std::string line_after(std::string_view tail) {
  if (tail.empty() || tail.ends_with("\n\n")) return "";
  return tail.ends_with('\n') ? "\n" : "\n\n";
}

Wrote write_whole(Held& h, const std::filesystem::path& path, std::uint64_t size, std::string_view line,
                  std::string_view bytes, std::vector<Span> found, Finish& finish, std::string* why) {
  bool no_growth = false;
  std::string old;  // what a file written anew copied
  // Where the bytes landed, in the file that ends up at the name: handed
  // on only once they are in it.
  std::vector<Landed> landed;
  if (!appending_parts::append_or_cut(h, size, line, bytes, why, &landed, &no_growth)) {
    if (!no_growth) return Wrote::refused;
    landed.clear();
    const Wrote anew = appending_parts::write_anew(h, path, size, line, bytes, &old, &landed, why);
    if (anew != Wrote::whole) return anew;
    // Copied whole, or nothing of the user's is kept.
    found.push_back({0, old});
  } else if (h.unplaced) {
    switch (files::place(h.fd, h.temp, path, why)) {
      case files::Placed::placed:
        h.unplaced = false;
        h.temp.clear();
        break;
      case files::Placed::taken:
        *why = kMadeMeanwhile;
        return Wrote::again;
      case files::Placed::no_links: {
        landed.clear();
        const Wrote made = appending_parts::write_at_name(h, path, line, bytes, &landed, why);
        if (made != Wrote::whole) return made;
        break;
      }
      case files::Placed::failed:
        *why = "it could not be put in place: " + *why;
        return Wrote::refused;
    }
  }
  paused(MoveStep::synced, 0);
  // Where it went: after what the file held when it was held (one made
  // now begins there too, at 0).
  found.push_back({size, line});
  found.push_back({size + line.size(), bytes});
  if (finish.landed) finish.landed->insert(finish.landed->end(), landed.begin(), landed.end());
  return synced_at_path(h, path, std::move(found), finish, why);
}

Wrote synced_at_path(Held& h, const std::filesystem::path& path, std::vector<Span> spans, Finish& finish,
                     std::string* why) {
  if (::fsync(h.fd) != 0) {
    *why = std::strerror(errno);
    return Wrote::refused;
  }
  paused(MoveStep::looking, 0);
  int fd = -1;
  const Wrote opened = appending_parts::open_reader(h, path, &fd, why);
  if (opened != Wrote::whole) return opened;
  struct Closed {
    int fd;
    ~Closed() {
      if (fd >= 0) ::close(fd);
    }
  } closed{fd};
  // What the name leads to as it is read: the last look finds it so.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !appending_parts::same_file(seen, h.st)) {
    *why = kTakenMeanwhile;
    return Wrote::again;
  }
  const Wrote read = appending_parts::read_back(fd, static_cast<std::uint64_t>(seen.st_size), spans, true, why);
  if (read != Wrote::whole) return read;
  if (h.named_now && !finish.folder_unsynced) {
    auto sync = finish.sync_folder ? finish.sync_folder : &files::sync_folder;
    finish.folder_unsynced = !sync(path.parent_path(), &finish.folder_why);
  }
  paused(MoveStep::read_back, 0);
  // The last look before the journals go, nothing between: removed or
  // replaced (an editor's save renames its copy over it) since it was
  // read, the texts are in no file at the name.
  const Going* going = finish.going;
  const bool goes = going && (!finish.folder_unsynced || going->despite_folder);
  // The last look of a write whose journals stay reads the bytes; one
  // whose journals go looks again after, reading them then.
  Wrote looked = appending_parts::look_at_name(h, path, fd, spans, seen, !goes, why);
  if (looked != Wrote::whole) return looked;
  if (!goes) return Wrote::whole;
  paused(MoveStep::going, 0);
  if (going->take_away) going->take_away();
  paused(MoveStep::aside, 0);
  // Once more, the texts still in memory and the journals at hand, read
  // byte for byte: what another program did before this look is found,
  // and only what it does after it is its own.
  looked = appending_parts::look_at_name(h, path, fd, spans, seen, true, why);
  if (looked != Wrote::whole) {
    if (going->put_back) going->put_back();
    return looked;
  }
  if (going->let_go) going->let_go();
  return Wrote::whole;
}

void paused(MoveStep step, std::size_t at) {
  appending_parts::MovePause& p = appending_parts::move_pause();
  std::function<void()> pause;
  {
    std::lock_guard lock(p.mutex);
    if (!p.pause || p.step != step || p.at != at) return;
    pause = p.pause;
  }
  pause();
}

void set_move_pause_for_tests(MoveStep step, std::size_t at, std::function<void()> pause) {
  appending_parts::MovePause& p = appending_parts::move_pause();
  std::lock_guard lock(p.mutex);
  p.step = step;
  p.at = at;
  p.pause = std::move(pause);
}

std::uint64_t unsent_bytes_read_for_tests() { return appending_parts::bytes_read.load(); }

Appended append_whole(const std::filesystem::path& path, const std::vector<journal::Text>& texts,
                      bool (*sync_folder)(const std::filesystem::path&, std::string*), const Going* going) {
  Appended out;
  EarlierTries earlier;
  std::vector<Part> parts;
  std::string bytes = entries_in_parts(texts, &parts);
  for (int tries = 0;; ++tries) {
    Held h;
    if (!hold(h, path, &out.why, texts)) return out;
    Finish finish;
    finish.going = going;
    finish.sync_folder = sync_folder;
    Wrote wrote;
    if (tries == 0) {
      // Whatever it ends in (a move cut short included: the start that
      // holds its journal writes that text again whole), a heading starts
      // a line of its own.
      const std::uint64_t before = static_cast<std::uint64_t>(h.st.st_size);
      wrote = write_remembered(h, path, before, own_line(tail_of(h, before)), bytes, parts, {}, finish, earlier,
                               &out.why);
    } else {
      // What is at the name now may hold some of them already (a copy of
      // the file renamed over it, a part of this write): each is written
      // once more only where it is not there whole, and a part of an
      // earlier try that stands there still makes it a second copy.
      wrote = write_missing(h, path, texts, finish, earlier, &out.again, &out.why);
    }
    if (wrote == Wrote::refused) return out;
    if (wrote == Wrote::whole) {
      out.why.clear();
      out.result = Appended::Result::written;
      if (finish.folder_unsynced) {
        out.result = Appended::Result::folder_unsynced;
        out.why = finish.folder_why;
      }
      return out;
    }
    // Written again into what is at the name now, a few times at most.
    if (tries + 1 == kHoldTries) return out;
  }
}

}  // namespace session
