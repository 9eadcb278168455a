#include "analytics/ResourceUsageServer.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace analytics {
namespace {

using tavik::settings::TavikSettingsClient;

int CurrentlyUsed(TavikSettingsClient& client) {
  const std::string text = client.GetValue("[Resources/CPU/Consumers/Analytics]CurrentlyUsed");
  return text.empty() ? -1 : std::stoi(text);
}

// Runs against the settings server the window blanking tests start.
TEST(ResourceUsageServerTest, ReadsAndRecordsTheAnalyticsShareOfTheCpu) {
  TavikSettingsClient other(TavikSettingsClient::kSingleThreaded);
  tavik::core::IniFile budget;
  budget.LoadFromString(
      "[Resources/CPU]\nTotalAvailable = 100\n"
      "[Resources/CPU/Consumers/Video]\nCurrentlyUsed = 60\n");
  other.MergeSettings(budget);
  // A change does not wait for the server; a read does.
  ASSERT_EQ(other.GetValue("[Resources/CPU]TotalAvailable"), "100");

  ResourceUsageServer server;
  EXPECT_EQ(server.AvailableResources(), 40);
  EXPECT_TRUE(server.ReserveResources(30));
  EXPECT_EQ(CurrentlyUsed(other), 30);
  // Its own use does not count against what it may set.
  EXPECT_EQ(server.AvailableResources(), 40);

  // A refused reservation still answers true and records nothing.
  EXPECT_TRUE(server.ReserveResources(41));
  EXPECT_EQ(CurrentlyUsed(other), 30);
  EXPECT_TRUE(server.ReserveResources(0));
  EXPECT_EQ(CurrentlyUsed(other), 0);
}

}  // namespace
}  // namespace analytics
