#include "program/session/unsent.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/defs.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/core/desktop.h"
#include "program/core/discard_guard.h"
#include "program/core/exit_signals.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"

namespace session {

namespace {

using namespace std::chrono_literals;

std::optional<bool> outlives_for_tests;

// How long an end waits for the journal's file to catch up with what is in
// memory, and for the journal's lock held by a thread that may be stuck.
constexpr std::chrono::milliseconds kJournalWait = 2s;

std::string local_minute(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) ? std::string(text) : std::string();
}

// A text's entry in unsent.txt: a line naming its account and when it was
// last typed, the text, a blank line.
void append_entry(std::string& out, const journal::Text& t) {
  out += "----- ";
  if (!t.account.empty()) out.append(t.account).append(", ");
  out.append(local_minute(static_cast<std::time_t>(t.when))).append(" -----\n").append(t.typed).append("\n\n");
}

std::filesystem::path data_folder_now() { return std::filesystem::path(appglobals::g.path.get().value_or(".")); }
std::filesystem::path unsent_path() { return data_folder_now() / kUnsentFile; }

bool only_in_flight(const std::vector<journal::Text>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const journal::Text& t) { return t.in_flight; });
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "A text you wrote" or "3 texts you wrote", to start a sentence.
std::string texts_you_wrote(std::size_t n) {
  return n == 1 ? std::string("A text you wrote") : std::to_string(n) + " texts you wrote";
}

// Writes to unsent.txt one at a time: the start's recovery on its worker
// and an end may come together, and a refused write is cut back.
std::mutex& appending() {
  static auto* m = new std::mutex;
  return *m;
}
// How long an append waits for another to end.
constexpr std::chrono::milliseconds kAppendWait = kJournalWait;

// The start's recovery, which runs on a worker.
struct Recovery {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  // It writes unsent.txt, until at most `writing_until`.
  bool writing = false;
  std::chrono::steady_clock::time_point writing_until;
  std::thread::id worker;
  std::string untold;           // the words of one that ended, not said yet
  std::function<void()> gate;   // tests
};
Recovery& recovery() {
  static auto* r = new Recovery;
  return *r;
}

// The words of an ended recovery, once: whoever says them takes them. The
// UI thread's own turn (`for_the_end` false) leaves them to an end that
// has begun, which says them with its last words.
std::string take_untold(bool for_the_end = true) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  if (!for_the_end && end_started()) return {};
  return std::exchange(r.untold, std::string());
}

// A line of the end. Without the window (the watcher, or a display gone)
// it never waits on the log.
void log_line(EndBy by, logging::Level level, const std::string& text) {
  if (by == EndBy::window) {
    logging::write(level, text);
  } else {
    logging::write_at_once(level, text);
  }
}

// ---- a move into unsent.txt, safe against a kill at any byte

// Pieces of a write: a test may pause between them.
constexpr std::size_t kPiece = 1u << 20;
// The slowest disk an end waits for: bytes a second.
constexpr std::uint64_t kSlowestDisk = 1u << 20;

// How long a write of `bytes` may take before an end stops waiting for it.
std::chrono::steady_clock::time_point write_limit(std::size_t bytes) {
  return std::chrono::steady_clock::now() + kJournalWait +
         std::chrono::milliseconds(static_cast<std::uint64_t>(bytes) * 1000 / kSlowestDisk);
}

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

// Where a move's bytes begin in unsent.txt, and how many it writes.
struct Region {
  std::uint64_t before = 0;
  std::uint64_t length = 0;
};
using Regions = std::vector<Region>;

// The last move's bytes are not all there: it was cut.
bool torn(const Regions& regions, std::uint64_t size) {
  return !regions.empty() && regions.back().before + regions.back().length > size;
}

constexpr std::string_view kRecordHeader = "quorva unsent move 1\n";
constexpr std::size_t kMaxRecord = 4096;
// Moves whose bytes are whole are kept in the record only until the next
// start has taken their journals; a few at most.
constexpr std::size_t kMaxRegions = 16;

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

