// The focus and zoom providers driving periph-sim's lens through the router
// daemon, with what the microcontroller received and when.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DaemonProcess.h"
#include "RouterPeer.h"
#include "TestBus.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/platform/SimulatedGpio.h"
#include "tavik/platform/SimulatedPeripherals.h"
#include "tavik/trelund/FocusProvider.h"
#include "tavik/trelund/LensDBusServers.h"
#include "tavik/trelund/ZoomProvider.h"
#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"

namespace tavik::trelund {
namespace {

using tavik::core::Logger;
using tavik::platform::SimulatedMicrocontroller;
using vcp2::testing::DaemonProcess;
using vcp2::testing::WaitFor;
using namespace std::chrono_literals;

constexpr char kRoot[] = "/tmp/platform";

struct Line {
  Logger::LogLevel level;
  std::string logger;
  std::string text;
};

class MemoryAppender : public tavik::core::ILogAppender {
 public:
  void AppendV(Logger::LogLevel level, const char*, const char* logger, const char* format,
               va_list args) const override {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, logger, text});
  }
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto lines = lines_;
    lines_.clear();
    return lines;
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) {
      n += line.text == text;
    }
    return n;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Line> lines_;  // Guarded by mutex_.
};

// A command as the microcontroller took it, in words.
struct Taken {
  std::uint64_t time_us;
  std::string what;
};

class LensProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger::SetLevelDefault(Logger::kTrace, true);
    Logger::AddAppender(&log_, false);
    std::filesystem::create_directories(std::string(kRoot) + "/dev");
    std::filesystem::create_directories("/tmp/sockets");
    tavik::platform::CreateGpioTree(kRoot);
    tavik::platform::AddGpioLine(kRoot, 23, true);
    std::string addresses = "AI256";
    for (const auto& [address, id] : SimulatedMicrocontroller::ImagingAddresses()) {
      addresses += "," + std::to_string(address);
    }
    std::filesystem::create_directories("/etc/settings");
    std::ofstream("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc)
        << "posix_message_queue_enable = BFALSE\nspi_addresses = " << addresses
        << "\nspi_clock = I1000000\nspi_driver = S/dev/spidev0.0\nspi_gpio = I23\n"
           "spi_gpio_edge = Srising\n";
    micro_ = std::make_unique<SimulatedMicrocontroller>(
        SimulatedMicrocontroller::Options{std::string(kRoot) + "/dev/spidev0.0",
                                          std::string(kRoot) + "/sys/class/gpio/gpio23/value",
                                          {0x0100},
                                          true});
    daemon_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(daemon_.Notification(), "READY=1");
    ASSERT_EQ(vcp2trans_init(nullptr, nullptr, &handle_), 0);
  }
  void TearDown() override {
    zoom_.reset();
    EXPECT_EQ(vcp2trans_deinit(handle_), 0);
    daemon_.Signal(SIGTERM);
    daemon_.Wait();
    Logger::RemoveAppender(&log_);
  }

  // The lens commands taken since the last call.
  std::vector<Taken> Commands() {
    std::vector<Taken> taken;
    for (const auto& r : micro_->TakeReceivedWithTimes()) {
      const auto& f = r.frame;
      const int address = f[2] | f[3] << 8;
      const std::uint8_t* p = &f[10];
      const auto u16 = [p](int at) { return p[at] | p[at + 1] << 8; };
      const auto s32 = [p](int at) {
        return static_cast<std::int32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 |
                                         static_cast<std::uint32_t>(p[at + 3]) << 24);
      };
      std::string what;
      if (address == 6 && f[9] == 0x20) {
        what = "get " + std::to_string(u16(0));
      } else if (address == 6 && f[9] == 0x21) {
        what = "set " + std::to_string(u16(0)) + "=" + std::to_string(s32(2));
      } else if (address == 6 && f[9] == 0x24) {
        what = "trigger_focus";
      } else if (address == 6 && f[9] == 0x28) {
        what = "move_to_zcal";
      } else if (address == 8 && f[9] == 0x22) {
        what = "actuator set " + std::to_string(static_cast<std::uint32_t>(s32(2)));
      } else if (address == 8 && f[9] == 0x23) {
        what = "actuator get";
      } else {
        continue;
      }
      taken.push_back({r.time_us, what});
    }
    return taken;
  }
  static std::vector<std::string> Words(const std::vector<Taken>& taken) {
    std::vector<std::string> words;
    for (const auto& t : taken) {
      words.push_back(t.what);
    }
    return words;
  }
  std::vector<std::string> Texts(Logger::LogLevel at_most) {
    std::vector<std::string> texts;
    for (const auto& line : log_.Take()) {
      if (line.level <= at_most) {
        texts.push_back(line.text);
      }
    }
    return texts;
  }

  // Starts the zoom provider and waits for its mover to wait.
  void StartZoom() {
    zoom_ = std::make_unique<ZoomProvider>(handle_);
    ASSERT_TRUE(WaitFor([this] { return log_.Count("Waiting for continuous move command") == 1; }));
  }
  // One continuous move: the command, then until the mover waits again.
  void Move(int direction) {
    const int waits = log_.Count("Waiting for continuous move command");
    zoom_->ZoomRelative(direction, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return log_.Count("Waiting for continuous move command") == waits + 1; }, 20s));
  }

  MemoryAppender log_;
  std::unique_ptr<SimulatedMicrocontroller> micro_;
  DaemonProcess daemon_;
  void* handle_ = nullptr;
  std::unique_ptr<ZoomProvider> zoom_;
};

