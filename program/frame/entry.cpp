#include "program/frame/entry.h"
#include "platform/common/log.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/speech/speech.h"
#include "program/core/module_globals.h"
#include "program/frame/instance_lock.h"
#include "program/keeping/process.h"

int quorva_load_program(void) {
  // The shared state and the platform libraries are loaded with this library
  // by the dynamic linker; what remains is to set our own globals and start.
  reset_module_globals();
  try {
    program::main();
    return 0;
  } catch (const NotCalled& e) {
    // A second start ends as one that called the first does; what the user
    // started it for did not happen, so they hear why, as below: the file
    // as they find it in the accounts folder, its whole path in the log.
    const std::string first = "Quorva For Reddit is already running, but it could not be called: ";
    logging::error(first + e.what() + ".");
    speech::speak(first + e.said() + ".");
    speech::wait_until_sent(std::chrono::seconds(3));
    end_process(1);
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
