#include "program/core/process.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(code);
}
