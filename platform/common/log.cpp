#include "platform/common/log.h"

#include <cstdio>

namespace logging {
namespace {
void write(const char* level, std::string_view line) {
  std::fprintf(stderr, "quorva-for-reddit: %s: %.*s\n", level, static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}
}  // namespace
void debug(std::string_view) {}
void info(std::string_view line) { write("info", line); }
void warn(std::string_view line) { write("warning", line); }
void error(std::string_view line) { write("error", line); }
}  // namespace logging
