#include "regionrules/RegionRule.h"

#include <gtest/gtest.h>

namespace regionrules {
namespace {

// A rule that only counts its violations.
class CountingRule : public RegionRule {
 public:
  explicit CountingRule(const Parameters& parameters) : RegionRule("r", parameters) {}
  int violations = 0;

 protected:
  bool OnViolation(const sceneanalyzer::tagMetadataObject*) override {
    ++violations;
    return true;
  }
};

analytics::TimeStamp At(long ms) {
  return analytics::TimeStamp(1700000000 + ms / 1000, (ms % 1000) * 1000);
}

// Time a track has already spent inside counts toward the tolerant time
// (1000 ms by default), besides the time since its last evaluation.
TEST(RegionRuleTest, TimeAlreadyInsideCountsTowardTheTolerantTime) {
  const Parameters parameters = Parameters::Load("/nonexistent/parameters.xml");
  ASSERT_EQ(parameters.TolerantTimeInMilliseconds(), 1000);
  CountingRule rule(parameters);
  ASSERT_TRUE(rule.SetRegion(kPOLYGON, analytics::userdata::Any,
                             {{1000, 1000}, {9000, 1000}, {9000, 9000}, {1000, 9000}}));
  const sceneanalyzer::tagMetadataObject object{};
  const Point outside(500, 5000), inside(5000, 5000);
  RegionTrack* track = rule.AddTrack(1, outside, At(0));
  const struct {
    long ms;
    bool violated;  // since-last-evaluation + already-inside > 1000
  } kSteps[] = {
      {100, false},   // enters: 100 + 0
      {700, false},   // 600 + 0
      {1300, true},   // 600 + 600: only with the time already inside
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.ms);
    EXPECT_EQ(rule.ProcessTrack(track, &object, inside, 0, At(step.ms)), step.violated);
  }
  EXPECT_EQ(rule.violations, 1);
}

}  // namespace
}  // namespace regionrules
