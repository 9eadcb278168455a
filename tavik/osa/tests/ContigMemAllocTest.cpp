#include "tavik/osa/ContigMemAlloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

constexpr const char* kNotSupported = "ContigMemAlloc not supported on this platform";

TEST(ContigMemAllocTest, IsNotSupportedWithoutADriver) {
  EXPECT_FALSE(ContigMemAlloc::IsSupported());
  // Every call tries again and throws again.
  for (int i = 0; i < 2; ++i) {
    try {
      ContigMemAlloc::Instance();
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), kNotSupported);
    }
  }
  ContigMemAlloc::DestroyContigMemAlloc();  // Nothing to destroy; harmless.
}

class RecordingDriver : public ContigMemAlloc::Driver {
 public:
  unsigned Allocate(unsigned size, bool flag) override {
    calls.push_back("Allocate " + std::to_string(size) + (flag ? " true" : " false"));
    return 0x1000;
  }
  void Free(unsigned phys_addr) override { calls.push_back("Free " + std::to_string(phys_addr)); }
  void* MapAddress(unsigned phys_addr, unsigned size) override {
    calls.push_back("Map " + std::to_string(phys_addr) + " " + std::to_string(size));
    return &memory;
  }
  void UnmapAddress(void*, unsigned size) override {
    calls.push_back("Unmap " + std::to_string(size));
  }
  void CleanCpuCache() override { calls.push_back("Clean"); }

  std::vector<std::string> calls;
  int memory = 0;
};

TEST(ContigMemAllocTest, ForwardsToAnInstalledDriver) {
  auto driver = std::make_shared<RecordingDriver>();
  ContigMemAlloc::SetDriver(driver);
  EXPECT_TRUE(ContigMemAlloc::IsSupported());
  ContigMemAlloc* access = ContigMemAlloc::Instance();
  EXPECT_EQ(ContigMemAlloc::Instance(), access);
  EXPECT_EQ(access->Allocate(64, true), 0x1000u);
  EXPECT_EQ(access->MapAddress(0x1000, 64), &driver->memory);
  access->CleanCpuCache();
  access->UnmapAddress(&driver->memory, 64);
  access->Free(0x1000);
  EXPECT_EQ(driver->calls, (std::vector<std::string>{"Allocate 64 true", "Map 4096 64", "Clean",
                                                     "Unmap 64", "Free 4096"}));
  ContigMemAlloc::SetDriver(nullptr);
  EXPECT_FALSE(ContigMemAlloc::IsSupported());
  EXPECT_THROW(ContigMemAlloc::Instance(), Exception);
}

}  // namespace
}  // namespace tavik::osa
