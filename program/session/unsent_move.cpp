// The move of texts into unsent.txt, safe against a kill at any byte: the
// record beside the file of a move under way, the append that is whole or
// nothing, and the completion of a move that was cut. The end and the
// start's recovery (unsent.cpp) both write through it.
//
// The record finds a move's bytes by what they are, not by the file that
// held them: its length, and a hash of the bytes just before it, so that
// unsent.txt saved by an editor (the same bytes in a new file), or cut
// back, is still the file it speaks of. It names the journals the move's
// texts came from: the start that holds them completes a move that was
// cut, and no other ends or drops it while another process holds one.

#include "program/session/unsent_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/keeping/process.h"
#include "program/session/unsent.h"

namespace session {

namespace {

// The slowest disk an end waits for: bytes a second.
constexpr std::uint64_t kSlowestDisk = 1u << 20;

std::string local_minute(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) ? std::string(text) : std::string();
}

}  // namespace

// How long a write of `bytes` may take before an end stops waiting for it.
std::chrono::steady_clock::time_point write_limit(std::size_t bytes) {
  return std::chrono::steady_clock::now() + kJournalWait +
         std::chrono::milliseconds(static_cast<std::uint64_t>(bytes) * 1000 / kSlowestDisk);
}

// A text's entry in unsent.txt: a line naming its account and when it was
// last typed, the text, a blank line.
void append_entry(std::string& out, const journal::Text& t) {
  out += "----- ";
  if (!t.account.empty()) out.append(t.account).append(", ");
  out.append(local_minute(static_cast<std::time_t>(t.when))).append(" -----\n").append(t.typed).append("\n\n");
}

namespace {

// Writes to unsent.txt one at a time: the start's recovery on its worker
// and an end may come together, and a refused write is cut back.
std::mutex& appending() {
  static auto* m = new std::mutex;
  return *m;
}
// How long an append waits for another to end.
constexpr std::chrono::milliseconds kAppendWait = kJournalWait;

// How long a start waits for another that holds the journals of a move
// that was cut to complete it, before it leaves its own texts for the
// next start: the other reads and writes a few journals at most.
std::atomic<std::int64_t> cut_move_wait_ms{5 * kJournalWait.count()};

// Pieces of a write: a test may pause between them.
constexpr std::size_t kPiece = 1u << 20;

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
void paused(MoveStep step, std::size_t at) {
  MovePause& p = move_pause();
  std::function<void()> pause;
  {
    std::lock_guard lock(p.mutex);
    if (!p.pause || p.step != step || p.at != at) return;
    pause = p.pause;
  }
  pause();
}
// Where a write of bytes pauses for a test: npos for nowhere.
std::size_t pause_byte() {
  MovePause& p = move_pause();
  std::lock_guard lock(p.mutex);
  return p.pause && p.step == MoveStep::bytes ? p.at : std::string::npos;
}

// ---- unsent.txt held

// unsent.txt held for one move: this process's other writers wait on a
// lock of its own, every other process's on the file's.
struct Held {
  std::unique_lock<std::mutex> lock;
  int fd = -1;   // appends
  int rfd = -1;  // reads the same file; -1 where it could not be opened
  bool existed = false;
  struct stat st {};
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (fd >= 0) ::close(fd);
    if (rfd >= 0) ::close(rfd);
  }
};

// Let go, for another process's move to go first.
void release(Held& h) {
  if (h.fd >= 0) ::close(h.fd);
  if (h.rfd >= 0) ::close(h.rfd);
  h.fd = h.rfd = -1;
  if (h.lock.owns_lock()) h.lock.unlock();
}

bool hold(Held& h, const std::filesystem::path& path, std::string* why) {
  const auto until = std::chrono::steady_clock::now() + kAppendWait;
  // Tried again and again rather than waited on with a time limit, as the
  // journal's lock is: the thread sanitizer does not see a timed lock.
  h.lock = std::unique_lock(appending(), std::try_to_lock);
  while (!h.lock.owns_lock() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    h.lock.try_lock();
  }
  if (!h.lock.owns_lock()) {
    *why = "another write to it did not end";
    return false;
  }
  struct stat there {};
  h.existed = ::lstat(path.c_str(), &there) == 0;
  h.fd = files::open_append(path, why);
  if (h.fd < 0) return false;
  bool locked = ::flock(h.fd, LOCK_EX | LOCK_NB) == 0;
  while (!locked && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    locked = ::flock(h.fd, LOCK_EX | LOCK_NB) == 0;
  }
  if (!locked) {
    *why = errno == EWOULDBLOCK ? "another write to it did not end" : std::strerror(errno);
  } else if (::fstat(h.fd, &h.st) != 0) {
    *why = std::strerror(errno);
    locked = false;
  }
  if (!locked) {
    // Made just now for nothing.
    if (!h.existed) ::unlink(path.c_str());
    return false;
  }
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

// `length` bytes of the held file from `at` (fewer where it is shorter).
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
  return bytes;
}

