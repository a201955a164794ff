#pragma once
// What the user types has one owner, and it is on disk before it can be
// lost, the way an editor keeps a recovery file. Every box the discard
// question guards tells the journal its text when typing pauses and at a
// send (discard_guard.h); every send of typed text is in it from its start
// to its answer (action.h); a failed send's text stays in it until a later
// send delivers the same text. The texts live here in memory, and a writer
// thread of the journal's own appends each change to a file in the data
// folder (owner-only, synced; compacted through a new file when it grows),
// so no key ever waits for the disk.
//
//   journal::Id box = journal::open_box();           // a box the user writes in
//   journal::record(box, text);                      // typing paused: its text ("" for nothing typed)
//   journal::Id send = journal::send_started("alice", body);
//   journal::send_answered(send, true);              // delivered: every entry of that text ends
//
// An entry ends when a send delivers its text, on Yes to "Discard what you
// wrote?" (discarded), or when its box closes with nothing typed. A box
// that closes with text (a prompt's OK) hands it on: the next send claims
// it, and it ends with that send; unclaimed, it ends once no modal dialog
// is left (end_unclaimed).
//
// A write the disk refuses (a full disk) leaves the journal behind what the
// user typed: the user is told so once (not_kept_words), the writer tries
// again every second, and the next write that goes through puts the whole
// file anew from memory; then the user is told once that it is kept again.
// Until then sync_now answers false, and a mark beside the file
// (kBehindSuffix) tells a next start after a kill that what it holds may
// be earlier. A file that another program removes or replaces (its name
// leads nowhere, or to another file), cuts short in place (shorter than
// what was written to it), writes past its end (longer) or writes over
// (its first bytes no longer its header) is the same: the writer looks at
// it before every write and every second while it holds a text, and writes
// it anew under its name, never cutting away bytes it did not write. The file keeps room reserved ahead of its end (eight
// times what it holds, 1 to 64 MiB, renewed once half of it is used; its
// size, what a reader sees, is its records), so that a disk that fills
// later still takes what is typed meanwhile; the end gives it back before
// it writes unsent.txt (give_room_back). Once in place, the file is
// appended to and read through descriptors opened at its name; a
// filesystem that takes no appends to a file opened anew (the FUSE driver
// of FAT drives) gets the whole file written anew at each change, and
// that is no news.
//
// Every end of the process reads it: `take` what is open, put it where the
// user finds it, then `moved`. An end that runs nothing (a crash, SIGKILL,
// a display lost inside the toolkit) leaves the file, which its process
// holds locked while it lives: the next start finds it among the `Orphans`
// of the folder, and never a live process's.
//
// The entry calls are the UI thread's; the queries, take, moved and
// sync_now any thread's. The journal's own lock is held for copies of
// memory only, never across a write, a sync or a log line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

using Id = std::uint64_t;

// An entry that holds a text: the name of its journal's file in the data
// folder ("" for this process's own, in memory) and its id there.
struct Source {
  std::string journal;
  Id entry = 0;
  bool operator==(const Source&) const = default;
};

// A text the user typed, for `account` ("" when none was logged in), last
// changed `when` (seconds since the epoch). `in_flight`: a send of it still
// waits for its answer. `from`: the entries that hold it, oldest first
// (what names it in unsent.txt); none for a text made elsewhere.
struct Text {
  std::string account;
  std::string typed;
  std::int64_t when = 0;
  bool in_flight = false;
  std::vector<Source> from;
  bool operator==(const Text&) const = default;
};

// ---- what boxes and sends tell it (UI thread)

// The account boxes and kept texts are for from now on.
void set_account(const std::string& account);

// A box the user writes in; nothing typed yet.
Id open_box();
// What the box holds now that the user typed: "" when nothing is. The text
// an earlier end took (a delivery, Yes to discard) is no news.
void record(Id box, const std::string& typed);
// Yes to "Discard what you wrote?": what it holds now ends.
void discarded(Id box, const std::string& typed);
// The box goes, holding `typed` ("" for nothing): nothing ends it; a text
// waits for the send it goes into.
void box_closed(Id box, const std::string& typed);
// Texts handed on by closed boxes that no send claimed: they end. Called
// once no modal dialog is left open.
void end_unclaimed();

