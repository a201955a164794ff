#include "program/session/unsent.h"

#include <gdk/gdk.h>
#include <wx/defs.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/toolkit/desktop.h"
#include "program/core/discard_guard.h"
#include "program/keeping/exit_signals.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"
#include "program/session/unsent_append.h"
#include "program/session/unsent_entries.h"
#include "program/session/unsent_move.h"

namespace session {

namespace {

using namespace std::chrono_literals;

std::optional<bool> outlives_for_tests;

std::filesystem::path data_folder_now() { return std::filesystem::path(appglobals::g.path.get().value_or(".")); }
std::filesystem::path unsent_path() { return data_folder_now() / kUnsentFile; }

bool only_in_flight(const std::vector<journal::Text>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const journal::Text& t) { return t.in_flight; });
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "A text you wrote" or "3 texts you wrote", to start a sentence.
std::string texts_you_wrote(std::size_t n) {
  return n == 1 ? std::string("A text you wrote") : std::to_string(n) + " texts you wrote";
}

// The start's recovery, which runs on a worker.
struct Recovery {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  // It writes unsent.txt, until at most `writing_until`.
  bool writing = false;
  std::chrono::steady_clock::time_point writing_until;
  std::thread::id worker;
  StartWords untold;            // the words of one that ended, not said yet
  std::function<void()> gate;   // tests
};
Recovery& recovery() {
  static auto* r = new Recovery;
  return *r;
}

// The words of an ended recovery, once: whoever says them takes them. The
// UI thread's own turn (`for_the_end` false) leaves them to an end that
// has begun, which says them with its last words.
StartWords take_untold_words(bool for_the_end) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  if (!for_the_end && end_started()) return {};
  return std::exchange(r.untold, StartWords{});
}
std::string take_untold() { return take_untold_words(true).whole(); }

// A line of the end. Without the window (the watcher, or a display gone)
// it never waits on the log.
void log_line(EndBy by, logging::Level level, const std::string& text) {
  if (by == EndBy::window) {
    logging::write(level, text);
  } else {
    logging::write_at_once(level, text);
  }
}

}  // namespace

// The recovery on its worker may begin to write unsent.txt unless an end
// has begun, which then waits for it (for as long as its bytes may take);
// any other writer may.
bool recovery_may_write(std::size_t bytes) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  if (!r.running || r.worker != std::this_thread::get_id()) return true;
  if (end_started()) return false;
  r.writing = true;
  r.writing_until = write_limit(bytes);
  return true;
}

std::string joined_for_clipboard(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& s : texts) {
    if (!out.empty()) out += kBetweenTexts;
    out += s.typed;
  }
  return out;
}

std::string recovered_words(std::size_t count) {
  if (count == 1)
    return "A text you wrote that had not gone through when the program last ended is in unsent.txt in the "
           "accounts folder.";
  return std::to_string(count) +
         " texts you wrote that had not gone through when the program last ended are in unsent.txt in the accounts "
         "folder.";
}

std::string not_saved_words(bool unanswered_only, const std::string& why, bool on_clipboard, bool kept,
                            bool earlier) {
  std::string out = unanswered_only ? kKeptNotSaved : kNotSentNotSaved;
  out += ": " + why + ".";
  if (on_clipboard) out += kOnClipboardUntilClosed;
  if (kept) {
    out += kKeptForNextStart;
  } else if (earlier) {
    out += kEarlierForNextStart;
  }
  return out;
}

std::string not_recovered_words(std::size_t count, const std::string& why) {
  return texts_you_wrote(count) + " before the program last ended could not be saved to unsent.txt: " + why + ". " +
         (count == 1 ? "It is" : "They are") + " kept in the accounts folder for the next start.";
}

