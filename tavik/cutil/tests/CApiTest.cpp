#include <gtest/gtest.h>

extern "C" int cutil_c_caller(void);

namespace {

TEST(CApiTest, HeadersServeCCallers) {
  EXPECT_EQ(cutil_c_caller(), 0);
}

}  // namespace
