// The next start's reading of journals whose processes have ended: each
// locked while it is read, its texts gathered, and the file removed or set
// aside once they are elsewhere.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/common/files.h"
#include "program/core/journal.h"
#include "program/core/journal_inner.h"

namespace journal {

using namespace inner;

Orphans::Orphans(const std::filesystem::path& folder) : folder_(folder) {
  std::map<Id, Stored> all;  // in the order found, numbered anew
  Id next = 1;
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) == 0) paths.push_back(it->path());
  }
  // Oldest name first is no order of age; the file's own ids are.
  std::sort(paths.begin(), paths.end());
  for (const std::filesystem::path& path : paths) {
    const std::string name = path.filename().string();
    const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
    const bool whole = name.size() > std::strlen(kSuffix) &&
                       name.compare(name.size() - std::strlen(kSuffix), std::strlen(kSuffix), kSuffix) == 0;
    if (!part && !whole) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Held: a live process's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    struct stat held {}, named {};
    // Replaced meanwhile by its compaction, or removed: not this one.
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev || held.st_nlink == 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      continue;
    }
    if (std::string why = files::foreign(held); !why.empty()) {
      problem_ = name + " is " + why;
      ::close(fd);
      continue;
    }
    if (part) {
      // A file its process never finished: what it held is in its journal.
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    if (static_cast<std::uintmax_t>(held.st_size) > kMaxFile) {
      problem_ = name + " is larger than " + std::to_string(kMaxFile) + " bytes";
      ::close(fd);
      continue;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(held.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size()) {
      problem_ = name + " could not be read: " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    Replayed read = replay_map(bytes);
    for (auto& [id, stored] : read.held) all[next++] = std::move(stored);
    files_.push_back({path, fd, read.unread});
    unread_ += read.unread;
  }
  texts_ = texts_of(all);
}

Orphans::~Orphans() {
  for (const File& f : files_) ::close(f.fd);
}

namespace {

// Kept aside under a name of its own in the folder: never over another
// file. The name given, or "" with `why`.
std::string set_file_aside(const std::filesystem::path& path, std::string* why) {
  std::string name = path.filename().string();
  while (!name.empty() && name[0] == '.') name.erase(0, 1);
  const std::string stem = std::string(kSetAsidePrefix) + name;
  for (int n = 1; n < 100; ++n) {
    std::string aside = n == 1 ? stem : stem + "." + std::to_string(n);
    std::filesystem::path target = path.parent_path() / aside;
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        *why = path.filename().string() + " could not be set aside: " + std::strerror(errno);
        ::unlink(target.c_str());
        return "";
      }
      return aside;
    }
    if (errno != EEXIST) break;
  }
  *why = path.filename().string() + " could not be set aside: " + std::strerror(errno);
  return "";
}

}  // namespace

bool Orphans::remove(std::string* why) {
  bool ok = true;
  for (const File& f : files_) {
    if (f.unread > 0) {
      // Never removed: what could not be read may still be read by hand.
      std::string aside = set_file_aside(f.path, why);
      if (aside.empty()) {
        ok = false;
      } else {
        set_aside_.push_back(aside);
      }
    } else if (::unlink(f.path.c_str()) != 0 && errno != ENOENT) {
      *why = f.path.filename().string() + " could not be removed: " + std::strerror(errno);
      ok = false;
    }
    ::close(f.fd);
  }
  files_.clear();
  std::string sync_why;
  if (ok && !files::sync_folder(folder_, &sync_why)) {
    *why = "the folder could not be synced: " + sync_why;
    ok = false;
  }
  return ok;
}

}  // namespace journal