// The record names the file by its device and inode: one put in its place
// since is not the file the record speaks of.
std::string record_text(const struct stat& file, const Regions& regions) {
  std::string out(kRecordHeader);
  out += "file " + std::to_string(static_cast<std::uint64_t>(file.st_dev)) + " " +
         std::to_string(static_cast<std::uint64_t>(file.st_ino)) + "\n";
  for (const Region& r : regions) out += "region " + std::to_string(r.before) + " " + std::to_string(r.length) + "\n";
  return out + "check " + hex_of(fnv32(out)) + "\n";
}

// "<word> <number> <number>\n" at `at`, moved past it.
bool numbers_line(std::string_view text, std::size_t& at, std::string_view word, std::uint64_t& a, std::uint64_t& b) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(at, end - at);
  if (line.substr(0, word.size() + 1) != std::string(word) + " ") return false;
  line.remove_prefix(word.size() + 1);
  const char* first = line.data();
  const char* last = line.data() + line.size();
  auto [after_a, ea] = std::from_chars(first, last, a);
  if (ea != std::errc() || after_a == last || *after_a != ' ') return false;
  auto [after_b, eb] = std::from_chars(after_a + 1, last, b);
  if (eb != std::errc() || after_b != last) return false;
  at = end + 1;
  return true;
}

// The moves the record beside unsent.txt holds for `file`, of `size`
// bytes; none without a record. A record of another file, damaged, or
// whose moves do not fit the file, holds none, and `problem` says so.
Regions read_record(const std::filesystem::path& record, const struct stat& file, std::string* problem) {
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
  if (text.rfind(kRecordHeader, 0) != 0) return damaged();
  const std::size_t check = text.rfind("check ");
  if (check == std::string::npos || text.size() != check + 15 || text.back() != '\n' ||
      text.substr(check + 6, 8) != hex_of(fnv32(std::string_view(text).substr(0, check))))
    return damaged();
  std::size_t at = kRecordHeader.size();
  std::uint64_t dev = 0, ino = 0;
  if (!numbers_line(text, at, "file", dev, ino)) return damaged();
  if (dev != static_cast<std::uint64_t>(file.st_dev) || ino != static_cast<std::uint64_t>(file.st_ino)) {
    *problem = std::string(kMoveRecord) + " is of another file than unsent.txt";
    return {};
  }
  Regions regions;
  const auto size = static_cast<std::uint64_t>(file.st_size);
  while (at < check) {
    Region r;
    if (!numbers_line(text, at, "region", r.before, r.length)) return damaged();
    // In order, none over another; only the last may run past the end.
    const std::uint64_t from = regions.empty() ? 0 : regions.back().before + regions.back().length;
    if (r.before < from || r.before > size || r.length > UINT64_MAX - r.before || torn(regions, size)) {
      *problem = std::string(kMoveRecord) + " does not fit unsent.txt";
      return {};
    }
    regions.push_back(r);
  }
  return regions;
}

// The record anew (written aside, synced and renamed over it, never half),
// or removed with no moves left. False with `why` when it could not be.
bool write_record(const std::filesystem::path& record, const struct stat& file, const Regions& regions,
                  std::string* why) {
  if (regions.empty()) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
      *why = std::strerror(errno);
      return false;
    }
    return true;
  }
  const std::filesystem::path aside = record.string() + ".new";
  // Made anew: a name planted there as a link to another file is not followed.
  ::unlink(aside.c_str());
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool done = files::write_all(fd, record_text(file, regions), why);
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

// unsent.txt held for one move: this process's other writers wait on a
// lock of its own, every other process's on the file's.
struct Held {
  std::unique_lock<std::mutex> lock;
  int fd = -1;
  bool existed = false;
  struct stat st {};
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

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
  return true;
}

