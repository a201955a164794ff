#pragma once
// Every file the program reads or writes goes through here, so that no
// FIFO, device, socket or link put in a file's place can hold the program,
// feed it without bound or make it write somewhere else. Reading opens with
// O_NONBLOCK and takes regular files of a bounded size only; structured
// data is parsed within a depth and an item budget; a file that holds a
// secret must be the user's own and writable by no one else. Writing never
// follows a link and never truncates what is there: a whole file is
// replaced through a private temporary file, a log is appended to, a
// signal is an empty file made when missing, a file that others append to
// too appears only once its first bytes are whole (open_unplaced; in a
// folder without hard links it is made at its name: open_new). A refused
// file is said the same way everywhere (not_read, not_written). The caller
// still keeps reads off the UI thread where it can.
//
//   std::string why;
//   int fd = files::open_regular(path, O_RDONLY, 64 << 10, &why);
//   if (fd < 0) tell(path + ": " + why);
//   auto text = files::read_regular(path, 64 << 10, &why);   // the whole file, or nullopt
//   auto table = files::read_json("table.json", {.max_size = 1 << 20, .max_depth = 8, .max_items = 50'000}, &why);
//   if (!table) logging::warn(files::not_read("table.json", why));  // "table.json was not read: missing."
//   auto record = files::read_regular(path, {.max_size = 128 << 10, .ours = true}, &why);
//   files::replace(path, bytes, &why);                      // temporary file, fsync, rename
//   files::touch(folder / "quorvaforreddit.pid", &why);     // made when missing, never truncated

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace files {

// ---- reading

// The open descriptor (O_CLOEXEC, blocking again once known to be a regular
// file) of `path`, or -1 with `why` saying what is wrong: "missing", "not a
// regular file", "larger than <n> bytes", "a symbolic link" (with
// O_NOFOLLOW), or the system's reason. `flags` are open(2)'s access and
// creation flags; `mode` is used with O_CREAT. A `max_size` of 0 allows any
// size.
int open_regular(const std::filesystem::path& path, int flags, std::uintmax_t max_size, std::string* why,
                 unsigned mode = 0600);

// What a file read whole must be besides a regular file.
struct Limits {
  std::uintmax_t max_size = 0;  // bytes; 0 allows any size
  // Owned by this user and writable by no one else (see foreign): a file
  // that speaks for the user, as an account file does.
  bool ours = false;
};

// The whole of a regular file within `limits`; nullopt and `why` as
// open_regular, or when the file grew past the size while read, or as
// foreign says when it must be ours and is not.
std::optional<std::string> read_regular(const std::filesystem::path& path, const Limits& limits, std::string* why);
std::optional<std::string> read_regular(const std::filesystem::path& path, std::uintmax_t max_size,
                                        std::string* why);

// Budgets of a JSON file: its size, how deep its arrays and objects nest
// (a bare value is 0 deep, "[]" is 1) and how many values it holds in all
// (arrays and objects included).
struct JsonLimits {
  std::uintmax_t max_size = 0;
  std::size_t max_depth = 0;
  std::size_t max_items = 0;
};

// A JSON file parsed within `limits`, or nullopt with `why` as
// read_regular, or "nested deeper than <n> levels", "more than <n> items",
// "not valid JSON". The depth is measured before parsing and the items are
// counted while parsing, so a hostile file is refused before its tree is
// built.
std::optional<nlohmann::json> read_json(const std::filesystem::path& path, const JsonLimits& limits,
                                        std::string* why);
// The same for text already in memory.
std::optional<nlohmann::json> parse_json(std::string_view text, const JsonLimits& limits, std::string* why);

// Why a file or folder with this status cannot be trusted to speak for
// the user: "owned by another user", "writable by other users" (its group
// or everyone may write it); "" when it is the user's own.
std::string foreign(const struct stat& st);
// The same for the folder at `path`, followed through links; "" when it is
// missing (making it is the caller's business) or the user's own.
std::string foreign_folder(const std::filesystem::path& path);

// ---- writing

// Replaces `target` whole with `bytes` so that the old file stays whole
// until the new one is complete: a private (0600) temporary file beside it,
// named "." + target's name + ".tmp-" + six random characters, written,
// fsync'ed and renamed over the target (a link at the target is replaced,
// never followed), then the folder fsync'ed. False with `why` (the step
// and the system's reason) on failure, the temporary file removed.
bool replace(const std::filesystem::path& target, std::string_view bytes, std::string* why);

// Writes all of `bytes` to `fd`, again where a write was cut short. False
// with `why` (the system's reason, or "nothing could be written" when the
// disk took none) once a write fails.
bool write_all(int fd, std::string_view bytes, std::string* why);

// Brings the entries of `folder` (a file made or renamed in it) to the
// disk. False with `why` when it cannot be opened or synced.
bool sync_folder(const std::filesystem::path& folder, std::string* why);

// Opens `path` for appending (a log): made 0600 when missing (unless
// `make` is false: kMissing then); refused when it is a link, not a
// regular file, a file with other names as well (a hard link), or not the
// user's own. -1 and `why` then.
int open_append(const std::filesystem::path& path, std::string* why, bool make = true);

// A new file for `target` that no other process can open until it is put
// there whole (place): a file of no name in target's folder (O_TMPFILE),
// or, on a filesystem without those, a private temporary file beside it
// named "." + target's name + ".new-" + six random characters (`temp`
// names it). Read and appended to through the descriptor, 0600, and locked
// (flock) from its making: remove_left_unplaced takes one nobody holds,
// as it made it, for a kill's leftover where its bytes say so. -1 and
// `why` when neither can be made.
//
//   std::string temp;
//   int fd = files::open_unplaced(path, &temp, &why);
//   if (files::links_here(fd, temp, path, &why) == files::Placed::no_links) ...  // open_new before a byte
//   ... write, fsync ...
//   files::Placed placed = files::place(fd, temp, path, &why);
//   if (placed == files::Placed::no_links) fd = files::open_new(path, &taken, &why);  // and write again
//   if (placed != files::Placed::placed) files::drop_unplaced(temp);
int open_unplaced(const std::filesystem::path& target, std::string* temp, std::string* why);
// How place went: put there; something is there already (nothing is
// changed then); the filesystem has no hard links (FAT, exFAT), so a file
// can never be put in place whole there: open_new instead; or refused
// (`why`).
enum class Placed { placed, taken, no_links, failed };
// Puts it at `target`, never over anything there. A temporary name, if
// any, is renamed there where the filesystem can do so without replacing
// (never two names at once); elsewhere it is linked, and goes once it is
// in place.
Placed place(int fd, const std::string& temp, const std::filesystem::path& target, std::string* why);
// Whether the folder of `target` takes hard links, asked before anything
// is written: the empty file `fd` (open_unplaced's, `temp` its temporary
// name if any) linked under another temporary name of that shape, which
// goes at once. placed where it does; no_links where it has none (open_new
// then, so that each byte is written once); taken or failed (`why`) where
// the answer did not come, which place gives again later.
Placed links_here(int fd, const std::string& temp, const std::filesystem::path& target, std::string* why);
// Removes the temporary name of a file never put in place (none: nothing).
void drop_unplaced(const std::string& temp);
// Makes `target` at its name, empty, where nothing is there (a link
// there included, never followed): for a folder without hard links.
// Appended to and read through the descriptor, 0600, locked (flock) at
// once. -1 with `taken` where something is there or another process took
// its lock first, else with `why`.
int open_new(const std::filesystem::path& target, bool* taken, std::string* why);
// A file at one of those names, open and locked, as remove_left_unplaced
// hands it to be judged: read in pieces from where the reader asks, never
// whole, and only as far as its size when it was opened.
class LeftFile {
 public:
  LeftFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const { return size_; }
  // Its bytes from `at` on, as many as the piece read holds: `n` at least
  // (kLeftPiece at most), fewer only at its end; good until the next call.
  // Empty at its end, or where a read failed (failed()).
  std::string_view read(std::uint64_t at, std::size_t n);
  bool failed() const { return failed_; }
  // How many bytes the reads took from the disk.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  int fd_;
  std::uint64_t size_;
  bool failed_ = false;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t base_ = 0;  // where buf_ begins in the file
  std::string buf_;
};
inline constexpr std::size_t kLeftPiece = 64 * 1024;
// Whether a file at one of those names holds only what its writer leaves
// there; where not, `why` says what it holds instead.
using WrittenThere = std::function<bool(LeftFile& file, std::string* why)>;
// A file at one of those names that is not removed, and why.
struct LeftAlone {
  std::string name;
  std::string why;
  bool operator==(const LeftAlone&) const = default;
};
// Removes what a kill left of open_unplaced's temporary files for
// `target` (its name, ".new-" and six letters or digits), where it is its
// writer's beyond doubt: a regular file of one name, the user's, private
// as open_unplaced makes it (0600, or what a filesystem that keeps no
// permissions gives a file made so), that no process holds locked (a
// writer that is alive holds it), no larger than kLeftMaxBytes, and whose
// bytes `written_there` takes for its writer's. Anything else stays byte for
// byte (a link, a folder, a second name of `target` or of any file,
// another user's file, a file of other permissions, the user's notes or
// copies): each is returned once while it stays as it is, with why, for
// the caller to log. Each call opens a bounded number of them
// (kLeftPerLook), reading kLeftBytesPerLook at most before it opens
// another, so that a folder full of them costs a writer little: the rest
// go with later writes.
std::vector<LeftAlone> remove_left_unplaced(const std::filesystem::path& target, const WrittenThere& written_there);
inline constexpr int kLeftPerLook = 64;
inline constexpr std::uint64_t kLeftMaxBytes = 64u << 20;
inline constexpr std::uint64_t kLeftBytesPerLook = 64u << 20;
// Tests: whether open_unplaced may use files of no name (it may by default).
void set_no_unnamed_files_for_tests(bool no);
// Tests: place refuses as a filesystem without hard links does (EPERM).
void set_no_links_for_tests(bool no);

// Makes `path` an empty file when nothing is there; a regular file already
// there is left as it is (not truncated). Refused, without waiting or
// writing, when it is a link, a FIFO or anything but a regular file.
bool touch(const std::filesystem::path& path, std::string* why);

// ---- a folder this process holds locked

// The accounts folder is locked (flock on a descriptor of it) for as long
// as the program runs, so one copy runs per folder. Another descriptor of
// it locked in the same process would wait on that lock, held by the
// process itself: what locks the folder for a while asks first.
void note_folder_locked(const struct stat& folder);
void note_folder_unlocked();
// Whether `folder` (as fstat gives it) is the one this process holds.
bool folder_locked_here(const struct stat& folder);

// ---- saying so

// The one sentence for a refused file: "<name> was not read: <why>." and
// "<name> was not written: <why>.".
std::string not_read(std::string_view name, std::string_view why);
std::string not_written(std::string_view name, std::string_view why);

// Why open_regular gives when nothing is at the path.
inline constexpr const char* kMissing = "missing";
// What foreign says.
inline constexpr const char* kOwnedByAnother = "owned by another user";
inline constexpr const char* kWritableByOthers = "writable by other users";

}  // namespace files
