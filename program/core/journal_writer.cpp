// The journal's file and the writer thread that alone touches it: whole
// records appended and synced, the whole file written anew when it grows or
// after a refused write, and what the user is told of a refusal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/core/journal.h"
#include "program/core/journal_inner.h"

namespace journal {

using namespace inner;

namespace inner {

std::atomic<std::uint64_t> synced{0};

}  // namespace inner

namespace {

std::string random_name() {
  std::random_device rd;
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
  return std::string(kPrefix) + buf;
}

// Why a write did not go through: the step, and the system's reason.
struct Refusal {
  std::string why;
  int error = 0;  // errno; 0 when there is no data folder
};

class Disk {
 public:
  // Applies `batch` to the file in `folder`; false with `refused` when the
  // file does not hold all that is open now. After a refusal the next
  // apply (a batch or none) writes the whole file anew from memory.
  bool apply(const std::map<Id, std::optional<Stored>>& batch, const std::filesystem::path& folder, Refusal* refused) {
    std::string bytes;
    for (const auto& [id, value] : batch) {
      if (value) {
        std::string r = text_record(id, value->when, value->account, value->typed);
        if (auto it = held_.find(id); it != held_.end()) live_ -= record_size(it->second);
        held_[id] = *value;
        live_ += r.size();
        bytes += r;
      } else if (auto it = held_.find(id); it != held_.end()) {
        live_ -= record_size(it->second);
        held_.erase(it);
        bytes += end_record(id);
      }
    }
    if (fd_ < 0 || behind_ || folder != folder_) {
      // Nothing to keep and no file yet: none is made.
      if (fd_ < 0 && held_.empty()) {
        behind_ = false;
        return true;
      }
      behind_ = !rewrite(folder, refused);
      return !behind_;
    }
    if (bytes.empty()) return true;
    const std::size_t before = size_;
    std::string why;
    // A write that took nothing says no errno: the disk is full.
    errno = 0;
    if (!files::write_all(fd_, bytes, &why) || ::fdatasync(fd_) != 0) {
      const int error = errno != 0 ? errno : ENOSPC;
      refused->why = "cannot write: " + (why.empty() ? std::string(std::strerror(error)) : why);
      refused->error = error;
      // Back to its last whole record for a crash meanwhile; what this
      // write held is written with the whole file next time.
      (void)::ftruncate(fd_, static_cast<off_t>(before));
      behind_ = true;
      return false;
    }
    synced.fetch_add(1);
    size_ += bytes.size();
    if (size_ > kCompactFrom && size_ > 4 * live_ + 4096) {
      Refusal ignored;
      if (!rewrite(folder, &ignored)) logging::warn("the journal of typed text was not compacted: " + ignored.why);
    }
    return true;
  }

