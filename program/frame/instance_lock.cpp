#include "program/frame/instance_lock.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/core/feedback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Another process (a cleaner, the user) may change what a name names
// between any two steps: that many tries, then it is said.
constexpr int kTries = 5;
// How often the runtime folder's file is looked at where its folder
// cannot be watched.
constexpr guint kLookEveryMs = 500;
// The least time between two log lines of the same kind from keep().
constexpr auto kSaidAgainAfter = std::chrono::minutes(1);

std::atomic<bool> refuse_folder_lock{false}, refuse_file_lock{false}, refuse_modes{false}, refuse_watch{false};

// -1 with errno as the system says, or as a test makes it refuse.
int lock_now(int fd, const std::atomic<bool>& refused, int refusal) {
  if (refused) {
    errno = refusal;
    return -1;
  }
  return flock(fd, LOCK_EX | LOCK_NB);
}

// Why what stands at the lock file's name cannot be the lock: only a
// regular file of this user's, of no other name, is written to.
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

// The lock file at `path`, in a folder of the user's alone.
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
    // Sticky, so that the runtime folder's clean-up leaves it. A file
    // system that keeps no modes (FAT) refuses: the lock works without.
    if (a.why.empty() && (opened.st_mode & 07777) != 01600 && !refuse_modes) (void)fchmod(fd, 01600);
    if (a.why.empty() && lock_now(fd, refuse_file_lock, EOPNOTSUPP) != 0) {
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

// The runtime folder, when it is one of the user's alone; "" and `why`
// when not.
std::string runtime_folder(std::string* why) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir) {
    *why = "XDG_RUNTIME_DIR is not set";
    return "";
  }
  if (*dir != '/') {
    *why = std::string("XDG_RUNTIME_DIR (") + dir + ") is not an absolute path";
    return "";
  }
  struct stat st {};
  if (stat(dir, &st) != 0) {
    *why = std::string(dir) + ": " + std::strerror(errno);
    return "";
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = std::string(dir) + " is not a folder";
    return "";
  }
  if (std::string foreign = files::foreign(st); !foreign.empty()) {
    *why = std::string(dir) + " is " + foreign;
    return "";
  }
  return dir;
}

// The runtime folder's lock file for the folder `st` is of: named after
// its identity, the same however the folder is reached.
std::string stand_in_name(const std::string& runtime, const struct stat& st) {
  char name[96];
  std::snprintf(name, sizeof name, "/quorvaforreddit-%llx-%llu.lock", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return runtime + name;
}

// Wakes on every name that leaves or comes into the folder: the lock's is
// one of them. -1 and `why` when the folder cannot be watched.
int watch(const std::string& folder, std::string* why) {
  if (refuse_watch) {
    *why = std::strerror(EMFILE);
    return -1;
  }
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  if (inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    *why = std::strerror(errno);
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

struct InstanceLock::Held {
  int fd = -1;        // the accounts folder, or the runtime folder's file
  bool file = false;  // the runtime folder's file
  std::string path;   // the file's name
  int watch_fd = -1;
  unsigned source = 0;  // the GLib source that keeps it
  // What keep() last found keeping the file from its name, said or not,
  // and when each reason was last said.
  std::string told;
  std::map<std::string, Clock::time_point> said_at;
  // When a re-take was last said, and how many came since.
  std::optional<Clock::time_point> retake_said;
  unsigned long untold_retakes = 0;

  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (source) g_source_remove(source);
    if (fd >= 0 && !file) files::note_folder_unlocked();
    if (fd >= 0) close(fd);
    if (watch_fd >= 0) close(watch_fd);
  }

  void keep();
  void retaken();
  void untaken(const std::string& why);
};

void InstanceLock::Held::keep() {
  if (!file || fd < 0) return;
  if (watch_fd >= 0) empty(watch_fd);
  struct stat held {}, named {};
  if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && same_file(held, named)) return;
  Attempt a = attempt(path);
  if (a.state == State::taken) {
    close(fd);
    fd = a.fd;
    retaken();
    return;
  }
  // The old file stays held: it costs nothing, and the next call tries
  // the name again.
  untaken(a.state == State::held_elsewhere ? "another copy of the program holds the file there now" : a.why);
}

// A cleaner that removes the file again and again would fill the log.
void InstanceLock::Held::retaken() {
  const Clock::time_point now = Clock::now();
  if (retake_said && now - *retake_said < kSaidAgainAfter) {
    ++untold_retakes;
    return;
  }
  std::string line = path + " was removed or replaced; the single-instance lock is held there again";
  if (untold_retakes > 0) line += " (and " + std::to_string(untold_retakes) + " times more since this was last said)";
  logging::info(line);
  retake_said = now;
  untold_retakes = 0;
}

void InstanceLock::Held::untaken(const std::string& why) {
  if (why == told) return;
  told = why;
  // Two reasons that take turns are said once a minute at most.
  const Clock::time_point now = Clock::now();
  if (auto it = said_at.find(why); it != said_at.end() && now - it->second < kSaidAgainAfter) return;
  said_at[why] = now;
  logging::warn(path + " was removed or replaced, and the single-instance lock cannot be taken there again: " + why +
                "; a later start may not find this copy");
}

InstanceLock::InstanceLock() = default;

InstanceLock InstanceLock::take(const std::string& folder) {
  InstanceLock lock;
  lock.path_ = folder;
  // The folder itself: nothing to make, nothing a cleaner can take away.
  std::string folder_why;
  struct stat st {};
  bool known = false;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    folder_why = std::strerror(errno);
  } else if (fstat(dir, &st) != 0) {
    folder_why = std::strerror(errno);
    close(dir);
  } else {
    known = true;
    if (lock_now(dir, refuse_folder_lock, ENOLCK) == 0) {
      lock.state_ = State::taken;
      lock.held_ = std::make_unique<Held>();
      lock.held_->fd = dir;
      files::note_folder_locked(st);
      return lock;
    }
    const int error = errno;
    close(dir);
    if (error == EWOULDBLOCK) {
      lock.state_ = State::held_elsewhere;
      return lock;
    }
    folder_why = std::strerror(error);
  }
  if (!known) known = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);

  // Refused: a file in the runtime folder, named after the folder, stands
  // in for it.
  std::string instead = "nothing can stand in for it";
  const std::string runtime = known ? runtime_folder(&instead) : "";
  if (!runtime.empty()) {
    lock.path_ = stand_in_name(runtime, st);
    Attempt a = attempt(lock.path_);
    lock.state_ = a.state;
    if (a.state == State::held_elsewhere) return lock;
    if (a.state == State::taken) {
      logging::warn(folder + " cannot be locked (" + folder_why + "); the single-instance lock is held at " +
                    lock.path_ + " instead");
      lock.held_ = std::make_unique<Held>();
      Held& held = *lock.held_;
      held.fd = a.fd;
      held.file = true;
      held.path = lock.path_;
      std::string unwatched;
      held.watch_fd = watch(runtime, &unwatched);
      if (held.watch_fd < 0)
        logging::warn("removals of " + lock.path_ + " are seen late: " + runtime + " cannot be watched (" + unwatched +
                      "); it is looked at every half second");
      return lock;
    }
    instead = lock.path_ + " is not used as the single-instance lock: " + a.why;
  }
  lock.state_ = State::none;
  logging::warn(folder + " cannot be locked (" + folder_why + "), and " + instead +
                "; another copy of the program is not looked for");
  speak_outcome(kUnnoticed);
  return lock;
}

