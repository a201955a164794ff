#include "program/session/unsent.h"

#include <gdk/gdk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/defs.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/core/desktop.h"
#include "program/core/feedback.h"

namespace session {

namespace {

std::optional<bool> outlives_for_tests;

std::string local_minute(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) ? std::string(text) : std::string();
}

// Appended whole or not at all as far as the caller knows: false with
// `why` when the file was refused or a write failed.
bool append_to(const std::filesystem::path& path, const std::string& bytes, std::string* why) {
  int fd = files::open_append(path, why);
  if (fd < 0) return false;
  // Empty: made just now (or left empty), so its name may not be on the
  // disk yet.
  struct stat st {};
  const bool fresh = ::fstat(fd, &st) != 0 || st.st_size == 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // On the disk before the process ends, as an account file is.
  bool synced = ::fsync(fd) == 0;
  if (!synced) *why = std::strerror(errno);
  ::close(fd);
  if (synced && fresh) synced = files::sync_folder(path.parent_path(), why);
  return synced;
}

std::filesystem::path unsent_path() {
  return std::filesystem::path(appglobals::g.path.get().value_or(".")) / kUnsentFile;
}

// What this process has put in unsent.txt, so that no text goes there twice
// when the window and the watcher both end the process: each writes under
// the lock, and the watcher's end takes over from then on. Never destroyed:
// the watcher may use it while the process ends.
struct EndWriting {
  std::timed_mutex mutex;
  std::vector<TypedText> by_window;  // every text a write of the window's got into the file
  bool by_watcher = false;           // the watcher is ending the process: the window writes no more
};
EndWriting& end_writing() {
  static auto* e = new EndWriting;
  return *e;
}

// How long the watcher waits for a lock the UI thread may hold.
constexpr std::chrono::seconds kWatcherPatience{2};

enum class Appended { yes, refused, watcher_ends };

// The window's write of `texts` to unsent.txt. UI thread.
Appended append_from_window(const std::vector<TypedText>& texts, std::string* why) {
  EndWriting& e = end_writing();
  // Held by the watcher only while it writes, before it ends the process.
  std::lock_guard lock(e.mutex);
  if (e.by_watcher) return Appended::watcher_ends;
  if (!append_to(unsent_path(), unsent_entries(texts, std::time(nullptr)), why)) return Appended::refused;
  for (const TypedText& t : texts)
    if (std::find(e.by_window.begin(), e.by_window.end(), t) == e.by_window.end()) e.by_window.push_back(t);
  return Appended::yes;
}

bool only_unanswered(const std::vector<TypedText>& texts, const std::vector<TypedText>& unanswered) {
  return std::all_of(texts.begin(), texts.end(), [&](const TypedText& t) {
    return std::find(unanswered.begin(), unanswered.end(), t) != unanswered.end();
  });
}

}  // namespace

std::string joined_for_clipboard(const std::vector<TypedText>& texts) {
  std::string out;
  for (const TypedText& s : texts) {
    if (!out.empty()) out += kBetweenTexts;
    out += s.typed;
  }
  return out;
}

std::string unsent_entries(const std::vector<TypedText>& texts, std::time_t when) {
  const std::string minute = local_minute(when);
  std::string out;
  for (const TypedText& s : texts) {
    out += "----- ";
    if (!s.account.empty()) out += s.account + ", ";
    out += minute + " -----\n" + s.typed + "\n\n";
  }
  return out;
}

std::vector<TypedText> texts_to_keep(const std::vector<TypedText>& kept, const std::vector<TypedText>& unanswered) {
  std::vector<TypedText> out;
  for (const auto* list : {&kept, &unanswered}) {
    for (const TypedText& t : *list)
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

bool clipboard_outlives_program() {
  if (outlives_for_tests) return *outlives_for_tests;
  GdkDisplay* display = gdk_display_get_default();
  return display && gdk_display_supports_clipboard_persistence(display);
}

void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives) { outlives_for_tests = outlives; }

KeptIn keep_typed_texts(Ending ending) {
  const std::vector<TypedText> unanswered = unanswered_sends();
  // A logout leaves the kept texts where they are: the program goes on.
  const std::vector<TypedText> texts =
      ending == Ending::session ? unanswered : texts_to_keep(kept_texts(), unanswered);
  if (texts.empty()) return KeptIn::nothing;
  const std::string joined = joined_for_clipboard(texts);
  if (ending == Ending::session) {
    // The clipboard holds them while the program runs; should the process
    // end before Reddit answers, its end keeps them again.
    if (copy_to_clipboard(joined)) {
      speak_outcome(kKeptOnClipboard);
      return KeptIn::clipboard;
    }
    logging::warn("the clipboard could not be opened for the unanswered sends");
  }
  const bool unanswered_only = only_unanswered(texts, unanswered);
  std::string why;
  const Appended appended = append_from_window(texts, &why);
  // The watcher has put them there, and is ending the process now.
  if (appended == Appended::watcher_ends) return KeptIn::nothing;
  if (appended == Appended::yes) {
    // Where the user finds them now: no later end writes them again.
    forget_kept_texts();
    std::string said = unanswered_only ? kKeptInFile : kNotSentInFile;
    KeptIn kept_in = KeptIn::file;
    // The exit stores the clipboard for the desktop to keep.
    if (ending == Ending::program && clipboard_outlives_program() && copy_to_clipboard(joined)) {
      said += kAlsoOnClipboard;
      kept_in = KeptIn::file_and_clipboard;
    }
    speak_outcome(said);
    return kept_in;
  }
  logging::error(files::not_written(kUnsentFile, why));
  // The clipboard is this process's for as long as the box is up.
  copy_to_clipboard(joined);
  show_dialog(unanswered_only ? kKeptUntilClosed : kNotSentUntilClosed, kKeptUntilClosedCaption,
              wxOK | wxICON_WARNING);
  return KeptIn::clipboard_until_closed;
}

void keep_typed_texts_without_window() {
  EndWriting& e = end_writing();
  std::unique_lock lock(e.mutex, std::defer_lock);
  if (!lock.try_lock_for(kWatcherPatience)) {
    // The window is inside its own write of them and does not come out (a
    // disk that does not answer): the process ends without waiting, and
    // what that write got into the file is what there is.
    logging::warn("ending without the window while it still writes unsent.txt");
    return;
  }
  e.by_watcher = true;
  // Its lock is held for a move only: a UI thread stuck elsewhere is never
  // inside it.
  std::optional<TypedTextsCopy> copy = typed_texts_copy(kWatcherPatience);
  if (!copy) {
    logging::error("ending without the window: the typed texts could not be read to keep them");
    return;
  }
  std::vector<TypedText> texts;
  for (TypedText& t : texts_to_keep(copy->kept, copy->unanswered))
    if (std::find(e.by_window.begin(), e.by_window.end(), t) == e.by_window.end()) texts.push_back(std::move(t));
  if (texts.empty()) return;
  std::string why;
  if (append_to(unsent_path(), unsent_entries(texts, std::time(nullptr)), &why)) {
    logging::warn(std::string("ending without the window: ") + kUnsentFile + " holds " +
                  std::to_string(texts.size()) + (texts.size() == 1 ? " text" : " texts") +
                  " the user wrote that had not gone through");
  } else {
    logging::error("ending without the window: " + files::not_written(kUnsentFile, why));
  }
}

}  // namespace session