// The last two bytes of the held file's `size`, from `from` on at most.
std::string tail_of(const Held& h, std::uint64_t from, std::uint64_t size) {
  const std::uint64_t at = std::max(from, size >= 2 ? size - 2 : 0);
  return at >= size ? std::string() : read_held(h, at, size - at).value_or("");
}

// Between bytes a cut move left (ending in `tail`, its last two bytes at
// most) and the texts after them: a line end and a blank line.
std::string line_after(std::string_view tail) {
  if (tail.empty() || tail.ends_with("\n\n")) return "";
  return tail.ends_with('\n') ? "\n" : "\n\n";
}

// Before a heading where the file ends in `tail`: it starts a line of its
// own (a file cut back, or saved by an editor without its last line end).
std::string own_line(std::string_view tail) { return tail.empty() || tail.ends_with('\n') ? "" : "\n\n"; }

// ---- the record

// Where a move's bytes begin in unsent.txt and how many it writes, the
// bytes before it that find it again, and the journals its texts are of.
struct Region {
  std::uint64_t before = 0;
  std::uint64_t length = 0;
  std::uint64_t window = 0;  // how many bytes just before it are hashed
  std::uint64_t hash = 0;    // ... their hash
  bool placed = true;        // an earlier version's record: found by its place alone
  std::vector<std::string> journals;  // none: not known
};
using Regions = std::vector<Region>;

// The last move's bytes are not all there: it was cut.
bool torn(const Regions& regions, std::uint64_t size) {
  return !regions.empty() && regions.back().before + regions.back().length > size;
}

constexpr std::string_view kRecordHeader = "quorva unsent move 2\n";
// An earlier version's, which named the file by its inode.
constexpr std::string_view kRecordHeaderOne = "quorva unsent move 1\n";
constexpr std::size_t kMaxRecord = 1u << 20;
// Moves whose bytes are whole are kept in the record only until the
// journals they came from are gone; a few at most.
constexpr std::size_t kMaxRegions = 16;
constexpr std::uint64_t kWindow = 1024;
constexpr std::size_t kMaxName = 255;

std::uint32_t fnv32(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

std::string hex_of(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// A hash that rolls: the window's hash at every place in a file, each
// from the last, finds the bytes wherever they went.
constexpr std::uint64_t kBase = 1099511628211ull;
std::uint64_t window_hash(std::string_view bytes) {
  std::uint64_t h = 0;
  for (unsigned char c : bytes) h = h * kBase + c + 1;
  return h;
}
std::uint64_t power(std::uint64_t n) {
  std::uint64_t p = 1;
  for (std::uint64_t i = 0; i < n; ++i) p *= kBase;
  return p;
}

// A journal's name as the record may hold it: a name in the folder.
bool journal_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxName && name.rfind(journal::kPrefix, 0) == 0 &&
         name.find_first_of(std::string_view("/\n\0", 3)) == std::string_view::npos;
}

std::string record_text(const Regions& regions) {
  std::string out(kRecordHeader);
  for (const Region& r : regions) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.hash));
    out += "region " + std::to_string(r.before) + " " + std::to_string(r.length) + " " + std::to_string(r.window) +
           " " + hash + "\n";
    for (const std::string& j : r.journals) out += "journal " + j + "\n";
  }
  return out + "check " + hex_of(fnv32(out)) + "\n";
}

