#include "program/session/unsent.h"

#include <gdk/gdk.h>
#include <unistd.h>
#include <wx/defs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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
  return synced;
}

}  // namespace

std::string joined_for_clipboard(const std::vector<UnansweredSend>& sends) {
  std::string out;
  for (const UnansweredSend& s : sends) {
    if (!out.empty()) out += kBetweenTexts;
    out += s.typed;
  }
  return out;
}

std::string unsent_entries(const std::vector<UnansweredSend>& sends, std::time_t when) {
  const std::string minute = local_minute(when);
  std::string out;
  for (const UnansweredSend& s : sends) {
    out += "----- ";
    if (!s.account.empty()) out += s.account + ", ";
    out += minute + " -----\n" + s.typed + "\n\n";
  }
  return out;
}

bool clipboard_outlives_program() {
  if (outlives_for_tests) return *outlives_for_tests;
  GdkDisplay* display = gdk_display_get_default();
  return display && gdk_display_supports_clipboard_persistence(display);
}

void set_clipboard_outlives_program_for_tests(std::optional<bool> outlives) { outlives_for_tests = outlives; }

KeptIn keep_unanswered_sends(Ending ending) {
  const std::vector<UnansweredSend> sends = unanswered_sends();
  if (sends.empty()) return KeptIn::nothing;
  const std::string joined = joined_for_clipboard(sends);
  if (ending == Ending::session || clipboard_outlives_program()) {
    if (copy_to_clipboard(joined)) {
      speak_outcome(kKeptOnClipboard);
      return KeptIn::clipboard;
    }
    logging::warn("the clipboard could not be opened for the unanswered sends");
  }
  const std::filesystem::path file = std::filesystem::path(appglobals::g.path.get().value_or(".")) / kUnsentFile;
  std::string why;
  if (append_to(file, unsent_entries(sends, std::time(nullptr)), &why)) {
    speak_outcome(kKeptInFile);
    return KeptIn::file;
  }
  logging::error(files::not_written(kUnsentFile, why));
  // The clipboard is this process's for as long as the box is up.
  copy_to_clipboard(joined);
  show_dialog(kKeptUntilClosed, kKeptUntilClosedCaption, wxOK | wxICON_WARNING);
  return KeptIn::clipboard_until_closed;
}

}  // namespace session
