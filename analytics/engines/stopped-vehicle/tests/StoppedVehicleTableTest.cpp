#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "ParametersTable.h"
#include "StoppedVehicleManifest.h"

namespace stoppedvehicle_engine {
namespace {

TEST(StoppedVehicleManifestTest, ValuesAndSupports) {
  const analytics::Manifest& m = StoppedVehicleManifest::TheManifest;
  EXPECT_EQ(m.Id(), "com.vantrel.engine.stoppedvehicle");
  EXPECT_EQ(m.Name(), "Stopped Vehicle Engine by Vantrel");
  EXPECT_EQ(m.ResourceRequirement(), 20000u);
  EXPECT_FALSE(m.SupportsAdvancedMode());
  const std::pair<const char*, bool> kCases[] = {
      {"com.vantrel.engine.stoppedvehicle", true},
      {"urn:vantrel-com:AlgorithmId:StoppedVehicle:1", true},
      {"", false},
      {"COM.VANTREL.ENGINE.STOPPEDVEHICLE", false},
      {"com.vantrel.engine.stoppedvehicle ", false}};
  for (auto [id, expected] : kCases) EXPECT_EQ(StoppedVehicleManifest::Supports(id), expected) << id;
}

TEST(StoppedVehicleManifestTest, PathsWithoutAnInstalledPlugin) {
  // No repository holds the engine here: the separator alone leads the name.
  EXPECT_EQ(StoppedVehicleManifest::DefaultConfigPath(), "/DefaultConfig.xml");
  EXPECT_EQ(StoppedVehicleManifest::ParametersTablePath(), "/StoppedVehicleParameters.xml");
}

class StoppedVehicleTableTest : public ::testing::Test {
 protected:
  StoppedVehicleTableTest() {
    char pattern[] = "/tmp/sv-params-XXXXXX";
    close(mkstemp(pattern));
    path_ = pattern;
  }
  ~StoppedVehicleTableTest() override { unlink(path_.c_str()); }
  void Load(const std::string& text) {
    std::ofstream(path_) << text;
    table_.LoadTable(path_);
  }
  std::string path_;
  ParametersTable table_;
};

TEST_F(StoppedVehicleTableTest, RowsDefaultsAndLimits) {
  Load(
      "<internal_parameters><configSourceIfNotAdvanced>sa</configSourceIfNotAdvanced>"
      "<generateQuadImage>1</generateQuadImage><skipFrame>2</skipFrame>"
      "<scenetype key='7'/>"
      "<scenetype key='1'><sad>40</sad><stayTime>90</stayTime><bgBuild>0</bgBuild></scenetype>"
      "<scenetype key='10'><mPerc>0</mPerc></scenetype>"
      "<scenetype key='10'><mPerc>-5</mPerc><corr>7</corr></scenetype>"
      "<scenetype key='4'><mPerc>150</mPerc></scenetype>"
      "<scenetype key='5'><mPerc>99</mPerc></scenetype>"
      "<scenetype key='6'><mPerc>100</mPerc></scenetype>"
      "</internal_parameters>");
  EXPECT_EQ(table_.GenerateQuadImage(), 1);
  EXPECT_EQ(table_.SkipFrame(), 2);
  EXPECT_EQ(table_.ConfigSourceIfNotAdvance(), "sa");
  ParametersTbl row{};
  ASSERT_TRUE(table_.GetValue(7, row));
  EXPECT_EQ(row.bgLearn, 10);
  EXPECT_EQ(row.blockMatch, 10);
  EXPECT_EQ(row.corr, 99);
  EXPECT_EQ(row.lStay, 1200);
  EXPECT_EQ(row.mPerc, 10);
  EXPECT_EQ(row.mergX, 3);
  EXPECT_EQ(row.sad, 50);
  EXPECT_EQ(row.delayTime, 50);
  EXPECT_EQ(row.stayTime, 50);
  EXPECT_EQ(row.bgBuild, 1);
  ASSERT_TRUE(table_.GetValue(1, row));
  EXPECT_EQ(row.sad, 40);
  EXPECT_EQ(row.delayTime, 40);
  EXPECT_EQ(row.stayTime, 90);
  EXPECT_EQ(row.bgBuild, 1);  // whatever the file says
  ASSERT_TRUE(table_.GetValue(10, row));
  EXPECT_EQ(row.mPerc, 1);  // the later row wins: -5 limited to 1
  EXPECT_EQ(row.corr, 7);
  const std::pair<int, int> kLimits[] = {{4, 100}, {5, 99}, {6, 100}};
  for (auto [key, expected] : kLimits) {
    ASSERT_TRUE(table_.GetValue(key, row));
    EXPECT_EQ(row.mPerc, expected) << key;
  }
  row.sad = 1234;
  EXPECT_FALSE(table_.GetValue(3, row));
  EXPECT_EQ(row.sad, 1234);
}

TEST_F(StoppedVehicleTableTest, ReloadsAndBadFiles) {
  Load("<internal_parameters><generateQuadImage>3</generateQuadImage><skipFrame>1</skipFrame>"
       "<configSourceIfNotAdvanced>x</configSourceIfNotAdvanced><scenetype key='7'/></internal_parameters>");
  ParametersTbl row{};
  Load("<internal_parameters><generateQuadImage>3</generateQuadImage></internal_parameters>");
  EXPECT_FALSE(table_.GetValue(7, row));  // a reload without rows
  EXPECT_EQ(table_.SkipFrame(), 0);
  Load("<internal_parameters><skipFrame>4</skipFrame><scenetype key='7'/>");
  EXPECT_FALSE(table_.GetValue(7, row));
  EXPECT_EQ(table_.GenerateQuadImage(), 3);  // a failed parse keeps them
  Load("<other><generateQuadImage>3</generateQuadImage><scenetype key='7'/></other>");
  EXPECT_FALSE(table_.GetValue(7, row));
  EXPECT_EQ(table_.GenerateQuadImage(), 0);
  EXPECT_EQ(table_.SkipFrame(), 0);
  EXPECT_EQ(table_.ConfigSourceIfNotAdvance(), "");
}

}  // namespace
}  // namespace stoppedvehicle_engine
