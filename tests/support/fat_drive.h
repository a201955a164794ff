#pragma once
// A FAT filesystem in an image file, mounted through FUSE (fusefat) for as
// long as the object lives, where the machine lets one be mounted: a FAT
// stick as the program meets it, with that driver's ways.
//
//   test_fat::FatDrive drive;
//   if (!drive.up) GTEST_SKIP() << "no FAT drive: " << drive.refused;
//   ... files in drive.mounted ...

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_fat {

struct FatDrive {
  // `options` are added to the mount's ("attr_timeout=0": every look at
  // a file asks the driver, as one after a pause does).
  explicit FatDrive(const std::string& options = "");
  ~FatDrive();
  FatDrive(const FatDrive&) = delete;
  FatDrive& operator=(const FatDrive&) = delete;

  testing_support::TempDir scratch{"fat-drive"};
  std::filesystem::path mounted = scratch.path / "drive";
  bool up = false;
  // Why it is not up: no /dev/fuse, dosfstools or fusefat missing.
  std::string refused;
};

}  // namespace test_fat
