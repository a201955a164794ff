// The next start's reading of journals whose processes have ended: each
// locked while it is read, with the newer copy its process did not live to
// rename into place, its texts gathered, and the files removed or set
// aside once they are elsewhere.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/keeping/journal.h"
#include "program/keeping/journal_inner.h"

namespace journal {

using namespace inner;

namespace {

bool ends_with(const std::string& name, std::string_view end) {
  return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// A file of the folder as the start finds it.
struct Found {
  enum State { absent, live, left_alone, read } state = absent;
  int fd = -1;
  std::string bytes;
  std::string why;  // left alone: why
  bool this_boot = false;  // last written after the system started
};

// Whether `st` was last written after the system started: no crash of the
// system can have come between its last write and now. A clock set back
// since makes it seem older, which keeps every rule for damage.
bool written_this_boot(const struct stat& st) {
  timespec now {}, up {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &up) != 0) return false;
  const std::int64_t boot = static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(up.tv_sec) - 1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) > boot;
}

// Opens and locks `path`, and reads it whole when it is an ended
// process's own file.
Found open_ended(const std::filesystem::path& path) {
  Found f;
  const std::string name = path.filename().string();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Gone meanwhile, or a link: none of the program's files.
    if (errno != ENOENT && errno != ELOOP) {
      f.state = Found::left_alone;
      f.why = std::strerror(errno);
    }
    return f;
  }
  // Held: a live process's.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    f.state = Found::live;
    return f;
  }
  struct stat held {}, named {};
  // Replaced meanwhile by its compaction, or removed: not this one.
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev || held.st_nlink == 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return f;
  }
  f.state = Found::left_alone;
  if (held.st_nlink > 1) {
    // Its other name may be any file of the user's: never read, renamed
    // or removed as a journal.
    f.why = "a file with other names as well";
  } else if (std::string why = files::foreign(held); !why.empty()) {
    f.why = why;
  } else if (static_cast<std::uintmax_t>(held.st_size) > kMaxFile) {
    f.why = "larger than " + std::to_string(kMaxFile) + " bytes";
  }
  if (!f.why.empty()) {
    ::close(fd);
    return f;
  }
  f.bytes.resize(static_cast<std::size_t>(held.st_size));
  std::size_t got = 0;
  errno = 0;
  while (got < f.bytes.size()) {
    ssize_t n = ::pread(fd, f.bytes.data() + got, f.bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != f.bytes.size()) {
    f.why = std::string("could not be read: ") + (errno != 0 ? std::strerror(errno) : "it shrank");
    ::close(fd);
    return f;
  }
  f.fd = fd;
  f.state = Found::read;
  f.this_boot = written_this_boot(held);
  return f;
}

std::string aside_name(const std::filesystem::path& path, int n) {
  std::string name = path.filename().string();
  while (!name.empty() && name[0] == '.') name.erase(0, 1);
  const std::string stem = std::string(kSetAsidePrefix) + name;
  return n == 1 ? stem : stem + "." + std::to_string(n);
}

// Whether some name to keep `path` aside under is free now.
bool aside_name_free(const std::filesystem::path& path) {
  struct stat st {};
  for (int n = 1; n <= kSetAsideNames; ++n)
    if (::lstat((path.parent_path() / aside_name(path, n)).c_str(), &st) != 0 && errno == ENOENT) return true;
  return false;
}

