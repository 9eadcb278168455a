#include "ParametersTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace sceneanalyzer {
namespace {

class ParametersTableTest : public ::testing::Test {
 protected:
  ParametersTableTest() {
    char pattern[] = "/tmp/sa-params-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    path_ = pattern;
  }
  ~ParametersTableTest() override { unlink(path_.c_str()); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string path_;
  ParametersTable table_;
};

TEST_F(ParametersTableTest, RowsKeysAndDebugLevel) {
  Write(
      "<internal_parameters><debug>3</debug>"
      "<scenetype key='7'><gamma>1</gamma><srange>11</srange></scenetype>"
      "<scenetype key='7'><gamma>2</gamma><useCorr>900</useCorr></scenetype>"
      "<scenetype key='-1'><gamma>5</gamma></scenetype>"
      "<scenetype><gamma>6</gamma></scenetype>"
      "<scenetype key='4'><gamma>x</gamma><bgLearn>8</bgLearn></scenetype>"
      "</internal_parameters>");
  table_.LoadTable(path_);
  EXPECT_TRUE(table_.DisplayQuadImage());
  ParametersTbl row{};
  ASSERT_TRUE(table_.GetValue(7, row));
  EXPECT_EQ(row.gamma, 2);  // the later row wins
  EXPECT_EQ(row.sRange, 0);
  EXPECT_EQ(row.useCorr, 900);
  EXPECT_FALSE(table_.GetValue(-1, row));
  ASSERT_TRUE(table_.GetValue(4, row));
  EXPECT_EQ(row.gamma, 0);
  EXPECT_EQ(row.bgLearn, 8);
  row.gamma = 42;
  EXPECT_FALSE(table_.GetValue(0, row));
  EXPECT_EQ(row.gamma, 42);
}

TEST_F(ParametersTableTest, ReloadsReplaceRowsAndBadFilesKeepTheDebugLevel) {
  Write("<internal_parameters><debug>2</debug><scenetype key='1'/></internal_parameters>");
  table_.LoadTable(path_);
  EXPECT_FALSE(table_.DisplayQuadImage());
  ParametersTbl row{};
  EXPECT_TRUE(table_.GetValue(1, row));
  Write("<internal_parameters><debug>4</debug><scenetype key='2'/></internal_parameters>");
  table_.LoadTable(path_);
  EXPECT_FALSE(table_.GetValue(1, row));
  EXPECT_TRUE(table_.GetValue(2, row));
  Write("<internal_parameters><broken");
  table_.LoadTable(path_);
  EXPECT_FALSE(table_.GetValue(2, row));
  EXPECT_EQ(table_.DebugLevel(), 4);
  Write("<other><debug>3</debug><scenetype key='2'/></other>");
  table_.LoadTable(path_);
  EXPECT_FALSE(table_.GetValue(2, row));
  EXPECT_EQ(table_.DebugLevel(), 0);
}

}  // namespace
}  // namespace sceneanalyzer