// A send of `typed` for `account` starts; it claims the texts handed on
// by boxes of that account since the last send. `boxes`, the open boxes
// whose texts `typed` is made of (a title and a body sent together), hold
// nothing of their own while it waits: the send's entry is their one text.
Id send_started(const std::string& account, const std::string& typed, const std::vector<Id>& boxes = {});
// Its answer. Delivered: it ends, with what it claimed and every entry of
// the account holding the same text. Not delivered: it ends, and what it
// claimed is kept; with `keep_text` its own text is kept as well (a
// failure nothing else keeps). Either way the boxes it carried that are
// still open hold their texts again (a delivery the owner took lets them
// go itself: `discarded`), and its own text is kept then only when they
// are not: a box it carried that closed meanwhile left its text to it.
void send_answered(Id send, bool delivered, bool keep_text = false);
// A failed send's text kept for the user, until a send delivers it; the
// same text of the same account is kept once.
void keep(const std::string& account, const std::string& typed);

// ---- what it holds (any thread)

// Every text open now, each text of an account once, oldest entry first.
std::vector<Text> open_texts();
// The texts of sends still waiting for their answer, oldest first.
std::vector<Text> in_flight();
// The texts kept from failed sends, oldest first.
std::vector<Text> kept();

// ---- the end of the process (any thread)

// What `take` found open, and which entries hold it.
struct Taken {
  std::vector<Text> texts;
  std::vector<std::pair<Id, std::string>> entries;  // each entry with the text it held
};
// A copy of what is open; nullopt when the journal's lock was not free
// within `patience` (a thread stuck inside it).
std::optional<Taken> take(std::chrono::milliseconds patience);
// What `take` found is where the user finds it: those entries end, unless
// their text changed since. With `file_goes` (the process ends next) the
// file is removed in the same step once nothing is left open, rather than
// told of each end: a crash in between leaves it whole or gone.
void moved(const Taken& taken, bool file_goes);
// Waits, at most `limit`, until the file holds every change made before
// the call, looked at after the call (one removed meanwhile holds
// nothing). False when it did not (no file could be written, a disk that
// does not answer).
bool sync_now(std::chrono::milliseconds limit);
// The end, once unsent.txt holds what `take` found: the file goes aside
// (kGoingSuffix), so that unsent.txt can be looked at once more with the
// file still at hand; then `moved` removes it, or `come_back` puts it
// back under its name should that look find the texts gone. A change
// meanwhile puts it back under its name whole. Each waits, at most
// `limit`, for the writer to have done so; false when it has not (or
// there is no file).
bool go_aside(std::chrono::milliseconds limit);
bool come_back(std::chrono::milliseconds limit);
// The end, right before it writes elsewhere on the same disk: the room
// the file reserved ahead of its end is given back (its size, its records
// unchanged), and none is reserved again; on a disk that filled after the
// start it is what lets the end write. Waits, at most `limit`, for the
// writer to have done so; false when it has not.
bool give_room_back(std::chrono::milliseconds limit);
// What the file holds of the texts open now, as of the writer's last
// look: all of them as they are (whole: nothing open needs a file too), an
// earlier state (a write since was refused: the next start would bring
// back older versions), or nothing of them.
enum class OnDisk { whole, earlier, none };
OnDisk on_disk();

// ---- what the user hears of the file

