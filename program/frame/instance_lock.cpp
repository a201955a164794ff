#include "program/frame/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/common/files.h"
#include "platform/common/log.h"

namespace {

// Why what stands at the lock's name cannot be the lock: only a regular
// file of this user's alone is written to.
std::string unfit(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (std::string why = files::foreign(st); !why.empty()) return why;
  // Another name of one of the user's files: writing the number would
  // empty it.
  if (st.st_nlink != 1) return "a file with other names as well";
  return "";
}

void not_used(const std::string& path, const std::string& why) {
  logging::warn(path + " is not used as the single-instance lock: " + why +
                "; another copy of the program is not looked for");
}

}  // namespace

std::string InstanceLock::file_name() { return "quorva-for-reddit-" + std::to_string(geteuid()) + ".lock"; }

InstanceLock InstanceLock::take(const std::vector<private_folder::Place>& places) {
  InstanceLock lock;
  bool told = false;
  auto passed_over = [&](const private_folder::Place& place, const std::string& why) {
    if (!std::exchange(told, true))
      logging::warn("the single-instance lock is not made in " + private_folder::describe(place) + ": " + why +
                    ", so another user could take its place");
  };
  // True once the folder has decided: the lock is taken, held elsewhere,
  // or cannot be used; false when the folder takes no file (the next is
  // tried).
  auto use = [&](const std::string& folder) {
    const std::string path = folder + "/" + file_name();
    struct stat st {};
    const bool there = lstat(path.c_str(), &st) == 0;
    if (there) {
      if (std::string why = unfit(st); !why.empty()) {
        lock.path_ = path;
        not_used(path, why);
        return true;
      }
    }
    std::string why;
    const int fd = files::open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0, &why, 0600);
    if (fd < 0 && !there) return false;
    lock.path_ = path;
    if (fd < 0) {
      not_used(path, why);
      return true;
    }
    // What was opened is checked again: it may have been put in place
    // between the look and the open.
    struct stat opened {};
    why = fstat(fd, &opened) == 0 ? unfit(opened) : std::strerror(errno);
    if (why.empty() && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        close(fd);
        lock.state_ = State::held_elsewhere;
        return true;
      }
      why = std::string("it cannot be locked (") + std::strerror(errno) + ")";
    }
    if (why.empty() && (lstat(path.c_str(), &st) != 0 || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino))
      why = "it was replaced while it was taken";
    if (!why.empty()) {
      close(fd);
      not_used(path, why);
      return true;
    }
    // The number is for people; the lock itself is what tells.
    const std::string number = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) files::write_all(fd, number, nullptr);
    lock.fd_ = fd;
    lock.state_ = State::taken;
    return true;
  };
  if (!private_folder::first(places, use, passed_over))
    logging::warn(
        "no folder for the single-instance lock could be used in TMPDIR, XDG_RUNTIME_DIR or /tmp; another copy "
        "of the program is not looked for");
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_), path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    state_ = other.state_;
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}
