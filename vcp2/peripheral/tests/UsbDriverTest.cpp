// The USB alarm and relay drivers against the simulated board
// (tavik/platform/SimulatedUsbBoard.h) behind "/dev/vantrel_vuar".
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestSupport.h"
#include "tavik/platform/SimulatedUsbBoard.h"
#include "tavik/platform/vuar.h"
#include "vcp2/peripheral/usbAlarmDriver.h"
#include "vcp2/peripheral/usbRelayDriver.h"
#include "vmark/core/Logging.h"

namespace {

using tavik::platform::BoardName;
using tavik::platform::SimulatedUsbBoard;
using vcp2::test::PlatformRoot;
using vcp2::test::WaitUntil;
using Words = std::vector<std::uint32_t>;

Words WordsOf(const std::vector<std::uint8_t>& record) {
  Words words(record.size() / 4);
  std::memcpy(words.data(), record.data(), words.size() * 4);
  return words;
}

struct Alarms {
  std::mutex mutex;
  std::vector<std::pair<unsigned, bool>> seen;  // Guarded by mutex.
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

void OnAlarm(unsigned index, bool active, void* context) {
  auto* alarms = static_cast<Alarms*>(context);
  std::lock_guard<std::mutex> lock(alarms->mutex);
  alarms->seen.emplace_back(index, active);
}

void OtherCallback(unsigned, bool, void*) {}

class UsbDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedUsbBoard::Alarm door;
    door.name = BoardName("door");
    door.value = 11;
    door.flags = 5;
    door.parameter = 300;
    SimulatedUsbBoard::Alarm window;
    window.name = BoardName("0123456789ABCDEF");  // all 16 bytes used
    SimulatedUsbBoard::Relay siren;
    siren.name = BoardName("siren");
    siren.value = 21;
    siren.param1 = 1;
    siren.param2 = 2;
    siren.param3 = 3;
    SimulatedUsbBoard::Relay lamp;
    lamp.name = BoardName("ABCDEFGHIJKLMNOP");
    board_ = std::make_unique<SimulatedUsbBoard>(
        root_.path() + "/dev/vantrel_vuar", std::vector{door, window}, std::vector{siren, lamp});
    vmark::test::TakeCapturedLines();
  }

  std::vector<std::string> Logged() {
    std::vector<std::string> texts;
    for (const auto& line : vmark::test::TakeCapturedLines()) {
      texts.push_back(line.text);
    }
    return texts;
  }

  PlatformRoot root_;
  std::unique_ptr<SimulatedUsbBoard> board_;
  vmark::core::_vmark_core_logCookie cookie_{"usb-test", false};
};

TEST_F(UsbDriverTest, EveryRequestCarriesItsNumberAndRecord) {
  {
    usbAlarmDriver alarms(&cookie_);
    usbRelayDriver relays(&cookie_);
    ASSERT_TRUE(WaitUntil([&] { return board_->Listeners(VUAR_CONFIGURATION) == 2; }));
    board_->TakeRequests();  // the registrations, checked below

    const struct {
      const char* name;
      std::function<bool()> call;
      std::uint32_t number;
      Words sent;
      std::function<void()> check;
    } kCases[] = {
        {"getAlarmCount",
         [&] {
           unsigned n = 0;
           return alarms.getAlarmCount(n) && n == 2;
         },
         0x80047003,
         {0},
         nullptr},
        {"getAlarmInfo",
         [&] {
           std::string name;
           unsigned value = 0;
           return alarms.getAlarmInfo(0, name, value) && name == "door" && value == 11;
         },
         0xC0187004,
         {0, 0, 0, 0, 0, 0},
         nullptr},
        {"getAlarmInfo full name",
         [&] {
           std::string name;
           unsigned value = 0;
           return alarms.getAlarmInfo(1, name, value) && name == "0123456789ABCDE";
         },
         0xC0187004,
         {1, 0, 0, 0, 0, 0},
         nullptr},
        {"getAlarmParams",
         [&] {
           bool f0 = false, f1 = true, f2 = false;
           unsigned value = 0;
           return alarms.getAlarmParams(0, f0, f1, f2, value) && f0 && !f1 && f2 && value == 300;
         },
         0xC00C7005,
         {0, 0, 0},
         nullptr},
        {"setAlarmParams",
         [&] { return alarms.setAlarmParams(1, false, true, true, 77); },
         0xC00C7006,
         {1, 6, 77},
         [&] { EXPECT_EQ(board_->alarm(1).flags, 6u); }},
        {"getAlarmState",
         [&] {
           bool on = true;
           return alarms.getAlarmState(0, on) && !on;
         },
         0xC0087002,
         {0, 0},
         nullptr},
        {"getRelayCount",
         [&] {
           unsigned n = 0;
           return relays.getRelayCount(n) && n == 2;
         },
         0x80047007,
         {0},
         nullptr},
        {"getRelayInfo",
         [&] {
           std::string name;
           unsigned value = 0;
           return relays.getRelayInfo(1, name, value) && name == "ABCDEFGHIJKLMNO";
         },
         0xC0187008,
         {1, 0, 0, 0, 0, 0},
         nullptr},
        {"getRelayParams",
         [&] {
           unsigned a = 0, b = 0, c = 0;
           return relays.getRelayParams(0, a, b, c) && a == 1 && b == 2 && c == 3;
         },
         0xC0107009,
         {0, 0, 0, 0},
         nullptr},
        {"setRelayParams",
         [&] { return relays.setRelayParams(1, 4, 5, 6); },
         0xC010700A,
         {1, 4, 5, 6},
         [&] { EXPECT_EQ(board_->relay(1).param3, 6u); }},
        {"setRelayState",
         [&] { return relays.setRelayState(0, true); },
         0xC008700C,
         {0, 1},
         [&] { EXPECT_TRUE(board_->relay(0).on); }},
        {"getRelayState",
         [&] {
           bool on = false;
           return relays.getRelayState(0, on) && on;
         },
         0xC008700B,
         {0, 0},
         nullptr},
        {"trigger",
         [&] { return relays.trigger(1); },
         0x4004700D,
         {1},
         [&] { EXPECT_EQ(board_->relay(1).triggers, 1u); }},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(c.call());
      const auto requests = board_->TakeRequests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].number, c.number);
      EXPECT_EQ(WordsOf(requests[0].record), c.sent);
      if (c.check) {
        c.check();
      }
    }
  }
  // Registration at construction; destruction unregisters after the watch.
  std::vector<std::pair<std::uint32_t, Words>> seen;
  for (const auto& r : board_->TakeRequests()) {
    seen.emplace_back(r.number, WordsOf(r.record));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, Words>>{
                      {0x40047001, {2}}, {0x40047001, {1}}, {0x40047001, {2}}}));
  EXPECT_TRUE(Logged().empty());
}