  // Once nothing is open: the file goes.
  void remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    std::string ignored;
    files::sync_folder(folder_, &ignored);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    size_ = live_ = 0;
    held_.clear();
    behind_ = false;
  }
  void forget() {
    remove();
    held_.clear();
    live_ = 0;
    behind_ = false;
  }
  // The file is behind what is open: a write to try again.
  bool behind() const { return behind_; }
  // A file holds every open text now.
  bool whole_on_disk() const { return fd_ >= 0 && !behind_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::size_t record_size(const Stored& s) { return text_record(0, s.when, s.account, s.typed).size(); }

  // The whole of what is held, through a new file renamed into place: the
  // old one stays whole until the new one is.
  bool rewrite(const std::filesystem::path& folder, Refusal* refused) {
    if (folder.empty()) {
      *refused = {"no data folder", 0};
      return false;
    }
    const bool moves = fd_ >= 0 && folder != folder_;
    // The file's own name is this process's while it holds the file.
    const bool own = fd_ >= 0 && !moves;
    std::string name = own ? path_.filename().string() : random_name() + kSuffix;
    std::filesystem::path target = folder / name;
    // Named after the journal it becomes, so that the next start reads it
    // as that journal's newer copy should the process die before the
    // rename; never one the temporary files' cleaning removes.
    std::filesystem::path part = folder / (name + kPartSuffix);
    // Locked from its making: a start that found it first, in the moment
    // between, takes it for an ended process's, so another is made.
    auto make = [](const std::filesystem::path& p) {
      // Appending: a write always lands at the end, never past a hole.
      int made = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (made >= 0 && ::flock(made, LOCK_EX | LOCK_NB) != 0) {
        ::close(made);
        errno = EAGAIN;
        return -1;
      }
      return made;
    };
    int fd = make(part);
    if (fd < 0 && (errno == EEXIST || errno == EAGAIN)) {
      if (own) {
        // Left by an earlier try of this process's.
        ::unlink(part.c_str());
      } else {
        name = random_name() + kSuffix;
        target = folder / name;
        part = folder / (name + kPartSuffix);
      }
      fd = make(part);
    }
    if (fd < 0) {
      *refused = {"cannot make a file in " + folder.string() + ": " + std::strerror(errno), errno};
      return false;
    }
    std::string records;
    for (const auto& [id, s] : held_) records += text_record(id, s.when, s.account, s.typed);
    // Whether it adds nothing to the file it replaces (a compaction), so
    // that one cut short is no loss.
    const std::string mark = part_mark(records.size(), own && !behind_);
    std::string bytes;
    bytes.reserve(kHeader.size() + mark.size() + records.size());
    bytes.append(kHeader).append(mark).append(records);
    auto fail = [&](const std::string& step, int error) {
      *refused = {step + ": " + std::strerror(error), error};
      ::close(fd);
      ::unlink(part.c_str());
      return false;
    };
    std::string write_why;
    errno = 0;
    if (!files::write_all(fd, bytes, &write_why)) {
      const int error = errno != 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(part.c_str());
      *refused = {"cannot write: " + write_why, error};
      return false;
    }
    if (::fsync(fd) != 0) return fail("cannot sync", errno);
    if (::rename(part.c_str(), target.c_str()) != 0) return fail("cannot rename", errno);
    synced.fetch_add(1);
    std::string ignored;
    files::sync_folder(folder, &ignored);
    if (fd_ >= 0) {
      if (moves) ::unlink(path_.c_str());
      ::close(fd_);
    }
    fd_ = fd;
    folder_ = folder;
    path_ = target;
    size_ = bytes.size();
    return true;
  }

  int fd_ = -1;
  bool behind_ = false;  // a write was refused: the file lacks a change
  std::filesystem::path folder_, path_;
  std::size_t size_ = 0, live_ = 0;
  std::map<Id, Stored> held_;
};

std::filesystem::path data_folder() {
  return std::filesystem::path(appglobals::g.path.get().value_or(""));
}

// While the file is behind, a write is tried this often: space freed is
// taken up without the user doing anything.
constexpr std::chrono::seconds kRetryEvery{1};

void tell_the_user(const std::string& words) {
  State& s = state();
  std::function<void(const std::string&)> tell;
  {
    std::lock_guard lock(s.mutex);
    tell = s.tell;
  }
  // Before the frame installs its teller (and in tools without one) the
  // log has them: the journal itself speaks nothing.
  if (tell) tell(words);
}

void write_loop() {
  State& s = state();
  Disk disk;
  // What the user was told last: that the file is behind.
  bool told_behind = false;
  while (true) {
    std::map<Id, std::optional<Stored>> batch;
    std::uint64_t generation = 0;
    bool goes = false, wipe = false;
    {
      std::unique_lock lock(s.mutex);
      auto work = [&] { return !s.pending.empty() || s.retry || s.file_goes || s.wipe; };
      if (disk.behind()) {
        s.wake.wait_for(lock, kRetryEvery, work);
      } else {
        s.wake.wait(lock, work);
      }
      batch.swap(s.pending);
      generation = s.changes;
      s.retry = false;
      wipe = std::exchange(s.wipe, false);
      // Only once nothing is open: what the end did not move stays.
      goes = std::exchange(s.file_goes, false) &&
             std::none_of(s.entries.begin(), s.entries.end(), [](const auto& e) { return !e.second.typed.empty(); });
    }
    Refusal refused;
    bool ok = true;
    if (wipe) {
      disk.forget();
      told_behind = false;
    } else if (goes) {
      disk.remove();
    } else {
      ok = disk.apply(batch, data_folder(), &refused);
    }
    // Told once each way, never under the lock, and before a sync_now
    // waiting for this write hears how it went: behind, then whole again
    // once a write went through (no file needed for nothing open is no
    // news either way).
    if (!ok && !told_behind) {
      told_behind = true;
      logging::error("the journal of typed text could not be written: " + refused.why);
      tell_the_user(not_kept_words(refused.error, data_folder()));
    } else if (ok && told_behind && disk.whole_on_disk()) {
      told_behind = false;
      logging::info("the journal of typed text is written again");
      tell_the_user(kKeptAgain);
    }
    {
      std::lock_guard lock(s.mutex);
      if (ok) {
        s.done = std::max(s.done, generation);
      } else {
        s.failed = generation;
      }
      ++s.attempts;
      s.path = disk.path();
    }
    s.written.notify_all();
  }
}

}  // namespace

namespace inner {

void start_writer(State& s) {
  if (s.writer) return;
  s.writer = true;
  std::thread(write_loop).detach();
}

}  // namespace inner

std::string not_kept_words(int error, const std::filesystem::path& folder) {
  std::string out = kNotKept;
  if (folder.empty() || error == 0) return out + "there is no accounts folder.";
  out += std::strerror(error);
  out += ". ";
  const std::string where = "the accounts folder, " + folder.string();
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return out + "Free some space in " + where + ".";
    case EACCES:
    case EPERM:
    case EROFS:
      return out + "Let the program write to " + where + ".";
    default:
      return out + "Check the disk that holds " + where + ".";
  }
}

std::filesystem::path file_path() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.path;
}

std::uint64_t syncs() { return synced.load(); }

}  // namespace journal