// `length` bytes of the held file from `at` (fewer where it is shorter).
std::optional<std::string> read_held(const std::filesystem::path& path, const Held& h, std::uint64_t at,
                                     std::uint64_t length) {
  // The appending descriptor cannot read: the same file opened again.
  std::string why;
  int fd = files::open_regular(path, O_RDONLY | O_NOFOLLOW, 0, &why);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && st.st_dev == h.st.st_dev && st.st_ino == h.st.st_ino) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    out = std::move(bytes);
  }
  ::close(fd);
  return out;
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
    write_record(record, h.st, {}, &ignored);
  } else if (::ftruncate(h.fd, static_cast<off_t>(size)) == 0) {
    ::fsync(h.fd);
    write_record(record, h.st, regions, &ignored);
  } else {
    *why += "; a part of it may be at the end of unsent.txt until the next start";
  }
}

// Each text's entry as unsent_entries writes them, one after another, and
// where each begins (with the end last).
std::string entries_of(const std::vector<journal::Text>& texts, std::vector<std::size_t>* starts) {
  std::string out;
  starts->clear();
  starts->reserve(texts.size() + 1);
  for (const journal::Text& t : texts) {
    starts->push_back(out.size());
    append_entry(out, t);
  }
  starts->push_back(out.size());
  return out;
}

// Walks the bytes a move wrote: each text whose entry comes next whole is
// marked as there already (`in`). Where the whole entries end.
std::size_t walk(std::string_view region, std::string_view entries, const std::vector<std::size_t>& starts,
                 std::vector<char>& in) {
  std::size_t p = 0;
  for (std::size_t i = 0; i + 1 < starts.size() && p < region.size(); ++i) {
    if (in[i]) continue;
    const std::string_view entry = entries.substr(starts[i], starts[i + 1] - starts[i]);
    if (region.substr(p, entry.size()) == entry) {
      in[i] = 1;
      p += entry.size();
    }
  }
  return p;
}

// The recovery on its worker may begin to write unsent.txt unless an end
// has begun, which then waits for it (for as long as its bytes may take);
// any other writer may.
bool recovery_may_write(std::size_t bytes) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  if (!r.running || r.worker != std::this_thread::get_id()) return true;
  if (end_started()) return false;
  r.writing = true;
  r.writing_until = write_limit(bytes);
  return true;
}

// Between bytes a cut move left (ending in `tail`, its last two bytes at
// most) and the texts after them.
std::string line_after(std::string_view tail) {
  if (tail.empty() || tail.ends_with("\n\n")) return "";
  return tail.ends_with('\n') ? "\n" : "\n\n";
}

// The last two bytes of the held file's `size`, from `from` on at most.
std::string tail_of(const std::filesystem::path& path, const Held& h, std::uint64_t from, std::uint64_t size) {
  const std::uint64_t at = std::max(from, size >= 2 ? size - 2 : 0);
  return read_held(path, h, at, size - at).value_or("");
}

// What a move of texts into unsent.txt did.
struct Move {
  enum class Result { moved, there_already, refused, left } result = Result::refused;
  std::string why;
  bool folder_unsynced = false;
};