std::string unread_words(std::size_t count, const std::vector<std::string>& names, std::size_t earlier,
                         std::size_t maybe) {
  std::string out = texts_you_wrote(count) + " before the program last ended could not be read: the " +
                    (names.size() == 1 ? "journal" : "journals") + " that held " + (count == 1 ? "it" : "them") +
                    (names.size() == 1 ? " is" : " are") + " kept in the accounts folder as ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  out += ".";
  // What was kept of a text whose latest version could not be read.
  const std::string which = count == 1 ? "it" : "one of them";
  if (earlier == 1) {
    out += " An earlier version of " + which + " is in unsent.txt instead.";
  } else if (earlier > 1) {
    out += " Earlier versions of " + (earlier >= count ? std::string("them") : std::to_string(earlier) + " of them") +
           " are in unsent.txt instead.";
  } else if (maybe == 1) {
    out += " A text now in unsent.txt may be an earlier version of " + which + ".";
  } else if (maybe > 1) {
    out += " Any of the " + std::to_string(maybe) + " texts now in unsent.txt may be an earlier version of " + which +
           ".";
  }
  return out;
}

std::string unread_stays_words(std::size_t count, const std::string& name, const std::string& why,
                               std::size_t kept_back) {
  std::string out = texts_you_wrote(count) +
                    " before the program last ended could not be read, and the journal that held " +
                    (count == 1 ? "it" : "them") + " could not be kept aside: " + why +
                    ". It stays in the accounts folder as " + name + ".";
  if (kept_back == 1) {
    out += " Another text you wrote that could be read stays in it too, and is not in unsent.txt.";
  } else if (kept_back > 1) {
    out += " " + std::to_string(kept_back) +
           " texts you wrote that could be read stay in it too, and are not in unsent.txt.";
  }
  return out;
}

std::string behind_words(std::size_t maybe, std::size_t count) {
  if (maybe == 0 || count == 0) return "";
  const bool all = maybe >= count;
  const bool one = all ? count == 1 : maybe == 1;
  const std::string who = all ? (count == 1 ? "It" : "They")
                              : (maybe == 1 ? std::string("One of them") : std::to_string(maybe) + " of them");
  return who + (one ? " may be an earlier version" : " may be earlier versions") +
         " of what you wrote: the program could not keep the latest on disk before it ended.";
}

std::string again_words(std::size_t again, std::size_t count) {
  if (again == 0 || count == 0) return "";
  const bool all = again >= count;
  const bool one = all ? count == 1 : again == 1;
  const std::string who = all ? (count == 1 ? "It" : "They")
                              : (again == 1 ? std::string("One of them") : std::to_string(again) + " of them");
  return who + (one ? " was written again in unsent.txt: an entry there did not hold it whole."
                    : " were written again in unsent.txt: the entries there did not hold them whole.");
}

std::string left_alone_words(const std::vector<std::string>& why) {
  std::string out = why.size() == 1
                        ? "A journal of what you wrote before the program last ended was left alone in the accounts "
                          "folder: "
                        : "Journals of what you wrote before the program last ended were left alone in the accounts "
                          "folder: ";
  for (std::size_t i = 0; i < why.size(); ++i) out += (i > 0 ? "; " : "") + why[i];
  return out + ".";
}

std::string kept_again_words(std::size_t again, std::size_t count) {
  if (again == 0 || count == 0) return "";
  // In the words the start uses for a second copy it writes.
  if (count == 1) return "It was written again in unsent.txt: an entry there did not hold it whole.";
  if (again == 1) return "One of the texts was written again in unsent.txt: an entry there did not hold it whole.";
  return (again >= count ? "All " + std::to_string(count) + " texts were" : std::to_string(again) + " of the texts were") +
         " written again in unsent.txt: the entries there did not hold them whole.";
}

bool clipboard_outlives_program() {
  if (outlives_for_tests) return *outlives_for_tests;
  GdkDisplay* display = gdk_display_get_default();
  return display && gdk_display_supports_clipboard_persistence(display);
}

void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives) { outlives_for_tests = outlives; }

namespace {

// Whether `joined` outlives the program on the clipboard: put there and
// taken by the desktop's clipboard manager, which said so. Once per
// process, at the end.
bool kept_on_the_desktop(const std::string& joined) {
  if (!clipboard_outlives_program() || !copy_to_clipboard(joined)) return false;
  // Tests: stands in for the manager's answer too.
  if (outlives_for_tests) return true;
  return hand_clipboard_over();
}

}  // namespace

