#include "tavik/gatrol/server/NonceCache.h"

#include <gtest/gtest.h>

#include "TestClock.h"

namespace tavik::gatrol::server {
namespace {

using testing::TestClock;

class NonceCacheTest : public ::testing::Test {
 protected:
  TestClock clock_;
  NonceCache cache_{&clock_};
};

TEST_F(NonceCacheTest, HasEntersUnknownNoncesOnce) {
  EXPECT_FALSE(cache_.Has("n1"));
  EXPECT_TRUE(cache_.Has("n1"));
  EXPECT_EQ(cache_.Size(), 1u);
}

TEST_F(NonceCacheTest, CountsMustGrowPerNonce) {
  cache_.Has("n");
  const struct {
    const char* count;
    bool refused;
  } kSteps[] = {
      {"00000001", false}, {"00000001", true},  {"00000002", false}, {"", false},
      {"", false},         {"1", true},         {" +0x3", false},    {"zz", true},
      {"3zz", true},       {"ffffffff", false}, {"100000000", true}, {"-1", true},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.count);
    EXPECT_EQ(cache_.CheckNonceAndCount("n", s.count), s.refused);
  }
}

TEST_F(NonceCacheTest, OverflowAndNegativeCountsSaturate) {
  cache_.Has("a");
  EXPECT_FALSE(cache_.CheckNonceAndCount("a", "123456789abc"));  // 0xFFFFFFFF
  EXPECT_TRUE(cache_.CheckNonceAndCount("a", "ffffffff"));
  cache_.Has("b");
  EXPECT_FALSE(cache_.CheckNonceAndCount("b", "-1"));
  EXPECT_TRUE(cache_.CheckNonceAndCount("b", "fffffffe"));
}

TEST_F(NonceCacheTest, ZeroCountsAndUnknownNoncesAreRefused) {
  cache_.Has("n");
  EXPECT_TRUE(cache_.CheckNonceAndCount("n", "0"));
  EXPECT_TRUE(cache_.CheckNonceAndCount("n", "00000000"));
  EXPECT_TRUE(cache_.CheckNonceAndCount("never", "00000001"));
  EXPECT_TRUE(cache_.CheckNonceAndCount("never", ""));
  EXPECT_EQ(cache_.Size(), 1u);
  EXPECT_FALSE(cache_.Has("never"));
}

TEST_F(NonceCacheTest, NoncesLiveThreeHundredSeconds) {
  cache_.Has("n");
  clock_.AdvanceSeconds(300);
  EXPECT_FALSE(cache_.CheckNonceAndCount("n", "1"));
  clock_.Advance(1);
  EXPECT_TRUE(cache_.CheckNonceAndCount("n", "2"));
  EXPECT_EQ(cache_.Size(), 0u);
  // Setting the clock far forward empties the cache at the next operation.
  cache_.Has("a");
  cache_.Has("b");
  clock_.AdvanceSeconds(100000);
  EXPECT_FALSE(cache_.Has("c"));
  EXPECT_EQ(cache_.Size(), 1u);
}

TEST_F(NonceCacheTest, BeyondTheBoundOnePassEvictsTheOldest) {
  // The first entry entered is "zz-first", last in nonce order.
  cache_.Has("zz-first");
  for (int i = 0; i < 1024; ++i) {
    clock_.Advance(1);
    cache_.Has("n" + std::to_string(10000 + i));
  }
  EXPECT_EQ(cache_.Size(), 1025u);
  // The next operation removes exactly the oldest.
  EXPECT_TRUE(cache_.CheckNonceAndCount("zz-first", "1"));
  EXPECT_EQ(cache_.Size(), 1024u);
  EXPECT_FALSE(cache_.CheckNonceAndCount("n10000", "1"));
}

TEST_F(NonceCacheTest, EqualTimesEvictTheFirstInNonceOrder) {
  for (int i = 0; i < 1025; ++i)
    cache_.Has("n" + std::to_string(10000 + i));
  EXPECT_EQ(cache_.Size(), 1025u);
  cache_.CheckNonceAndCount("x", "");
  EXPECT_EQ(cache_.Size(), 1024u);
  EXPECT_TRUE(cache_.CheckNonceAndCount("n10000", "1"));
  EXPECT_FALSE(cache_.CheckNonceAndCount("n10001", "1"));
}

}  // namespace
}  // namespace tavik::gatrol::server