// Moves `texts` into `unsent`, once each: those a move that was cut wrote
// whole already are not written again, and an entry it cut short is
// completed where it stops. `take_journals` runs once they are all there,
// before the record of the move goes.
Move move_texts(const std::filesystem::path& unsent, const std::vector<journal::Text>& texts,
                const std::function<void()>& take_journals) {
  Move out;
  std::vector<std::size_t> starts;
  const std::string entries = entries_of(texts, &starts);
  Held h;
  if (!hold(h, unsent, &out.why)) return out;
  const std::filesystem::path record = unsent.parent_path() / kMoveRecord;
  const auto size = static_cast<std::uint64_t>(h.st.st_size);
  std::string problem;
  const Regions regions = read_record(record, h.st, &problem);
  if (!problem.empty()) logging::warn(problem + "; it is written anew");
  const bool cut = torn(regions, size);
  std::vector<char> in(texts.size(), 0);
  std::string rest;  // what a cut move wrote past its last whole entry
  bool rest_ours = true;  // ... as far as it may be bytes of these texts
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    // No more than these texts' entries: bytes past them are none of theirs.
    const std::uint64_t available = std::min(size, r.before + r.length) - r.before;
    std::optional<std::string> bytes =
        read_held(unsent, h, r.before, std::min<std::uint64_t>(available, entries.size()));
    if (!bytes) {
      out.why = "it could not be read back";
      return out;
    }
    const std::size_t whole = walk(*bytes, entries, starts, in);
    if (cut && i + 1 == regions.size()) {
      rest_ours = available == bytes->size();
      rest = rest_ours ? bytes->substr(whole) : tail_of(unsent, h, r.before, size);
    }
  }
  // Put there by the end that left the journal behind, and said then.
  if (regions.empty() && size >= entries.size() &&
      read_held(unsent, h, size - entries.size(), entries.size()) == entries) {
    take_journals();
    out.result = Move::Result::there_already;
    return out;
  }
  auto entry = [&](std::size_t i) { return std::string_view(entries).substr(starts[i], starts[i + 1] - starts[i]); };
  // The entry a cut move stopped in goes first, on from where it stopped:
  // any entry not written yet that begins with those bytes makes them whole
  // (another journal's texts may come before the cut one's).
  std::size_t first = texts.size();
  if (cut && !rest.empty() && rest_ours)
    for (std::size_t i = 0; i < texts.size() && first == texts.size(); ++i)
      if (!in[i] && entry(i).size() > rest.size() && entry(i).starts_with(rest)) first = i;
  // Every entry, in order: no copy of them.
  const bool all_of_them =
      std::find(in.begin(), in.end(), 1) == in.end() && (first == texts.size() || first == 0);
  std::string left_out;
  if (!all_of_them) {
    if (first != texts.size()) left_out += entry(first);
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (!in[i] && i != first) left_out += entry(i);
  }
  const std::string_view pending = all_of_them ? std::string_view(entries) : std::string_view(left_out);
  // The record while this one writes.
  Regions moving = regions;
  std::string line;
  std::size_t there = 0;
  if (cut && rest_ours && (rest.empty() || first != texts.size())) {
    // The cut entry goes on from where it stopped.
    there = rest.size();
    moving.back().length = size - moving.back().before + pending.size() - there;
  } else {
    if (cut) {
      // Not the start of what is left to write: kept as it is.
      logging::warn(std::string(kUnsentFile) + " ends in bytes of a move that was cut which its journals do not "
                    "continue: they are kept, and the texts go after them");
      line = line_after(rest);
      moving.pop_back();
    }
    moving.push_back({size + line.size(), pending.size()});
  }
  if (moving.size() > kMaxRegions) moving.erase(moving.begin());
  const std::string_view bytes = pending.substr(there);
  // From the first byte until the journals and the record are gone: an end
  // that comes meanwhile waits for all of it, not for the bytes alone.
  std::optional<Unbroken> unbroken;
  if (!bytes.empty()) {
    if (!recovery_may_write(line.size() + bytes.size())) {
      out.result = Move::Result::left;
      return out;
    }
    unbroken.emplace("a move of typed text into unsent.txt", write_limit(line.size() + bytes.size()));
    std::string why;
    if ((!line.empty() && !files::write_all(h.fd, line, &why)) || !write_record(record, h.st, moving, &why) ||
        !write_synced(h.fd, bytes, &why)) {
      undo(h, unsent, size, regions, &why);
      out.why = why;
      return out;
    }
    std::string folder_why;
    if (size == 0 && !files::sync_folder(unsent.parent_path(), &folder_why)) {
      out.folder_unsynced = true;
      out.why = folder_why;
    }
  }
  take_journals();
  paused(MoveStep::journals_gone, 0);
  std::string ignored;
  write_record(record, h.st, {}, &ignored);
  out.result = Move::Result::moved;
  return out;
}

