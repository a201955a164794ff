#include "platform/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

namespace {

void set(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

int open_regular(const std::filesystem::path& path, int flags, std::uintmax_t max_size, std::string* why,
                 unsigned mode) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer, and for writing fail only once a reader came.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) {
    set(why, errno == ENOENT ? std::string(kMissing) : std::string(std::strerror(errno)));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set(why, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    set(why, "not a regular file");
    ::close(fd);
    return -1;
  }
  if (max_size > 0 && static_cast<std::uintmax_t>(st.st_size) > max_size) {
    set(why, "larger than " + std::to_string(max_size) + " bytes");
    ::close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> read_regular(const std::filesystem::path& path, std::uintmax_t max_size,
                                        std::string* why) {
  int fd = open_regular(path, O_RDONLY, max_size, why);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set(why, std::strerror(errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (max_size > 0 && out.size() > max_size) {
      set(why, "larger than " + std::to_string(max_size) + " bytes");
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace files