TEST_F(LensProviderTest, FocusPositionsArePercentOfTheActuatorsTravel) {
  FocusProvider focus(handle_);  // the actuator stands at 150 in 100..300
  EXPECT_EQ(Words(Commands()), std::vector<std::string>{"actuator get"});
  EXPECT_DOUBLE_EQ(focus.GetPosition(), 25.0);
  const struct {
    double percent;
    const char* sent;
  } kCases[] = {
      {25.0, "actuator set 150"}, {110.0, "actuator set 320"},       {33.33, "actuator set 166"},
      {-60.0, "actuator set 0"},  {1e12, "actuator set 4294967295"}, {-25.0, "actuator set 50"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.percent);
    Commands();
    focus.SetPosition(c.percent);
    EXPECT_EQ(Words(Commands()), std::vector<std::string>{c.sent});
  }
  // Below the minimum: the unsigned difference gives a huge percentage.
  EXPECT_DOUBLE_EQ(focus.GetPosition(), 4294967246.0 * 100.0 / 200.0);
}

TEST_F(LensProviderTest, FocusTriggersCalibratesAndAnswersItsFixedRange) {
  FocusProvider focus(handle_);
  Commands();
  log_.Take();
  focus.AutoFocus(false);
  focus.AutoFocus(true);
  focus.RelativeFocus(5.0);
  focus.RelativeFocus(-5.0);
  focus.AutoBackFocus();
  EXPECT_EQ(Words(Commands()),
            (std::vector<std::string>{"trigger_focus", "trigger_focus", "trigger_focus",
                                      "trigger_focus", "move_to_zcal"}));
  EXPECT_EQ(
      Texts(Logger::kTrace),
      (std::vector<std::string>{"AutoFocus (globalFocus=0)", "AutoFocus (globalFocus=1)",
                                "RelativeFocus (focus_idx=3)", "RelativeFocus (focus_idx=4)"}));

  EXPECT_EQ(focus.GetMinPosition(), 0.0);
  EXPECT_EQ(focus.GetMaxPosition(), 100.0);
  EXPECT_EQ(focus.GetMaxPosition(), 100.0);
  EXPECT_EQ(focus.GetMinTranslation(), 0.0);
  EXPECT_EQ(focus.GetMaxTranslation(), 100.0);
  EXPECT_EQ(
      Texts(Logger::kWarning),
      (std::vector<std::string>{"FocusProvider::GetMinPosition not implemented",
                                "FocusProvider::GetMaxPosition not implemented",
                                "FocusProvider::GetMaxPosition not implemented",
                                "FocusProvider::GetMinTranslation not implemented not implemented",
                                "FocusProvider::GetMaxTranslation not implemented"}));
  EXPECT_TRUE(Commands().empty());
}