// A record of a cut move with no journal left to complete it: its bytes
// stay as they are (a part of a text is still the user's), what comes
// after starts on a line of its own, and the record goes.
void settle_alone(const std::filesystem::path& unsent) {
  const std::filesystem::path record = unsent.parent_path() / kMoveRecord;
  struct stat st {};
  if (::lstat(record.c_str(), &st) != 0) return;
  std::string why;
  if (::lstat(unsent.c_str(), &st) != 0) {
    ::unlink(record.c_str());
    return;
  }
  Held h;
  if (!hold(h, unsent, &why)) return;
  std::string problem;
  const Regions regions = read_record(record, h.st, &problem);
  const auto size = static_cast<std::uint64_t>(h.st.st_size);
  if (torn(regions, size)) {
    const std::string line = line_after(tail_of(unsent, h, regions.back().before, size));
    if (!line.empty() && files::write_all(h.fd, line, &why)) ::fsync(h.fd);
    logging::warn(std::string(kUnsentFile) + " ends in a part of a move that was cut, and no journal is left to "
                  "complete it: it is kept as it is");
  }
  write_record(record, h.st, {}, &why);
}

}  // namespace

std::string joined_for_clipboard(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& s : texts) {
    if (!out.empty()) out += kBetweenTexts;
    out += s.typed;
  }
  return out;
}

std::string unsent_entries(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& s : texts) append_entry(out, s);
  return out;
}

std::string recovered_words(std::size_t count) {
  if (count == 1)
    return "A text you wrote that had not gone through when the program last ended is in unsent.txt in the "
           "accounts folder.";
  return std::to_string(count) +
         " texts you wrote that had not gone through when the program last ended are in unsent.txt in the accounts "
         "folder.";
}

std::string not_saved_words(bool unanswered_only, const std::string& why, bool on_clipboard, bool kept,
                            bool earlier) {
  std::string out = unanswered_only ? kKeptNotSaved : kNotSentNotSaved;
  out += ": " + why + ".";
  if (on_clipboard) out += kOnClipboardUntilClosed;
  if (kept) {
    out += kKeptForNextStart;
  } else if (earlier) {
    out += kEarlierForNextStart;
  }
  return out;
}

std::string not_recovered_words(std::size_t count, const std::string& why) {
  return texts_you_wrote(count) + " before the program last ended could not be saved to unsent.txt: " + why + ". " +
         (count == 1 ? "It is" : "They are") + " kept in the accounts folder for the next start.";
}

std::string unread_words(std::size_t count, const std::vector<std::string>& names, std::size_t earlier,
                         std::size_t maybe) {
  std::string out = texts_you_wrote(count) + " before the program last ended could not be read: the " +
                    (names.size() == 1 ? "journal" : "journals") + " that held " + (count == 1 ? "it" : "them") +
                    (names.size() == 1 ? " is" : " are") + " kept in the accounts folder as ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  out += ".";
  // What was kept of a text whose latest version could not be read.
  const std::string which = count == 1 ? "it" : "one of them";
  if (earlier == 1) {
    out += " An earlier version of " + which + " is in unsent.txt instead.";
  } else if (earlier > 1) {
    out += " Earlier versions of " + (earlier >= count ? std::string("them") : std::to_string(earlier) + " of them") +
           " are in unsent.txt instead.";
  } else if (maybe == 1) {
    out += " A text now in unsent.txt may be an earlier version of " + which + ".";
  } else if (maybe > 1) {
    out += " Any of the " + std::to_string(maybe) + " texts now in unsent.txt may be an earlier version of " + which +
           ".";
  }
  return out;
}

std::string unread_stays_words(std::size_t count, const std::string& name, const std::string& why) {
  return texts_you_wrote(count) + " before the program last ended could not be read, and the journal that held " +
         (count == 1 ? "it" : "them") + " could not be kept aside: " + why + ". It stays in the accounts folder as " +
         name + ".";
}

std::string left_alone_words(const std::vector<std::string>& why) {
  std::string out = why.size() == 1
                        ? "A journal of what you wrote before the program last ended was left alone in the accounts "
                          "folder: "
                        : "Journals of what you wrote before the program last ended were left alone in the accounts "
                          "folder: ";
  for (std::size_t i = 0; i < why.size(); ++i) out += (i > 0 ? "; " : "") + why[i];
  return out + ".";
}

