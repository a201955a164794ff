#pragma once
// The single-instance lock: a file in the first folder of the places the
// speech connections use (TMPDIR, XDG_RUNTIME_DIR, /tmp), taken only where
// no other user may change it (private_folder.h), and held with flock for
// as long as the process lives. A second start finds it held and signals
// the first instead of opening a window. The lock dies with its process, so
// a file left behind by a crash is held by no one, whatever process its
// number names now, and is taken. Whatever stands at its name that is not
// a regular file of this user's alone (another user's file, a link, a
// FIFO) is left as it is and said once in the log, never in a box: the
// program then runs without looking for another copy of itself.
//
//   InstanceLock lock = InstanceLock::take(private_folder::places());
//   if (lock.state() == InstanceLock::State::held_elsewhere) signal_the_first();

#include <string>
#include <vector>

#include "platform/common/private_folder.h"

class InstanceLock {
 public:
  enum class State {
    taken,           // this process holds it
    held_elsewhere,  // another running copy holds it
    none,            // no lock could be used; said in the log
  };

  // Tries `places` in order (private_folder::first) and takes the lock in
  // the first folder that holds or can make its file.
  static InstanceLock take(const std::vector<private_folder::Place>& places);

  // The lock file's name in its folder: one per user, so that users who
  // share a folder (/tmp) do not share a lock.
  static std::string file_name();

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Lets the lock go (the file stays for the next start).
  ~InstanceLock();

  State state() const { return state_; }
  // The lock file; "" when no folder took it.
  const std::string& path() const { return path_; }

 private:
  InstanceLock() = default;
  State state_ = State::none;
  std::string path_;
  int fd_ = -1;
};
