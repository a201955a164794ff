// How long the next start takes to move a journal of typed text left by a
// process that ended without keeping it to unsent.txt (read, checked,
// each text of an account once, appended, synced, the journal removed), at
// 10,000 to 300,000 entries of about 60 bytes, beside a floor measured in
// the same run on the same file: its bytes read whole and checked once (a
// 32-bit FNV-1a over them, as the records' checksums are), as many written
// to a new file and synced, the journal removed and the folder synced,
// which no recovery can do without. Time that grows with the file keeps the
// ratio to the floor the same from one size to the next (the smallest is
// helped by the caches). Beside it, the completion of a move cut halfway
// (in a text): what the cut move wrote is found by its entries' ids in one
// pass over unsent.txt, the entry it cut goes on, and the rest is written.
// Then what the move does once its bytes are synced, into an unsent.txt
// there already (no folder to sync), beside the write itself: the
// read-back, the last look at its name, and the journal's going aside, the
// look after and its removal. Last, a move written over in place halfway
// (cut to nothing, as a shell's `: >` does): its second try reads back what
// the first put after the cut, where it put it, to tell the text whose
// last words stand there as a second copy, beside the move's own time.
//
//   build/recovery_bench [rounds]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/files.h"
#include "platform/common/log.h"
#include "program/keeping/journal.h"
#include "program/session/unsent.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path journal_in(const fs::path& folder) {
  return folder / (std::string(journal::kPrefix) + "0000beef" + journal::kSuffix);
}

// A journal as a process that typed `entries` texts and ended leaves it:
// every text its own, two accounts in turn.
std::string journal_of(int entries) {
  std::string bytes(journal::kHeader);
  for (int i = 1; i <= entries; ++i)
    bytes += journal::text_record(i, 1700000000 + i, i % 2 ? "alice" : "bob",
                                  "Reply " + std::to_string(i) + ", typed and left");
  return bytes;
}

