// The FPGA memory transfers of fpgacon against the simulated FPGA in this
// process (its spidev node under a temporary platform root): the exact bytes
// of write frames and read headers, chunking, and the failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fpga_reg_rw.h"
#include "tavik/platform/SimulatedFpga.h"

namespace {

using tavik::platform::SimulatedFpga;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char hex[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

class FpgaRegRwTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/fpga-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/dev");
    setenv("TAVIK_PLATFORM_ROOT", root_.c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override {
    fpga_ = std::make_unique<SimulatedFpga>(root_ + "/dev/spidev1.0");
    fpga_->SetSilent(true);
  }

  static inline std::string root_;
  std::unique_ptr<SimulatedFpga> fpga_;
};

TEST_F(FpgaRegRwTest, WritesGoOutInFramesOf4084BytesLittleEndian) {
  std::vector<std::uint8_t> data(4085);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i * 7);
  }
  ASSERT_EQ(fpga_write_ddr(0xC7FF0050, data.data(), 4085), 0);
  const auto messages = fpga_->TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].size(), 1u);
  const auto& first = messages[0][0];
  EXPECT_EQ(first.length, 9u + 4084);
  EXPECT_EQ(first.speed, 33333333u);
  EXPECT_EQ(first.bits, 8);
  EXPECT_EQ(Hex({first.out.begin(), first.out.begin() + 9}), "2cf30f00005000ffc7");
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4084, first.out.begin() + 9));
  const auto& second = messages[1][0];
  EXPECT_EQ(Hex(second.out), "2c000000004410ffc7" + Hex({data[4084]}));
  // The bytes landed where they were sent.
  EXPECT_EQ(fpga_->Peek(0xC7FF0050, 4085), data);

  // A counter: 2C, 03 00 00 00, 04 00 FF C7 and its bytes, least significant first.
  const std::uint8_t counter[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(fpga_write_ddr(0xC7FF0004, counter, 4), 0);
  EXPECT_EQ(Hex(fpga_->TakeMessages().at(0).at(0).out), "2c030000000400ffc778563412");
  // Nothing to write sends nothing.
  ASSERT_EQ(fpga_write_ddr(0xC7FF0004, counter, 0), 0);
  EXPECT_TRUE(fpga_->TakeMessages().empty());
}

TEST_F(FpgaRegRwTest, ReadsSendABigEndianHeaderThenClockWords) {
  fpga_->Poke(0xC7FF0048, {1, 2, 3, 4, 5, 6, 7, 8});
  std::uint8_t counters[8] = {};
  ASSERT_EQ(fpga_read_ddr(0xC7FF0048, counters, 8), 0);
  EXPECT_EQ(Hex({counters, counters + 8}), "0102030405060708");
  auto messages = fpga_->TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(messages[0].size(), 2u);
  EXPECT_EQ(Hex(messages[0][0].out), "ef00000007c7ff00480000000000000000");
  EXPECT_EQ(messages[0][0].bits, 8);
  EXPECT_EQ(messages[0][1].length, 8u);
  EXPECT_EQ(messages[0][1].bits, 32);

  // The whole RX FIFO: eight messages of 4076 bytes and one of 168.
  std::vector<std::uint8_t> fifo(32776);
  ASSERT_EQ(fpga_read_ddr(0xC7FF0048, fifo.data(), 32776), 0);
  messages = fpga_->TakeMessages();
  ASSERT_EQ(messages.size(), 9u);
  EXPECT_EQ(Hex({messages[1][0].out.begin(), messages[1][0].out.begin() + 9}),
            "ef00000febc7ff1034");
  EXPECT_EQ(messages[8][1].length, 168u);
  EXPECT_EQ(Hex({fifo.begin(), fifo.begin() + 8}), "0102030405060708");
}

TEST_F(FpgaRegRwTest, AMissingDeviceFailsEachTransferAndIsTriedAgain) {
  fpga_.reset();
  testing::internal::CaptureStderr();
  std::uint8_t byte = 0;
  EXPECT_EQ(fpga_read_ddr(0xC7FF0048, &byte, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "open_driver: ERROR: couldn't open /dev/spidev1.0\n");
  fpga_ = std::make_unique<SimulatedFpga>(root_ + "/dev/spidev1.0");
  EXPECT_EQ(fpga_write_ddr(0xC7FF0048, &byte, 1), 0);
}

}  // namespace
