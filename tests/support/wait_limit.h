#pragma once

// The limit of every wait in the tests, with a GUI or without: generous, for
// a loaded or a small machine. A wait that reaches it has failed; a wait
// that must see nothing happen waits for a later event instead.

#include <chrono>

namespace test_support {

inline constexpr std::chrono::milliseconds kWaitLimit{30000};

}  // namespace test_support
