#include "platform/common/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/common/json_depth.h"

namespace files {

namespace {

void set(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

std::string too_large(std::uintmax_t max_size) { return "larger than " + std::to_string(max_size) + " bytes"; }

// The reason of a failed open(2), in the words the callers share.
std::string open_failure(int e, int flags) {
  if (e == ENOENT) return kMissing;
  // O_NOFOLLOW on a link; ENXIO: a FIFO opened for writing with no reader.
  if (e == ELOOP && (flags & O_NOFOLLOW)) return "a symbolic link";
  if (e == ENXIO) return "not a regular file";
  return std::strerror(e);
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Stops the parse as soon as the item budget is spent.
struct OverBudget {};

}  // namespace

int open_regular(const std::filesystem::path& path, int flags, std::uintmax_t max_size, std::string* why,
                 unsigned mode) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer, and for writing fail only once a reader came.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) {
    set(why, open_failure(errno, flags));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set(why, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    set(why, "not a regular file");
    ::close(fd);
    return -1;
  }
  if (max_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_size) {
    set(why, too_large(max_size));
    ::close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> read_regular(const std::filesystem::path& path, const Limits& limits, std::string* why) {
  int fd = open_regular(path, O_RDONLY, limits.max_size, why);
  if (fd < 0) return std::nullopt;
  Closer closer{fd};
  if (limits.ours) {
    struct stat st {};
    std::string problem = ::fstat(fd, &st) == 0 ? foreign(st) : std::strerror(errno);
    if (!problem.empty()) {
      set(why, problem);
      return std::nullopt;
    }
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set(why, std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (limits.max_size > 0 && out.size() > limits.max_size) {
      set(why, too_large(limits.max_size));
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> read_regular(const std::filesystem::path& path, std::uintmax_t max_size,
                                        std::string* why) {
  return read_regular(path, Limits{max_size, false}, why);
}

std::optional<nlohmann::json> parse_json(std::string_view text, const JsonLimits& limits, std::string* why) {
  // Measured first and without recursion: the parser itself would build
  // the nesting before the budget below saw it.
  if (!json_depth::within(text, limits.max_depth)) {
    set(why, "nested deeper than " + std::to_string(limits.max_depth) + " levels");
    return std::nullopt;
  }
  std::size_t items = 0;
  auto count = [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::value || event == E::array_start || event == E::object_start) {
      if (++items > limits.max_items) throw OverBudget{};
    }
    return true;
  };
  nlohmann::json out;
  try {
    out = nlohmann::json::parse(text, count, false);
  } catch (const OverBudget&) {
    set(why, "more than " + std::to_string(limits.max_items) + " items");
    return std::nullopt;
  }
  if (out.is_discarded()) {
    set(why, "not valid JSON");
    return std::nullopt;
  }
  return out;
}

std::optional<nlohmann::json> read_json(const std::filesystem::path& path, const JsonLimits& limits,
                                        std::string* why) {
  std::optional<std::string> text = read_regular(path, limits.max_size, why);
  if (!text) return std::nullopt;
  return parse_json(*text, limits, why);
}

std::string foreign(const struct stat& st) {
  if (st.st_uid != ::geteuid()) return kOwnedByAnother;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return kWritableByOthers;
  return "";
}

std::string foreign_folder(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  return foreign(st);
}

bool replace(const std::filesystem::path& target, std::string_view bytes, std::string* why) {
  std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string tmp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // O_EXCL inside: never an existing file, never through a link.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    set(why, "no temporary file in " + dir.string() + ": " + std::strerror(errno));
    return false;
  }
  auto fail = [&](const char* step, int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    set(why, std::string(step) + ": " + std::strerror(e));
    return false;
  };
  ::fchmod(fd, 0600);
  std::string wrote;
  if (!write_all(fd, bytes, &wrote)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    set(why, "cannot write: " + wrote);
    return false;
  }
  if (::fsync(fd) != 0) return fail("cannot write", errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail("cannot write", errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot replace", errno);
  // The rename itself must reach the disk too.
  std::string ignored;
  sync_folder(dir, &ignored);
  return true;
}

bool write_all(int fd, std::string_view bytes, std::string* why) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      set(why, n < 0 ? std::strerror(errno) : "nothing could be written");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_folder(const std::filesystem::path& folder, std::string* why) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    set(why, std::strerror(errno));
    return false;
  }
  bool synced = ::fsync(fd) == 0;
  if (!synced) set(why, std::strerror(errno));
  ::close(fd);
  return synced;
}

int open_append(const std::filesystem::path& path, std::string* why, bool make) {
  int fd = open_regular(path, O_WRONLY | O_APPEND | (make ? O_CREAT : 0) | O_NOFOLLOW, 0, why, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (st.st_nlink > 1) {
    // A hard link would make the log write into that other file.
    problem = "a file with other names as well";
  } else if (st.st_uid != ::geteuid()) {
    problem = kOwnedByAnother;
  }
  if (!problem.empty()) {
    ::close(fd);
    set(why, problem);
    return -1;
  }
  // A file left readable to others by an older copy is closed to them.
  ::fchmod(fd, 0600);
  return fd;
}

namespace {

std::atomic<bool> no_unnamed_files{false};
std::atomic<bool> no_links{false};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The prefix of open_unplaced's temporary names for `target`.
std::string unplaced_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".new-";
}

// Whether `name` is one of them: the prefix and mkostemp's six letters or
// digits.
bool unplaced_name(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// How many times a temporary name is made again when another writer took
// it for a kill's leftover before it was locked.
constexpr int kTempTries = 4;

}  // namespace

int open_unplaced(const std::filesystem::path& target, std::string* temp, std::string* why) {
  temp->clear();
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // Put in place through its /proc name: without /proc it could not be.
  struct stat proc {};
  if (!no_unnamed_files && ::stat("/proc/self/fd", &proc) == 0) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (fd >= 0) ::close(fd);
    // Not taken by this filesystem (or refused): the named one says which.
  }
  for (int tries = 0; tries < kTempTries; ++tries) {
    std::string name = (dir / (unplaced_prefix(target) + "XXXXXX")).string();
    // O_EXCL inside: never an existing file, never through a link.
    int fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      set(why, "no new file in " + dir.string() + ": " + std::strerror(errno));
      return -1;
    }
    ::fchmod(fd, 0600);
    // Locked before anything is written, and still at its name once
    // locked: another writer that found it unlocked took it for a kill's
    // leftover and removed it.
    const int refused = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (refused != 0 && refused != EWOULDBLOCK) {
      set(why, "no new file in " + dir.string() + ": " + std::strerror(refused));
      ::close(fd);
      ::unlink(name.c_str());
      return -1;
    }
    struct stat st {}, named {};
    if (refused == 0 && ::fstat(fd, &st) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(st, named)) {
      *temp = name;
      return fd;
    }
    ::close(fd);
  }
  set(why, "no new file in " + dir.string() + ": another program removed it again and again");
  return -1;
}

namespace {

// Links the file `fd` (named `temp`, if it has a name) at `name`, never
// over anything there; how that went.
Placed link_at(int fd, const std::string& temp, const std::string& name, std::string* why) {
  int rc;
  if (no_links) {
    rc = -1;
    errno = EPERM;
  } else if (temp.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    rc = ::link(temp.c_str(), name.c_str());
  }
  if (rc == 0) return Placed::placed;
  const int e = errno;
  set(why, std::strerror(e));
  if (e == EEXIST) return Placed::taken;
  // What FAT, exFAT and filesystems like them answer to any hard link.
  if (e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EMLINK) return Placed::no_links;
  return Placed::failed;
}

// Six letters or digits, as mkostemp draws them.
std::string six_letters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 6; ++i) out += kLetters[rd() % (sizeof kLetters - 1)];
  return out;
}

}  // namespace

Placed links_here(int fd, const std::string& temp, const std::filesystem::path& target, std::string* why) {
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // A file of no name, once linked, can never be linked again once that
  // name goes: another of no name is asked instead.
  Closer other{-1};
  if (temp.empty() && !no_links) {
    other.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (other.fd < 0) {
      set(why, std::strerror(errno));
      return Placed::failed;
    }
    fd = other.fd;
  }
  for (int tries = 0; tries < kTempTries; ++tries) {
    // A name of the temporary files' shape: a kill that leaves it leaves
    // an empty file, which remove_left_unplaced takes for a leftover where
    // it has that one name (a file of no name linked); a second name of
    // `temp` it leaves alone, as it does any file of two names.
    const std::string name = (dir / (unplaced_prefix(target) + six_letters())).string();
    const Placed linked = link_at(fd, temp, name, why);
    if (linked == Placed::taken) continue;
    if (linked == Placed::placed) ::unlink(name.c_str());
    return linked;
  }
  return Placed::taken;
}

Placed place(int fd, const std::string& temp, const std::filesystem::path& target, std::string* why) {
  // A named one is renamed there, never over anything: it is never a
  // second name of the file, which a kill would leave behind for the user
  // to sort out (a second name is not taken for a leftover).
  if (!temp.empty() && !no_links) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Placed::placed;
    if (errno == EEXIST) {
      set(why, std::strerror(EEXIST));
      return Placed::taken;
    }
    // A filesystem that cannot rename so: linked, then its temporary name
    // goes.
  }
  // A link never replaces what is there, a link at the target included.
  const Placed linked = link_at(fd, temp, target.string(), why);
  if (linked != Placed::placed) return linked;
  // Its second name, for a moment: a reader that met it then took it for
  // a hard link and let it be.
  drop_unplaced(temp);
  return Placed::placed;
}

void drop_unplaced(const std::string& temp) {
  if (!temp.empty()) ::unlink(temp.c_str());
}

int open_new(const std::filesystem::path& target, bool* taken, std::string* why) {
  *taken = false;
  // O_EXCL: nothing there is opened, a link at the name included.
  int fd = open_regular(target, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, 0, why, 0600);
  if (fd < 0) {
    struct stat st {};
    *taken = (why && *why == std::strerror(EEXIST)) || ::lstat(target.c_str(), &st) == 0;
    return -1;
  }
  // Before any other writer: one that came first holds it, and this one
  // takes it as there.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *taken = errno == EWOULDBLOCK;
    set(why, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  ::fchmod(fd, 0600);
  return fd;
}

namespace {

// A file at a leftover's name as it was when it was found to be no
// leftover: while it stays so, it is neither opened nor told again.
struct Seen {
  dev_t dev;
  ino_t ino;
  off_t size;
  std::int64_t modified_s, modified_ns;
  bool operator==(const Seen&) const = default;
};
Seen seen(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}
// As many as a folder may sensibly hold; past them the rest are looked at
// again, never told.
constexpr std::size_t kLeftAloneKept = 256;
struct LeftAloneFiles {
  std::mutex mutex;
  std::map<std::string, Seen> files;
};
LeftAloneFiles& left_alone() {
  static auto* l = new LeftAloneFiles;
  return *l;
}

bool left_alone_already(const std::string& path, const struct stat& st) {
  LeftAloneFiles& l = left_alone();
  std::lock_guard lock(l.mutex);
  auto it = l.files.find(path);
  return it != l.files.end() && it->second == seen(st);
}

// Whether `path` is to be told: the first time it is left alone as it is
// now.
bool keep_left_alone(const std::string& path, const struct stat& st) {
  LeftAloneFiles& l = left_alone();
  std::lock_guard lock(l.mutex);
  if (l.files.size() >= kLeftAloneKept && !l.files.contains(path)) return false;
  l.files[path] = seen(st);
  return true;
}

// The permissions a file made private (0600) in `dir` has there: 0600
// where the filesystem keeps them, what it gives every file where it keeps
// none (FAT, by its mount's options); 0 where none could be made. A file
// of no name where it can be; else one of the temporary files' shape,
// empty, which a kill leaves for a later look to remove.
mode_t made_private_in(const std::filesystem::path& dir, const std::string& prefix) {
  std::string name;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    name = (dir / (prefix + "XXXXXX")).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return 0;
  }
  ::fchmod(fd, 0600);
  struct stat st {};
  const bool made = ::fstat(fd, &st) == 0;
  // Closed before its name goes: FUSE keeps an open file's name otherwise.
  ::close(fd);
  if (!name.empty()) ::unlink(name.c_str());
  return made ? st.st_mode & 07777 : 0;
}

// Why a file at a leftover's name cannot be its writer's, by what lstat
// tells of it alone; "" where its bytes decide. `private_mode` gives the
// permissions its writer's files have in that folder.
std::string never_left(const struct stat& st, const struct stat* named, const std::string& target_name,
                       const std::function<mode_t()>& private_mode) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != ::geteuid()) return kOwnedByAnother;
  // The user's own link looks the same as a kill's between a link and an
  // unlink: only a file of one name is taken for the writer's.
  if (named && same_file(st, *named)) return "it is another name of " + target_name;
  if (st.st_nlink != 1) return "it is a file with other names as well";
  const mode_t mode = st.st_mode & 07777;
  if (mode != 0600 && mode != private_mode()) return "it is not private to you, as the program's own files are";
  if (static_cast<std::uint64_t>(st.st_size) > kLeftMaxBytes)
    return "it is larger than " + std::to_string(kLeftMaxBytes) + " bytes";
  return "";
}

bool unchanged(const struct stat& a, const struct stat& b) { return same_file(a, b) && seen(a) == seen(b); }

}  // namespace

