// Whether a move cut short at the end of unsent.txt is another process's to
// complete, and how long a start waits for it.
#include "program/session/unsent_wait.h"

#include <sys/stat.h>

#include <atomic>
#include <set>

#include "program/session/unsent_entries.h"

namespace session {

namespace waiting_parts {
namespace {

// The other reads and writes a few journals at most.
constexpr std::int64_t kWaitMs = 5 * kJournalWait.count();
std::atomic<std::int64_t> wait_ms{kWaitMs};

}  // namespace
}  // namespace waiting_parts

bool another_completes(const Scan& scan, const legacy::Old& old, const Journals& journals,
                       const std::filesystem::path& folder) {
  if (old.elsewhere) return true;
  // The letters of those journals still there: gone, its move is done.
  std::set<std::string> letters;
  for (const std::string& name : journals.elsewhere) {
    struct stat st {};
    if (::lstat((folder / name).c_str(), &st) == 0) letters.insert(letters_of(name));
  }
  if (letters.empty()) return false;
  if (!scan.partial.empty()) return true;
  for (const std::string& id : scan.last_ids)
    if (letters.count(id.substr(0, id.find('-')))) return true;
  return false;
}

std::chrono::steady_clock::time_point cut_move_wait_until() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(waiting_parts::wait_ms.load());
}

void set_cut_move_wait_for_tests(std::chrono::milliseconds wait) {
  waiting_parts::wait_ms = wait.count() > 0 ? wait.count() : waiting_parts::kWaitMs;
}

}  // namespace session