// Said once when a write is refused and the file falls behind what is
// open, then once when a write goes through again.
inline constexpr const char* kNotKept = "What you type cannot be kept on disk: ";
inline constexpr const char* kKeptAgain = "What you type is kept on disk again.";
// The `error` of not_kept_words for a file another program removed or
// replaced; cut short or wrote over; wrote to past its end.
inline constexpr int kFileGone = -1;
inline constexpr int kFileCut = -2;
inline constexpr int kFileWritten = -3;
// kNotKept, why the system refused (`error`, an errno value or one of the
// above; 0 for no data folder at all) and what the user can do about it in
// `folder`, named by its absolute path.
std::string not_kept_words(int error, const std::filesystem::path& folder);
// kNotKept where something that is not a file (a folder, where `a_folder`)
// stands at `name` in `folder`, the name the journal's copy is made under.
std::string in_the_way_words(const std::string& name, bool a_folder, const std::filesystem::path& folder);
// What the writer tells: `kept` false with the words of not_kept_words,
// which stand until the same teller hears kKeptAgain with `kept` true.
struct News {
  std::string words;
  bool kept = false;
  bool operator==(const News&) const = default;
};
// Where that goes, all one pass of the writer found at once, in order: a
// file removed and written anew in the same pass is both news in one call,
// so that what shows a warning can see it is over already. The frame
// installs its teller at start (said as an outcome on the UI thread, said
// again and shown on the boxes while it stands); tests put their own.
// Without one they are only logged. Called from the writer thread.
void tell_through(std::function<void(const std::vector<News>& news)> tell);

// ---- the next start

// The journals in `folder` whose processes have ended: each locked while
// this object lives, so that no other start takes it as well. A journal
// another process still holds is never among them. A journal's newer copy
// that its process did not live to rename into place (its `.part`) is read
// with it: whole, it is what the journal holds now; cut short, its records
// are read over the journal's and what it lacks counts as damage. A file
// with other names as well (a hard link) is left alone, as unsent.txt is.
class Orphans {
 public:
  explicit Orphans(const std::filesystem::path& folder);
  ~Orphans();
  Orphans(const Orphans&) = delete;
  Orphans& operator=(const Orphans&) = delete;

  // What they held open, each text of an account once, oldest first.
  const std::vector<Text>& texts() const { return texts_; }
  // Whether any was found to move (one holding nothing included).
  bool any() const { return !files_.empty(); }
  // Why some were left alone, each "<name> is <why>" (a journal another
  // user owns, one with other names, a read that failed): never read,
  // moved or removed.
  const std::vector<std::string>& left_alone() const { return left_alone_; }
  // The same in one line, for the log; "" when every one was read.
  const std::string& problem() const { return problem_; }
  // How many texts were in damaged records that nothing later in their
  // file replaced: texts that could not be read. Damage that names no
  // entry (bytes of NUL where records were, a copy cut short) counts one.
  std::size_t unread() const { return unread_; }
  // Of texts(), how many are an earlier version of a text whose newer
  // record could not be read, and how many may be one (damage that names
  // no entry came after them).
  std::size_t earlier() const { return earlier_; }
  std::size_t maybe_earlier() const { return maybe_earlier_; }
  // Their texts are elsewhere now: a file read whole goes; one with texts
  // it could not read is kept aside under a name no start takes for a
  // journal (set_aside), never removed. False with `why` when one could
  // not be removed or renamed, or the folder not synced. The same as
  // take_away, then let_go.
  bool remove(std::string* why);
  // In two steps, so that where the texts went can be looked at once more
  // in between: the files read whole go aside (kGoingSuffix); then they
  // go for good with the rest of what remove does (let_go), or back under
  // their own names (put_back), as they were.
  void take_away();
  bool let_go(std::string* why);
  void put_back();
  // The names the files with unread texts were given in the folder.
  const std::vector<std::string>& set_aside() const { return set_aside_; }
  // Files with unread texts that stay under their own names, as none to
  // keep them aside under could be had: `why`. One found so already is
  // not read (its texts are not among texts()), so that no start moves
  // them twice.
  struct Stayed {
    std::string name;
    std::size_t unread = 0;
    std::string why;
    std::size_t kept_back = 0;  // texts it holds that could be read, not moved either
  };
  const std::vector<Stayed>& stayed() const { return stayed_; }
  // Of texts(), how many are of a journal whose process found the file
  // behind what was typed (a write refused) and did not live to catch up,
  // or said so at its end: each may be an earlier version (kBehindSuffix).
  std::size_t behind() const { return behind_; }
  // By name in the folder, for the record of a move into unsent.txt: the
  // files this object holds, the journals and copies another process held
  // when they were looked at, and the ones found but not taken (left
  // alone, or staying with texts that could not be read).
  std::vector<std::string> held() const;
  const std::vector<std::string>& held_elsewhere() const { return held_elsewhere_; }
  const std::vector<std::string>& not_taken() const { return not_taken_; }

