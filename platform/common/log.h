#pragma once
// The program's one log: lines with a level, to the error output and, when
// asked, to a file in the data folder. Every line passes through the secret
// scrubber first, so no token, code, password or Authorization header
// reaches either; each call is one line (line breaks and other control
// characters become spaces).
//
//   logging::warn("the sound " + path + " cannot be played: " + why);
//   logging::set_threshold(logging::Level::debug);   // or QUORVA_LOG_LEVEL=debug
//   logging::use_file(data_folder, "quorva.log");    // QUORVA_LOG_FILE or log_file
//
// On the error output a line reads "quorva-for-reddit: warn: <text>"; in the
// file "<local time> warn: <text>". Any thread. No lock of the log is held
// while a line is written to the error output, which a reader may leave
// unread for good (a paused terminal, a full pipe): a line that waits
// there holds up its own thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace logging {

enum class Level { debug, info, warn, error };

void debug(std::string_view text);
void info(std::string_view text);
void warn(std::string_view text);
void error(std::string_view text);
void write(Level level, std::string_view text);

// A line for a thread that must never wait on the log: the exit-signal
// watcher, the last steps of the process. It goes to the error output in
// one write that never waits (dropped when the output cannot take it now),
// and to the log file only when no other line is being written there.
//
//   logging::prepare_at_once();   // early, so that the line opens nothing
//   logging::write_at_once(logging::Level::warn, "ending without the window");
void write_at_once(Level level, std::string_view text);
void prepare_at_once();

// Lines below the threshold are dropped. It starts from QUORVA_LOG_LEVEL
// (debug, info, warn or error), else info.
void set_threshold(Level level);
Level threshold();
std::optional<Level> parse_level(std::string_view name);
std::string_view level_name(Level level);

// From now on lines are also appended to `folder`/`name`, a file only its
// owner can read (created 0600, never reached through a symbolic link; a
// FIFO, a device or a file with other hard links is refused, without
// waiting).
// `name` is a file name, not a path: one with a slash, "." or ".." is
// refused with a warning. An empty name closes the file. False when no file
// is in use afterwards.
bool use_file(const std::filesystem::path& folder, const std::string& name);

// Tests: every line that would go to the error output goes to `sink`
// instead (null puts the error output back).
void set_error_output_for_tests(std::function<void(std::string_view line)> sink);

}  // namespace logging
