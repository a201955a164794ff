#pragma once
// Ending the process. Background threads may still be running, so static
// destructors are not run: output is flushed and the process ends at once
// (in an AddressSanitizer build, after LeakSanitizer's check).

// Every regular end of the program uses exit code 1.
[[noreturn]] void end_process(int code = 1);