 private:
  struct File {
    std::filesystem::path path;  // its own name
    int fd;
    std::size_t unread;
    std::filesystem::path at;    // where it is now: its own name, or aside (kGoingSuffix)
  };
  void leave_alone(const std::string& name, const std::string& why);
  std::filesystem::path folder_;
  std::vector<File> files_;
  std::vector<Text> texts_;
  std::vector<std::string> left_alone_;
  std::string problem_;
  std::size_t unread_ = 0, earlier_ = 0, maybe_earlier_ = 0, behind_ = 0;
  std::vector<std::string> set_aside_;
  std::vector<Stayed> stayed_;
  std::vector<std::string> held_elsewhere_, not_taken_;
  std::vector<std::filesystem::path> markers_;  // kBehindSuffix files of the journals held
};

// ---- the file

// The journal file's name starts with this and ends with kSuffix; it is
// hidden, so no log can take its name.
inline constexpr const char* kPrefix = ".typed-";
inline constexpr const char* kSuffix = ".journal";

// Its records, for the writer and for tests: a text of an entry, or its
// end. Each is checked whole; past a record cut short or damaged the
// reading goes on at the next whole record, and the texts the damage held
// are counted. Bytes of NUL where records were (a filesystem that crashed
// after the file grew) are damage like any other: the program never
// leaves such a hole itself. At the next start, bytes past the last whole
// record of a file written since the system started that name no entry
// are another program's, and no damage (journal_inner.h, Reader::feed).
std::string text_record(Id id, std::int64_t when, std::string_view account, std::string_view typed);
std::string end_record(Id id);
inline constexpr std::string_view kHeader = "quorva journal 1\n";
// A journal is written anew through its newer copy, named after it with
// this added, and renamed over it once whole. The copy begins (after
// kHeader) with this mark: the size of the records after it, and whether
// they add nothing to the journal (a compaction) or are newer than it.
inline constexpr const char* kPartSuffix = ".part";
// An empty file named after a journal with this added: its process found
// the journal behind what was typed (a write refused) while it ran, or at
// its end, so what it holds may be earlier versions. The writer removes it
// once a write goes through whole; otherwise it goes with the journal.
inline constexpr const char* kBehindSuffix = ".behind";
std::string part_mark(std::size_t records_size, bool copy);
// A journal whose texts are in unsent.txt is renamed to its name with this
// added before it goes, so that unsent.txt can be looked at once more while
// it is still at hand: back under its own name should that look find the
// texts gone, removed once it finds them there. A start reads one a kill
// left so as the journal under its own name (whose texts it then finds in
// unsent.txt, or writes again).
inline constexpr const char* kGoingSuffix = ".going";
// What a journal's bytes hold open, in the order `open_texts` gives; with
// `unread`, how many texts were in damaged records that no later record
// of theirs replaced.
std::vector<Text> replay(std::string_view bytes, std::size_t* unread = nullptr);
// The name a journal with unread texts is kept under: no start takes it.
// The first free of "unread-<name without its dots>", then ".2" to ".99"
// added.
inline constexpr const char* kSetAsidePrefix = "unread-";
inline constexpr int kSetAsideNames = 99;

// The file this process writes now; empty before its first text.
std::filesystem::path file_path();
// How many times the file has been synced since the process started.
std::uint64_t syncs();

// Tests and the typing benchmark: off, boxes tell it nothing.
void set_enabled(bool enabled);
bool enabled();
// Tests: every entry goes, and the file with them.
void reset_for_tests();

}  // namespace journal
