#include "tavik/osa/Driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Module.h"

namespace tavik::osa {
namespace {

const std::string kLibDir = std::string(TAVIK_BINARY_DIR) + "/tavik/inet/tests";

std::string OpenFailure(const char* name, Driver::DrvAccessMode mode) {
  try {
    std::unique_ptr<Driver> driver(Driver::open(name, mode, true, kLibDir));
  } catch (const Exception& e) {
    return e.what();
  }
  return "opened";
}

TEST(ModuleTest, LoadsByNameAndFindsSymbols) {
  Module module("tavik-test-driver", kLibDir);
  EXPECT_NE(module.FindSymPtr("DriverOpen"), nullptr);
  try {
    module.FindSymPtr("NoSuchSymbol");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Symbol Not Found: NoSuchSymbol");
  }
  try {
    Module missing("no-such-module");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid Library: no-such-module ", 0), 0u);
  }
  // The loader finds a library by its short name (here one already loaded).
  EXPECT_NO_THROW(Module("tavik"));
}

TEST(DriverTest, DriverLibraryEntryPoints) {
  std::unique_ptr<Driver> driver(
      Driver::open("tavik-test-driver", Driver::kReadWrite, true, kLibDir));
  char data[] = "frame";
  EXPECT_EQ(driver->write(data, 5), 5);
  char buf[16] = {};
  EXPECT_EQ(driver->read(buf, sizeof(buf)), 5);
  EXPECT_STREQ(buf, "frame");
  EXPECT_EQ(driver->ioctl(21, nullptr), 42);
  EXPECT_EQ(driver->ioctl(4, nullptr, 5), 8);
  try {
    driver->mmap(0, 4096);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "no mmap function in DLL");
  }
  EXPECT_EQ(driver->close(), 0);
  EXPECT_EQ(driver->read(buf, sizeof(buf)), 0);
  EXPECT_EQ(driver->close(), 0);
}

TEST(DriverTest, DeviceFilesNeverLoadLibrariesFromTheWorkingDirectory) {
  // A planted library where a relative "lib/dev/null.so" would be found.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("driver-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "lib" / "dev");
  std::filesystem::copy_file(kLibDir + "/libtavik-test-driver.so", dir / "lib" / "dev" / "null.so");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::unique_ptr<Driver> driver(Driver::open("/dev/null", Driver::kReadWrite, true));
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);

  char data[] = "abc";
  EXPECT_EQ(driver->write(data, 3), 3);
  char buf[8];
  EXPECT_EQ(driver->read(buf, sizeof(buf)), 0);  // the device, not the echoing library
  EXPECT_EQ(driver->select(Driver::kWrite, 1000), Driver::kWrite);
  EXPECT_EQ(driver->select(Driver::kReadWrite, 1000), Driver::kReadWrite);
}

TEST(DriverTest, SelectWaitsForTheDevice) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string read_end = "/proc/self/fd/" + std::to_string(fds[0]);
  std::unique_ptr<Driver> driver(Driver::open(read_end.c_str(), Driver::kRead, false));
  try {
    driver->select(Driver::kRead, 50);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Select Timmed Out ret = 0");
  }
  std::thread writer([&] { EXPECT_EQ(write(fds[1], "r", 1), 1); });
  EXPECT_EQ(driver->select(Driver::kRead, 20000), Driver::kRead);
  writer.join();
  close(fds[0]);
  close(fds[1]);
}

TEST(DriverTest, OpenFailures) {
  const struct {
    const char* name;
    Driver::DrvAccessMode mode;
    const char* message;
  } kCases[] = {
      {"/dev/null", static_cast<Driver::DrvAccessMode>(7),
       "Driver::open(/dev/null): open failed: Invalid DrvAccessMode"},
      {"/no/such/device", Driver::kRead,
       "Driver::open(/no/such/device): open failed: could not open as DLL or dev file"},
      {"no-such-driver", Driver::kRead,
       "Driver::open(no-such-driver): open failed: could not open as DLL or dev file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenFailure(c.name, c.mode), c.message);
  }
}

}  // namespace
}  // namespace tavik::osa