TEST_F(LensProviderTest, FailuresAreLoggedWithTheErrorIdOrMinusOne) {
  FocusProvider focus(handle_);
  log_.Take();
  micro_->AnswerError(6, 0x24, 7);
  focus.AutoFocus(false);
  micro_->AnswerError(6, 0x24, 7);
  focus.RelativeFocus(1.0);
  micro_->AnswerError(6, 0x28, 7);
  focus.AutoBackFocus();
  micro_->AnswerError(8, 0x22, 7);
  focus.SetPosition(50.0);
  micro_->AnswerError(8, 0x23, 7);
  EXPECT_EQ(focus.GetPosition(), 0.0);
  EXPECT_EQ(Texts(Logger::kNotice),
            (std::vector<std::string>{"FAILED AutoFocus() ret == -1 (error_id 7)",
                                      "FAILED RelativeFocus() ret == -1 (error_id 7)",
                                      "FAILED AutoBackFocus() ret == -1 (error_id 7)",
                                      "FAILED SetPosition() ret == -1 (error_id 7)",
                                      "Failed to retrieve focus position (7): "}));

  // No connection: no error record, -1 for its id; nothing is sent.
  FocusProvider unconnected(nullptr);
  unconnected.AutoFocus(true);
  EXPECT_EQ(unconnected.GetPosition(), 0.0);
  unconnected.SetPosition(10.0);
  EXPECT_EQ(Texts(Logger::kNotice),
            (std::vector<std::string>{"FAILED AutoFocus() ret == -1 (error_id -1)",
                                      "Failed to retrieve focus position (-1): ",
                                      "FAILED SetPosition() ret == -1 (error_id -1)"}));

  // An empty range never divides.
  micro_->Answer(8, 0x23, {0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0});
  Commands();
  EXPECT_EQ(focus.GetPosition(), 0.0);
  EXPECT_EQ(Texts(Logger::kNotice).size(), 1u);
}

TEST_F(LensProviderTest, ZoomValuesPassThroughAndDirectionsAreChecked) {
  StartZoom();
  log_.Take();
  zoom_->SetMagnificationThousandthsX(12800, 3);
  EXPECT_EQ(zoom_->GetMagnificationThousandthsX(), 12800u);
  EXPECT_EQ(zoom_->GetMaxMagnificationThousandthsX(), 25600u);
  const auto texts = Texts(Logger::kTrace);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "SetMagnificationThousandthsX (zoomFactor = 12800(50%)");
  EXPECT_EQ(texts[1],
            "GetMagnificationThousandthsX retrieved param 2048 (should be 2048), cur 3200, def 0, "
            "min 0, max 6400, q 8");
  try {
    zoom_->ZoomRelative(2, 0);
    ADD_FAILURE() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Bad value for zoomDirection");
  }
  // A value the peripheral refuses is only logged; a failed read answers 0.
  zoom_->SetMagnificationThousandthsX(30000, 0);
  micro_->AnswerError(6, 0x20, 7);
  EXPECT_EQ(zoom_->GetMagnificationThousandthsX(), 0u);
  EXPECT_EQ(
      Texts(Logger::kNotice),
      (std::vector<std::string>{
          "FAILED SetMagnificationThousandthsX() ret == -1 (error_id 8)",
          "FAILED GetMagnificationThousandthsX retrieved param 0 (should be 2048), cur 0, def "
          "0, min 0, max 0, q 0, ret=-1 (error_id 7)"}));
}

