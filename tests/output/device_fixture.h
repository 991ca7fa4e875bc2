// Shared fixture of the device tests: a runtime, a fresh working folder that
// is also the temporary folder (so screen files land there), and a builder
// for device definition files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/dyn_strings.h"
#include "core/temp_stack.h"
#include "language/variables.h"
#include "output/device.h"
#include "platform/fs.h"
#include "support/runtime_fixture.h"
#include "support/test_dirs.h"

namespace qtest {

// One 96-byte record: item number -> bytes (at most 8).
using DeviceRecord = std::map<int, std::string>;

inline std::string DeviceFile(const std::vector<DeviceRecord>& records) {
  std::string bytes(160, 'H');
  for (const DeviceRecord& r : records) {
    std::string rec(96, '\0');
    for (const auto& [item, value] : r)
      rec.replace(static_cast<size_t>(item) * 8, value.size(), value);
    bytes += rec;
  }
  return bytes;
}

}  // namespace qtest

class DeviceTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    dir_ = qtest::MakeTempDir("device");
    ASSERT_FALSE(dir_.empty());
    old_cwd_ = FsWorkingFolder();
    ASSERT_EQ(FsChangeFolder(dir_), FsResult::kOk);
    const char* temp = std::getenv("TEMP");
    had_temp_ = temp != nullptr;
    if (had_temp_) old_temp_ = temp;
    setenv("TEMP", dir_.c_str(), 1);
  }
  void TearDown() override {
    DevicesShutdown();
    if (had_temp_) {
      setenv("TEMP", old_temp_.c_str(), 1);
    } else {
      unsetenv("TEMP");
    }
    FsChangeFolder(old_cwd_);
    qtest::RemoveTree(dir_);
    RuntimeTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const { return qtest::ReadFile(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(qtest::WriteFile(Path(name), bytes));
  }
  // Maps a printer port to a file through its variable (LPT1$ for LPT1).
  void MapPort(const std::string& port, const std::string& target) const {
    std::string var = port + "$";
    TempMarkValue mark = TempMark();
    Status st = AssignVariable(Lit(var), Lit(target));
    TempRelease(mark);
    ASSERT_EQ(st, 0);
  }

  std::string dir_;
  std::string old_cwd_;
  std::string old_temp_;
  bool had_temp_ = false;
};
