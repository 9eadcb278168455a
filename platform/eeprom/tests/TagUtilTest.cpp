#include "eeprom/tagUtil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class TagUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("eeprom-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "etc/eeprom");
    ::setenv("TAVIK_PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TAVIK_PLATFORM_ROOT");
    std::filesystem::remove_all(root_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "etc/eeprom" / name) << text;
  }
  std::filesystem::path root_;
};

TEST_F(TagUtilTest, ReadsTheRecordUnderThePlatformRoot) {
  Write("myname",
        "# comment\nproduct_number = 42\nboard_rev=B\n\ndate_code = 1234 \n"
        "model_number = TV-1\nserial_number = SN 7\nbroken line\n");
  tagUtil tags("myname");
  EXPECT_EQ(tags.get_product_number(), 42u);
  EXPECT_EQ(tags.get_board_rev(), "B");
  EXPECT_EQ(tags.get_date_code(), "1234");
  EXPECT_EQ(tags.get_model_number(), "TV-1");
  EXPECT_EQ(tags.get_serial_number(), "SN 7");
}

TEST_F(TagUtilTest, AMissingRecordOrTagGivesEmptyValues) {
  Write("partial", "board_rev = A\nproduct_number = x12\n");
  for (const char* name : {"absent", "partial", "../eeprom/partial", ""}) {
    SCOPED_TRACE(name);
    tagUtil tags(name);
    EXPECT_EQ(tags.get_product_number(), 0u);
    EXPECT_EQ(tags.get_model_number(), "");
    EXPECT_EQ(tags.get_serial_number(), "");
    EXPECT_EQ(tags.get_date_code(), "");
  }
  EXPECT_EQ(tagUtil("partial").get_board_rev(), "A");
  EXPECT_EQ(tagUtil(nullptr).get_board_rev(), "");
}

TEST_F(TagUtilTest, ProductNumbersBeyondTheSignedRangeStayUnsigned) {
  Write("big", "product_number = 4000000000\n");
  Write("huge", "product_number = 99999999999999\n");
  EXPECT_EQ(tagUtil("big").get_product_number(), 4000000000u);
  EXPECT_EQ(tagUtil("huge").get_product_number(), 4294967295u);
}

TEST_F(TagUtilTest, TheShippedRecordIsComplete) {
  ::setenv("TAVIK_PLATFORM_ROOT", TAVIK_SOURCE_DIR "/platform/eeprom/sim", 1);
  tagUtil tags("myname");
  EXPECT_NE(tags.get_product_number(), 0u);
  EXPECT_NE(tags.get_board_rev(), "");
  EXPECT_NE(tags.get_date_code(), "");
  EXPECT_NE(tags.get_model_number(), "");
  EXPECT_NE(tags.get_serial_number(), "");
}

}  // namespace
