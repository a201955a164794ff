#include "program/frame/entry.h"
#include "platform/common/log.h"

#include <cstdio>
#include <exception>

#include "platform/speech/speech.h"
#include "program/core/module_globals.h"
#include "program/keeping/process.h"

int quorva_load_program(void) {
  // The shared state and the platform libraries are loaded with this library
  // by the dynamic linker; what remains is to set our own globals and start.
  reset_module_globals();
  try {
    program::main();
    return 0;
  } catch (const std::exception& e) {
    logging::error(std::string("start-up failed: ") + e.what());
  } catch (...) {
    logging::error("start-up failed");
  }
  // Started from a menu, the error output is heard by no one; there may be
  // no window to show a box in either.
  speech::speak("Quorva For Reddit could not start.");
  speech::wait_until_sent(std::chrono::seconds(3));
  // Ended as every other exit of the program is: without the libraries'
  // static destructors, which would run under a window system that was
  // started and never shut down.
  end_process(2);
}
