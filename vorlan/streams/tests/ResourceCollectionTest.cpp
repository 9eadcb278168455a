#include "tavik/vorlan/ResourceCollection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavik::vorlan {
namespace {

TEST(ResourceCollectionTest, ValidWhenEveryPercentageIsAtMostHundred) {
  ResourceCollection big_memory;
  big_memory.cmem = std::numeric_limits<int32_t>::max();
  big_memory.cpu = 100;
  EXPECT_TRUE(big_memory.IsValid());
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  float ResourceCollection::*fields[] = {&ResourceCollection::cpu, &ResourceCollection::ipipe,
                                         &ResourceCollection::bw, &ResourceCollection::coproc,
                                         &ResourceCollection::dsp};
  for (auto field : fields) {
    for (float bad : {100.5f, kNaN}) {
      ResourceCollection c;
      c.*field = bad;
      EXPECT_FALSE(c.IsValid()) << bad;
    }
  }
}

TEST(ResourceCollectionTest, DebugStringShowsFivePercentagesWithSixDigits) {
  EXPECT_EQ(ResourceCollection::EMPTY.GetDebugString(),
            "ipipe = 0 dsp = 0 bw = 0 cpu = 0 coproc = 0");
  ResourceCollection c;
  c.ipipe = 12.5f;
  c.dsp = 1.0f / 3.0f;
  c.bw = 100;
  c.cpu = 1234567.0f;
  c.coproc = 0.25f;
  c.cmem = 4096;
  EXPECT_EQ(c.GetDebugString(),
            "ipipe = 12.5 dsp = 0.333333 bw = 100 cpu = 1.23457e+06 coproc = 0.25");
}

}  // namespace
}  // namespace tavik::vorlan