bool InstanceLock::in_runtime_folder() const { return held_ && held_->file; }

int InstanceLock::watch_fd() const { return held_ ? held_->watch_fd : -1; }

void InstanceLock::keep() {
  if (held_) held_->keep();
}

void InstanceLock::keep_in_loop() {
  if (!held_ || !held_->file || held_->source) return;
  if (held_->watch_fd >= 0) {
    held_->source = g_unix_fd_add(
        held_->watch_fd, G_IO_IN,
        [](gint, GIOCondition, gpointer held) {
          static_cast<Held*>(held)->keep();
          return gboolean(G_SOURCE_CONTINUE);
        },
        held_.get());
  } else {
    held_->source = g_timeout_add(
        kLookEveryMs,
        [](gpointer held) {
          static_cast<Held*>(held)->keep();
          return gboolean(G_SOURCE_CONTINUE);
        },
        held_.get());
  }
}

void InstanceLock::refuse_for_tests(const Refusals& refusals) {
  refuse_folder_lock = refusals.folder_lock;
  refuse_file_lock = refusals.file_lock;
  refuse_modes = refusals.modes;
  refuse_watch = refusals.watch;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_), path_(std::move(other.path_)), held_(std::move(other.held_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    state_ = other.state_;
    path_ = std::move(other.path_);
    held_ = std::move(other.held_);
  }
  return *this;
}

InstanceLock::~InstanceLock() = default;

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

// What is wrong with the signal's name; `name` is how it is given.
std::string wrong(const std::string& name, const struct stat& st, int error) {
  if (S_ISDIR(st.st_mode) && (error == ENOTEMPTY || error == EEXIST)) return name + " is a folder with something in it";
  return name + " cannot be removed (" + std::strerror(error) + ")";
}

// The whole path is for the log; heard, it would take many seconds to
// say what the file's name alone tells.
std::string said_name(const std::string& path) {
  return std::filesystem::path(path).filename().string() + " in the accounts folder";
}

CallSignal::Why in_the_way(const std::string& path, const struct stat& st, int error) {
  return {wrong(said_name(path), st, error), wrong(shown(path), st, error)};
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
    stuck_why_ = in_the_way(path_, st, error).whole;
    logging::warn(stuck_why_ + "; a second start cannot call this copy until it is gone");
    if (why) *why = stuck_why_;
    return Found::in_the_way;
  }
  stuck_ = false;
  return Found::call;
}

bool CallSignal::leave(const std::string& path, Why* why) {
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
  const std::string cannot = " cannot be made (" + last + ")";
  *why = {said_name(path) + cannot, shown(path) + cannot};
  return false;
}