Appended append_whole(const std::filesystem::path& path, const std::string& bytes,
                      bool (*sync_folder)(const std::filesystem::path&, std::string*)) {
  Appended out;
  Held h;
  if (!hold(h, path, &out.why)) return out;
  const std::filesystem::path record = path.parent_path() / kMoveRecord;
  // Empty: made just now (or left empty), so its name may not be on the
  // disk yet.
  const auto before = static_cast<std::uint64_t>(h.st.st_size);
  std::string problem;
  Regions regions = read_record(record, h.st, &problem);
  if (!problem.empty()) logging::warn(problem + "; it is written anew");
  // A move cut before its first byte left nothing to complete.
  if (torn(regions, before) && regions.back().before == before) regions.pop_back();
  if (torn(regions, before)) {
    // Bytes after a cut move would leave it where no start completes it:
    // the journal keeps these for the start that does.
    out.why = kCutEarlier;
    return out;
  }
  Regions moving = regions;
  moving.push_back({before, bytes.size()});
  if (moving.size() > kMaxRegions) moving.erase(moving.begin());
  std::string why;
  // Nothing of it stays where a write fails: a torn entry would pass for a
  // text, and a file made for it would pass for one kept.
  if (!write_record(record, h.st, moving, &why) || !write_synced(h.fd, bytes, &why)) {
    undo(h, path, before, regions, &why);
    out.why = why;
    return out;
  }
  std::string ignored;
  write_record(record, h.st, regions, &ignored);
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

bool clipboard_outlives_program() {
  if (outlives_for_tests) return *outlives_for_tests;
  GdkDisplay* display = gdk_display_get_default();
  return display && gdk_display_supports_clipboard_persistence(display);
}

void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives) { outlives_for_tests = outlives; }

namespace {

// Whether `joined` outlives the program on the clipboard: put there and
// taken by the desktop's clipboard manager, which said so. Once per
// process, at the end.
bool kept_on_the_desktop(const std::string& joined) {
  if (!clipboard_outlives_program() || !copy_to_clipboard(joined)) return false;
  // Tests: stands in for the manager's answer too.
  if (outlives_for_tests) return true;
  return hand_clipboard_over();
}

}  // namespace

