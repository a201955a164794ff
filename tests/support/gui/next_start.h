#pragma once
// The real program started again on a data folder a test's child left, as
// the user starts it, and ended as a desktop session ends it: what its
// start did with the journals an earlier run left is then on the disk and
// in its recording of speech.
//
//   gui_test::start_and_end_the_program(home, run, folder / "spoken-start", folder);
//   EXPECT_EQ(count(read(data / "unsent.txt"), ...), 1u);

#include <filesystem>

namespace gui_test {

// Starts the program with `home` as its home and `run` as its runtime
// folder, speech recorded to `spoken`; once its window is up and its
// start's recovery of typed text has ended (the line its log writes then),
// SIGTERM; it must end with the program's exit code. `folder` takes the
// window search's output. Fails the test where any of it does not happen.
void start_and_end_the_program(const std::filesystem::path& home, const std::filesystem::path& run,
                               const std::filesystem::path& spoken, const std::filesystem::path& folder);

}  // namespace gui_test
