// GPIO lines on a simulated sysfs tree (tavik/platform/SimulatedGpio.h).
#include "vcp2/peripheral/sysfsGpio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestSupport.h"
#include "tavik/platform/SimulatedGpio.h"
#include "vmark/core/Logging.h"

namespace {

using vcp2::test::PlatformRoot;
using vcp2::test::WaitUntil;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Edges {
  std::mutex mutex;
  std::vector<std::pair<unsigned, bool>> seen;  // Guarded by mutex.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

void Record(unsigned gpio, bool value, void* context) {
  auto* edges = static_cast<Edges*>(context);
  std::lock_guard<std::mutex> lock(edges->mutex);
  edges->seen.emplace_back(gpio, value);
}

class SysfsGpioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavik::platform::CreateGpioTree(root_.path());
    vmark::test::TakeCapturedLines();
  }
  std::string Gpio(const std::string& name) { return root_.path() + "/sys/class/gpio/" + name; }

  PlatformRoot root_;
  vmark::core::_vmark_core_logCookie cookie_{"gpio-test", false};
};

TEST_F(SysfsGpioTest, PlainLinesWriteTheirAttributes) {
  tavik::platform::AddGpioLine(root_.path(), 7, false);
  {
    sysfsGpio line(&cookie_, 7, true, true);
    EXPECT_EQ(Read(Gpio("export")), "7");
    EXPECT_EQ(Read(Gpio("gpio7/direction")), "out");
    EXPECT_EQ(Read(Gpio("gpio7/value")), "1");
    EXPECT_FALSE(line.getDirectionInput());
    EXPECT_TRUE(line.getValue());
    line.setDirectionInput();
    EXPECT_EQ(Read(Gpio("gpio7/direction")), "in");
    // An input set to a value becomes an output first.
    line.setValue(false);
    EXPECT_EQ(Read(Gpio("gpio7/direction")), "out");
    EXPECT_EQ(Read(Gpio("gpio7/value")), "0");
    EXPECT_FALSE(line.getValue());
  }
  EXPECT_EQ(Read(Gpio("unexport")), "7");

  sysfsGpio input(&cookie_, 7, false, false);
  EXPECT_EQ(Read(Gpio("gpio7/direction")), "in");
  EXPECT_TRUE(input.getDirectionInput());
}

TEST_F(SysfsGpioTest, InterruptLineReportsEachEdgeAndIgnoresSetValue) {
  const struct {
    sysfsGpio::sysfsGpioInterruptEdge edge;
    std::string written;
  } kCases[] = {
      {sysfsGpio::sysfsGpioInterruptEdgeRising, "rising"},
      {sysfsGpio::sysfsGpioInterruptEdgeFalling, "falling"},
      {sysfsGpio::sysfsGpioInterruptEdgeBoth, "both"},
      {static_cast<sysfsGpio::sysfsGpioInterruptEdge>(3), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.edge);
    tavik::platform::AddGpioLine(root_.path(), 12, true);
    Edges edges;
    {
      sysfsGpio line(&cookie_, 12, c.edge, &Record, &edges);
      EXPECT_EQ(Read(Gpio("gpio12/edge")), c.written);
      EXPECT_EQ(Read(Gpio("gpio12/direction")), "in");
      line.setValue(true);
      EXPECT_EQ(Read(Gpio("gpio12/direction")), "in");

      ASSERT_TRUE(tavik::platform::WriteGpioEdge(root_.path(), 12, true));
      ASSERT_TRUE(WaitUntil([&] { return edges.size() == 1; }));
      ASSERT_TRUE(tavik::platform::WriteGpioEdge(root_.path(), 12, false));
      ASSERT_TRUE(WaitUntil([&] { return edges.size() == 2; }));
    }
    EXPECT_EQ(edges.seen, (std::vector<std::pair<unsigned, bool>>{{12, true}, {12, false}}));
    const auto lines = vmark::test::TakeCapturedLines();
    if (c.written.empty()) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, "sysfsGpio: unknown edge 3");
      EXPECT_EQ(lines[0].priority % 8, 3);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(SysfsGpioTest, MissingValueFileIsLoggedAndNeverCallsBack) {
  Edges edges;
  sysfsGpio line(&cookie_, 40, sysfsGpio::sysfsGpioInterruptEdgeBoth, &Record, &edges);
  const auto lines = vmark::test::TakeCapturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "sysfsGpio: couldn't open /sys/class/gpio/gpio40/value");
  EXPECT_FALSE(line.getValue());
}

}  // namespace