KeptIn keep_at_end(EndBy by) {
  // The boxes, where the toolkit is still this thread's to read (a display
  // gone leaves their text in memory).
  const bool ui = by != EndBy::watcher && on_ui_thread();
  if (ui) DiscardGuard::record_all();
  // A recovery the start began ends first (both write unsent.txt), and
  // what it moved, not said yet, is said with these last words. One still
  // reading begins no write now; one writing is never cut.
  wait_for_recovery(kJournalWait);
  wait_for_recovery_to_write();
  const std::string recovered = take_untold();
  // No other end cuts the keeping short: each of its waits has its limit.
  std::optional<Unbroken> keeping;
  keeping.emplace("the end's keeping of what the user typed", std::chrono::steady_clock::now() + 4 * kJournalWait);
  auto last_words = [&](const std::string& words) -> std::string {
    if (recovered.empty() || words.empty()) return recovered.empty() ? words : recovered;
    return recovered + " " + words;
  };
  // The file holds what memory holds before unsent.txt does: an end cut
  // short leaves the journal whole for the next start.
  const bool journal_whole = journal::sync_now(kJournalWait);
  // Behind, with an earlier state of the texts on disk: what the next start brings back.
  const bool journal_earlier = !journal_whole && journal::on_disk() == journal::OnDisk::earlier;
  std::optional<journal::Taken> taken = journal::take(kJournalWait);
  if (!taken) {
    // A thread stuck inside the journal's lock: its file is what there is,
    // for the next start.
    log_line(by, logging::Level::error, "ending: the texts the user wrote could not be read; the next start keeps them");
    if (!recovered.empty()) say_end_words(recovered);
    return KeptIn::unread;
  }
  if (taken->texts.empty()) {
    // Nothing open: the file goes, if there is one.
    journal::moved(*taken, true);
    journal::sync_now(kJournalWait);
    if (!recovered.empty()) say_end_words(recovered);
    return KeptIn::nothing;
  }
  const std::vector<journal::Text>& texts = taken->texts;
  const bool unanswered_only = only_in_flight(texts);
  const std::string joined = joined_for_clipboard(texts);
  const Appended appended = append_whole(unsent_path(), unsent_entries(texts));
  if (appended.result == Appended::Result::refused) {
    log_line(by, logging::Level::error, files::not_written(kUnsentFile, appended.why));
    // The journal keeps them for the next start where its file is whole.
    // An exit signal's end (the desktop session ending) has nobody to
    // close a box, and ends within a limit whatever is up: it says so.
    if (by == EndBy::window && ui && !exit_signal_received()) {
      keeping.reset();
      // The clipboard is this process's for as long as the box is up.
      copy_to_clipboard(joined);
      show_end_dialog(last_words(not_saved_words(unanswered_only, appended.why, true, journal_whole, journal_earlier)), kKeptUntilClosedCaption,
                      wxOK | wxICON_WARNING);
      return KeptIn::clipboard_until_closed;
    }
    say_end_words(last_words(not_saved_words(unanswered_only, appended.why, false, journal_whole, journal_earlier)));
    return KeptIn::refused;
  }
  const bool whole = appended.result == Appended::Result::written;
  if (!whole) {
    // In the file, whose name the disk may not have yet: the journal stays
    // for the next start, which finds them there already.
    log_line(by, logging::Level::warn,
             std::string(kUnsentFile) + " was written, but the folder could not be synced: " + appended.why +
                 "; the journal stays for the next start");
  }
  if (whole) {
    journal::moved(*taken, true);
    journal::sync_now(kJournalWait);
  }
  if (by != EndBy::window) {
    // Never the texts themselves.
    log_line(by, logging::Level::warn,
             std::string("ending without the window: ") + kUnsentFile + " holds " +
                 plural(texts.size(), "text", "texts") + " the user wrote that had not gone through");
  }
  std::string said = unanswered_only ? kKeptInFile : kNotSentInFile;
  KeptIn kept_in = KeptIn::file;
  // True from here on: an end that comes second while the desktop takes
  // its time over the clipboard says them instead.
  end_step_kept(last_words(said));
  keeping.reset();
  if (by == EndBy::window && ui && kept_on_the_desktop(joined)) {
    said += kAlsoOnClipboard;
    kept_in = KeptIn::file_and_clipboard;
  }
  // Whatever was said before (the clipboard's promise) is no longer the
  // whole truth: these words cut it off.
  say_end_words(last_words(said));
  return kept_in;
}

void keep_at_the_end(EndBy by) { keep_at_end(by); }

void keep_at_logout() {
  const std::vector<journal::Text> texts = journal::in_flight();
  if (texts.empty()) return;
  // The clipboard holds them while the program runs; the journal keeps
  // them for whatever end comes first.
  if (copy_to_clipboard(joined_for_clipboard(texts))) {
    speak_outcome(kKeptOnClipboard);
    return;
  }
  logging::warn("the clipboard could not be opened for the unanswered sends");
  speak_outcome(kKeptUntilTheEnd);
}

