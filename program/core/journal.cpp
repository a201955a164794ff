#include "program/core/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/core/feedback.h"
#include "program/core/ui_call.h"

namespace journal {

namespace {

enum class Kind { box, handed, claimed, send, kept };

struct Entry {
  Kind kind = Kind::box;
  std::string account;
  std::string typed;  // "" holds nothing
  std::int64_t when = 0;
  Id claimed_by = 0;   // claimed: the send it went into
  std::string ended;   // box: the text its last end took
};

// What the file holds of an entry.
struct Stored {
  std::string account;
  std::string typed;
  std::int64_t when = 0;
};

// Bounds of what is read back: a journal is the program's own file, but
// a damaged or planted one costs only this much.
constexpr std::size_t kMaxAccount = 1024;
constexpr std::size_t kMaxText = 16u << 20;
constexpr std::size_t kMaxFile = 64u << 20;
constexpr std::size_t kMaxRecordLine = 128;
// The file is written anew once it is this much larger than what it holds.
constexpr std::size_t kCompactFrom = 64u << 10;

struct State {
  std::mutex mutex;
  std::condition_variable_any wake;     // the writer waits on it
  std::condition_variable_any written;  // sync_now waits on it
  std::map<Id, Entry> entries;
  Id next = 1;
  std::string account;
  // Changes the writer has not taken yet: a text, or nullopt for an end.
  std::map<Id, std::optional<Stored>> pending;
  std::uint64_t changes = 0;   // generation of the last change handed over
  std::uint64_t done = 0;      // generation the file holds
  std::uint64_t failed = 0;    // generation whose write failed last
  std::uint64_t attempts = 0;  // writes the writer has tried
  bool retry = false;          // a write failed: try again when asked
  bool file_goes = false;      // remove the file once nothing is open
  bool wipe = false;           // tests: drop the file and what it held
  bool writer = false;         // the writer thread runs
  std::filesystem::path path;  // the file now
  std::function<void(const std::string&)> tell;  // tests: where the user's words go
};

// Never destroyed: the end of the process may use it from any thread.
State& state() {
  static auto* s = new State;
  return *s;
}

std::atomic<bool> on{true};
std::atomic<std::uint64_t> synced{0};

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

void start_writer(State& s);

// A change of an entry's text, handed to the writer. Lock held.
void changed(State& s, Id id, const Entry* e) {
  if (e && !e->typed.empty()) {
    s.pending[id] = Stored{e->account, e->typed, e->when};
  } else {
    s.pending[id] = std::nullopt;
  }
  ++s.changes;
  start_writer(s);
  s.wake.notify_one();
}

void set_text(State& s, Id id, Entry& e, const std::string& typed) {
  if (e.typed == typed) return;
  e.typed = typed;
  e.when = now();
  changed(s, id, &e);
}

// Ends an entry whole. Lock held.
void erase(State& s, std::map<Id, Entry>::iterator it) {
  bool held = !it->second.typed.empty();
  Id id = it->first;
  s.entries.erase(it);
  if (held) changed(s, id, nullptr);
}

// An ended text of a box: it keeps the box, holding nothing.
void end_entry(State& s, std::map<Id, Entry>::iterator it) {
  if (it->second.kind == Kind::box) {
    if (!it->second.typed.empty()) it->second.ended = it->second.typed;
    set_text(s, it->first, it->second, "");
  } else {
    erase(s, it);
  }
}

// Each text of an account once, in the order of the entries: a hash of
// the pair finds the text seen before, so a journal of many entries is
// read in time that grows with its size.
template <class Map, class Get>
std::vector<Text> in_order(const Map& entries, Get get) {
  std::vector<Text> out;
  std::unordered_multimap<std::size_t, std::size_t> seen;  // hash of (account, text) -> index in out
  seen.reserve(entries.size());
  const std::hash<std::string_view> hash;
  for (const auto& [id, e] : entries) {
    Text t = get(e);
    if (t.typed.empty()) continue;
    const std::size_t key = hash(t.account) * 0x9e3779b97f4a7c15ull ^ hash(t.typed);
    Text* same = nullptr;
    for (auto [at, end] = seen.equal_range(key); at != end && !same; ++at) {
      Text& o = out[at->second];
      if (o.account == t.account && o.typed == t.typed) same = &o;
    }
    if (!same) {
      seen.emplace(key, out.size());
      out.push_back(std::move(t));
    } else {
      same->in_flight = same->in_flight || t.in_flight;
    }
  }
  return out;
}

std::vector<Text> open_locked(const State& s) {
  return in_order(s.entries, [](const Entry& e) {
    return Text{e.account, e.typed, e.when, e.kind == Kind::send};
  });
}

// ---- the record format

std::uint32_t fnv1a(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::uint32_t h = 2166136261u;
  for (std::string_view part : {a, b, c})
    for (unsigned char ch : part) h = (h ^ ch) * 16777619u;
  return h;
}

std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// A whole decimal number of at most 19 digits, nothing else.
bool number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) space = line.size();
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// One record at `at` of a journal's bytes.
struct Record {
  enum Kind { none, text, end } kind = none;
  bool header = false;  // a text's head line that reads, whole or not
  Id id = 0;
  std::size_t size = 0;  // the whole record's, when it is one
  std::size_t hashed = 0;
  Stored stored;
};

// With `heads_only` a text's body is not checked: only whether its head
// line names an entry.
Record record_at(std::string_view bytes, std::size_t at, bool heads_only = false) {
  Record r;
  // Never further than a head line can be.
  std::size_t eol = bytes.substr(at, kMaxRecordLine + 1).find('\n');
  if (eol != std::string_view::npos) eol += at;
  if (eol == std::string_view::npos) {
    eol = std::min(bytes.size(), at + kMaxRecordLine + 1);
    // A head line cut short still names its entry.
    std::string_view line = bytes.substr(at, eol - at);
    std::vector<std::string_view> f = fields(line);
    std::uint64_t id = 0;
    if (f.size() >= 2 && f[0] == "T" && number(f[1], id)) {
      r.header = true;
      r.id = id;
    }
    return r;
  }
  std::vector<std::string_view> f = fields(bytes.substr(at, eol - at));
  std::uint64_t id = 0, when = 0, alen = 0, tlen = 0;
  if (f.size() == 6 && f[0] == "T" && number(f[1], id) && number(f[2], when) && number(f[3], alen) &&
      number(f[4], tlen) && alen <= kMaxAccount && tlen <= kMaxText && f[5].size() == 8) {
    r.header = true;
    r.id = id;
    if (heads_only) return r;
    std::size_t body = eol + 1;
    if (bytes.size() - body < alen + tlen + 1 || bytes[body + alen + tlen] != '\n') return r;
    std::string_view head = bytes.substr(at, f[5].data() - 1 - bytes.data() - at);
    std::string_view account = bytes.substr(body, alen), typed = bytes.substr(body + alen, tlen);
    r.hashed = alen + tlen;
    if (hex8(fnv1a(head, account, typed)) != f[5]) return r;
    r.kind = Record::text;
    r.stored = Stored{std::string(account), std::string(typed), static_cast<std::int64_t>(when)};
    r.size = body + alen + tlen + 1 - at;
  } else if (f.size() >= 2 && f[0] == "T" && number(f[1], id)) {
    r.header = true;
    r.id = id;
  } else if (f.size() == 3 && f[0] == "E" && number(f[1], id) && f[2].size() == 8) {
    std::string_view head = bytes.substr(at, f[2].data() - 1 - bytes.data() - at);
    if (hex8(fnv1a(head)) != f[2]) return r;
    r.kind = Record::end;
    r.id = id;
    r.size = eol + 1 - at;
  }
  return r;
}

struct Replayed {
  std::map<Id, Stored> held;
  std::size_t unread = 0;
};

// Every whole record, in order; past damage the reading goes on at the
// next place a whole record starts (its checksum holds), wherever that is.
// Damage counts a text for each text record it cut whose entry has no
// later record, and one for damage that names no entry, unless it is an
// end's or bytes of nothing but NUL: a refused write cut back left those.
Replayed replay_map(std::string_view bytes) {
  Replayed out;
  // What checking candidates may cost past damage: a planted file of
  // heads that each claim a long text is read in time linear in its size.
  std::size_t budget = 4 * bytes.size() + (1u << 20);
  std::map<Id, std::size_t> last_whole;   // entry -> offset of its last whole record
  std::vector<std::pair<Id, std::size_t>> cut;  // text records damaged: entry, offset
  std::size_t nameless = 0;
  // Without its header the file is read as damaged from its first byte.
  std::size_t at = bytes.substr(0, kHeader.size()) == kHeader ? kHeader.size() : 0;
  auto apply = [&](Record& r, std::size_t where) {
    // Only a record after damage can stand in for what it cut.
    if (!cut.empty()) last_whole[r.id] = where;
    if (r.kind == Record::text) {
      out.held[r.id] = std::move(r.stored);
    } else {
      out.held.erase(r.id);
    }
  };
  while (at < bytes.size()) {
    Record r = record_at(bytes, at);
    if (r.kind != Record::none) {
      apply(r, at);
      at += r.size;
      continue;
    }
    // Damage from here: find the next whole record.
    const std::size_t from = at;
    std::size_t next = bytes.size();
    Record found;
    for (std::size_t p = from + 1; p + 1 < bytes.size() && budget > 0; ++p) {
      if ((bytes[p] != 'T' && bytes[p] != 'E') || bytes[p + 1] != ' ') continue;
      Record c = record_at(bytes, p);
      budget -= std::min(budget, c.hashed);
      if (c.kind != Record::none) {
        next = p;
        found = std::move(c);
        break;
      }
    }
    std::string_view damaged = bytes.substr(from, next - from);
    const bool hole = damaged.find_first_not_of('\0') == std::string_view::npos;
    if (!hole) {
      // An end cut short holds no text.
      bool named = false, end = damaged[0] == 'E' && (damaged.size() == 1 || damaged[1] == ' ');
      // The text heads in it: at its start, or after a line or a hole.
      for (std::size_t p = 0; p + 1 < damaged.size(); ++p) {
        if (damaged[p] != 'T' || damaged[p + 1] != ' ' || (p > 0 && damaged[p - 1] != '\n' && damaged[p - 1] != '\0'))
          continue;
        Record c = record_at(bytes, from + p, true);
        if (c.header) {
          cut.emplace_back(c.id, from + p);
          named = true;
        }
      }
      if (!named && !end) ++nameless;
    }
    if (found.kind == Record::none) break;
    apply(found, next);
    at = next + found.size;
  }
  out.unread = nameless;
  for (const auto& [id, where] : cut) {
    auto later = last_whole.find(id);
    if (later == last_whole.end() || later->second < where) ++out.unread;
  }
  return out;
}

std::vector<Text> texts_of(const std::map<Id, Stored>& held) {
  return in_order(held, [](const Stored& s) { return Text{s.account, s.typed, s.when, false}; });
}

// ---- the file, the writer's alone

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
    std::string name = fd_ >= 0 && !moves ? path_.filename().string() : random_name() + kSuffix;
    std::filesystem::path target = folder / name;
    // Never a name the next start would take for a journal before it is
    // whole and locked, nor one the temporary files' cleaning removes.
    std::filesystem::path part = folder / (random_name() + ".part");
    // Appending: a write always lands at the end, never past a hole.
    int fd = ::open(part.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *refused = {"cannot make a file in " + folder.string() + ": " + std::strerror(errno), errno};
      return false;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::string bytes(kHeader);
    for (const auto& [id, s] : held_) bytes += text_record(id, s.when, s.account, s.typed);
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
  if (tell) {
    tell(words);
    return;
  }
  // Said on the UI thread, which may have closed by now.
  run_on_ui([words] { speak_outcome(words); });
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

void start_writer(State& s) {
  if (s.writer) return;
  s.writer = true;
  std::thread(write_loop).detach();
}

Entry* find(State& s, Id id) {
  auto it = s.entries.find(id);
  return it == s.entries.end() ? nullptr : &it->second;
}

}  // namespace

std::string text_record(Id id, std::int64_t when, std::string_view account, std::string_view typed) {
  std::string head = "T " + std::to_string(id) + " " + std::to_string(std::max<std::int64_t>(when, 0)) + " " +
                     std::to_string(account.size()) + " " + std::to_string(typed.size());
  std::string out = head + " " + hex8(fnv1a(head, account, typed)) + "\n";
  out.append(account);
  out.append(typed);
  out += '\n';
  return out;
}

std::string end_record(Id id) {
  std::string head = "E " + std::to_string(id);
  return head + " " + hex8(fnv1a(head)) + "\n";
}

std::vector<Text> replay(std::string_view bytes, std::size_t* unread) {
  Replayed r = replay_map(bytes);
  if (unread) *unread = r.unread;
  return texts_of(r.held);
}

void set_account(const std::string& account) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.account = account;
}

