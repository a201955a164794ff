#pragma once
// The program's one log (placeholder until the full facility lands).

#include <string_view>

namespace logging {
void debug(std::string_view line);
void info(std::string_view line);
void warn(std::string_view line);
void error(std::string_view line);
}  // namespace logging
