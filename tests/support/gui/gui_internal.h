#pragma once
// Set-up and clean-up of the harness, called by its main().

namespace gui_test {
void init_harness();
void end_harness();
void stop_window_manager();
}  // namespace gui_test