std::string recover_journals(const std::filesystem::path& folder) {
  journal::Orphans orphans(folder);
  if (!orphans.problem().empty()) logging::warn("a journal of typed text was left alone: " + orphans.problem());
  const std::filesystem::path unsent = folder / kUnsentFile;
  // A journal left alone may yet complete a move that was cut.
  if (orphans.problem().empty() && orphans.texts().empty()) settle_alone(unsent);
  const std::vector<journal::Text>& texts = orphans.texts();
  // Said once the files are where the words say: the ones kept aside,
  // then the ones that stay as they were found.
  auto and_unread = [&](std::string words, bool set_aside = true) {
    auto add = [&](const std::string& more) { words += (words.empty() ? "" : " ") + more; };
    if (set_aside && !orphans.set_aside().empty())
      add(unread_words(orphans.unread(), orphans.set_aside(), orphans.earlier(), orphans.maybe_earlier()));
    for (const journal::Orphans::Stayed& s : orphans.stayed()) {
      logging::warn("a journal of typed text with texts that could not be read stays: " + s.name + ": " + s.why);
      add(unread_stays_words(s.unread, s.name, s.why));
    }
    if (!orphans.left_alone().empty()) add(left_alone_words(orphans.left_alone()));
    return words;
  };
  if (!orphans.any()) return and_unread("");
  const std::size_t unread = orphans.unread();
  if (unread > 0)
    logging::warn("a journal of typed text held " + plural(unread, "text", "texts") + " that could not be read");
  std::string why;
  if (texts.empty()) {
    if (!orphans.remove(&why)) logging::warn("a journal of typed text stays: " + why);
    return and_unread("");
  }
  const Move move = move_texts(unsent, texts, [&] {
    if (!orphans.remove(&why)) logging::warn("a journal of typed text stays, its texts in unsent.txt: " + why);
  });
  if (move.result == Move::Result::there_already) return and_unread("");
  if (move.result == Move::Result::left) {
    logging::warn("the program ends: the journals of typed text wait for the next start");
    return "";
  }
  if (move.result == Move::Result::refused) {
    logging::error(files::not_written(kUnsentFile, move.why));
    return and_unread(not_recovered_words(texts.size(), move.why), false);
  }
  if (move.folder_unsynced)
    logging::warn(std::string(kUnsentFile) + " was written, but the folder could not be synced: " + move.why);
  logging::info(std::string(kUnsentFile) + " holds " + plural(texts.size(), "text", "texts") +
                " from the journal of a program that ended without keeping them");
  return and_unread(recovered_words(texts.size()));
}

void recover_at_start() {
  const std::filesystem::path folder = data_folder_now();
  Recovery& r = recovery();
  std::function<void()> gate;
  {
    std::lock_guard lock(r.mutex);
    if (r.running) return;
    r.running = true;
    gate = r.gate;
  }
  // A journal of many texts takes a while to read and to write: the
  // account screen answers meanwhile.
  workers::post([folder, gate] {
    {
      Recovery& r = recovery();
      std::lock_guard lock(r.mutex);
      r.worker = std::this_thread::get_id();
    }
    std::string words;
    try {
      if (gate) gate();
      words = recover_journals(folder);
    } catch (...) {
      errors::log_swallowed("moving the journals of typed text to unsent.txt");
    }
    Recovery& r = recovery();
    {
      std::lock_guard lock(r.mutex);
      r.running = false;
      r.writing = false;
      r.worker = {};
      r.untold = words;
    }
    r.ended.notify_all();
    logging::debug(kRecoveryEnded);
    run_on_ui([] {
      const std::string said = take_untold(false);
      if (!said.empty()) speak_outcome(said);
    });
  });
}

bool wait_for_recovery(std::chrono::milliseconds limit) {
  Recovery& r = recovery();
  std::unique_lock lock(r.mutex);
  return r.ended.wait_for(lock, limit, [&] { return !r.running; });
}

void wait_for_recovery_to_write() {
  Recovery& r = recovery();
  std::unique_lock lock(r.mutex);
  if (!r.running || !r.writing) return;
  logging::write_at_once(logging::Level::warn, "ending: waiting for the start's move into unsent.txt to end");
  r.ended.wait_until(lock, r.writing_until, [&] { return !r.running; });
}

void set_move_pause_for_tests(MoveStep step, std::size_t at, std::function<void()> pause) {
  MovePause& p = move_pause();
  std::lock_guard lock(p.mutex);
  p.step = step;
  p.at = at;
  p.pause = std::move(pause);
}

void set_recovery_gate_for_tests(std::function<void()> gate) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  r.gate = std::move(gate);
}

}  // namespace session