Id open_box() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Id id = s.next++;
  s.entries[id] = Entry{Kind::box, s.account, "", 0, 0, ""};
  return id;
}

void record(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Entry* e = find(s, box);
  if (!e || e->kind != Kind::box) return;
  if (!e->ended.empty() && typed == e->ended) {
    set_text(s, box, *e, "");
    return;
  }
  e->ended.clear();
  if (!typed.empty() && e->typed != typed) e->account = s.account;
  set_text(s, box, *e, typed);
}

void discarded(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Entry* e = find(s, box);
  if (!e || e->kind != Kind::box) return;
  e->ended = typed;
  set_text(s, box, *e, "");
}

void box_closed(Id box, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.entries.find(box);
  if (it == s.entries.end() || it->second.kind != Kind::box) return;
  Entry& e = it->second;
  if (typed.empty() || typed == e.ended) {
    erase(s, it);
    return;
  }
  if (e.typed != typed) e.account = s.account;
  set_text(s, box, e, typed);
  e.kind = Kind::handed;
}

void end_unclaimed() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    auto here = it++;
    if (here->second.kind == Kind::handed) erase(s, here);
  }
}

Id send_started(const std::string& account, const std::string& typed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Id id = s.next++;
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    auto here = it++;
    Entry& e = here->second;
    if (e.kind != Kind::handed || e.account != account) continue;
    if (e.typed == typed) {
      // The send holds it now.
      erase(s, here);
    } else {
      e.kind = Kind::claimed;
      e.claimed_by = id;
    }
  }
  Entry& e = s.entries[id];
  e = Entry{Kind::send, account, "", 0, 0, ""};
  set_text(s, id, e, typed);
  return id;
}