void leave(const fs::path& folder, const std::string& bytes) {
  std::string why;
  const fs::path path = journal_in(folder);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !files::write_all(fd, bytes, &why) || ::fsync(fd) != 0) {
    std::fprintf(stderr, "recovery_bench: cannot write %s: %s\n", path.c_str(), why.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// The floor: the journal's bytes read whole and checked once, as many
// written to a new file and synced, the journal removed and the folder
// synced.
std::uint32_t checked = 0;  // kept, so the check is not left out
void floor_of(const fs::path& folder) {
  const fs::path path = journal_in(folder);
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  ::fstat(in, &st);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(in, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(in);
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  checked ^= h;
  const fs::path out_path = folder / "floor.txt";
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::string why;
  files::write_all(out, bytes, &why);
  ::fsync(out);
  ::close(out);
  ::unlink(path.c_str());
  files::sync_folder(folder, &why);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_of(const std::function<void()>& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  logging::set_threshold(logging::Level::warn);
  char tmpl[] = "/tmp/recovery-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path folder = tmpl;
  struct Figure {
    int entries;
    std::size_t bytes;
    double recovery, floor, completion;
  };
  struct Cut {};
  std::vector<Figure> figures;
  for (int entries : {10000, 30000, 100000, 300000}) {
    const std::string bytes = journal_of(entries);
    std::vector<double> recovery, floor, completion;
    for (int r = 0; r < rounds; ++r) {
      // Floor and program in turn, on the same bytes.
      leave(folder, bytes);
      floor.push_back(ms_of([&] { floor_of(folder); }));
      fs::remove(folder / "floor.txt");
      leave(folder, bytes);
      std::string said;
      recovery.push_back(ms_of([&] { said = session::recover_journals(folder); }));
      if (said != session::recovered_words(static_cast<std::size_t>(entries)) || fs::exists(journal_in(folder))) {
        std::fprintf(stderr, "recovery_bench: the recovery did not take the journal: %s\n", said.c_str());
        return 1;
      }
      fs::remove(folder / session::kUnsentFile);
      // Cut halfway, then completed.
      std::vector<journal::Text> texts = journal::replay(bytes);
      for (journal::Text& t : texts)
        for (journal::Source& s : t.from) s.journal = journal_in(folder).filename().string();
      const std::size_t half = session::unsent_entries(texts).size() / 2 + 7;
      leave(folder, bytes);
      session::set_move_pause_for_tests(session::MoveStep::bytes, half, [] { throw Cut{}; });
      try {
        session::recover_journals(folder);
      } catch (const Cut&) {
      }
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      completion.push_back(ms_of([&] { said = session::recover_journals(folder); }));
      if (said != session::recovered_words(static_cast<std::size_t>(entries)) || fs::exists(journal_in(folder))) {
        std::fprintf(stderr, "recovery_bench: the completion did not take the journal: %s\n", said.c_str());
        return 1;
      }
      fs::remove(folder / session::kUnsentFile);
    }
    figures.push_back({entries, bytes.size(), median(recovery), median(floor), median(completion)});
  }
  // The steps after the write, timed by the move's own test pauses, each
  // setting the next.
  struct Look {
    int entries;
    double write, read_back, last_look, after;
  };
  std::vector<Look> looks;
  for (int entries : {30000, 300000}) {
    const std::string bytes = journal_of(entries);
    std::vector<double> write, read_back, last_look, after;
    for (int r = 0; r < rounds; ++r) {
      fs::remove(folder / session::kUnsentFile);
      {
        std::string why;
        files::replace(folder / session::kUnsentFile, "----- carol, 2023-01-01 10:00 -----\nAn older text\n\n", &why);
      }
      leave(folder, bytes);
      Clock::time_point t[5];
      auto at = [&](int i, session::MoveStep next) {
        return [&t, i, next] {
          t[i] = Clock::now();
          session::set_move_pause_for_tests(next, 0, nullptr);
        };
      };
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, [&] {
        t[0] = Clock::now();
        session::set_move_pause_for_tests(session::MoveStep::looking, 0, [&] {
          t[1] = Clock::now();
          session::set_move_pause_for_tests(session::MoveStep::read_back, 0, [&] {
            t[2] = Clock::now();
            session::set_move_pause_for_tests(session::MoveStep::going, 0, [&] {
              t[3] = Clock::now();
              session::set_move_pause_for_tests(session::MoveStep::journals_gone, 0, at(4, session::MoveStep::bytes));
            });
          });
        });
      });
      const std::string said = session::recover_journals(folder);
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      if (said != session::recovered_words(static_cast<std::size_t>(entries)) || fs::exists(journal_in(folder))) {
        std::fprintf(stderr, "recovery_bench: the timed move did not take the journal: %s\n", said.c_str());
        return 1;
      }
      auto ms = [&](int a, int b) { return std::chrono::duration<double, std::milli>(t[b] - t[a]).count(); };
      write.push_back(ms(0, 1));
      read_back.push_back(ms(1, 2));
      last_look.push_back(ms(2, 3));
      after.push_back(ms(3, 4));
    }
    looks.push_back({entries, median(write), median(read_back), median(last_look), median(after)});
  }
  // Written over in place halfway, then written again.
  struct Over {
    int entries;
    double ms;
  };
  std::vector<Over> overs;
  for (int entries : {30000, 300000}) {
    const std::string bytes = journal_of(entries);
    std::vector<journal::Text> texts = journal::replay(bytes);
    for (journal::Text& t : texts)
      for (journal::Source& s : t.from) s.journal = journal_in(folder).filename().string();
    const std::size_t half = session::unsent_entries(texts).size() / 2 + 7;
    const fs::path unsent = folder / session::kUnsentFile;
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
      // There already, so that the move writes into it at its name.
      std::string why;
      files::replace(unsent, "----- carol, 2023-01-01 10:00 -----\nAn older text\n\n", &why);
      leave(folder, bytes);
      bool cut = false;
      session::set_move_pause_for_tests(session::MoveStep::bytes, half, [&] {
        if (!std::exchange(cut, true)) ::truncate(unsent.c_str(), 0);
      });
      std::string said;
      ms.push_back(ms_of([&] { said = session::recover_journals(folder); }));
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      const std::size_t n = static_cast<std::size_t>(entries);
      if (said != session::recovered_words(n) + " " + session::again_words(1, n) || fs::exists(journal_in(folder))) {
        std::fprintf(stderr, "recovery_bench: the move written over did not tell its second copy: %s\n", said.c_str());
        return 1;
      }
    }
    overs.push_back({entries, median(ms)});
  }
  fs::remove_all(folder);
  if (checked == 1) std::printf(" ");
  std::printf("%-9s %10s %13s %10s %8s %15s %15s %8s\n", "entries", "bytes", "recovery ms", "floor ms", "ratio",
              "us per entry", "completion ms", "ratio");
  for (const Figure& f : figures)
    std::printf("%-9d %10zu %13.1f %10.1f %8.2f %15.2f %15.1f %8.2f\n", f.entries, f.bytes, f.recovery, f.floor,
                f.recovery / f.floor, 1000.0 * f.recovery / f.entries, f.completion, f.completion / f.floor);
  std::printf("\nonce synced, into unsent.txt there (ms): %-9s %10s %10s %10s %22s\n", "entries", "write", "read back",
              "last look", "aside, look, removal");
  for (const Look& l : looks)
    std::printf("%41s %-9d %10.2f %10.2f %10.3f %22.3f\n", "", l.entries, l.write, l.read_back, l.last_look, l.after);
  for (const Over& o : overs)
    std::printf("written over in place halfway, then written again: %d entries %.1f ms\n", o.entries, o.ms);
  // Linear: each step's time grows as its entries do, and the ratio to
  // the floor stays put (a small journal is helped by the caches).
  for (std::size_t i = 1; i < figures.size(); ++i) {
    const Figure& a = figures[i - 1];
    const Figure& b = figures[i];
    std::printf("%d -> %d entries (%.1fx): recovery %.1fx, completion %.1fx, floor %.1fx\n", a.entries, b.entries,
                static_cast<double>(b.entries) / a.entries, b.recovery / a.recovery, b.completion / a.completion,
                b.floor / a.floor);
  }
  return 0;
}