TEST_F(UsbDriverTest, ConstructionRegistersTheEventTypes) {
  { usbAlarmDriver alarms(&cookie_); }
  { usbRelayDriver relays(&cookie_); }
  std::vector<std::pair<std::uint32_t, Words>> seen;
  for (const auto& r : board_->TakeRequests()) {
    seen.emplace_back(r.number, WordsOf(r.record));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, Words>>{{0x40047000, {1}},
                                                                {0x40047000, {2}},
                                                                {0x40047001, {1}},
                                                                {0x40047001, {2}},
                                                                {0x40047000, {2}},
                                                                {0x40047001, {2}}}));
}

TEST_F(UsbDriverTest, FailedRequestsAreLoggedWithTheirSignature) {
  usbAlarmDriver alarms(&cookie_);
  usbRelayDriver relays(&cookie_);
  ASSERT_TRUE(WaitUntil([&] { return board_->Listeners(VUAR_CONFIGURATION) == 2; }));
  Logged();
  unsigned count = 0;
  bool on = false;
  board_->FailNext(VUAR_GET_ALARM_COUNT, EIO);
  EXPECT_FALSE(alarms.getAlarmCount(count));
  board_->FailNext(VUAR_GET_RELAY_STATE, EBUSY);
  EXPECT_FALSE(relays.getRelayState(0, on));
  EXPECT_FALSE(relays.trigger(9));  // the board refuses the index
  EXPECT_EQ(Logged(),
            (std::vector<std::string>{
                "bool usbAlarmDriver::getAlarmCount(unsigned int&) ioctl VUAR_GET_ALARM_COUNT "
                "failed ret -1 errno 5",
                "bool usbRelayDriver::getRelayState(unsigned int, bool&): ERROR ioctl "
                "VUAR_GET_RELAY_STATE failed ret -1 errno 16",
                "bool usbRelayDriver::trigger(unsigned int): ERROR ioctl VUAR_TRIGGER_RELAY "
                "failed ret -1 errno 22"}));
}

TEST_F(UsbDriverTest, AlarmEventsReachTheOneCallbackUntilAConfigurationEvent) {
  usbAlarmDriver alarms(&cookie_);
  usbRelayDriver relays(&cookie_);
  ASSERT_TRUE(WaitUntil([&] { return board_->Listeners(VUAR_CONFIGURATION) == 2; }));
  Alarms seen;
  int other = 0;
  EXPECT_TRUE(alarms.registerCallback(&OnAlarm, &seen));
  EXPECT_FALSE(alarms.registerCallback(&OtherCallback, &other));
  EXPECT_FALSE(alarms.unregisterCallback(&OnAlarm, &other));
  EXPECT_FALSE(alarms.unregisterCallback(&OtherCallback, &seen));

  EXPECT_EQ(board_->RaiseAlarm(1, true), 1);
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(board_->RaiseAlarm(0, false), 1);
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.seen, (std::vector<std::pair<unsigned, bool>>{{1, true}, {0, false}}));

  EXPECT_EQ(board_->SendEvent(7, 0, 0), 2);
  ASSERT_TRUE(WaitUntil([&] { return vmark::test::TakeCapturedLines().size() >= 1; }));

  // Configuration changed: both drivers are stale for good.
  EXPECT_EQ(board_->SendEvent(VUAR_CONFIGURATION, 3, 4), 2);
  unsigned count = 0;
  bool active = false;
  ASSERT_TRUE(WaitUntil([&] { return !relays.getRelayCount(count); }));
  ASSERT_TRUE(WaitUntil([&] { return !alarms.getAlarmState(0, active); }));
  board_->TakeRequests();
  EXPECT_FALSE(relays.getRelayCount(count));
  EXPECT_FALSE(relays.trigger(0));
  EXPECT_FALSE(alarms.getAlarmCount(count));
  EXPECT_TRUE(board_->TakeRequests().empty());
  board_->RaiseAlarm(0, true);
  EXPECT_TRUE(alarms.unregisterCallback(&OnAlarm, &seen));  // still the stored pair
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UsbDriverTest, MissingDeviceFailsEveryRequest) {
  board_.reset();
  usbRelayDriver relays(&cookie_);
  unsigned count = 0;
  EXPECT_FALSE(relays.getRelayCount(count));
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "usbRelayDriver::usbRelayDriver(void*): couldn't open /dev/vantrel_vuar errno 2");
}

}  // namespace