std::string_view LeftFile::read(std::uint64_t at, std::size_t n) {
  if (failed_ || at >= size_) return {};
  const std::uint64_t want = std::min<std::uint64_t>({std::max<std::uint64_t>(n, 1), kLeftPiece, size_ - at});
  if (at < base_ || at + want > base_ + buf_.size()) {
    // A piece from `at` on, or to its end.
    base_ = at;
    buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kLeftPiece, size_ - at)));
    std::size_t got = 0;
    while (got < buf_.size()) {
      const ssize_t r = ::pread(fd_, buf_.data() + got, buf_.size() - got, static_cast<off_t>(base_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes_read_ += got;
    buf_.resize(got);
    // Cut shorter since it was opened, or unreadable: nothing read stands.
    if (got < want) {
      failed_ = true;
      return {};
    }
  }
  return std::string_view(buf_).substr(static_cast<std::size_t>(at - base_));
}

std::vector<LeftAlone> remove_left_unplaced(const std::filesystem::path& target, const WrittenThere& written_there) {
  std::vector<LeftAlone> left;
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::string prefix = unplaced_prefix(target);
  struct stat named {};
  const bool there = ::lstat(target.c_str(), &named) == 0 && S_ISREG(named.st_mode);
  // Each file looked at anew costs the look one of these, opened or not;
  // one left alone already, as it is, costs nothing.
  int looks = kLeftPerLook;
  std::uint64_t read = 0;
  // Asked once, of a file that is not 0600.
  std::optional<mode_t> made_private;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end && looks > 0 && read < kLeftBytesPerLook;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!unplaced_name(name, prefix)) continue;
    const std::string path = it->path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || left_alone_already(path, st)) continue;
    --looks;
    const auto private_mode = [&] {
      if (!made_private) made_private = made_private_in(dir, prefix);
      return *made_private;
    };
    if (const std::string why = never_left(st, there ? &named : nullptr, target.filename().string(), private_mode);
        !why.empty()) {
      if (keep_left_alone(path, st)) left.push_back({name, why});
      continue;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    // Unlocked, its writer is gone; held while its name goes, so that a
    // writer that locks it after finds its name gone and makes another.
    struct stat held {}, still {};
    if (::fstat(fd, &held) == 0 && unchanged(held, st) && held.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      LeftFile file(fd, static_cast<std::uint64_t>(held.st_size));
      std::string why;
      const bool written = written_there(file, &why);
      read += file.bytes_read();
      if (file.failed()) {
        // Neither judged nor told: a later look reads it again.
      } else if (!written) {
        if (keep_left_alone(path, held)) left.push_back({name, why});
      } else if (::lstat(path.c_str(), &still) == 0 && unchanged(still, held) && still.st_nlink == 1) {
        // Only as it was read: bytes written to it since are somebody's.
        ::unlink(path.c_str());
      }
    }
    ::close(fd);
  }
  return left;
}

