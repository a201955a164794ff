#pragma once
// One running copy per accounts folder. The lock is a hidden file in that
// folder (kFileName), which start-up has already found the user's alone,
// held with flock for as long as the process lives: however the program is
// started (with TMPDIR or without, the folder named one way or another) a
// second start on the same folder finds the same file, held, and calls
// the first (CallSignal::leave) instead of opening a window.
//
// The lock dies with its process, so a file left behind by a crash is held
// by no one, whatever process its number names now, and is taken. The
// program's own file at a wider mode is set back to 0600 and used.
// Whatever else stands at its name (another user's file, a link, a FIFO, a
// folder, another name of a file) is left as it is and said once in the
// log, never in a box: the program then runs without looking for another
// copy of itself. A lock file that a cleaner of hidden files removes, or
// that something else is put in place of, is taken again at its name
// (keep), so that a later start still finds it held.
//
//   InstanceLock lock = InstanceLock::take(accounts_folder);
//   if (lock.state() == InstanceLock::State::held_elsewhere) CallSignal::leave(signal, &why);
//   ... whenever lock.watch_fd() is readable, and now and then: lock.keep();

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <utility>

class InstanceLock {
 public:
  enum class State {
    taken,           // this process holds it
    held_elsewhere,  // another running copy holds it
    none,            // no lock could be used; said in the log
  };

  // Hidden, so that nothing else the program keeps in the folder (account
  // files, journals, the log) takes it for one of its own.
  static constexpr const char* kFileName = ".quorvaforreddit.lock";

  // Takes the lock of the accounts folder `folder`, which must exist.
  static InstanceLock take(const std::string& folder);
  // No lock, nothing tried: for a folder that is not used.
  static InstanceLock not_taken() { return InstanceLock(); }

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Lets the lock go (the file stays for the next start).
  ~InstanceLock();

  State state() const { return state_; }
  // The lock file; "" when none was tried.
  const std::string& path() const { return path_; }

  // Held: where the lock's name no longer names the file held (removed,
  // renamed, something else put there), takes the lock again at that name.
  // What keeps it from that is said once in the log, until it is held
  // there again. Costs an lstat when nothing changed.
  void keep();
  // Readable when the lock's name may have changed (the folder watched
  // with inotify); keep() then empties it. -1 when not held or when the
  // folder cannot be watched: keep() is then only called now and then.
  int watch_fd() const { return watch_fd_; }

 private:
  InstanceLock() = default;
  void close_all();
  State state_ = State::none;
  std::string path_;
  int fd_ = -1;
  int watch_fd_ = -1;
  // What keep() last said keeps the lock from its name; "" when held there.
  std::string told_;
};

// The call of a second start: whatever stands at the signal file's name in
// the accounts folder. The running copy watches for it while its window is
// hidden, and comes back when it finds one.
class CallSignal {
 public:
  explicit CallSignal(std::string path) : path_(std::move(path)) {}

  enum class Found {
    nothing,     // nothing stands at the name
    call,        // something stood there and was taken away
    in_the_way,  // something stands there that cannot be taken away
  };
  // The running copy: takes away what stands at the name as what it is
  // (unlink, or rmdir for a folder), never following a link nor opening a
  // FIFO. What cannot be taken away (a folder holding something) is
  // remembered and is no call, now or later, so that it cannot bring the
  // window back again and again; `why` says what it is.
  Found take(std::string* why = nullptr);

  // A second start: puts a signal of its own at `path`, in place of
  // whatever stands there that the running copy could take away itself.
  // False with `why`, in words for the user, where something stays in
  // the way.
  static bool leave(const std::string& path, std::string* why);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  // What was last found in the way, by identity and type.
  bool stuck_ = false;
  dev_t stuck_dev_ = 0;
  ino_t stuck_ino_ = 0;
  mode_t stuck_type_ = 0;
  std::string stuck_why_;
};

// Thrown by a second start whose call could not be left: start-up says
// it, with what() as the reason, and ends as a second start does.
class NotCalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
