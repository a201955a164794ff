#pragma once
// One running copy per accounts folder. The lock is the accounts folder
// itself, held with flock on a descriptor of it for as long as the process
// lives: however the program is started (with TMPDIR or without, the
// folder named one way or another, on a drive that keeps no file modes) a
// second start on the same folder finds it held and calls the first
// (CallSignal::leave) instead of opening a window. Nothing is put in the
// folder for it, so no cleaner of hidden files can take it away, and a
// second start never finds it gone for a moment.
//
// Where the folder's file system refuses flock (NFS without a lock daemon,
// a FUSE drive that answers no), a file in the runtime folder
// (XDG_RUNTIME_DIR) stands in, named after the folder's device and inode,
// so that one machine runs one copy per folder. That file may be taken
// away: it is taken again at its name (keep), at once where its folder
// can be watched, else every half second. Whatever else stands at its name
// (another user's file, a link, a FIFO, a folder, another name of a file)
// is left as it is and said in the log.
//
// The lock dies with its process, so nothing a crash leaves behind is held.
// Only where no lock can be had at all is the user told, once and aloud,
// that a second copy will not be noticed; the program runs all the same.
//
//   InstanceLock lock = InstanceLock::take(accounts_folder);
//   if (lock.state() == InstanceLock::State::held_elsewhere) CallSignal::leave(signal, &why);
//   lock.keep_in_loop();   // UI thread: what may be taken away is kept

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

class InstanceLock {
 public:
  enum class State {
    taken,           // this process holds it
    held_elsewhere,  // another running copy holds it
    none,            // no lock could be had; said in the log and aloud
  };

  // What the user hears where no lock can be had.
  static constexpr const char* kUnnoticed =
      "A second copy of Quorva For Reddit will not be noticed: the accounts folder cannot be locked.";

  // Takes the lock of the accounts folder `folder`, which must exist.
  static InstanceLock take(const std::string& folder);
  // No lock, nothing tried: for a folder that is not used.
  static InstanceLock not_taken() { return InstanceLock(); }

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Lets the lock go.
  ~InstanceLock();

  State state() const { return state_; }
  // What is locked, or was tried last: the accounts folder, or the file
  // in the runtime folder that stands in for it; "" when none was tried.
  const std::string& path() const { return path_; }
  // Held through the runtime folder's file, which can be taken away.
  bool in_runtime_folder() const;

  // From now on keeps the lock in the default GLib main context, on its
  // thread (the UI thread): where the runtime folder's file is held, its
  // folder's watch (or, without one, a timer) calls keep(). Nothing for a
  // lock on the accounts folder, which cannot be taken away.
  void keep_in_loop();
  // Held in the runtime folder: where the lock's name no longer names the
  // file held (removed, renamed, something else put there), takes the
  // lock again at that name. Each time is logged once, then at most once
  // a minute; what keeps it from the name is logged once, until what
  // keeps it changes. Costs an lstat when nothing changed.
  void keep();
  // Readable when the runtime file's name may have changed (its folder
  // watched with inotify); keep() then empties it. -1 when none.
  int watch_fd() const;

  // What the tests make the system refuse, as file systems and full
  // limits do: flock on the accounts folder (ENOLCK), flock on the runtime
  // folder's file (EOPNOTSUPP), fchmod on that file (ENOSYS, as on FAT),
  // an inotify watch (EMFILE).
  struct Refusals {
    bool folder_lock = false;
    bool file_lock = false;
    bool modes = false;
    bool watch = false;
  };
  static void refuse_for_tests(const Refusals& refusals);

 private:
  struct Held;
  InstanceLock();
  State state_ = State::none;
  std::string path_;
  // Apart from the lock itself, so that a move leaves the watch's and the
  // timer's pointer to it good.
  std::unique_ptr<Held> held_;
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
  // window back again and again; `why` says what it is, by its whole path.
  Found take(std::string* why = nullptr);

  // Why a call could not be left: `said` names the file as the user finds
  // it in the accounts folder, for the ear; `whole` names it by its whole
  // path, for the log.
  struct Why {
    std::string said;
    std::string whole;
  };
  // A second start: puts a signal of its own at `path`, in place of
  // whatever stands there that the running copy could take away itself.
  // False with `why` where something stays in the way.
  static bool leave(const std::string& path, Why* why);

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
// said() aloud and logs what() (the whole path), and ends as a second
// start does.
class NotCalled : public std::runtime_error {
 public:
  explicit NotCalled(const CallSignal::Why& why) : std::runtime_error(why.whole), said_(why.said) {}
  const std::string& said() const { return said_; }

 private:
  std::string said_;
};
