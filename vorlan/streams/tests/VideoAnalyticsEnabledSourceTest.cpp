#include "tavik/vorlan/VideoAnalyticsEnabledSource.h"

#include <gtest/gtest.h>

#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/ServiceSourceFactories.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

struct Reports {
  void On(bool enabled) { values.push_back(enabled); }
  std::vector<bool> values;
};

core::IniFile Analytics(const char* vantrel, const char* object_video) {
  core::IniFile ini;
  if (vantrel != nullptr)
    ini.SetValue(VideoAnalyticsEnabledSource::kVantrelGroup, "Enabled", vantrel);
  if (object_video != nullptr)
    ini.SetValue(VideoAnalyticsEnabledSource::kObjectVideoGroup, "Enabled", object_video);
  return ini;
}

TEST(VideoAnalyticsEnabledSourceTest, EnabledByEitherSetting) {
  const struct {
    const char* vantrel;
    const char* object_video;
    bool enabled;
  } kCases[] = {
      {nullptr, nullptr, false}, {"true", nullptr, true},  {nullptr, "true", true},
      {"false", "false", false}, {"1", "0", true},         {"yes", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.vantrel ? c.vantrel : "-") << " "
                                      << (c.object_video ? c.object_video : "-"));
    VorlanEnv env(Analytics(c.vantrel, c.object_video), nullptr);
    VideoAnalyticsEnabledSource source(&env);
    EXPECT_EQ(source.IsEnabled(), c.enabled);
  }
}

TEST(VideoAnalyticsEnabledSourceTest, ReportsEveryChangeOfEitherValue) {
  VorlanEnv env(Analytics("true", nullptr), nullptr);
  VideoAnalyticsEnabledSource source(&env);
  Reports reports;
  source.AddListener(core::CreateDelegate(&reports, &Reports::On));
  // The other value stays true: still reported.
  source.OnChange({VideoAnalyticsEnabledSource::kObjectVideoGroup}, Analytics("true", "true"));
  EXPECT_EQ(reports.values, std::vector<bool>{true});
  // Nothing changed: nothing reported.
  source.OnChange({VideoAnalyticsEnabledSource::kObjectVideoGroup}, Analytics("true", "true"));
  EXPECT_EQ(reports.values.size(), 1u);
  // A delivery without the group whose cached value is true counts as a change.
  source.OnChange({VideoAnalyticsEnabledSource::kObjectVideoGroup}, Analytics(nullptr, "false"));
  EXPECT_EQ(reports.values, (std::vector<bool>{true, true}));
  source.OnChange({}, Analytics("false", "false"));
  EXPECT_EQ(reports.values, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(source.IsEnabled());
  source.RemoveListener(&reports);
  source.OnChange({}, Analytics("true", "false"));
  EXPECT_EQ(reports.values.size(), 3u);
}

TEST(VideoAnalyticsEnabledSourceTest, FactoriesMatchNamesExactly) {
  VorlanEnv env(Analytics("true", nullptr), nullptr);
  ServiceEnabledSourceFactory enabled(&env);
  ResourceCostFactory costs(&env);
  std::unique_ptr<IServiceEnabledSource> analytics(enabled.CreateSource("VideoAnalytics"));
  EXPECT_NE(dynamic_cast<VideoAnalyticsEnabledSource*>(analytics.get()), nullptr);
  for (const char* name : {"videoanalytics", " VideoAnalytics", "AudioInput", "VideoOutput", ""}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IServiceEnabledSource> source(enabled.CreateSource(name));
    EXPECT_NE(dynamic_cast<NullServiceEnabledSource*>(source.get()), nullptr);
    EXPECT_TRUE(source->IsEnabled());
    Reports reports;
    source->AddListener(core::CreateDelegate(&reports, &Reports::On));  // destroyed at once
    std::unique_ptr<IServiceResourceCostSource> cost(costs.CreateResourceCostSource(name));
    EXPECT_EQ(cost->GetResourceCost().GetDebugString(),
              ResourceCollection::EMPTY.GetDebugString());
  }
}

}  // namespace
}  // namespace tavik::vorlan