// The line at `at` (moved past it), without its line end.
std::optional<std::string_view> line_at(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

// Its numbers after `word`, each a decimal but for a last in hex where
// `hex_last`.
bool numbers(std::string_view line, std::string_view word, std::vector<std::uint64_t>& out, std::size_t count,
             bool hex_last = false) {
  if (!line.starts_with(word) || line.size() == word.size() || line[word.size()] != ' ') return false;
  line.remove_prefix(word.size() + 1);
  out.clear();
  for (;;) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    const int base = hex_last && out.size() + 1 == count ? 16 : 10;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v, base);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size() || out.size() == count) return false;
    out.push_back(v);
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out.size() == count;
}

// The moves the record beside unsent.txt holds, as written (nothing found
// yet); none without a record. A record damaged or not to be trusted holds
// none, and `problem` says so.
Regions read_record(const std::filesystem::path& record, std::string* problem) {
  std::string why;
  int fd = files::open_regular(record, O_RDONLY | O_NOFOLLOW, kMaxRecord, &why);
  if (fd < 0) {
    if (why != files::kMissing) *problem = std::string(kMoveRecord) + " was not read: " + why;
    return {};
  }
  std::string text(kMaxRecord, '\0');
  ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && st.st_nlink == 1 && files::foreign(st).empty();
  ::close(fd);
  if (got < 0 || !ours) {
    *problem = std::string(kMoveRecord) + (got < 0 ? " was not read: " + std::string(std::strerror(errno))
                                                   : " is not this user's own file alone");
    return {};
  }
  text.resize(static_cast<std::size_t>(got));
  auto damaged = [&]() -> Regions {
    *problem = std::string(kMoveRecord) + " is damaged";
    return {};
  };
  const bool one = text.rfind(kRecordHeaderOne, 0) == 0;
  if (!one && text.rfind(kRecordHeader, 0) != 0) return damaged();
  const std::size_t check = text.rfind("check ");
  if (check == std::string::npos || text.size() != check + 15 || text.back() != '\n' ||
      text.substr(check + 6, 8) != hex_of(fnv32(std::string_view(text).substr(0, check))))
    return damaged();
  std::size_t at = kRecordHeader.size();
  std::vector<std::uint64_t> n;
  if (one) {
    // Its file's inode: the bytes are found by their place alone now.
    auto line = line_at(text, at);
    if (!line || !numbers(*line, "file", n, 2)) return damaged();
  }
  Regions regions;
  while (at < check) {
    auto line = line_at(text, at);
    if (!line) return damaged();
    if (!regions.empty() && !one && line->starts_with("journal ")) {
      const std::string_view name = line->substr(8);
      if (!journal_name(name)) return damaged();
      regions.back().journals.emplace_back(name);
      continue;
    }
    Region r;
    if (one) {
      if (!numbers(*line, "region", n, 2)) return damaged();
      r.placed = false;
    } else {
      if (!numbers(*line, "region", n, 4, true) || n[2] > kWindow || n[2] > n[0]) return damaged();
      r.window = n[2];
      r.hash = n[3];
    }
    r.before = n[0];
    r.length = n[1];
    if (r.length > UINT64_MAX - r.before) return damaged();
    regions.push_back(std::move(r));
  }
  return regions;
}

// Where the bytes before `r` are in the held file of `size` now: at its
// place, or else wherever they are last; nullopt where they are nowhere.
std::optional<std::uint64_t> find_region(const Held& h, std::uint64_t size, const Region& r) {
  if (!r.placed) return r.before <= size ? std::optional(r.before) : std::nullopt;
  if (r.window == 0) return r.before == 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  if (r.before <= size) {
    std::optional<std::string> there = read_held(h, r.before - r.window, r.window);
    if (!there) return std::nullopt;
    if (there->size() == r.window && window_hash(*there) == r.hash) return r.before;
  }
  // Moved: bytes before it taken out or put in by hand. The last place
  // they are is where a move would have appended.
  const std::uint64_t top = power(r.window);
  std::optional<std::uint64_t> found;
  std::string kept;  // the window's bytes so far
  std::uint64_t hash = 0, at = 0;
  while (at < size) {
    std::optional<std::string> piece = read_held(h, at, std::min<std::uint64_t>(kPiece, size - at));
    if (!piece || piece->empty()) break;
    for (unsigned char c : *piece) {
      hash = hash * kBase + c + 1;
      kept.push_back(static_cast<char>(c));
      if (kept.size() > r.window) {
        hash -= top * (static_cast<unsigned char>(kept[kept.size() - r.window - 1]) + 1);
      }
      ++at;
      if (kept.size() >= r.window && hash == r.hash) found = at;
    }
    // Only the window's last bytes are needed from here on.
    if (kept.size() > r.window) kept.erase(0, kept.size() - r.window);
  }
  return found;
}

