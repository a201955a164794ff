#include "tests/support/gui/next_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "program/session/unsent.h"
#include "tests/support/gui/gui.h"

namespace gui_test {

void start_and_end_the_program(const std::filesystem::path& home, const std::filesystem::path& run,
                               const std::filesystem::path& spoken, const std::filesystem::path& folder) {
  SCOPED_TRACE("the program started with " + spoken.filename().string());
  Process next = launch({.home = home,
                         .env = {{"XDG_RUNTIME_DIR", run.string()},
                                 {"QUORVA_SPEECH", "record:" + spoken.string()},
                                 {"QUORVA_LOG_LEVEL", "debug"}}});
  if (next.pid <= 0) {
    ADD_FAILURE() << "the program did not start";
    return;
  }
  const std::filesystem::path xdo_log = folder / "xdotool.txt";
  const std::string find = "timeout 60 xdotool search --sync --onlyvisible --pid " + std::to_string(next.pid) +
                           " --name \"Quorva For Reddit Version\" >" + xdo_log.string() + " 2>&1";
  // xdotool gives up on the whole search when any window it walks goes
  // while it looks (BadWindow): it looks again then, until its own limit.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (std::system(find.c_str()) == 0) break;
    std::ifstream in(xdo_log);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    if (said.find("BadWindow") != std::string::npos && std::chrono::steady_clock::now() < limit) continue;
    ADD_FAILURE() << "its window did not appear: " << said << next.err();
    break;
  }
  // An end while the start still reads an earlier run's journal leaves it
  // for the start after, as it must: this start is to have moved it.
  const bool recovered = pump_until([&] {
    return next.err().find(session::kRecoveryEnded) != std::string::npos || !next.running();
  });
  if (!recovered || !next.running()) ADD_FAILURE() << "its start's recovery did not end:\n" << next.err();
  ::kill(next.pid, SIGTERM);
  std::optional<int> code = next.wait();
  if (!code) next.kill_now();
  EXPECT_EQ(code, std::optional<int>(1)) << next.err();
}

}  // namespace gui_test