TEST_F(LensProviderTest, ContinuousZoomStopsAtTheLimits) {
  StartZoom();
  zoom_->SetMagnificationThousandthsX(24960, 0);
  Commands();
  Move(1);
  EXPECT_EQ(Words(Commands()),
            (std::vector<std::string>{"get 1794", "get 2048", "set 1794=0", "set 2048=25600",
                                      "set 1794=1", "trigger_focus"}));
  EXPECT_EQ(log_.Count("Zoom-in limit reached"), 1);
  Move(1);  // already there: nothing moves, nothing is triggered
  EXPECT_EQ(Words(Commands()), (std::vector<std::string>{"get 1794", "get 2048"}));
  EXPECT_EQ(log_.Count("Zoom-in limit reached"), 2);

  zoom_->SetMagnificationThousandthsX(640, 0);
  Commands();
  Move(-1);
  EXPECT_EQ(Words(Commands()),
            (std::vector<std::string>{"get 1794", "get 2048", "set 1794=0", "set 2048=0",
                                      "set 1794=1", "trigger_focus"}));
  EXPECT_EQ(log_.Count("Zoom-out limit reached"), 1);
}

TEST_F(LensProviderTest, ContinuousZoomStepsAtMostEveryQuarterSecondUntilStopped) {
  for (bool auto_focus : {true, false}) {
    SCOPED_TRACE(auto_focus ? "auto focus on" : "auto focus off");
    StartZoom();
    zoom_->SetMagnificationThousandthsX(0, 0);
    vcp2trans_imgctrl_0006_set_param(handle_, 6, nullptr, 1794, auto_focus ? 1 : 0, 0);
    Commands();
    const int waits = log_.Count("Waiting for continuous move command");
    zoom_->ZoomRelative(1, 0);
    std::this_thread::sleep_for(600ms);
    zoom_->ZoomRelative(0, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return log_.Count("Waiting for continuous move command") >= waits + 1; }, 20s));
    const auto taken = Commands();
    std::vector<std::uint64_t> steps;
    std::vector<std::string> writes;
    std::uint64_t read_at = 0;
    for (const auto& t : taken) {
      if (t.what == "get 2048") {
        read_at = t.time_us;
      } else if (t.what.rfind("set 2048=", 0) == 0) {
        steps.push_back(read_at);  // a step starts with its read
        writes.push_back(t.what);
      } else if (t.what.rfind("set 1794", 0) == 0 || t.what == "trigger_focus") {
        writes.push_back(t.what);
      }
    }
    ASSERT_GE(steps.size(), 2u);
    ASSERT_LE(steps.size(), 3u);
    for (std::size_t i = 1; i < steps.size(); ++i) {
      // As the microcontroller sees the reads: the mover paces from just
      // before each read, and the link's latency varies by tens of ms on a
      // loaded machine (an unpaced mover steps within a few ms).
      EXPECT_GE(steps[i] - steps[i - 1], 200000u);
    }
    std::vector<std::string> expected;
    if (auto_focus) {
      expected.push_back("set 1794=0");
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      expected.push_back("set 2048=" + std::to_string(1280 * (i + 1)));
    }
    if (auto_focus) {
      expected.push_back("set 1794=1");
    }
    expected.push_back("trigger_focus");
    EXPECT_EQ(writes, expected);
    zoom_.reset();  // joins the mover
    log_.Take();
  }
}

TEST_F(LensProviderTest, DestructionDuringAMoveReturnsOnceItHasEnded) {
  StartZoom();
  zoom_->SetMagnificationThousandthsX(25600 - 3 * 1280, 0);
  zoom_->ZoomRelative(1, 0);
  std::this_thread::sleep_for(100ms);
  zoom_.reset();
  auto words = Words(Commands());
  // Woken for the stop, the mover reads the auto focus mode once more.
  while (!words.empty() && words.back() == "get 1794") {
    words.pop_back();
  }
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "trigger_focus");
  int steps = 0;
  for (const auto& w : words) {
    steps += w.rfind("set 2048=", 0) == 0 && w != "set 2048=21760";
  }
  EXPECT_EQ(steps, 3);
}