// The moves of the record, found in the held file of `size`: each where
// its bytes are now, in order, none over another; only the last may run
// past the end. One that cannot be found speaks for nothing: `problem`.
Regions found_regions(const Regions& written, const Held& h, std::uint64_t size, std::string* problem) {
  Regions out;
  for (const Region& w : written) {
    std::optional<std::uint64_t> at = find_region(h, size, w);
    const std::uint64_t from = out.empty() ? 0 : out.back().before + out.back().length;
    if (!at || *at < from || torn(out, size)) {
      if (problem->empty()) *problem = std::string(kMoveRecord) + " does not fit unsent.txt";
      continue;
    }
    Region r = w;
    r.before = *at;
    out.push_back(std::move(r));
  }
  return out;
}

// What stands where the record or its new copy goes and cannot be
// replaced (a folder) is moved aside under a name of its own, so that it
// blocks no later move; false with `why` naming it where it cannot be.
bool clear_the_way(const std::filesystem::path& path, std::string* why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  std::string stem = path.filename().string();
  while (!stem.empty() && stem[0] == '.') stem.erase(0, 1);
  stem = "in-the-way-" + stem;
  int error = EEXIST;
  for (int n = 1; n <= 99 && error == EEXIST; ++n) {
    const std::filesystem::path aside = path.parent_path() / (n == 1 ? stem : stem + "." + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      logging::warn(path.filename().string() + " in the accounts folder stood where the record of a move into " +
                    kUnsentFile + " goes: it is now named " + aside.filename().string());
      return true;
    }
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      // A filesystem without that: looked at, then renamed.
      struct stat taken {};
      if (::lstat(aside.c_str(), &taken) == 0) {
        error = EEXIST;
      } else if (::rename(path.c_str(), aside.c_str()) == 0) {
        return true;
      } else {
        error = errno;
      }
    }
  }
  *why = path.filename().string() + " in the accounts folder is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file") +
         " and could not be moved aside: " +
         (error == EEXIST ? std::string("every name to move it to is taken") : std::strerror(error));
  return false;
}

// The record anew (written aside, synced and renamed over it, never half),
// or removed with no moves left. False with `why` when it could not be.
bool write_record(const std::filesystem::path& record, const Regions& regions, std::string* why) {
  if (!clear_the_way(record, why)) return false;
  if (regions.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
      *why = std::strerror(errno);
      return false;
    }
    return true;
  }
  const std::filesystem::path aside = record.string() + ".new";
  // Made anew: a name planted there as a link to another file is not followed.
  if (!clear_the_way(aside, why)) return false;
  ::unlink(aside.c_str());
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool done = files::write_all(fd, record_text(regions), why);
  if (done && ::fsync(fd) != 0) {
    *why = std::strerror(errno);
    done = false;
  }
  ::close(fd);
  if (done && ::rename(aside.c_str(), record.c_str()) != 0) {
    *why = std::strerror(errno);
    done = false;
  }
  if (!done) {
    ::unlink(aside.c_str());
    return false;
  }
  // On the disk as well as its process is gone: a machine that stops is
  // no worse than a kill.
  std::string ignored;
  files::sync_folder(record.parent_path(), &ignored);
  return true;
}

// The bytes before `r` in the held file, hashed: what finds it again.
// Where they cannot be read, it is found by nothing: a start after a cut
// then keeps the cut bytes as they are and writes after them.
void stamp(Region& r, const Held& h) {
  r.placed = true;
  r.window = std::min(r.before, kWindow);
  std::optional<std::string> before = read_held(h, r.before - r.window, r.window);
  if (!before || before->size() != r.window) {
    logging::warn(std::string(kUnsentFile) + " could not be read back for the record of a move into it");
    r.window = 0;
    r.hash = 0;
    return;
  }
  r.hash = window_hash(*before);
}

