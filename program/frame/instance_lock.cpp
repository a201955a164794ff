#include "program/frame/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/common/files.h"
#include "platform/common/log.h"

namespace {

// Another process (a cleaner of hidden files, the user) may change what a
// name names between any two steps: that many tries, then it is said.
constexpr int kTries = 5;

// Why what stands at the lock's name cannot be the lock: only a regular
// file of this user's, of no other name, is written to. A wider mode is
// no reason: in a folder of the user's alone only the user made it so.
std::string unfit(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != geteuid()) return files::kOwnedByAnother;
  // Another name of one of the user's files: writing the number would
  // empty it.
  if (st.st_nlink != 1) return "a file with other names as well";
  return "";
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct Attempt {
  InstanceLock::State state = InstanceLock::State::none;
  int fd = -1;      // when taken
  std::string why;  // when none
};

Attempt attempt(const std::string& path) {
  Attempt a;
  for (int tries = 0; tries < kTries; ++tries) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (a.why = unfit(st); !a.why.empty()) return a;
    }
    const int fd = files::open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0, &a.why, 0600);
    if (fd < 0) return a;
    // What was opened is checked again: it may have been put in place
    // between the look and the open.
    struct stat opened {};
    a.why = fstat(fd, &opened) == 0 ? unfit(opened) : std::strerror(errno);
    if (a.why.empty() && (opened.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)
      a.why = std::string("it cannot be made private (") + std::strerror(errno) + ")";
    if (a.why.empty() && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        close(fd);
        a.state = InstanceLock::State::held_elsewhere;
        return a;
      }
      a.why = std::string("it cannot be locked (") + std::strerror(errno) + ")";
    }
    if (!a.why.empty()) {
      close(fd);
      return a;
    }
    // A lock on a file that lost its name meanwhile is no lock: the next
    // start would make another. The file there now is tried instead.
    if (lstat(path.c_str(), &st) == 0 && same_file(st, opened)) {
      // The number is for people; the lock itself is what tells.
      const std::string number = std::to_string(getpid()) + "\n";
      if (ftruncate(fd, 0) == 0) files::write_all(fd, number, nullptr);
      a.fd = fd;
      a.state = InstanceLock::State::taken;
      return a;
    }
    close(fd);
  }
  a.why = "it was replaced again and again while it was taken";
  return a;
}

void not_used(const std::string& path, const std::string& why) {
  logging::warn(path + " is not used as the single-instance lock: " + why +
                "; another copy of the program is not looked for");
}

// Wakes on every name that leaves or comes into the folder: the lock's is
// one of them.
int watch(const std::string& folder) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void empty(int fd) {
  alignas(struct inotify_event) char events[4096];
  while (read(fd, events, sizeof events) > 0) {
  }
}

}  // namespace

InstanceLock InstanceLock::take(const std::string& folder) {
  InstanceLock lock;
  lock.path_ = folder + "/" + kFileName;
  Attempt a = attempt(lock.path_);
  lock.state_ = a.state;
  if (a.state == State::none) not_used(lock.path_, a.why);
  if (a.state == State::taken) {
    lock.fd_ = a.fd;
    lock.watch_fd_ = watch(folder);
  }
  return lock;
}

void InstanceLock::keep() {
  if (fd_ < 0) return;
  if (watch_fd_ >= 0) empty(watch_fd_);
  struct stat held {}, named {};
  if (fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 && same_file(held, named)) return;
  Attempt a = attempt(path_);
  if (a.state == State::taken) {
    close(fd_);
    fd_ = a.fd;
    logging::info(path_ + " was removed or replaced; the single-instance lock is held there again");
    told_.clear();
    return;
  }
  // The old file stays held: it costs nothing, and the next call tries
  // the name again.
  const std::string why =
      a.state == State::held_elsewhere ? "another copy of the program holds the file there now" : a.why;
  if (why == told_) return;
  told_ = why;
  logging::warn(path_ + " was removed or replaced, and the single-instance lock cannot be taken there again: " +
                why + "; a later start may not find this copy");
}

void InstanceLock::close_all() {
  if (fd_ >= 0) close(fd_);
  if (watch_fd_ >= 0) close(watch_fd_);
  fd_ = watch_fd_ = -1;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      watch_fd_(std::exchange(other.watch_fd_, -1)),
      told_(std::move(other.told_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    close_all();
    state_ = other.state_;
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    watch_fd_ = std::exchange(other.watch_fd_, -1);
    told_ = std::move(other.told_);
  }
  return *this;
}

InstanceLock::~InstanceLock() { close_all(); }

namespace {

// Takes away what `st` says stands at `path` as what it is: never
// following a link, never opening a FIFO, a folder only when empty.
// 0 when it is gone, else errno.
int take_away(const std::string& path, const struct stat& st) {
  if ((S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0 || errno == ENOENT) return 0;
  return errno;
}

// The signal's name as the user can find it: the accounts folder of a
// portable copy is named from the working folder.
std::string shown(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return ec ? path : whole.string();
}

std::string in_the_way(const std::string& path, const struct stat& st, int error) {
  if (S_ISDIR(st.st_mode) && (error == ENOTEMPTY || error == EEXIST))
    return shown(path) + " is a folder with something in it";
  return shown(path) + " cannot be removed (" + std::strerror(error) + ")";
}

}  // namespace

CallSignal::Found CallSignal::take(std::string* why) {
  struct stat st {};
  if (lstat(path_.c_str(), &st) != 0) {
    stuck_ = false;
    return Found::nothing;
  }
  // The type too: a freed number may come back as a second start's file.
  if (stuck_ && st.st_dev == stuck_dev_ && st.st_ino == stuck_ino_ && (st.st_mode & S_IFMT) == stuck_type_) {
    if (why) *why = stuck_why_;
    return Found::in_the_way;
  }
  if (const int error = take_away(path_, st); error != 0) {
    stuck_ = true;
    stuck_dev_ = st.st_dev;
    stuck_ino_ = st.st_ino;
    stuck_type_ = st.st_mode & S_IFMT;
    stuck_why_ = in_the_way(path_, st, error);
    logging::warn(stuck_why_ + "; a second start cannot call this copy until it is gone");
    if (why) *why = stuck_why_;
    return Found::in_the_way;
  }
  stuck_ = false;
  return Found::call;
}

bool CallSignal::leave(const std::string& path, std::string* why) {
  std::string last;
  for (int tries = 0; tries < kTries; ++tries) {
    // What stands there is taken away first, as the running copy would:
    // what is left is this start's own call, never something the running
    // copy found in its way before.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (const int error = take_away(path, st); error != 0) {
        *why = in_the_way(path, st, error);
        return false;
      }
    }
    if (files::touch(path, &last)) return true;
    if (last == files::kMissing) break;
    // Something came meanwhile: it is taken away in turn.
  }
  *why = shown(path) + " cannot be made (" + last + ")";
  return false;
}