// Both providers served on a private bus, every method called by a
// python3-dbus client.
TEST_F(LensProviderTest, EveryLensMethodAnswersOnTheBus) {
  auto& bus = tavik::testing::SharedBusDaemon();
  (void)bus;
  FocusProvider focus(handle_);
  StartZoom();
  {
    FocusDBusServer focus_server(&focus);
    ZoomDBusServer zoom_server(zoom_.get());
    zoom_->SetMagnificationThousandthsX(24960, 0);
    Commands();
    tavik::testing::ChildProcess client(std::vector<std::string>{
        TAVIK_PYTHON,
        std::string(TAVIK_SOURCE_DIR) + "/trelund/tests/lens_bus_client.py",
        "focusV2.GetPosition",
        "focusV2.SetPosition:50.0",
        "focusV2.AutoFocus:False",
        "focusV2.RelativeFocus:-5.0",
        "focusV2.AutoBackFocus",
        "focusV2.GetMinPosition",
        "focusV2.GetMaxPosition",
        "focusV2.GetMinTranslation",
        "focusV2.GetMaxTranslation",
        "zoom.GetMagnificationThousandthsX",
        "zoom.GetMaxMagnificationThousandthsX",
        "zoom.SetMagnificationThousandthsX:12800,5",
        "zoom.ZoomRelative:2,0",
        "zoom.SetMaxMagnificationThousandthsX:1",
        "zoom.GetMaxDigitalMagnificationThousandthsX",
        "zoom.GetMaxOpticalMagnificationThousandthsX",
        "zoom.GetHorizontalViewAngleAt1XThousandthsDegree",
        "zoom.ZoomRelative:-1,0"});
    std::vector<std::string> lines;
    for (std::string line; !(line = client.ReadLine()).empty();) {
      lines.push_back(line);
    }
    EXPECT_EQ(client.Wait(), 0);
    const std::vector<std::string> expected = {
        "focusV2.GetPosition = 25.0",
        "focusV2.SetPosition:50.0 sent",
        "focusV2.AutoFocus:False sent",
        "focusV2.RelativeFocus:-5.0 sent",
        "focusV2.AutoBackFocus sent",
        "focusV2.GetMinPosition = 0.0",
        "focusV2.GetMaxPosition = 100.0",
        "focusV2.GetMinTranslation = 0.0",
        "focusV2.GetMaxTranslation = 100.0",
        "zoom.GetMagnificationThousandthsX = 24960",
        "zoom.GetMaxMagnificationThousandthsX = 25600",
        "zoom.SetMagnificationThousandthsX:12800,5 sent",
        "zoom.ZoomRelative:2,0 sent",
        "zoom.SetMaxMagnificationThousandthsX:1 sent",
        "zoom.GetMaxDigitalMagnificationThousandthsX ! unimplemented",
        "zoom.GetMaxOpticalMagnificationThousandthsX ! unimplemented",
        "zoom.GetHorizontalViewAngleAt1XThousandthsDegree ! unimplemented",
        "zoom.ZoomRelative:-1,0 sent",
    };
    EXPECT_EQ(lines, expected);
    // The bus server turned the bad direction into no move at all.
    ASSERT_TRUE(
        WaitFor([this] { return log_.Count("Waiting for continuous move command") >= 2; }, 30s));
  }
  const auto words = Words(Commands());
  const std::vector<std::string> head = {"actuator get",  "actuator set 200", "trigger_focus",
                                         "trigger_focus", "move_to_zcal",     "get 2048",
                                         "set 2048=12800"};
  ASSERT_GE(words.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + head.size()), head);
  EXPECT_EQ(words.back(), "trigger_focus");  // after the continuous zoom out
}

}  // namespace
}  // namespace tavik::trelund