KeptIn keep_at_end(EndBy by) {
  // The boxes, where the toolkit is still this thread's to read (a display
  // gone leaves their text in memory).
  const bool ui = by != EndBy::watcher && on_ui_thread();
  if (ui) DiscardGuard::record_all();
  // A recovery the start began ends first (both write unsent.txt), and
  // what it moved, not said yet, is said with these last words. One still
  // reading begins no write now; one writing is never cut.
  wait_for_recovery(kJournalWait);
  wait_for_recovery_to_write();
  const std::string recovered = take_untold();
  // No other end cuts the keeping short: each of its waits has its limit.
  std::optional<Unbroken> keeping;
  keeping.emplace("the end's keeping of what the user typed", std::chrono::steady_clock::now() + 4 * kJournalWait);
  auto last_words = [&](const std::string& words) -> std::string {
    if (recovered.empty() || words.empty()) return recovered.empty() ? words : recovered;
    return recovered + " " + words;
  };
  // The file holds what memory holds before unsent.txt does: an end cut
  // short leaves the journal whole for the next start.
  const bool journal_whole = journal::sync_now(kJournalWait);
  // Behind, with an earlier state of the texts on disk: what the next start brings back.
  const bool journal_earlier = !journal_whole && journal::on_disk() == journal::OnDisk::earlier;
  std::optional<journal::Taken> taken = journal::take(kJournalWait);
  if (!taken) {
    // A thread stuck inside the journal's lock: its file is what there is,
    // for the next start.
    log_line(by, logging::Level::error, "ending: the texts the user wrote could not be read; the next start keeps them");
    if (!recovered.empty()) say_end_words(recovered);
    return KeptIn::unread;
  }
  if (taken->texts.empty()) {
    // Nothing open: the file goes, if there is one.
    journal::moved(*taken, true);
    journal::sync_now(kJournalWait);
    if (!recovered.empty()) say_end_words(recovered);
    return KeptIn::nothing;
  }
  // Each named in unsent.txt by its entries in the journal's file: a start
  // that completes this append, should it be cut, knows them by that.
  const std::filesystem::path journal_file = journal::file_path();
  const std::string journal_name = journal_file.empty() ? own_journal_name() : journal_file.filename().string();
  std::vector<journal::Text> texts = taken->texts;
  for (journal::Text& t : texts)
    for (journal::Source& s : t.from)
      if (s.journal.empty()) s.journal = journal_name;
  const bool unanswered_only = only_in_flight(texts);
  const std::string joined = joined_for_clipboard(texts);
  // On a disk that filled after the start, the room the journal kept for
  // typing is what there is for unsent.txt.
  journal::give_room_back(kJournalWait);
  // The journal goes once unsent.txt holds them, aside first, and comes
  // back should the look after find them gone from it. A folder not
  // synced keeps it for the next start.
  Going going;
  going.take_away = [] { journal::go_aside(kJournalWait); };
  going.put_back = [] { journal::come_back(kJournalWait); };
  going.let_go = [&] {
    journal::moved(*taken, true);
    journal::sync_now(kJournalWait);
  };
  const Appended appended = append_whole(unsent_path(), texts, nullptr, &going);
  if (appended.result == Appended::Result::refused) {
    log_line(by, logging::Level::error, files::not_written(kUnsentFile, appended.why));
    if (journal_earlier && !journal_file.empty() && journal_file.parent_path() == unsent_path().parent_path()) {
      // What it holds is an earlier version, as these words say: the next
      // start says so too. An empty file takes no room on a full disk.
      std::string why;
      if (!files::touch(unsent_path().parent_path() / (journal_name + journal::kBehindSuffix), &why))
        log_line(by, logging::Level::warn, "the journal could not be marked as behind: " + why);
    }
    // The journal keeps them for the next start where its file is whole.
    // An exit signal's end (the desktop session ending) has nobody to
    // close a box, and ends within a limit whatever is up: it says so.
    if (by == EndBy::window && ui && !exit_signal_received()) {
      keeping.reset();
      // The clipboard is this process's for as long as the box is up.
      copy_to_clipboard(joined);
      show_end_dialog(last_words(not_saved_words(unanswered_only, appended.why, true, journal_whole, journal_earlier)), kKeptUntilClosedCaption,
                      wxOK | wxICON_WARNING);
      return KeptIn::clipboard_until_closed;
    }
    say_end_words(last_words(not_saved_words(unanswered_only, appended.why, false, journal_whole, journal_earlier)));
    return KeptIn::refused;
  }
  const bool whole = appended.result == Appended::Result::written;
  if (!whole) {
    // In the file, whose name the disk may not have yet: the journal stays
    // for the next start, which finds them there already.
    log_line(by, logging::Level::warn,
             std::string(kUnsentFile) + " was written, but the folder could not be synced: " + appended.why +
                 "; the journal stays for the next start");
  }
  if (by != EndBy::window) {
    // Never the texts themselves.
    log_line(by, logging::Level::warn,
             std::string("ending without the window: ") + kUnsentFile + " holds " +
                 plural(texts.size(), "text", "texts") + " the user wrote that had not gone through");
  }
  std::string said = unanswered_only ? kKeptInFile : kNotSentInFile;
  // A second copy it wrote, written again into what was at the name, is
  // said with where they are: nobody else will say it.
  const std::string again = kept_again_words(appended.again, texts.size());
  if (!again.empty())
    log_line(by, logging::Level::warn,
             std::string(kUnsentFile) + ": " + std::to_string(appended.again) + " of " +
                 plural(texts.size(), "text", "texts") +
                 " written again beside entries under their ids that did not hold them whole");
  auto with_again = [&](const std::string& words) { return again.empty() ? words : words + " " + again; };
  KeptIn kept_in = KeptIn::file;
  // True from here on: an end that comes second while the desktop takes
  // its time over the clipboard says them instead.
  end_step_kept(last_words(with_again(said)));
  keeping.reset();
  if (by == EndBy::window && ui && kept_on_the_desktop(joined)) {
    said += kAlsoOnClipboard;
    kept_in = KeptIn::file_and_clipboard;
  }
  // Whatever was said before (the clipboard's promise) is no longer the
  // whole truth: these words cut it off.
  say_end_words(last_words(with_again(said)));
  return kept_in;
}

