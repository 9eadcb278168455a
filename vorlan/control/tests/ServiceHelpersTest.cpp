#include "tavik/vorlan/ServiceHelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/vorlan/Fault.h"

namespace tavik::vorlan {
namespace {

TEST(ServiceHelpersTest, RecordingJobModesAreTheTwoExactWords) {
  EXPECT_EQ(RecordingJobModeFromString("Idle"), 0);
  EXPECT_EQ(RecordingJobModeFromString("Active"), 1);
  for (const char* text : {"idle", "IDLE", "active", "ACTIVE", "Active ", " Idle", "", "1"}) {
    SCOPED_TRACE(text);
    try {
      RecordingJobModeFromString(text);
      ADD_FAILURE() << "accepted";
    } catch (const IFaultException& e) {
      EXPECT_TRUE(e.IsSenderFault());
      EXPECT_STREQ(e.what(), "The Mode is invalid");
      EXPECT_EQ(e.GetSubcode(), "ter:InvalidArgVal");
      EXPECT_EQ(e.GetSecondSubcode(), "ter:BadMode");
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan
