#include "program/core/routes.h"

#include "program/core/feedback.h"

Routes& routes() {
  static Routes all;
  return all;
}

void say_not_available(const std::string& what) { speak("Not available yet: " + what); }