// Appends `bytes` to the held file in pieces and syncs them. No end of the
// process cuts it in the middle.
bool write_synced(int fd, std::string_view bytes, std::string* why) {
  Unbroken unbroken("a move of typed text into unsent.txt", write_limit(bytes.size()));
  const std::size_t stop = pause_byte();
  std::size_t done = 0;
  paused(MoveStep::bytes, 0);
  while (done < bytes.size()) {
    std::size_t n = std::min(kPiece, bytes.size() - done);
    if (stop > done && stop < done + n) n = stop - done;
    if (!files::write_all(fd, bytes.substr(done, n), why)) return false;
    done += n;
    paused(MoveStep::bytes, done);
  }
  // On the disk before the process ends, as an account file is.
  if (::fsync(fd) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  paused(MoveStep::synced, 0);
  return true;
}

// A write refused part of the way: the file cut back to `size` (removed
// where the write made it) and the record as it was. Where it cannot be
// cut back, the record stays: the next start completes the move. `why`
// says so then.
void undo(Held& h, const std::filesystem::path& path, std::uint64_t size, const Regions& regions, std::string* why) {
  const std::filesystem::path record = path.parent_path() / kMoveRecord;
  std::string ignored;
  if (!h.existed && size == 0) {
    ::unlink(path.c_str());
    write_record(record, {}, &ignored);
  } else if (::ftruncate(h.fd, static_cast<off_t>(size)) == 0) {
    ::fsync(h.fd);
    write_record(record, regions, &ignored);
  } else {
    *why += "; a part of it may be at the end of unsent.txt until the next start";
  }
}

// ---- what is there already

// The entries a move writes, each text's as unsent_entries writes it, and
// which of them are in unsent.txt already.
class Entries {
 public:
  explicit Entries(const std::vector<journal::Text>& texts) {
    starts_.reserve(texts.size() + 1);
    for (const journal::Text& t : texts) {
      starts_.push_back(bytes_.size());
      append_entry(bytes_, t);
    }
    starts_.push_back(bytes_.size());
    in.assign(texts.size(), 0);
  }
  std::string_view all() const { return bytes_; }
  std::size_t count() const { return in.size(); }
  std::string_view entry(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  std::size_t longest() const {
    std::size_t out = 0;
    for (std::size_t i = 0; i < count(); ++i) out = std::max(out, starts_[i + 1] - starts_[i]);
    return out;
  }

  // The entry not marked yet that `region` holds whole from `p` on, where
  // another entry may begin after it; npos for none.
  std::size_t at(std::string_view region, std::size_t p) {
    index();
    const std::size_t eol = region.find('\n', p);
    if (eol == std::string_view::npos) return npos;
    auto group = by_heading_.find(region.substr(p, eol + 1 - p));
    if (group == by_heading_.end()) return npos;
    for (const auto& [length, ids] : group->second) {
      if (length > region.size() - p) break;
      const std::size_t q = p + length;
      // Where one ends, another begins: one that is the start of another
      // is not taken for it.
      if (!std::string_view("----- ").starts_with(region.substr(q, 6))) continue;
      for (std::size_t id : ids)
        if (!in[id] && region.substr(p, length) == entry(id)) return id;
    }
    return npos;
  }

  // The first entry not marked yet that begins with `part` and goes on
  // past it: of several, the one read first, as a move writes them.
  std::size_t continued_by(std::string_view part) {
    index();
    const std::size_t eol = part.find('\n');
    if (eol == std::string_view::npos) {
      // Cut in its heading: any whose heading begins so.
      for (std::size_t i = 0; i < count(); ++i)
        if (!in[i] && entry(i).size() > part.size() && entry(i).starts_with(part)) return i;
      return npos;
    }
    auto group = by_heading_.find(part.substr(0, eol + 1));
    if (group == by_heading_.end()) return npos;
    std::size_t first = npos;
    for (const auto& [length, ids] : group->second) {
      if (length <= part.size()) continue;
      for (std::size_t id : ids)
        if (id < first && !in[id] && entry(id).starts_with(part)) first = id;
    }
    return first;
  }

  static constexpr std::size_t npos = std::string_view::npos;
  std::vector<char> in;  // there already

 private:
  // Made when a record asks: a move without one never needs it.
  void index() {
    if (indexed_) return;
    indexed_ = true;
    for (std::size_t i = 0; i < count(); ++i) {
      const std::string_view e = entry(i);
      by_heading_[e.substr(0, e.find('\n') + 1)][e.size()].push_back(i);
    }
  }
  std::string bytes_;
  std::vector<std::size_t> starts_;
  bool indexed_ = false;
  // By heading line, then by length: the entries.
  std::unordered_map<std::string_view, std::map<std::size_t, std::vector<std::size_t>>> by_heading_;
};

// Walks the bytes a move wrote, entry by entry in whatever order they
// came (one of another journal's, not among these, is stepped over to
// where the next may begin): each of these texts whose entry is whole
// there is marked. Returns where an entry cut short may begin: after the
// last whole one, then each later place another may begin.
std::vector<std::size_t> walk(std::string_view region, Entries& entries) {
  std::size_t p = 0, last = 0;
  std::vector<std::size_t> later;
  while (p < region.size()) {
    const std::size_t id = entries.at(region, p);
    if (id != Entries::npos) {
      entries.in[id] = 1;
      p += entries.entry(id).size();
      last = p;
      later.clear();
      continue;
    }
    const std::size_t next = region.find("\n\n----- ", p);
    if (next == std::string_view::npos) break;
    p = next + 2;
    later.push_back(p);
  }
  std::vector<std::size_t> out{last};
  out.insert(out.end(), later.begin(), later.end());
  return out;
}

// Who completes a move that was cut, by its journals.
enum class Owner { this_start, another, nobody };

bool named_in(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Owner owner_of(const Region& r, const Journals& journals, const std::filesystem::path& folder) {
  if (r.journals.empty()) {
    // Not named (an earlier version's record, or an end without a journal
    // file): any journal held elsewhere may be one of them.
    if (!journals.elsewhere.empty()) return Owner::another;
    return journals.held.empty() ? Owner::nobody : Owner::this_start;
  }
  bool held = false;
  for (const std::string& name : r.journals) {
    if (named_in(journals.held, name)) {
      held = true;
      continue;
    }
    if (named_in(journals.elsewhere, name)) return Owner::another;
    struct stat st {};
    // There, and not one this start found and could not take: a later
    // start takes it.
    if (::lstat((folder / name).c_str(), &st) == 0 && !named_in(journals.not_taken, name)) return Owner::another;
  }
  return held ? Owner::this_start : Owner::nobody;
}

// The moves whose journals are all gone now are done with; those whose
// journals this process holds stay while it writes.
Regions still_open(Regions regions, const std::filesystem::path& folder) {
  std::erase_if(regions, [&](const Region& r) {
    if (r.journals.empty()) return true;
    return std::none_of(r.journals.begin(), r.journals.end(), [&](const std::string& name) {
      struct stat st {};
      return ::lstat((folder / name).c_str(), &st) == 0;
    });
  });
  return regions;
}

// The record's moves, found in the held file; `problem` logged. Those of
// an earlier version's record are found by what is before them from now on.
Regions regions_of(const std::filesystem::path& record, const Held& h, std::uint64_t size) {
  std::string problem;
  Regions regions = found_regions(read_record(record, &problem), h, size, &problem);
  if (!problem.empty()) logging::warn(problem + "; it is written anew");
  for (Region& r : regions)
    if (!r.placed) stamp(r, h);
  return regions;
}

}  // namespace

// Moves `texts` into `unsent`, once each: those a move that was cut wrote
// whole already are not written again, and an entry it cut short is
// completed where it stops. `take_journals` runs once they are all there,
// before the record of the move goes.
Move move_texts(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts,
                const Journals& journals, const std::function<void()>& take_journals) {
  Move out;
  const std::filesystem::path folder = unsent.parent_path();
  const std::filesystem::path record = folder / kMoveRecord;
  Entries entries(texts);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(cut_move_wait_ms.load());
  Held h;
  Regions regions;
  std::uint64_t size = 0;
  for (;;) {
    if (!hold(h, unsent, &out.why)) return out;
    size = static_cast<std::uint64_t>(h.st.st_size);
    regions = regions_of(record, h, size);
    // Another start holds journals of a move that was cut: it completes
    // it, and nothing goes after it meanwhile.
    if (!torn(regions, size) || owner_of(regions.back(), journals, folder) != Owner::another) break;
    release(h);
    if (texts.empty()) {
      out.result = Move::Result::left;
      return out;
    }
    if (end_started()) {
      out.result = Move::Result::left;
      return out;
    }
    if (std::chrono::steady_clock::now() >= until) {
      out.why = kAnotherStartMoves;
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool cut = torn(regions, size);
  const Owner owner = cut ? owner_of(regions.back(), journals, folder) : Owner::nobody;
  // Where the cut entry may begin, and whether the bytes read are all the
  // cut move wrote.
  std::vector<std::size_t> tails;
  std::string last;  // the cut move's bytes read
  bool last_whole = true;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    const std::uint64_t available = std::min(size, r.before + r.length) - r.before;
    // Bytes of other journals' texts may come between these; never more
    // than a few times what these make.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(available, 2 * static_cast<std::uint64_t>(entries.all().size()) + (1u << 20));
    std::optional<std::string> bytes =
        texts.empty() ? std::optional<std::string>(std::string()) : read_held(h, r.before, wanted);
    if (!bytes) {
      out.why = "it could not be read back";
      return out;
    }
    if (!texts.empty()) tails = walk(*bytes, entries);
    if (cut && i + 1 == regions.size()) {
      last_whole = available == bytes->size();
      last = std::move(*bytes);
    }
  }
  // Put there by the end that left the journal behind, and said then.
  if (!texts.empty() && regions.empty() && size >= entries.all().size() &&
      read_held(h, size - entries.all().size(), entries.all().size()) == entries.all()) {
    take_journals();
    out.result = Move::Result::there_already;
    std::string ignored;
    write_record(record, still_open(regions, folder), &ignored);
    return out;
  }
  // The entry a cut move stopped in goes on from where it stopped: the
  // first place an entry may begin whose bytes on begin one of these not
  // written yet (another journal's texts may come before the cut one's).
  std::size_t first = Entries::npos;
  std::size_t there = 0;  // its bytes there already
  bool goes_on = false;
  if (cut && owner == Owner::this_start && last_whole && !texts.empty()) {
    const std::size_t longest = entries.longest();
    for (std::size_t t : tails) {
      const std::string_view rest = std::string_view(last).substr(t);
      if (rest.empty()) {
        goes_on = true;
        break;
      }
      if (rest.size() >= longest) continue;
      first = entries.continued_by(rest);
      if (first != Entries::npos) {
        goes_on = true;
        there = rest.size();
        break;
      }
    }
  }
  std::string pending;
  if (first != Entries::npos) pending += entries.entry(first);
  const bool all_of_them = first == Entries::npos && std::find(entries.in.begin(), entries.in.end(), 1) ==
                                                         entries.in.end();
  if (!all_of_them) {
    for (std::size_t i = 0; i < entries.count(); ++i)
      if (!entries.in[i] && i != first) pending += entries.entry(i);
  }
  const std::string_view whole = all_of_them ? entries.all() : std::string_view(pending);
  // The record while this one writes.
  Regions moving = regions;
  std::string line;
  bool new_region = false;
  if (goes_on) {
    // The cut entry goes on from where it stopped.
    Region& r = moving.back();
    r.length = size - r.before + whole.size() - there;
    for (const std::string& name : journals.held)
      if (!named_in(r.journals, name)) r.journals.push_back(name);
  } else {
    std::string tail = tail_of(h, 0, size);
    if (cut) {
      // Not the start of what is left to write, or nobody's to complete:
      // kept as it is, and what comes after starts on a line of its own.
      logging::warn(std::string(kUnsentFile) + " ends in bytes of a move that was cut which " +
                    (owner == Owner::this_start ? "its journals do not continue" : "no journal is left to complete") +
                    ": they are kept as they are");
      line = line_after(tail);
      moving.pop_back();
    } else if (!whole.empty()) {
      line = own_line(tail);
    }
    if (!whole.empty()) {
      Region r;
      r.before = size + line.size();
      r.length = whole.size();
      r.journals = journals.held;
      moving.push_back(std::move(r));
      new_region = true;
    }
  }
  if (moving.size() > kMaxRegions) moving.erase(moving.begin());
  const std::string_view bytes = whole.substr(std::min(there, whole.size()));
  // From the first byte until the journals and the record are gone: an end
  // that comes meanwhile waits for all of it, not for the bytes alone.
  std::optional<Unbroken> unbroken;
  if (!bytes.empty() || !line.empty()) {
    if (!recovery_may_write(line.size() + bytes.size())) {
      out.result = Move::Result::left;
      return out;
    }
    unbroken.emplace("a move of typed text into unsent.txt", write_limit(line.size() + bytes.size()));
    std::string why;
    const bool lined = line.empty() || files::write_all(h.fd, line, &why);
    if (lined && new_region) stamp(moving.back(), h);
    if (!lined || !write_record(record, moving, &why) || !write_synced(h.fd, bytes, &why)) {
      undo(h, unsent, size, regions, &why);
      out.why = why;
      return out;
    }
    std::string folder_why;
    if (size == 0 && !files::sync_folder(folder, &folder_why)) {
      out.folder_unsynced = true;
      out.why = folder_why;
    }
  }
  take_journals();
  paused(MoveStep::journals_gone, 0);
  std::string ignored;
  write_record(record, still_open(moving, folder), &ignored);
  out.result = texts.empty() ? Move::Result::there_already : Move::Result::moved;
  return out;
}

// A start with no texts to move: a cut move that nobody is left to
// complete is kept as it is, what comes after it starts on a line of its
// own; the record keeps only moves whose journals are still there, and a
// move another start holds journals of stays for it.
void settle_alone(const std::filesystem::path& unsent, const Journals& journals) {
  const std::filesystem::path record = unsent.parent_path() / kMoveRecord;
  struct stat st {};
  if (::lstat(record.c_str(), &st) != 0) return;
  if (::lstat(unsent.c_str(), &st) != 0) {
    // Nothing left to speak of: the file went.
    std::string ignored;
    write_record(record, {}, &ignored);
    return;
  }
  // The journals it holds, holding nothing, go after this: they complete nothing.
  Journals none = journals;
  none.not_taken.insert(none.not_taken.end(), none.held.begin(), none.held.end());
  none.held.clear();
  move_texts(unsent, {}, none, [] {});
}

std::string unsent_entries(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& s : texts) append_entry(out, s);
  return out;
}

Appended append_whole(const std::filesystem::path& path, const std::string& bytes,
                      bool (*sync_folder)(const std::filesystem::path&, std::string*), const std::string& journal) {
  Appended out;
  Held h;
  if (!hold(h, path, &out.why)) return out;
  const std::filesystem::path record = path.parent_path() / kMoveRecord;
  // Empty: made just now (or left empty), so its name may not be on the
  // disk yet.
  const auto before = static_cast<std::uint64_t>(h.st.st_size);
  Regions regions = regions_of(record, h, before);
  // A move cut before its first byte left nothing to complete.
  if (torn(regions, before) && regions.back().before == before) regions.pop_back();
  if (torn(regions, before)) {
    // Bytes after a cut move would leave it where no start completes it:
    // the journal keeps these for the start that does.
    out.why = kCutEarlier;
    return out;
  }
  const std::string line = own_line(tail_of(h, 0, before));
  Regions moving = regions;
  Region mine;
  mine.before = before + line.size();
  mine.length = bytes.size();
  if (journal_name(journal)) mine.journals.push_back(journal);
  moving.push_back(std::move(mine));
  if (moving.size() > kMaxRegions) moving.erase(moving.begin());
  std::string why;
  const bool lined = line.empty() || files::write_all(h.fd, line, &why);
  if (lined) stamp(moving.back(), h);
  // Nothing of it stays where a write fails: a torn entry would pass for a
  // text, and a file made for it would pass for one kept.
  if (!lined || !write_record(record, moving, &why) || !write_synced(h.fd, bytes, &why)) {
    undo(h, path, before, regions, &why);
    out.why = why;
    return out;
  }
  std::string ignored;
  write_record(record, regions, &ignored);
  out.result = Appended::Result::written;
  if (before == 0) {
    auto sync = sync_folder ? sync_folder : &files::sync_folder;
    std::string folder_why;
    if (!sync(path.parent_path(), &folder_why)) {
      out.result = Appended::Result::folder_unsynced;
      out.why = folder_why;
    }
  }
  return out;
}

void set_move_pause_for_tests(MoveStep step, std::size_t at, std::function<void()> pause) {
  MovePause& p = move_pause();
  std::lock_guard lock(p.mutex);
  p.step = step;
  p.at = at;
  p.pause = std::move(pause);
}

void set_cut_move_wait_for_tests(std::chrono::milliseconds wait) {
  cut_move_wait_ms = wait.count() > 0 ? wait.count() : 5 * kJournalWait.count();
}

}  // namespace session
