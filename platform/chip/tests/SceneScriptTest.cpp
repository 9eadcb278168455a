// The scene's scripted actors: where and when the timetable puts them.
#include <gtest/gtest.h>

#include <optional>

#include "Scene.h"

namespace tavik::platform::chip {
namespace {

std::optional<ObjectBox> Actor(const Scene& scene, std::uint32_t chip_ms) {
  for (const auto& box : scene.Objects(chip_ms)) {
    if (box.id == 0) {  // no bouncing objects: the first actor has id 0
      return box;
    }
  }
  return std::nullopt;
}

TEST(SceneScriptTest, ActorFollowsItsTimetableEveryPeriod) {
  const SensorDescription sensor = SensorDescription::Parse(
      "[sensor]\nwidth = 1000\nheight = 500\n[scene]\nobjects = 0\nscript_period_s = 20\n"
      "actor1 = 2, 0, 100, 6, 400, 300, 10, 100, 200\n"
      "actor2 = 5, 1, 2\n",  // unreadable: left out
      "test");
  const Scene scene(sensor);
  const struct {
    std::uint32_t ms;
    std::optional<int> x0, y0;  // none: not in the picture
  } kCases[] = {
      {1999, {}, {}},  {2000, 0, 50},     {4000, 200, 100},  {6000, 400, 150}, {9999, 400, 150},
      {10000, {}, {}}, {24000, 200, 100}, {29999, 400, 150}, {39999, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    const auto box = Actor(scene, c.ms);
    ASSERT_EQ(box.has_value(), c.x0.has_value());
    if (box) {
      EXPECT_EQ(box->x0, *c.x0);
      EXPECT_EQ(box->y0, *c.y0);
      EXPECT_EQ(box->x1 - box->x0, 100);
      EXPECT_EQ(box->y1 - box->y0, 100);
    }
  }
  EXPECT_EQ(scene.Objects(4000).size(), 1u);
}

}  // namespace
}  // namespace tavik::platform::chip
