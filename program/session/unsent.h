#pragma once
// Where what the user typed goes when a session or the process ends. The
// journal (keeping/journal.h) holds every text not yet gone through: typed in
// a box that is still open, kept from a failed send, or of a send Reddit
// has not answered. Every end of the process reads it, and only it:
//
//   set_end_step(&keep_at_the_end);             // every end runs it first (keeping/process.h)
//   keep_at_logout();                           // logout: the program stays
//   recover_at_start();                         // once, on the account screen
//
// The end appends the open texts, synced, to unsent.txt in the data folder
// (the accounts folder the account screen opens), each under a line naming
// its account, when it was last typed and the id of its journal entry,
// whole or not at all, and says where they are as the last words of the
// process; with its window, and where the desktop keeps clipboards (a
// clipboard manager takes them at exit, and answered that it took them),
// they go on the clipboard as well.
// unsent.txt refused: the window says so in a box that holds the clipboard
// until it closes (an exit signal's end says so instead); either way the
// journal stays for the next start. An end that runs nothing leaves
// the journal too: the next start moves what it holds to unsent.txt, once,
// and says where and how many. A draft on Reddit is no place for them:
// making one needs the answer that is not coming.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/keeping/journal.h"
#include "program/keeping/process.h"

namespace session {

inline constexpr const char* kUnsentFile = "unsent.txt";
inline constexpr const char* kKeptOnClipboard = "Reddit has not answered: what you wrote is on your clipboard.";
// The logout's clipboard could not be opened.
inline constexpr const char* kKeptUntilTheEnd =
    "Reddit has not answered: what you wrote will be in unsent.txt in the accounts folder once the program ends.";
// Every text is of a send still unanswered.
inline constexpr const char* kKeptInFile =
    "Reddit has not answered: what you wrote is in unsent.txt in the accounts folder.";
// Some were refused or failed on the way, or were never sent.
inline constexpr const char* kNotSentInFile =
    "What you wrote that has not gone through is in unsent.txt in the accounts folder.";
// After either, where the desktop keeps the clipboard after the program.
inline constexpr const char* kAlsoOnClipboard = " It is on your clipboard as well.";
// unsent.txt refused: the first words, then why, then where it is.
inline constexpr const char* kKeptNotSaved =
    "Reddit has not answered, and what you wrote could not be saved to unsent.txt";
inline constexpr const char* kNotSentNotSaved =
    "What you wrote that has not gone through could not be saved to unsent.txt";
inline constexpr const char* kOnClipboardUntilClosed = " It is on your clipboard until you close this message.";
inline constexpr const char* kKeptForNextStart =
    " It is kept in the accounts folder, and the next start puts it in unsent.txt.";
// The journal's file was behind what was typed (its disk full too).
inline constexpr const char* kEarlierForNextStart =
    " An earlier version of it is kept in the accounts folder, and the next start puts that in unsent.txt.";
inline constexpr const char* kKeptUntilClosedCaption = "Not sent.";
// Between two texts on the clipboard.
inline constexpr const char* kBetweenTexts = "\n\n-----\n\n";

// The texts one after another, as the clipboard gets them.
std::string joined_for_clipboard(const std::vector<journal::Text>& texts);
// What unsent.txt gets for them: each text under a line naming its account,
// when it was last typed (local time) and the ids of the journal entries
// that held it (unsent_entries.h), a blank line after it.
std::string unsent_entries(const std::vector<journal::Text>& texts);
// What the next start says of `count` texts it put in unsent.txt.
std::string recovered_words(std::size_t count);
// ... of `count` texts unsent.txt refused (`why`): the start after tries again.
std::string not_recovered_words(std::size_t count, const std::string& why);
// ... of `count` texts it could not read in journals it kept aside in the
// accounts folder under `names`; `earlier` of the texts it put in
// unsent.txt are earlier versions of those, or `maybe` of them may be.
std::string unread_words(std::size_t count, const std::vector<std::string>& names, std::size_t earlier = 0,
                         std::size_t maybe = 0);
// ... of `count` texts it could not read in the journal `name`, which
// stays as it is, as it could not be kept aside: `why`; `kept_back` texts
// it could read stay in it with them.
std::string unread_stays_words(std::size_t count, const std::string& name, const std::string& why,
                               std::size_t kept_back = 0);
// After recovered_words(count): `maybe` of them may be earlier versions,
// as the end that left their journal found it behind what was typed.
std::string behind_words(std::size_t maybe, std::size_t count);
// After recovered_words(count): `again` of them were written again whole,
// as the entries under their ids did not hold them whole.
std::string again_words(std::size_t again, std::size_t count);
// ... of journals it left alone: each "<name> is <why>".
std::string left_alone_words(const std::vector<std::string>& why);
// What is said when unsent.txt refused them: why, and where they are
// (`kept`: whole for the next start; else `earlier`: an earlier version).
std::string not_saved_words(bool unanswered_only, const std::string& why, bool on_clipboard, bool kept,
                            bool earlier = false);

// What an end says after where it kept its `count` texts, where `again`
// of them were written again beside an entry under their id that did not
// hold them whole (append_whole); "" for none.
std::string kept_again_words(std::size_t again, std::size_t count);

// Appends the entries of `texts` (unsent_entries) to `path` whole or not
// at all: a write that fails (a full disk) leaves the file byte for byte
// as it was. A file made now has its folder synced too, by `sync_folder`;
// that failing leaves the text in the file, and says so. No end of the
// process cuts it (Unbroken, process.h); one cut all the same (SIGKILL) is
// completed by the next start from the journal that still holds its
// texts, each text once and whole: it knows what is there by the ids in
// the headings. A heading always starts a line of its own. Written again
// into what is at the name (the file taken away, or written over, while
// they went in), it looks at what that holds first, as a start's move
// does: only the texts not whole there go in, and `again` counts those
// written beside an entry under their id that does not hold them whole,
// or beside a part of them an earlier try left where it put it.
// With `going` (unsent_append.h), the journal that holds them goes once
// the file at the name holds them, and is looked at once more after: gone
// from it then, they are written again into what is there, or the journal
// comes back.
struct Appended {
  enum class Result { written, folder_unsynced, refused };
  Result result = Result::refused;
  std::string why;
  std::size_t again = 0;
};
struct Going;
Appended append_whole(const std::filesystem::path& path, const std::vector<journal::Text>& texts,
                      bool (*sync_folder)(const std::filesystem::path&, std::string*) = nullptr,
                      const Going* going = nullptr);
// The record an earlier version kept beside unsent.txt of a move under
// way; hidden. Read to complete such a move, removed once done with.
inline constexpr const char* kMoveRecord = ".unsent.txt.move";

// Where keep_at_end put them.
enum class KeptIn { nothing, file, file_and_clipboard, clipboard_until_closed, refused, unread };
// The end step; `by` who ends the process. Once nothing is left open, the
// journal's file goes. A text left in it (unsent.txt refused, or its
// folder not synced) stays open for the next start.
KeptIn keep_at_end(EndBy by);
// What set_end_step is given.
void keep_at_the_end(EndBy by);

// Logout: the texts of sends Reddit has not answered go on the clipboard,
// which holds them while the program runs, and that is said; the journal
// keeps them for the end all the same.
void keep_at_logout();

// The start: the journals of ended processes go to unsent.txt, once, and
// where and how many is said. The reading and the writing run on a worker,
// so the account screen answers keys meanwhile; the words are said on the
// UI thread, or by an end that comes first, as a part of its last words.
// UI thread.
void recover_at_start();
// What a start says, in two parts: `lead`, how many texts went to
// unsent.txt and, with it, that some were written there a second time,
// said as one text, so that the screen reader's own speech meanwhile can
// drop none of it; then `rest`, the details. Either may be empty.
struct StartWords {
  std::string lead, rest;
  // The two as one text.
  std::string whole() const;
};
// Its work, here and now: the journals of ended processes in `folder` go to
// unsent.txt; returns what the user is told (nothing for nothing). Any
// thread.
StartWords recover_and_tell(const std::filesystem::path& folder);
// The same, its words as one text ("" for nothing).
std::string recover_journals(const std::filesystem::path& folder);
// The log's line (at debug level) once the start's recovery has ended,
// its words handed on: a test that ends a start waits for it.
inline constexpr const char* kRecoveryEnded = "the start's recovery of typed text has ended";
// Waits, at most `limit`, until a recovery begun has ended; false when it
// has not. Any thread.
bool wait_for_recovery(std::chrono::milliseconds limit);
// The end's wait: a recovery that has begun to write unsent.txt is waited
// for, for as long as its bytes may take; one that has not begins no more
// once an end has started (it leaves the journals for the next start).
// Any thread.
void wait_for_recovery_to_write();
// Tests: `gate` runs on the worker before the recovery reads anything.
void set_recovery_gate_for_tests(std::function<void()> gate);
// Tests: `pause` runs once a move into unsent.txt reaches `step`: `at`
// bytes of this write appended (0: the line before it, nothing yet), its
// bytes synced, or the journals it moved removed; `looking`: unsent.txt
// synced (written, or found to hold them all), before it is read back;
// `reading`: inside that read, a piece of it read; `read_back`: read
// back and its folder synced, before the last look at its name; `going`:
// looked at, before the journals go; `aside`: the journals gone aside,
// before the look after; `making`: unsent.txt missing in a folder
// without hard links, before it is made at its name. nullptr for none.
enum class MoveStep { bytes, synced, journals_gone, looking, making, reading, read_back, going, aside };
void set_move_pause_for_tests(MoveStep step, std::size_t at, std::function<void()> pause);
// Tests: how long a start waits for another start that holds the journals
// of a move that was cut before it writes after it all the same; zero for
// as long as the program waits.
void set_cut_move_wait_for_tests(std::chrono::milliseconds wait);
// Tests: how many bytes of unsent.txt the moves of this process have read.
std::uint64_t unsent_bytes_read_for_tests();

// Whether text on the clipboard stays there once this program has ended.
bool clipboard_outlives_program();
// Tests: stands in for the desktop's answer; nullopt asks the desktop again.
void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives);

}  // namespace session
