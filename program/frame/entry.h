#pragma once
// The one entry point of the program library: runs the load steps and then
// `main`, returning only once `main` has returned.

extern "C" {
// 0 when `main` returned normally; non-zero when it ended with a failure,
// which has then been written to the error output.
__attribute__((visibility("default"))) int quorva_load_program(void);
}

namespace program {
// Start-up: reads the data files, builds the main window and runs the event
// loop. Throws when a start-up step fails.
void main();
}  // namespace program