void keep_at_the_end(EndBy by) { keep_at_end(by); }

void keep_at_logout() {
  const std::vector<journal::Text> texts = journal::in_flight();
  if (texts.empty()) return;
  // The clipboard holds them while the program runs; the journal keeps
  // them for whatever end comes first.
  if (copy_to_clipboard(joined_for_clipboard(texts))) {
    speak_outcome(kKeptOnClipboard);
    return;
  }
  logging::warn("the clipboard could not be opened for the unanswered sends");
  speak_outcome(kKeptUntilTheEnd);
}

std::string StartWords::whole() const { return lead.empty() || rest.empty() ? lead + rest : lead + " " + rest; }

std::string recover_journals(const std::filesystem::path& folder) { return recover_and_tell(folder).whole(); }

StartWords recover_and_tell(const std::filesystem::path& folder) {
  journal::Orphans orphans(folder);
  if (!orphans.problem().empty()) logging::warn("a journal of typed text was left alone: " + orphans.problem());
  const std::filesystem::path unsent = folder / kUnsentFile;
  const Journals journals{orphans.held(), orphans.held_elsewhere(), orphans.not_taken()};
  const std::vector<journal::Text>& texts = orphans.texts();
  // Said once the files are where the words say: the ones kept aside,
  // then the ones that stay as they were found.
  auto and_unread = [&](std::string words, bool set_aside = true) {
    auto add = [&](const std::string& more) { words += (words.empty() ? "" : " ") + more; };
    if (set_aside && !orphans.set_aside().empty())
      add(unread_words(orphans.unread(), orphans.set_aside(), orphans.earlier(), orphans.maybe_earlier()));
    for (const journal::Orphans::Stayed& s : orphans.stayed()) {
      logging::warn("a journal of typed text with texts that could not be read stays: " + s.name + ": " + s.why);
      add(unread_stays_words(s.unread, s.name, s.why, s.kept_back));
    }
    if (!orphans.left_alone().empty()) add(left_alone_words(orphans.left_alone()));
    return words;
  };
  // An earlier version's record of a move goes once nothing is left to
  // complete it from: never while another start may read it.
  if (!orphans.any()) {
    settle_alone(unsent, journals);
    return {"", and_unread("")};
  }
  const std::size_t unread = orphans.unread();
  if (unread > 0)
    logging::warn("a journal of typed text held " + plural(unread, "text", "texts") + " that could not be read");
  std::string why;
  if (texts.empty()) {
    if (!orphans.remove(&why)) logging::warn("a journal of typed text stays: " + why);
    settle_alone(unsent, journals);
    return {"", and_unread("")};
  }
  Going going;
  going.take_away = [&] { orphans.take_away(); };
  going.put_back = [&] { orphans.put_back(); };
  going.let_go = [&] {
    if (!orphans.let_go(&why)) logging::warn("a journal of typed text stays, its texts in unsent.txt: " + why);
  };
  going.despite_folder = true;
  const Move move = move_texts(unsent, texts, journals, going);
  if (move.result == Move::Result::left) {
    logging::warn("the program ends: the journals of typed text wait for the next start");
    return {};
  }
  if (move.result == Move::Result::refused) {
    logging::error(files::not_written(kUnsentFile, move.why));
    return {"", and_unread(not_recovered_words(texts.size(), move.why), false)};
  }
  if (move.folder_unsynced)
    logging::warn(std::string(kUnsentFile) + " was written, but the folder could not be synced: " + move.why);
  logging::info(std::string(kUnsentFile) + " holds " + plural(texts.size(), "text", "texts") +
                " from the journal of a program that ended without keeping them");
  // A second copy is told in the same saying as how many there are.
  std::string lead = recovered_words(texts.size());
  if (move.again > 0) lead += " " + again_words(move.again, texts.size());
  return {lead, and_unread(orphans.behind() > 0 ? behind_words(orphans.behind(), texts.size()) : "")};
}

