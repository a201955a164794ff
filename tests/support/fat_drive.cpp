#include "tests/support/fat_drive.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace test_fat {

namespace {

namespace fs = std::filesystem;

// Runs `args` (found on PATH or in the system's sbin folders) to its end,
// its output dropped; its exit status, -1 where it could not run.
int run(std::vector<std::string> args) {
  for (const char* dir : {"", "/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string program = dir + args[0];
    if (*dir && !fs::exists(program)) continue;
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

}  // namespace

FatDrive::FatDrive(const std::string& options) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    refused = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    return;
  }
  const fs::path image = scratch.path / "fat.img";
  fs::create_directory(mounted);
  {
    std::ofstream(image).close();
    fs::resize_file(image, 32u << 20);
  }
  if (run({"mkfs.vfat", image.string()}) != 0) {
    refused = "mkfs.vfat (dosfstools) is not there or failed";
    return;
  }
  if (run({"fusefat", "-o", options.empty() ? "rw+" : "rw+," + options, image.string(), mounted.string()}) != 0) {
    refused = "fusefat could not mount the image";
    return;
  }
  struct statfs st {};
  // FUSE_SUPER_MAGIC: the mount is up once fusefat has returned.
  if (::statfs(mounted.c_str(), &st) != 0 || st.f_type != 0x65735546) {
    refused = "the image is not mounted";
    return;
  }
  up = true;
}

FatDrive::~FatDrive() {
  // Something still open on it keeps it busy: detached then, so that the
  // scratch folder goes without going through the driver.
  if (up && run({"fusermount", "-u", mounted.string()}) != 0) run({"fusermount", "-u", "-z", mounted.string()});
}

}  // namespace test_fat