// Renames `from` to `to`, never over a file there: 0, or errno (EEXIST
// when a file has that name).
int rename_to_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A filesystem without that: a second name, then the first goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0 || errno == ENOENT) return 0;
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor links (a memory stick's filesystem): looked at, then renamed.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Kept aside under a name of its own in the folder: never over another
// file. The name given, or "" with `why`.
std::string set_file_aside(const std::filesystem::path& path, std::string* why) {
  int error = EEXIST;
  for (int n = 1; n <= kSetAsideNames && error == EEXIST; ++n) {
    const std::string aside = aside_name(path, n);
    error = rename_to_free(path, path.parent_path() / aside);
    if (error == 0) return aside;
  }
  *why = error == EEXIST ? "every name to keep it aside under is taken" : std::strerror(error);
  return "";
}

// Still the file `fd` holds under that name: one put in its place is none
// of this start's.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// Starts look at the folder one at a time: two at once would each take a
// part of the journals a cut move into unsent.txt came from, and neither
// could complete it. Held while the journals are looked at and read.
class Looking {
 public:
  explicit Looking(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // This copy holds the folder locked while it runs (one copy per
    // folder): no other start can look meanwhile, and a lock through this
    // descriptor would only wait on that one.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && files::folder_locked_here(st)) return;
    // Another start reads a few journals at most: past this, one stuck
    // there keeps none from its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int refused = 0;
    while ((refused = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno) == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (refused == EWOULDBLOCK)
      logging::warn("another start held the accounts folder for 5 seconds; its journals are looked at all the same");
  }
  ~Looking() {
    if (fd_ >= 0) ::close(fd_);
  }
  Looking(const Looking&) = delete;
  Looking& operator=(const Looking&) = delete;

 private:
  int fd_ = -1;
};

bool present(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the journal `path` or its copy is there, under its own name or
// aside.
bool journal_there(const std::filesystem::path& path) {
  const std::string p = path.string();
  for (const std::string& name : {p, p + kPartSuffix, p + kGoingSuffix, p + kPartSuffix + kGoingSuffix})
    if (present(name)) return true;
  return false;
}

}  // namespace

void Orphans::leave_alone(const std::string& name, const std::string& why) {
  not_taken_.push_back(name);
  left_alone_.push_back(name + " is " + why);
  problem_ += (problem_.empty() ? "" : "; ") + left_alone_.back();
}

Orphans::Orphans(const std::filesystem::path& folder) : folder_(folder) {
  // A journal with its newer copy, by the journal's name. A copy the
  // program's earlier version named apart from its journal is read as a
  // journal of its own.
  // Each where it is now: under its own name, or aside where a kill left
  // it on its way out (kGoingSuffix).
  struct Pair {
    std::filesystem::path journal, part;
  };
  std::map<std::string, Pair> pairs;
  std::vector<std::filesystem::path> markers;
  // Aside: read under their own names, unless a file has that name too.
  std::vector<std::pair<std::string, std::filesystem::path>> going;
  Looking looking(folder);
  std::error_code ec;
  auto slot = [&](const std::string& name) -> std::filesystem::path* {
    if (ends_with(name, std::string(kSuffix) + kPartSuffix))
      return &pairs[name.substr(0, name.size() - std::strlen(kPartSuffix))].part;
    if (ends_with(name, kSuffix) || ends_with(name, kPartSuffix)) return &pairs[name].journal;
    return nullptr;
  };
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    if (ends_with(name, std::string(kSuffix) + kBehindSuffix)) {
      markers.push_back(it->path());
    } else if (ends_with(name, kGoingSuffix)) {
      going.emplace_back(name.substr(0, name.size() - std::strlen(kGoingSuffix)), it->path());
    } else if (std::filesystem::path* at = slot(name)) {
      *at = it->path();
    }
  }
  for (const auto& [name, path] : going) {
    std::filesystem::path* at = slot(name);
    if (at && at->empty()) {
      *at = path;
    } else if (at) {
      // Its own name taken as well: read as a journal of its own.
      pairs[path.filename().string()].journal = path;
    }
  }
  // The own name of a file of `key`'s pair (its journal, or its copy).
  auto own = [&](const std::string& key, const std::filesystem::path& at, bool part) {
    if (at.filename() == key) return at;
    return folder / (part ? key + kPartSuffix : key);
  };
  std::map<Id, Stored> all;  // in the order found, numbered anew
  std::map<Id, Source> origin;  // ... and where each was: its journal and id there
  Id next = 1;
  // The order of names is no order of age; the files' own ids are.
  for (const auto& [key, pair] : pairs) {
    Found journal, part;
    if (!pair.journal.empty()) {
      journal = open_ended(pair.journal);
      // Its process lives: its copy is its own business.
      if (journal.state == Found::live) {
        held_elsewhere_.push_back(own(key, pair.journal, false).filename().string());
        if (!pair.part.empty()) held_elsewhere_.push_back(own(key, pair.part, true).filename().string());
        continue;
      }
      if (journal.state == Found::left_alone) leave_alone(pair.journal.filename().string(), journal.why);
    }
    if (!pair.part.empty()) {
      part = open_ended(pair.part);
      if (part.state == Found::live) held_elsewhere_.push_back(own(key, pair.part, true).filename().string());
      if (part.state == Found::left_alone) leave_alone(pair.part.filename().string(), part.why);
    }
    const bool has_journal = journal.state == Found::read;
    const bool has_part = part.state == Found::read;
    if (!has_journal && !has_part) continue;
    Reader reader;
    // Which files are read, with their place among the reader's.
    std::size_t journal_at = SIZE_MAX, part_at = SIZE_MAX;
    if (has_part && !part.bytes.empty()) {
      Reader alone;
      const FileRead copy = alone.feed(part.bytes, false, part.this_boot);
      if (copy.whole) {
        // What its process held when it died: the journal is older.
        reader = std::move(alone);
        part_at = 0;
      } else if (copy.marked && copy.copy && has_journal) {
        // A compaction cut short: the journal holds all of it.
        journal_at = 0;
        reader.feed(journal.bytes, false, journal.this_boot);
      } else {
        if (has_journal) {
          journal_at = 0;
          reader.feed(journal.bytes, false, journal.this_boot);
        }
        part_at = has_journal ? 1 : 0;
        // Its earlier version's copies bear no mark: read as journals.
        reader.feed(part.bytes, copy.marked, part.this_boot);
      }
    } else {
      // Nothing in the copy: its process died as it made it.
      journal_at = has_journal ? 0 : SIZE_MAX;
      if (has_journal) reader.feed(journal.bytes, false, journal.this_boot);
    }
    Replayed read = std::move(reader).finish();
    const std::size_t journal_unread = journal_at == SIZE_MAX ? 0 : read.unread_in[journal_at];
    const std::size_t part_unread = part_at == SIZE_MAX ? 0 : read.unread_in[part_at];
    // With no name to keep it aside under, a file with unread texts stays
    // as it is, and none of its texts are moved: a start after it would
    // move them again.
    std::vector<std::pair<const std::filesystem::path*, std::size_t>> stays;
    if (journal_unread > 0 && !aside_name_free(pair.journal)) stays.emplace_back(&pair.journal, journal_unread);
    if (part_unread > 0 && !aside_name_free(pair.part)) stays.emplace_back(&pair.part, part_unread);
    if (!stays.empty()) {
      // What could be read of it stays with it: told with it.
      std::size_t kept_back = texts_of(read.held).size();
      for (const auto& [path, unread] : stays) {
        stayed_.push_back({path->filename().string(), unread, "every name to keep it aside under is taken",
                           std::exchange(kept_back, 0)});
        not_taken_.push_back(path->filename().string());
      }
      if (has_journal) ::close(journal.fd);
      if (has_part) ::close(part.fd);
      continue;
    }
    if (has_journal) files_.push_back({own(key, pair.journal, false), journal.fd, journal_unread, pair.journal});
    if (has_part) files_.push_back({own(key, pair.part, true), part.fd, part_unread, pair.part});
    // Its process found the file behind what was typed; a whole newer
    // copy, which it wrote from memory as it caught up, is not.
    const std::filesystem::path marker = folder / (key + kBehindSuffix);
    if (present(marker)) {
      markers_.push_back(marker);
      if (journal_at != SIZE_MAX) behind_ += texts_of(read.held).size();
    }
    unread_ += read.unread;
    auto count = [&](const std::vector<Id>& ids) {
      std::map<Id, Stored> of;
      for (Id id : ids) of[id] = read.held[id];
      return texts_of(of).size();
    };
    earlier_ += count(read.earlier);
    maybe_earlier_ += count(read.maybe);
    for (auto& [id, stored] : read.held) {
      origin[next] = {key, id};
      all[next++] = std::move(stored);
    }
  }
  texts_ = texts_of(all);
  for (Text& t : texts_)
    for (Source& s : t.from) s = origin[s.entry];
  behind_ = std::min(behind_, texts_.size());
  // A mark whose journal is gone speaks of nothing.
  for (const std::filesystem::path& m : markers) {
    const std::string name = m.filename().string();
    const std::string journal_name = name.substr(0, name.size() - std::strlen(kBehindSuffix));
    if (!journal_there(folder / journal_name)) ::unlink(m.c_str());
  }
}

std::vector<std::string> Orphans::held() const {
  std::vector<std::string> out;
  for (const File& f : files_) out.push_back(f.path.filename().string());
  return out;
}

Orphans::~Orphans() {
  for (const File& f : files_) ::close(f.fd);
}

bool Orphans::remove(std::string* why) {
  take_away();
  return let_go(why);
}

void Orphans::take_away() {
  for (File& f : files_) {
    // One with unread texts is kept aside by let_go, never removed.
    if (f.unread > 0 || f.at != f.path || !still_named(f.fd, f.path)) continue;
    const std::filesystem::path going = f.path.string() + kGoingSuffix;
    // Where that cannot be, it goes from its own name.
    if (rename_to_free(f.path, going) == 0) f.at = going;
  }
}

void Orphans::put_back() {
  for (File& f : files_) {
    if (f.at == f.path || !still_named(f.fd, f.at)) continue;
    const int error = rename_to_free(f.at, f.path);
    if (error == 0) {
      f.at = f.path;
    } else {
      // Read as that journal all the same by the next start.
      logging::warn("a journal of typed text could not be put back under its name, and stays as " +
                    f.at.filename().string() + ": " + std::strerror(error));
    }
  }
}

bool Orphans::let_go(std::string* why) {
  bool ok = true;
  for (const File& f : files_) {
    const std::string name = f.at.filename().string();
    if (!still_named(f.fd, f.at)) {
      // Replaced or taken meanwhile: not this start's to remove.
    } else if (f.unread > 0) {
      // Never removed: what could not be read may still be read by hand.
      std::string aside_why;
      std::string aside = set_file_aside(f.at, &aside_why);
      if (aside.empty()) {
        *why = name + " could not be set aside: " + aside_why;
        stayed_.push_back({name, f.unread, aside_why});
        unread_ -= std::min(unread_, f.unread);
        ok = false;
      } else {
        set_aside_.push_back(aside);
      }
    } else if (::unlink(f.at.c_str()) != 0 && errno != ENOENT) {
      *why = name + " could not be removed: " + std::strerror(errno);
      ok = false;
    }
    ::close(f.fd);
  }
  files_.clear();
  // Its journal gone or kept aside, a mark speaks of nothing.
  for (const std::filesystem::path& m : markers_) {
    const std::string name = m.string();
    if (!journal_there(name.substr(0, name.size() - std::strlen(kBehindSuffix)))) ::unlink(m.c_str());
  }
  markers_.clear();
  std::string sync_why;
  if (ok && !files::sync_folder(folder_, &sync_why)) {
    *why = "the folder could not be synced: " + sync_why;
    ok = false;
  }
  return ok;
}

}  // namespace journal