void send_answered(Id send, bool delivered, bool keep_text) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.entries.find(send);
  if (it == s.entries.end() || it->second.kind != Kind::send) return;
  const std::string account = it->second.account;
  std::set<std::string> texts{it->second.typed};
  for (auto& [id, e] : s.entries)
    if (e.kind == Kind::claimed && e.claimed_by == send) texts.insert(e.typed);
  if (delivered) {
    for (auto at = s.entries.begin(); at != s.entries.end();) {
      auto here = at++;
      Entry& e = here->second;
      const bool claimed = e.kind == Kind::claimed && e.claimed_by == send;
      if (here->first == send || claimed || (e.account == account && texts.count(e.typed) > 0))
        end_entry(s, here);
    }
    return;
  }
  auto kept_already = [&](const std::string& typed, Id self) {
    return std::any_of(s.entries.begin(), s.entries.end(), [&](const auto& other) {
      return other.first != self && other.second.kind == Kind::kept && other.second.account == account &&
             other.second.typed == typed;
    });
  };
  for (auto at = s.entries.begin(); at != s.entries.end();) {
    auto here = at++;
    Entry& e = here->second;
    const bool own = here->first == send;
    if (!own && !(e.kind == Kind::claimed && e.claimed_by == send)) continue;
    if ((own && !keep_text) || kept_already(e.typed, here->first)) {
      erase(s, here);
    } else {
      e.kind = Kind::kept;
      e.claimed_by = 0;
    }
  }
}