void recover_at_start() {
  const std::filesystem::path folder = data_folder_now();
  Recovery& r = recovery();
  std::function<void()> gate;
  {
    std::lock_guard lock(r.mutex);
    if (r.running) return;
    r.running = true;
    gate = r.gate;
  }
  // A journal of many texts takes a while to read and to write: the
  // account screen answers meanwhile.
  workers::post([folder, gate] {
    {
      Recovery& r = recovery();
      std::lock_guard lock(r.mutex);
      r.worker = std::this_thread::get_id();
    }
    StartWords words;
    try {
      if (gate) gate();
      words = recover_and_tell(folder);
    } catch (...) {
      errors::log_swallowed("moving the journals of typed text to unsent.txt");
    }
    Recovery& r = recovery();
    {
      std::lock_guard lock(r.mutex);
      r.running = false;
      r.writing = false;
      r.worker = {};
      r.untold = words;
    }
    r.ended.notify_all();
    logging::debug(kRecoveryEnded);
    run_on_ui([] {
      const StartWords said = take_untold_words(false);
      speak_outcome_led(said.lead, said.rest);
    });
  });
}

bool wait_for_recovery(std::chrono::milliseconds limit) {
  Recovery& r = recovery();
  std::unique_lock lock(r.mutex);
  return r.ended.wait_for(lock, limit, [&] { return !r.running; });
}

void wait_for_recovery_to_write() {
  Recovery& r = recovery();
  std::unique_lock lock(r.mutex);
  if (!r.running || !r.writing) return;
  logging::write_at_once(logging::Level::warn, "ending: waiting for the start's move into unsent.txt to end");
  r.ended.wait_until(lock, r.writing_until, [&] { return !r.running; });
}

void set_recovery_gate_for_tests(std::function<void()> gate) {
  Recovery& r = recovery();
  std::lock_guard lock(r.mutex);
  r.gate = std::move(gate);
}

}  // namespace session
