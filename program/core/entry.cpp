#include "program/core/entry.h"

#include <cstdio>
#include <exception>

#include "program/core/module_globals.h"

int quorva_load_program(void) {
  // The shared state and the platform libraries are loaded with this library
  // by the dynamic linker; what remains is to set our own globals and start.
  reset_module_globals();
  try {
    program::main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorva-for-reddit: start-up failed: %s\n", e.what());
    return 2;
  } catch (...) {
    std::fprintf(stderr, "quorva-for-reddit: start-up failed\n");
    return 2;
  }
  return 0;
}