void keep(const std::string& account, const std::string& typed) {
  if (typed.empty()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::kept && e.account == account && e.typed == typed) return;
  Id id = s.next++;
  Entry& e = s.entries[id];
  e = Entry{Kind::kept, account, "", 0, 0, ""};
  set_text(s, id, e, typed);
}

std::vector<Text> open_texts() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return open_locked(s);
}

std::vector<Text> in_flight() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<Text> out;
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::send && !e.typed.empty()) out.push_back({e.account, e.typed, e.when, true});
  return out;
}

std::vector<Text> kept() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<Text> out;
  for (const auto& [id, e] : s.entries)
    if (e.kind == Kind::kept) out.push_back({e.account, e.typed, e.when, false});
  return out;
}

std::optional<Taken> take(std::chrono::milliseconds patience) {
  State& s = state();
  // Tried again and again rather than waited on with a time limit: the
  // thread sanitizer does not see a lock taken by a timed wait.
  std::unique_lock lock(s.mutex, std::try_to_lock);
  for (auto until = std::chrono::steady_clock::now() + patience; !lock.owns_lock() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  if (!lock.owns_lock()) return std::nullopt;
  Taken taken;
  taken.texts = open_locked(s);
  for (const auto& [id, e] : s.entries)
    if (!e.typed.empty()) taken.entries.emplace_back(id, e.typed);
  return taken;
}

void moved(const Taken& taken, bool file_goes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& [id, typed] : taken.entries) {
    auto it = s.entries.find(id);
    if (it != s.entries.end() && it->second.typed == typed) end_entry(s, it);
  }
  if (file_goes) {
    // Taken with the ends in the writer's one step: the ends are never
    // written, the file goes instead.
    s.file_goes = true;
    ++s.changes;
    start_writer(s);
    s.wake.notify_one();
  }
}

bool sync_now(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const std::uint64_t target = s.changes;
  if (s.done >= target) return true;
  // After a refusal, an answer of a write tried from now on.
  const std::uint64_t tried = s.attempts;
  const bool again = s.failed >= target;
  if (s.failed >= s.done) {
    s.retry = true;
    s.wake.notify_one();
  }
  s.written.wait_for(lock, limit,
                     [&] { return s.done >= target || (s.failed >= target && (!again || s.attempts > tried)); });
  return s.done >= target;
}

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

void tell_through(std::function<void(const std::string& words)> tell) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.tell = std::move(tell);
}

std::filesystem::path file_path() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.path;
}

std::uint64_t syncs() { return synced.load(); }

void set_enabled(bool enabled) { on = enabled; }
bool enabled() { return on.load(); }

void reset_for_tests() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.entries.clear();
  s.pending.clear();
  s.wipe = true;
  const std::uint64_t target = ++s.changes;
  start_writer(s);
  s.wake.notify_one();
  s.written.wait_for(lock, std::chrono::seconds(30), [&] { return s.done >= target || s.failed >= target; });
}

// ---- the next start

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
