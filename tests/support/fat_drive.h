#pragma once
// A FAT file system in an image file, mounted through FUSE (fusefat), for
// what a drive that keeps no file modes and no hard links does to the
// program's files. Where the machine does not allow it, `up` is false and
// `refused` says why: the test then does what it can without it.
//
//   FatDrive drive("lock-fat");
//   if (!drive.up) GTEST_SKIP() << drive.refused;
//   ... drive.mounted ...

#include <fcntl.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testing_support {

// Runs `args` (found on PATH or in the system's sbin folders) to its end,
// its output unseen; its exit status, -1 where it could not run.
inline int run_quietly(std::vector<std::string> args) {
  for (const char* dir : {"", "/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string program = dir + args[0];
    if (*dir && !std::filesystem::exists(program)) continue;
    std::vector<char*> argv;
    std::string first = program;
    argv.push_back(first.data());
    for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int rc = *dir ? posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ)
                        : posix_spawnp(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) continue;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return -1;
}

struct FatDrive {
  TempDir scratch;
  std::filesystem::path mounted = scratch.path / "drive";
  bool up = false;
  std::string refused;

  explicit FatDrive(const std::string& prefix) : scratch(prefix) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      refused = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
      return;
    }
    const std::filesystem::path image = scratch.path / "fat.img";
    std::filesystem::create_directory(mounted);
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32u << 20);
    if (run_quietly({"mkfs.vfat", image.string()}) != 0) {
      refused = "mkfs.vfat (dosfstools) is not there or failed";
      return;
    }
    if (run_quietly({"fusefat", "-o", "rw+", image.string(), mounted.string()}) != 0) {
      refused = "fusefat could not mount the image";
      return;
    }
    // FUSE_SUPER_MAGIC: the mount is up once fusefat has returned.
    struct statfs st {};
    if (::statfs(mounted.c_str(), &st) != 0 || st.f_type != 0x65735546) {
      refused = "the image is not mounted";
      return;
    }
    up = true;
  }
  ~FatDrive() {
    if (up) run_quietly({"fusermount", "-u", mounted.string()});
  }
  FatDrive(const FatDrive&) = delete;
  FatDrive& operator=(const FatDrive&) = delete;
};

}  // namespace testing_support
