#pragma once
// Set-up and clean-up of the harness, called by its main().

#include <chrono>
#include <memory>

class wxTimer;

namespace gui_test {
void init_harness();
void end_harness();
void stop_window_manager();
// A modal dialog that a failed step left open would hold the test forever;
// after `limit` it fails the running test and is closed.
// The watchdog stops when the returned timer is destroyed.
std::unique_ptr<wxTimer> start_dialog_watchdog(std::chrono::seconds limit);
}  // namespace gui_test