void set_no_unnamed_files_for_tests(bool no) { no_unnamed_files = no; }

void set_no_links_for_tests(bool no) { no_links = no; }

bool touch(const std::filesystem::path& path, std::string* why) {
  // No O_TRUNC: whatever is there already keeps its bytes.
  int fd = open_regular(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0, why, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {
struct LockedFolder {
  std::mutex mutex;
  bool held = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
LockedFolder& locked_folder() {
  static auto* f = new LockedFolder;
  return *f;
}
}  // namespace

void note_folder_locked(const struct stat& folder) {
  LockedFolder& f = locked_folder();
  std::lock_guard lock(f.mutex);
  f.held = true;
  f.dev = folder.st_dev;
  f.ino = folder.st_ino;
}

void note_folder_unlocked() {
  LockedFolder& f = locked_folder();
  std::lock_guard lock(f.mutex);
  f.held = false;
}

bool folder_locked_here(const struct stat& folder) {
  LockedFolder& f = locked_folder();
  std::lock_guard lock(f.mutex);
  return f.held && f.dev == folder.st_dev && f.ino == folder.st_ino;
}

std::string not_read(std::string_view name, std::string_view why) {
  return std::string(name) + " was not read: " + std::string(why) + ".";
}

std::string not_written(std::string_view name, std::string_view why) {
  return std::string(name) + " was not written: " + std::string(why) + ".";
}

}  // namespace files
