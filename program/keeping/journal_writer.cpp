// The journal's file and the writer thread that alone touches it: whole
// records appended and synced into room reserved ahead of the file's end,
// the whole file written anew when it grows, after a refused write or
// when another program removed, replaced, cut or wrote to it, the mark
// beside it while it is behind, and what the user is told of a refusal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/keeping/journal.h"
#include "program/keeping/journal_inner.h"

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
  // Not a file, at the name the copy is made under: its name, and whether
  // it is a folder.
  std::string in_the_way;
  bool a_folder = false;
};

// Room kept ahead of the file's end: eight times what it holds, so that it
// takes the whole texts written again and again until its next compaction
// (at four times) and the compaction's new file, within bounds.
constexpr std::size_t kReserveLeast = 1u << 20;
constexpr std::size_t kReserveMost = 64u << 20;

// What another program did to the file while it held a text: removed or
// replaced it, cut it short or wrote over its start, wrote past its end.
enum class Lost { no, gone, cut, grown };

class Disk {
 public:
  // Applies `batch` to the file in `folder`; false with `refused` when the
  // file does not hold all that is open now. After a refusal the next
  // apply (a batch or none) writes the whole file anew from memory. Every
  // apply first looks whether the file is still there and whole: `lost`
  // when another program removed or replaced it, cut it short in place or
  // wrote past its end, while it held a text (it is written anew then, and
  // this apply answers how that went).
  bool apply(const std::map<Id, std::optional<Stored>>& batch, const std::filesystem::path& folder, Refusal* refused,
             Lost* lost) {
    if (fd_ >= 0 && !behind_ && folder == folder_) {
      const Lost found = look();
      if (found != Lost::no) {
        *lost = held_.empty() ? Lost::no : found;
        if (found == Lost::gone) {
          drop_lost();
        } else {
          drop_cut(found == Lost::grown);
        }
      }
    }
    // Texts before ends: a write cut in between (a send that takes over
    // its boxes' entries) leaves a text twice, never none.
    std::string bytes, ends;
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
        ends += end_record(id);
      }
    }
    bytes += ends;
    // A change while it is aside puts it back under its name, whole.
    if (fd_ < 0 || behind_ || folder != folder_ || ((whole_each_time_ || aside_) && !bytes.empty())) {
      // Nothing to keep and no file yet: none is made.
      if (fd_ < 0 && held_.empty()) {
        behind_ = false;
        return true;
      }
      // The file at the name lacks what the new one holds.
      behind_ = true;
      behind_ = !rewrite(folder, refused);
      return !behind_;
    }
    if (bytes.empty()) return true;
    const std::size_t before = size_;
    reserve(bytes.size());
    std::string why;
    const int out = afd_ >= 0 ? afd_ : fd_;
    // A write that took nothing says no errno: the disk is full.
    errno = 0;
    if (!files::write_all(out, bytes, &why) || ::fdatasync(out) != 0) {
      const int error = errno != 0 ? errno : ENOSPC;
      if (std::exchange(first_append_, false) && error == EPERM && out == afd_) {
        // Refused to a file opened anew, as the FUSE driver of FAT drives
        // refuses it (it takes a file's writes only through the
        // descriptor that made it, and loses them once the file is
        // renamed): no other program is to blame. Where the whole file
        // written anew goes through, every change is written so from now
        // on; where it does not (a journal made immutable), that refusal
        // is told.
        behind_ = true;
        whole_each_time_ = rewrite(folder, refused);
        behind_ = !whole_each_time_;
        if (whole_each_time_)
          logging::info("the journal's folder takes no writes to a file opened anew: the journal of typed text is "
                        "written anew whole for each change");
        return !behind_;
      }
      refused->why = "cannot write: " + (why.empty() ? std::string(std::strerror(error)) : why);
      refused->error = error;
      behind_ = true;
      if (!only_own_past(before, bytes)) {
        // Another program changed it since it was looked at: what lies
        // past the last record written here is not this write's to take
        // back. Left as it is, and written anew.
        drop_cut(false);
        return false;
      }
      // Back to its last whole record for a crash meanwhile; what this
      // write held is written with the whole file next time. The cut takes
      // what was reserved past it too: reserved again from what it freed,
      // for the file written anew.
      (void)::ftruncate(fd_, static_cast<off_t>(before));
      reserved_ = before;
      reserve(0);
      return false;
    }
    synced.fetch_add(1);
    first_append_ = false;
    size_ += bytes.size();
    texts_on_disk_ = held_.size();
    if (size_ > kCompactFrom && size_ > 4 * live_ + 4096) {
      // Refused (a full disk), it is tried again with the next write, and
      // said in the log once until it goes through.
      Refusal why;
      const bool compacted = rewrite(folder, &why);
      if (!compacted && !compaction_refused_) logging::warn("the journal of typed text was not compacted: " + why.why);
      compaction_refused_ = !compacted;
    }
    return true;
  }

  // The end looks at unsent.txt once more: the file aside meanwhile,
  // renamed, still open and locked. Not where it is behind, or gone:
  // nothing of it to put back then.
  bool go_aside() {
    if (aside_ || fd_ < 0 || behind_ || path_.empty()) return aside_;
    const std::filesystem::path going = path_.string() + kGoingSuffix;
    if (::rename(path_.c_str(), going.c_str()) != 0) return false;
    path_ = going;
    aside_ = true;
    return true;
  }
  // Back under its name, as it was.
  void come_back() {
    if (!aside_) return;
    const std::filesystem::path own = own_path();
    if (::rename(path_.c_str(), own.c_str()) != 0) {
      // Read under its own name by the next start all the same.
      logging::warn(std::string("the journal of typed text could not be put back under its name: ") +
                    std::strerror(errno));
      return;
    }
    path_ = own;
    aside_ = false;
  }
  bool aside() const { return aside_; }

  // Once nothing is open: the file goes, and what it was told with it.
  void remove() {
    unmark();
    if (fd_ >= 0) {
      ::unlink(path_.c_str());
      std::string ignored;
      files::sync_folder(folder_, &ignored);
      close_file();
    }
    path_.clear();
    aside_ = false;
    size_ = live_ = reserved_ = texts_on_disk_ = 0;
    held_.clear();
    behind_ = false;
  }
  void forget() {
    remove();
    room_given_back_ = false;
    can_reserve_ = true;
    whole_each_time_ = false;
  }
  // The end writes elsewhere on the same disk: what is reserved ahead of
  // the file's end is given back, and nothing more is reserved.
  void give_room_back() {
    if (room_given_back_) return;
    room_given_back_ = true;
    if (fd_ >= 0) release(fd_, size_, reserved_);
    reserved_ = size_;
  }
  // The file is behind what is open: a write to try again.
  bool behind() const { return behind_; }
  // A file holds every open text now.
  bool whole_on_disk() const { return fd_ >= 0 && !behind_; }
  // Texts are held: the file is looked at now and then.
  bool holds_text() const { return !held_.empty(); }
  OnDisk on_disk() const {
    if (!behind_) return OnDisk::whole;
    return texts_on_disk_ > 0 ? OnDisk::earlier : OnDisk::none;
  }
  const std::filesystem::path& path() const { return path_; }

  // Behind, whatever its name holds now may be an earlier state of what
  // is open: a mark beside it tells the next start so, should this
  // process die before it catches up (as the end's mark does). Whole
  // again, the mark goes. A folder that takes no new name takes no mark
  // either: said in the log once.
  void mark() {
    if (!behind_) {
      unmark();
      return;
    }
    if (path_.empty() || !marked_.empty()) return;
    const std::filesystem::path marker = own_path().string() + kBehindSuffix;
    std::string why, ignored;
    if (!files::touch(marker, &why)) {
      if (!mark_refused_) logging::warn("the journal of typed text could not be marked as behind: " + why);
      mark_refused_ = true;
      return;
    }
    mark_refused_ = false;
    marked_ = marker;
    files::sync_folder(marker.parent_path(), &ignored);
  }

 private:
  static std::size_t record_size(const Stored& s) { return text_record(0, s.when, s.account, s.typed).size(); }

  void unmark() {
    if (marked_.empty()) return;
    std::string ignored;
    if (::unlink(marked_.c_str()) == 0) files::sync_folder(marked_.parent_path(), &ignored);
    marked_.clear();
  }

  // After a refused write of `bytes` at `at`: whether everything past `at`
  // is a part of them, so that the file may be cut back there. Another
  // program that cut it, or wrote past its end meanwhile, makes it no.
  bool only_own_past(std::size_t at, std::string_view bytes) const {
    struct stat st {};
    if (::fstat(reader(), &st) != 0 || static_cast<std::size_t>(st.st_size) < at) return false;
    const std::size_t past = static_cast<std::size_t>(st.st_size) - at;
    if (past > bytes.size()) return false;
    std::string there(past, '\0');
    std::size_t got = 0;
    while (got < past) {
      const ssize_t n = ::pread(reader(), there.data() + got, past - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return bytes.substr(0, past) == there;
  }

  // Whether the file's name still leads to the file written here (a
  // cleaner of hidden files may have removed it, or put another in its
  // place), and whether that file still holds what was written (another
  // program may have cut it short in place, or written over its start):
  // appending to it then keeps nothing a start can read. The room
  // reserved ahead of its end is not in its size; the size is what was
  // written here, no less (cut) and no more (another program appended).
  Lost look() const {
    struct stat held {}, named {};
    if (::fstat(fd_, &held) != 0 || held.st_nlink == 0) return Lost::gone;
    if (::lstat(path_.c_str(), &named) != 0) return Lost::gone;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return Lost::gone;
    if (static_cast<std::size_t>(held.st_size) < size_) return Lost::cut;
    if (static_cast<std::size_t>(held.st_size) > size_) return Lost::grown;
    char head[kHeader.size()];
    ssize_t n;
    do {
      n = ::pread(reader(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    // A read the disk refuses says nothing of the file: its writes will.
    if (n < 0) return Lost::no;
    return std::string_view(head, static_cast<std::size_t>(n)) == kHeader ? Lost::no : Lost::cut;
  }

  // Its name, also while it is aside.
  std::filesystem::path own_path() const {
    if (!aside_) return path_;
    const std::string p = path_.string();
    return p.substr(0, p.size() - std::strlen(kGoingSuffix));
  }

  // Where the file is read: its own reading descriptor, else the
  // appending one.
  int reader() const { return rfd_ >= 0 ? rfd_ : fd_; }

  // `fd`'s file opened again at `path`, its name now, with `flags`; -1
  // where it cannot be, or the name leads to another file already.
  static int opened_again(int fd, const std::filesystem::path& path, int flags) {
    const int again = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat made {}, opened {};
    if (again >= 0 && ::fstat(fd, &made) == 0 && ::fstat(again, &opened) == 0 && made.st_dev == opened.st_dev &&
        made.st_ino == opened.st_ino) {
      const int fl = ::fcntl(again, F_GETFL);
      if (fl >= 0) ::fcntl(again, F_SETFL, fl & ~O_NONBLOCK);
      return again;
    }
    if (again >= 0) ::close(again);
    return -1;
  }

  void close_file() {
    for (int* fd : {&fd_, &afd_, &rfd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // The file went from under it: what it holds no start will read. Closed
  // at once, which gives its space back if it was removed; its name is
  // written anew.
  void drop_lost() {
    close_file();
    size_ = reserved_ = texts_on_disk_ = 0;
    behind_ = true;
  }

  // The file was cut short, written over or written past its end in place:
  // no start reads what it holds as the texts. It stays open, and locked,
  // until the file written anew is renamed over it, so that no start takes
  // it meanwhile; never cut back here, as bytes past what was written here
  // are not this program's to drop. Written past its end only, it still
  // holds every record written here (`records_kept`).
  void drop_cut(bool records_kept) {
    size_ = reserved_ = 0;
    if (!records_kept) texts_on_disk_ = 0;
    behind_ = true;
  }

  // Gives back what `fd` has reserved past its end, its size unchanged:
  // a hole punched there, which not every filesystem takes past the end,
  // and a cut to its own size, which frees it on those. Never before its
  // end: bytes another program wrote past `from` stay.
  static void release(int fd, std::size_t from, std::size_t to) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    from = std::max(from, static_cast<std::size_t>(st.st_size));
    if (to > from)
      (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                        static_cast<off_t>(to - from));
    (void)::ftruncate(fd, st.st_size);
  }

  // Reserves `bytes` of `fd` from `from` on without changing its size
  // (what readers see); false when the disk has no room for them. A
  // filesystem that cannot reserve is asked no more: its writes say.
  bool allocate(int fd, std::size_t from, std::size_t bytes) {
    if (!can_reserve_ || room_given_back_ || bytes == 0) return true;
    int r;
    do {
      r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(bytes));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    if (errno == ENOSPC || errno == EDQUOT) return false;
    can_reserve_ = false;
    return true;
  }

  std::size_t reserve_wanted() const { return std::clamp(8 * live_, kReserveLeast, kReserveMost); }

  // Room ahead of the end for a write of `coming` bytes and the ones
  // after it, renewed once less than half of it is left. A disk already
  // full leaves what was reserved before.
  void reserve(std::size_t coming) {
    if (fd_ < 0 || !can_reserve_ || room_given_back_) return;
    const std::size_t want = reserve_wanted();
    if (reserved_ >= size_ + coming + want / 2) return;
    if (allocate(fd_, size_, coming + want)) reserved_ = size_ + coming + want;
  }

  // The whole of what is held, through a new file renamed into place: the
  // old one stays whole until the new one is.
  bool rewrite(const std::filesystem::path& folder, Refusal* refused) {
    if (folder.empty()) {
      *refused = {"no data folder", 0};
      return false;
    }
    const bool moves = !path_.empty() && folder != folder_;
    // Another folder may be on another filesystem: what this one could
    // not do is tried there again.
    if (moves) {
      can_reserve_ = true;
      whole_each_time_ = false;
    }
    // The file's own name is this process's while it is in the same
    // folder, also for a file that went from under it: a stale copy put in
    // its place is no journal to read next time. Something else there now
    // (a folder, a link) keeps its name, and the file gets a new one.
    bool own = !path_.empty() && !moves;
    if (own && fd_ < 0) {
      struct stat there {};
      if (::lstat((folder / path_.filename()).c_str(), &there) == 0 && !S_ISREG(there.st_mode)) own = false;
    }
    std::string name = own ? own_path().filename().string() : random_name() + kSuffix;
    std::filesystem::path target = folder / name;
    // Named after the journal it becomes, so that the next start reads it
    // as that journal's newer copy should the process die before the
    // rename; never one the temporary files' cleaning removes.
    std::filesystem::path part = folder / (name + kPartSuffix);
    // Locked from its making: a start that found it first, in the moment
    // between, takes it for an ended process's, so another is made.
    auto make = [](const std::filesystem::path& p) {
      // Appending: a write always lands at the end, never past a hole.
      // Read too: its header is looked at now and then.
      int made = ::open(p.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
      const int error = errno;
      struct stat there {};
      if (error == EEXIST && ::lstat(part.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
        // Something of the user's there, which is not the program's to remove.
        const bool a_folder = S_ISDIR(there.st_mode);
        *refused = {part.filename().string() + " is in the way: " + (a_folder ? "a folder" : "not a file"), error,
                    part.filename().string(), a_folder};
        return false;
      }
      *refused = {"cannot make a file in " + folder.string() + ": " + std::strerror(error), error};
      return false;
    }
    std::string records;
    for (const auto& [id, s] : held_) records += text_record(id, s.when, s.account, s.typed);
    // Whether it adds nothing to the file it replaces (a compaction), so
    // that one cut short is no loss.
    // A file that went from under the writer is replaced by nothing.
    const std::string mark = part_mark(records.size(), own && fd_ >= 0 && !behind_);
    std::string bytes;
    bytes.reserve(kHeader.size() + mark.size() + records.size());
    bytes.append(kHeader).append(mark).append(records);
    auto fail = [&](const std::string& step, int error) {
      *refused = {step + ": " + std::strerror(error), error};
      ::close(fd);
      ::unlink(part.c_str());
      return false;
    };
    // Its room first, with the reserve when the disk has it. On a disk
    // that filled meanwhile, the old file's unused reserve is given up for
    // it, as the old file goes once this one is in place.
    std::size_t room = bytes.size() + reserve_wanted();
    if (!allocate(fd, 0, room)) {
      room = bytes.size();
      if (!allocate(fd, 0, room)) {
        if (fd_ >= 0 && !moves && reserved_ >= size_ + room) {
          release(fd_, size_, reserved_);
          reserved_ = size_;
        }
        if (!allocate(fd, 0, room)) return fail("cannot write", errno);
      }
    }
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
    // Appended to and read through descriptors of their own, opened at its
    // name now that it holds its bytes.
    const int afd = whole_each_time_ ? -1 : opened_again(fd, target, O_WRONLY | O_APPEND);
    const int rfd = opened_again(fd, target, O_RDONLY);
    std::string ignored;
    files::sync_folder(folder, &ignored);
    if (fd_ >= 0) {
      // Aside, it is not what the rename replaced.
      if (moves || aside_) ::unlink(path_.c_str());
      close_file();
    }
    aside_ = false;
    fd_ = fd;
    afd_ = afd;
    rfd_ = rfd;
    first_append_ = true;
    folder_ = folder;
    path_ = target;
    size_ = bytes.size();
    texts_on_disk_ = held_.size();
    // The old file's space is free now: the reserve is renewed from it.
    reserved_ = room;
    reserve(0);
    return true;
  }

  // The file as it was made, locked while this process lives.
  int fd_ = -1;
  // The same file opened again at its name once renamed there, for
  // appending and for reading (-1 where it could not be: fd_ then). The
  // FUSE driver of FAT drives writes what comes through a descriptor
  // after its file was renamed into a lost entry, and one read through
  // the appending descriptor moves where its next write lands: either
  // would look like another program's cut.
  int afd_ = -1;
  int rfd_ = -1;
  bool behind_ = false;  // a write was refused: the file lacks a change
  bool aside_ = false;   // renamed aside for the end's last look (path_ is that name)
  // No append went through since the file was renamed into place.
  bool first_append_ = false;
  // This filesystem takes no appends to a file opened anew: every change
  // writes the whole file anew.
  bool whole_each_time_ = false;
  bool can_reserve_ = true;  // the filesystem reserves room (not every one does)
  bool compaction_refused_ = false;  // the last compaction was refused: said already
  bool room_given_back_ = false;     // the end took the reserve: none is made any more
  bool mark_refused_ = false;        // the mark that it is behind could not be made: said already
  std::filesystem::path folder_, path_;  // path_ stays while a file that went is written anew
  std::filesystem::path marked_;         // the mark that the file is behind, while there
  std::size_t size_ = 0, live_ = 0;
  std::size_t reserved_ = 0;  // the file's room reaches this far
  std::size_t texts_on_disk_ = 0;  // how many texts the file holds
  std::map<Id, Stored> held_;
};

std::filesystem::path data_folder() {
  return std::filesystem::path(appglobals::g.path.get().value_or(""));
}

// While the file is behind, a write is tried this often: space freed is
// taken up without the user doing anything. While it holds a text, it is
// looked at as often: a file removed under it is written anew within it.
constexpr std::chrono::seconds kRetryEvery{1};

void tell_the_user(const std::vector<News>& news) {
  if (news.empty()) return;
  State& s = state();
  std::function<void(const std::vector<News>&)> tell;
  {
    std::lock_guard lock(s.mutex);
    tell = s.tell;
  }
  // Before the frame installs its teller (and in tools without one) the
  // log has them: the journal itself speaks nothing.
  if (tell) tell(news);
}

void write_loop() {
  State& s = state();
  Disk disk;
  // What the user was told last: that the file is behind.
  bool told_behind = false;
  while (true) {
    std::map<Id, std::optional<Stored>> batch;
    std::uint64_t generation = 0;
    bool goes = false, wipe = false, give_back = false, asked_goes = false;
    State::Asked asked = State::Asked::nothing;
    {
      std::unique_lock lock(s.mutex);
      auto work = [&] {
        return !s.pending.empty() || s.retry || s.file_goes || s.wipe || s.asked != State::Asked::nothing;
      };
      // Behind, it tries again; holding a text, it looks whether the file
      // is still there. Otherwise it sleeps until there is work.
      if (disk.behind() || disk.holds_text()) {
        s.wake.wait_for(lock, kRetryEvery, work);
      } else {
        s.wake.wait(lock, work);
      }
      batch.swap(s.pending);
      generation = s.changes;
      s.retry = false;
      ++s.started;
      wipe = std::exchange(s.wipe, false);
      give_back = s.give_back;
      asked = std::exchange(s.asked, State::Asked::nothing);
      // Only once nothing is open: what the end did not move stays.
      asked_goes = std::exchange(s.file_goes, false);
      goes = asked_goes &&
             std::none_of(s.entries.begin(), s.entries.end(), [](const auto& e) { return !e.second.typed.empty(); });
    }
    Refusal refused;
    bool ok = true;
    Lost lost = Lost::no;
    if (wipe) {
      disk.forget();
      told_behind = false;
    } else if (goes) {
      disk.remove();
    } else {
      ok = disk.apply(batch, data_folder(), &refused, &lost);
      // What stays open stays under the file's own name.
      if (asked_goes || asked == State::Asked::back) disk.come_back();
      if (asked == State::Asked::aside) disk.go_aside();
    }
    // After what this pass had to write: that took from the reserve first.
    if (give_back && !wipe) disk.give_room_back();
    // Told once each way, never under the lock, and before a sync_now
    // waiting for this write hears how it went: behind (a file that went
    // from under the writer too, however soon it is written anew), then
    // whole again once a write went through (no file needed for nothing
    // open is no news either way).
    if (lost == Lost::gone)
      logging::error("the journal of typed text was removed or replaced by another program; it is written anew");
    if (lost == Lost::cut)
      logging::error("the journal of typed text was cut short or written over by another program; it is written anew");
    if (lost == Lost::grown)
      logging::error("another program wrote past the end of the journal of typed text; it is written anew");
    if (!wipe && !goes) disk.mark();
    std::vector<News> news;
    if ((!ok || lost != Lost::no) && !told_behind) {
      told_behind = true;
      if (!ok) logging::error("the journal of typed text could not be written: " + refused.why);
      const int taken = lost == Lost::cut ? kFileCut : lost == Lost::grown ? kFileWritten : kFileGone;
      news.push_back({ok || refused.in_the_way.empty()
                          ? not_kept_words(ok ? taken : refused.error, data_folder())
                          : in_the_way_words(refused.in_the_way, refused.a_folder, data_folder()),
                      false});
    }
    if (ok && told_behind && disk.whole_on_disk()) {
      told_behind = false;
      logging::info("the journal of typed text is written again");
      news.push_back({kKeptAgain, true});
    }
    tell_the_user(news);
    {
      std::lock_guard lock(s.mutex);
      if (ok) {
        s.done = std::max(s.done, generation);
      } else {
        s.failed = generation;
      }
      s.whole = ok;
      s.on_disk = disk.on_disk();
      ++s.attempts;
      s.path = disk.path();
      s.aside = disk.aside();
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

bool give_room_back(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.give_back = true;
  // Never a file, so no room either.
  if (!s.writer) return true;
  const std::uint64_t after = s.started + 1;
  s.retry = true;
  s.wake.notify_one();
  s.written.wait_for(lock, limit, [&] { return s.attempts >= after; });
  return s.attempts >= after;
}

bool sync_now(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const std::uint64_t target = s.changes;
  // Nothing was ever handed over, or nothing is held and no file is
  // there to look at.
  if (!s.writer || (s.done >= target && s.whole && s.path.empty())) return true;
  // A pass begun after this call: it takes every change made before it,
  // and looks whether the file is still there.
  const std::uint64_t after = s.started + 1;
  s.retry = true;
  s.wake.notify_one();
  s.written.wait_for(lock, limit, [&] { return s.attempts >= after; });
  return s.attempts >= after && s.done >= target && s.whole;
}

namespace {

// Asks the writer for `asked` and waits, at most `limit`, for a pass begun
// after; whether the file is aside then.
std::optional<bool> ask(State::Asked asked, std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (!s.writer) return std::nullopt;
  const std::uint64_t after = s.started + 1;
  s.asked = asked;
  s.wake.notify_one();
  s.written.wait_for(lock, limit, [&] { return s.attempts >= after; });
  if (s.attempts < after) return std::nullopt;
  return s.aside;
}

}  // namespace

bool go_aside(std::chrono::milliseconds limit) { return ask(State::Asked::aside, limit).value_or(false); }

bool come_back(std::chrono::milliseconds limit) {
  const std::optional<bool> aside = ask(State::Asked::back, limit);
  return aside && !*aside;
}

OnDisk on_disk() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.on_disk;
}

std::filesystem::path file_path() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.path;
}

std::uint64_t syncs() { return synced.load(); }

}  // namespace journal
