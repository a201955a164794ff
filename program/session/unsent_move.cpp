// The move of texts into unsent.txt, safe against a kill at any byte: the
// record beside the file of a move under way, the append that is whole or
// nothing, and the completion of a move that was cut. The end and the
// start's recovery (unsent.cpp) both write through it.

#include "program/session/unsent_move.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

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

}  // namespace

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

std::string unsent_entries(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& s : texts) append_entry(out, s);
  return out;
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

void set_move_pause_for_tests(MoveStep step, std::size_t at, std::function<void()> pause) {
  MovePause& p = move_pause();
  std::lock_guard lock(p.mutex);
  p.step = step;
  p.at = at;
  p.pause = std::move(pause);
}

}  // namespace session
