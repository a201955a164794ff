#pragma once
// Files the user names (an attached medium, the settings file, the log
// file), opened so that no FIFO, device or socket put in their place can
// hold the program: opened with O_NONBLOCK, then refused unless they are
// regular files of a bounded size. The caller still keeps them off the UI
// thread where it can.
//
//   std::string why;
//   int fd = files::open_regular(path, O_RDONLY, 64 << 10, &why);
//   if (fd < 0) tell(path + ": " + why);
//   auto text = files::read_regular(path, 64 << 10, &why);   // the whole file, or nullopt

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace files {

// The open descriptor (O_CLOEXEC, blocking again once known to be a regular
// file) of `path`, or -1 with `why` saying what is wrong: "missing", "not a
// regular file", "larger than <n> bytes", or the system's reason. `flags`
// are open(2)'s access and creation flags; `mode` is used with O_CREAT. A
// `max_size` of 0 allows any size.
int open_regular(const std::filesystem::path& path, int flags, std::uintmax_t max_size, std::string* why,
                 unsigned mode = 0600);

// The whole of a regular file of at most `max_size` bytes; nullopt and
// `why` as open_regular, or when the file grew past `max_size` while read.
std::optional<std::string> read_regular(const std::filesystem::path& path, std::uintmax_t max_size,
                                        std::string* why);

// Why open_regular gives when nothing is at the path.
inline constexpr const char* kMissing = "missing";

}  // namespace files
