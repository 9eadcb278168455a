// The LED, temperature, power monitor and button daemons as programs inside
// scripts/isolate, each behind the real router, with periph-sim laying and
// driving the simulated board: LED and hardware-monitor attributes, alert
// lines and the input event device.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "DaemonTestSupport.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using namespace vcp2::daemons::testing;

constexpr std::uint16_t kLed = 0x2001;
constexpr std::uint16_t kButton = 0x2002;
constexpr std::uint16_t kTemperature = 0x2009;
constexpr std::uint16_t kPower = 0x200f;
constexpr std::uint16_t kBtn0 = 0x100;
constexpr std::uint16_t kKeyMode = 373;

class DeviceDaemonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start(PERIPH_SIM,
               {"--root", kRoot, "--control", kControl, "--gpio", "23", "--spi-addresses", "256",
                "--leds", "red,green", "--lm75", "board,sensor", "--ina2xx", "m0,m1,m2",
                "--alert-gpios", "40,41,42", "--input"});
    ASSERT_EQ(sim_.Notification(), "READY=1") << sim_.Err();
    WriteConfig("vcp2_daemon", {{"posix_message_queue_enable", "BFALSE"},
                                {"spi_addresses", "AI256"},
                                {"spi_clock", "I1000000"},
                                {"spi_driver", "S/dev/spidev0.0"},
                                {"spi_gpio", "I23"},
                                {"spi_gpio_edge", "Srising"}});
    router_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(router_.Notification(), "READY=1") << router_.Err();
  }

  void TearDown() override {
    for (DaemonProcess* process : {&daemon_, &second_, &router_, &sim_}) {
      process->Signal(SIGTERM);
      process->Wait();
    }
  }

  // Writes the component and starts the program; its first notification.
  std::string Start(DaemonProcess& process, const char* program, const std::string& component,
                    const std::optional<Config>& config) {
    if (config) {
      WriteConfig(component, *config);
    }
    process.Start(program, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    return process.Notification();
  }

  // Starts the program and waits until its address is routed.
  void Serve(const char* program, const std::string& component, const Config& config,
             std::uint16_t address, DaemonProcess* process = nullptr) {
    DaemonProcess& p = process == nullptr ? daemon_ : *process;
    ASSERT_EQ(Start(p, program, component, config), "READY=1") << p.Err();
    ASSERT_TRUE(app_.WaitRouted(address));
  }

  DaemonProcess sim_;
  DaemonProcess router_;
  DaemonProcess daemon_;
  DaemonProcess second_;
  zmq::context_t context_;
  App app_{context_};
};

vcp2_message LedGet(std::uint8_t index) {
  vcp2_message frame;
  vcp2_led_0001_initialize_get_state_command(&frame, kLed, index);
  return frame;
}

vcp2_message LedSet(std::uint8_t index, std::uint16_t on, std::uint16_t duty_on,
                    std::uint16_t duty_off) {
  vcp2_message frame;
  vcp2_led_0001_initialize_set_state_command(&frame, kLed, index, on, duty_on, duty_off);
  return frame;
}

Bytes LedState(const App& app, std::uint16_t on, std::uint16_t duty_on, std::uint16_t duty_off) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_led_0001_initialize_get_state_response(&sent, &response, on, duty_on, duty_off);
  return BytesOf(response);
}

Bytes LedSetDone(const App& app) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_led_0001_initialize_set_state_response(&sent, &response);
  return BytesOf(response);
}

const Config kLeds = {{"led_peripheral_address", "I8193"},
                      {"led_names", "ASred,green,absent,odd"},
                      {"led_implementations", "ASsysfs,fake,sysfs,blinkenlight"},
                      {"led_peripheral_device_ids", "AI7,-2,9,11"}};

TEST_F(DeviceDaemonsTest, LedsWriteTheirAttributesAndAnswerTheirState) {
  Serve(PERIPH_LEDD, "vcp2_led_0001", kLeds, kLed);
  const std::string red = "class/leds/red/";

  const struct {
    std::uint16_t on, duty_on, duty_off;
    const char* trigger;
    const char* brightness;
    const char* delay_on;
    const char* delay_off;
  } kWrites[] = {
      {5, 500, 0, "none", "1", "0", "0"},
      {1, 250, 750, "timer", "1", "250", "750"},  // brightness left as it was
      {0, 100, 100, "none", "0", "250", "750"},   // delays left as they were
      {7, 0, 300, "none", "1", "250", "750"},
  };
  for (const auto& c : kWrites) {
    SCOPED_TRACE(std::to_string(c.on) + "/" + std::to_string(c.duty_on) + "/" +
                 std::to_string(c.duty_off));
    EXPECT_ANSWER(app_, LedSet(0, c.on, c.duty_on, c.duty_off), LedSetDone(app_));
    EXPECT_EQ(Slurp(Sys(red + "trigger")), c.trigger);
    EXPECT_EQ(Slurp(Sys(red + "brightness")), c.brightness);
    EXPECT_EQ(Slurp(Sys(red + "delay_on")), c.delay_on);
    EXPECT_EQ(Slurp(Sys(red + "delay_off")), c.delay_off);
  }

  // With the trigger "none" the driver offers no delays: 0, 0.
  std::filesystem::remove(Sys(red + "delay_on"));
  std::filesystem::remove(Sys(red + "delay_off"));
  ASSERT_EQ(Control("sysfs " + red + "brightness 255"), "ok");
  EXPECT_ANSWER(app_, LedGet(0), LedState(app_, 255, 0, 0));

  // The fake remembers exactly the last values set.
  EXPECT_ANSWER(app_, LedGet(1), LedState(app_, 0, 0, 0));
  EXPECT_ANSWER(app_, LedSet(1, 0xFFFF, 3, 0), LedSetDone(app_));
  EXPECT_ANSWER(app_, LedGet(1), LedState(app_, 0xFFFF, 3, 0));

  // An LED without directory cannot be written or read; an unknown
  // implementation key leaves a slot that answers the same; past the end is
  // an invalid index.
  EXPECT_ANSWER(app_, LedSet(2, 1, 0, 0), CommunicationFailure(app_, kLed, 1));
  EXPECT_ANSWER(app_, LedGet(2), CommunicationFailure(app_, kLed, 0));
  EXPECT_ANSWER(app_, LedSet(3, 1, 0, 0), CommunicationFailure(app_, kLed, 1));
  EXPECT_ANSWER(app_, LedGet(3), CommunicationFailure(app_, kLed, 0));
  EXPECT_ANSWER(app_, LedSet(4, 1, 0, 0), InvalidPayload(app_, kLed, 0));
  EXPECT_ANSWER(app_, LedGet(4), InvalidPayload(app_, kLed, 0));

  EXPECT_ANSWER(app_, InfoCommand(kLed), PeripheralInfo(app_, 0x0001, {0, 6}, 4));
  EXPECT_ANSWER(app_, DeviceIdCommand(kLed, 0), DeviceId(app_, 7));
  EXPECT_ANSWER(app_, DeviceIdCommand(kLed, 1), DeviceId(app_, 0xFFFFFFFEu));
  EXPECT_ANSWER(app_, DeviceIdCommand(kLed, 4), InvalidPayload(app_, kLed, 0));
}

vcp2_message Temperature(std::uint8_t index) {
  vcp2_message frame;
  vcp2_temperature_sensor_0009_initialize_get_millidegree_celsius_command(&frame, kTemperature,
                                                                          index);
  return frame;
}

Bytes Millidegrees(const App& app, std::int32_t value) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_temperature_sensor_0009_initialize_get_millidegree_celsius_response(&sent, &response, value);
  return BytesOf(response);
}

TEST_F(DeviceDaemonsTest, TemperatureSensorsPassTheDriverValueUnchanged) {
  Serve(PERIPH_TEMPD, "vcp2_temperature_sensor_0009",
        {{"temperature_peripheral_address", "I8201"},
         {"temperature_names", "ASboard,anything,unbound,sensor,x"},
         {"temperature_implementations", "ASsysfs_lm75,fake,sysfs_lm75,sysfs_lm75,lm75"}},
        kTemperature);
  const struct {
    const char* file_text;  // written to board's temp1_input first, or null
    std::uint8_t index;
    std::int32_t value;
  } kReads[] = {
      {nullptr, 0, 41500}, {"-5500", 0, -5500},      {"  72000\n", 0, 72000}, {"junk", 0, 0},
      {nullptr, 1, 22001}, {"2147483647", 3, 41500}, {nullptr, 1, 22001},
  };
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.file_text == nullptr ? "-" : c.file_text);
    if (c.file_text != nullptr) {
      std::ofstream(Sys("bus/i2c/drivers/lm75/board/temp1_input"), std::ios::trunc) << c.file_text;
    }
    EXPECT_ANSWER(app_, Temperature(c.index), Millidegrees(app_, c.value));
  }
  EXPECT_ANSWER(app_, Temperature(2), CommunicationFailure(app_, kTemperature, 0));
  EXPECT_ANSWER(app_, Temperature(2), CommunicationFailure(app_, kTemperature, 0));
  EXPECT_ANSWER(app_, Temperature(4), CommunicationFailure(app_, kTemperature, 0));
  EXPECT_ANSWER(app_, Temperature(5), InvalidPayload(app_, kTemperature, 0));
  EXPECT_ANSWER(app_, InfoCommand(kTemperature), PeripheralInfo(app_, 0x0009, {0, 5}, 5));
  EXPECT_ANSWER(app_, DeviceIdCommand(kTemperature, 3), DeviceId(app_, 0));
}

vcp2_message PowerCommand(std::uint8_t opcode, std::uint8_t index) {
  vcp2_message frame;
  if (opcode == 0x20) {
    vcp2_power_monitor_000f_initialize_get_voltages_command(&frame, kPower, index);
  } else if (opcode == 0x21) {
    vcp2_power_monitor_000f_initialize_get_current_command(&frame, kPower, index);
  } else {
    vcp2_power_monitor_000f_initialize_get_power_command(&frame, kPower, index);
  }
  return frame;
}

Bytes PowerAnswer(const App& app, std::uint8_t opcode, std::int32_t first, std::int32_t second) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  if (opcode == 0x20) {
    vcp2_power_monitor_000f_initialize_get_voltages_response(&sent, &response, first, second);
  } else if (opcode == 0x21) {
    vcp2_power_monitor_000f_initialize_get_current_response(&sent, &response, first);
  } else {
    vcp2_power_monitor_000f_initialize_get_power_response(&sent, &response, first);
  }
  return BytesOf(response);
}

Bytes Alert(std::uint16_t app, std::uint8_t active) {
  vcp2_message event;
  vcp2_power_monitor_000f_initialize_alert_event(&event, kPower, 0, active);
  event.route.application_address = app;
  return BytesOf(event);
}

const Config kMonitors = {
    {"power_monitor_peripheral_address", "I8207"},
    {"power_monitor_names", "ASm0,m1,m2,f,x"},
    {"power_monitor_implementations", "ASsysfs_ina2xx,sysfs_ina2xx,sysfs_ina2xx,fake,ina219"},
    {"power_monitor_gpios", "AI40,41,42,43,44"},
    {"power_monitor_gpio_edges", "ASfalling,both,rising,both,both"}};

TEST_F(DeviceDaemonsTest, PowerMonitorsReadTheirAttributesInPayloadOrder) {
  Serve(PERIPH_POWERMOND, "vcp2_power_monitor_000f", kMonitors, kPower);
  ASSERT_EQ(Control("sysfs bus/i2c/drivers/ina2xx/m0/curr1_input -250"), "ok");
  std::filesystem::remove(Sys("bus/i2c/drivers/ina2xx/m1/in0_input"));
  std::filesystem::remove(Sys("bus/i2c/drivers/ina2xx/m2/power1_input"));

  const struct {
    std::uint8_t opcode, index;
    std::int32_t first, second;  // second: the bus voltage of get_voltages
    int failure;                 // -1: answered; else the failure type
  } kCases[] = {
      {0x20, 0, 12, 5000, -1},   {0x21, 0, -250, 0, -1}, {0x22, 0, 1200000, 0, -1},
      {0x20, 1, 0, 0, 0},        {0x21, 1, 240, 0, -1},  {0x22, 2, 0, 0, 0},
      {0x20, 3, 1000, 1000, -1}, {0x21, 3, 1000, 0, -1}, {0x22, 3, 1000000, 0, -1},
      {0x20, 4, 0, 0, 0},        {0x21, 4, 0, 0, 0},     {0x22, 4, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.opcode) + "/" + std::to_string(c.index));
    const Bytes answer = app_.Call(PowerCommand(c.opcode, c.index));
    EXPECT_EQ(answer, c.failure < 0 ? PowerAnswer(app_, c.opcode, c.first, c.second)
                                    : CommunicationFailure(app_, kPower, 0));
  }
  for (std::uint8_t opcode : {0x20, 0x21, 0x22}) {
    EXPECT_ANSWER(app_, PowerCommand(opcode, 5), InvalidPayload(app_, kPower, 0));
  }
  EXPECT_ANSWER(app_, InfoCommand(kPower), PeripheralInfo(app_, 0x000f, {0, 2}, 5));
}

TEST_F(DeviceDaemonsTest, PowerMonitorAlertsFollowTheConfiguredEdges) {
  Serve(PERIPH_POWERMOND, "vcp2_power_monitor_000f", kMonitors, kPower);
  ASSERT_TRUE(app_.RegisterEvents(kPower));
  EXPECT_EQ(Slurp(Sys("class/gpio/gpio40/edge")), "falling");
  EXPECT_EQ(Slurp(Sys("class/gpio/gpio41/edge")), "both");
  EXPECT_EQ(Slurp(Sys("class/gpio/gpio42/edge")), "rising");

  const struct {
    unsigned gpio;
    int level;
    int active;  // -1: no alert
  } kMoves[] = {
      {40, 0, 1},  {40, 1, -1}, {41, 0, 1}, {41, 1, 0},
      {42, 0, -1}, {42, 1, 0},  {40, 0, 1}, {41, 0, 1},  // two lines: both alerts carry index 0
  };
  for (const auto& c : kMoves) {
    SCOPED_TRACE(std::to_string(c.gpio) + "->" + std::to_string(c.level));
    ASSERT_EQ(Control("gpio " + std::to_string(c.gpio) + " " + std::to_string(c.level)), "ok");
    auto event = app_.Receive(c.active < 0 ? 300ms : 5s);
    if (c.active < 0) {
      EXPECT_FALSE(event.has_value());
    } else {
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ(BytesOf(*event), Alert(app_.address(), static_cast<std::uint8_t>(c.active)));
    }
  }
  // The daemon still answers while its lines are watched.
  EXPECT_ANSWER(app_, PowerCommand(0x21, 3), PowerAnswer(app_, 0x21, 1000, 0));
}

vcp2_message ButtonCommand(std::uint8_t opcode, std::uint8_t index) {
  vcp2_message frame;
  if (opcode == 0x20) {
    vcp2_button_0002_initialize_get_state_command(&frame, kButton, index);
  } else {
    vcp2_button_0002_initialize_get_initial_state_command(&frame, kButton, index);
  }
  return frame;
}

Bytes Pressed(const App& app, std::uint8_t opcode, std::uint8_t pressed) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  if (opcode == 0x20) {
    vcp2_button_0002_initialize_get_state_response(&sent, &response, pressed);
  } else {
    vcp2_button_0002_initialize_get_initial_state_response(&sent, &response, pressed);
  }
  return BytesOf(response);
}

Bytes StateChange(std::uint16_t app, std::uint8_t index, std::uint8_t pressed) {
  vcp2_message event;
  vcp2_button_0002_initialize_state_change_event(&event, kButton, index, pressed);
  event.route.application_address = app;
  return BytesOf(event);
}

const Config kButtons = {{"button_peripheral_address", "I8194"},
                         {"button_codes", "ASKEY_MODE,BTN_0,KEY_SNOOZE,KEY_UP,KEY_UP"},
                         {"button_implementations", "ASdevevent,devevent,devevent,fake,gpio"},
                         {"button_peripheral_device_ids", "AI100,101,102,103,104"}};

std::string Key(std::uint16_t code, int value) {
  return "key " + std::to_string(code) + " " + std::to_string(value);
}

TEST_F(DeviceDaemonsTest, ButtonsSendStateChangesByKeyNotByPosition) {
  // KEY_MODE is held before the daemon starts: its initial state.
  ASSERT_EQ(Control(Key(kKeyMode, 1)), "ok");
  Serve(PERIPH_BUTTOND, "vcp2_button_0002", kButtons, kButton);
  ASSERT_TRUE(app_.RegisterEvents(kButton));

  const struct {
    const char* control;
    int index;  // -1: no event
    std::uint8_t pressed;
  } kReports[] = {
      {"key 256 1", 0, 1},        // BTN_0 is device 1 but event index 0
      {"key 256 0", 0, 0},        //
      {"key 373 0", 1, 0},        // KEY_MODE released
      {"key 373 1", 1, 1},        //
      {"key 373 2", 1, 1},        // auto-repeat reports pressed again
      {"key 103 1", 1, 1},        // KEY_UP is only a fake: nobody reads it
      {"key-lone 256 1", -1, 0},  // half a report: read failed, no event
      {"key 256 1", 0, 1},
  };
  for (const auto& c : kReports) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(Control(c.control), "ok");
    if (std::strcmp(c.control, "key 103 1") == 0) {
      // A fake button never reports; KEY_UP is no devevent key here.
      EXPECT_FALSE(app_.Receive(300ms).has_value());
      continue;
    }
    auto event = app_.Receive(c.index < 0 ? 300ms : 5s);
    if (c.index < 0) {
      EXPECT_FALSE(event.has_value());
    } else {
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ(BytesOf(*event),
                StateChange(app_.address(), static_cast<std::uint8_t>(c.index), c.pressed));
    }
  }

  const struct {
    std::uint8_t opcode, index, pressed;
  } kStates[] = {
      {0x20, 0, 1},  // KEY_MODE held (auto-repeat)
      {0x20, 1, 1},  // BTN_0 held
      {0x20, 2, 0},  // code 0
      {0x20, 3, 0},  // the fake
      {0x21, 0, 1},  // held at start, whatever happened since
      {0x21, 1, 0}, {0x21, 3, 0},
  };
  for (const auto& c : kStates) {
    SCOPED_TRACE(std::to_string(c.opcode) + "/" + std::to_string(c.index));
    EXPECT_ANSWER(app_, ButtonCommand(c.opcode, c.index), Pressed(app_, c.opcode, c.pressed));
  }
  ASSERT_EQ(Control(Key(kBtn0, 0)), "ok");
  ASSERT_TRUE(app_.Receive().has_value());
  EXPECT_ANSWER(app_, ButtonCommand(0x20, 1), Pressed(app_, 0x20, 0));

  EXPECT_ANSWER(app_, ButtonCommand(0x20, 4), CommunicationFailure(app_, kButton, 0));
  EXPECT_ANSWER(app_, ButtonCommand(0x21, 4), CommunicationFailure(app_, kButton, 0));
  EXPECT_ANSWER(app_, ButtonCommand(0x20, 5), InvalidPayload(app_, kButton, 0));
  EXPECT_ANSWER(app_, ButtonCommand(0x21, 5), InvalidPayload(app_, kButton, 0));
  EXPECT_ANSWER(app_, InfoCommand(kButton), PeripheralInfo(app_, 0x0002, {0, 7}, 5));
  EXPECT_ANSWER(app_, DeviceIdCommand(kButton, 1), DeviceId(app_, 101));
  EXPECT_ANSWER(app_, DeviceIdCommand(kButton, 3), DeviceId(app_, 103));
  EXPECT_ANSWER(app_, DeviceIdCommand(kButton, 5), InvalidPayload(app_, kButton, 0));
}

struct Program {
  const char* path;
  const char* component;
  const char* address_key;
  const char* missing_text;
};

const Program kPrograms[] = {
    {PERIPH_LEDD, "vcp2_led_0001", "led_peripheral_address",
     "Couldn't get vc2p_address configuration values.  Shutting down.\n"},
    {PERIPH_TEMPD, "vcp2_temperature_sensor_0009", "temperature_peripheral_address",
     "Couldn't get vcp2_address configuration values.  Shutting down.\n"},
    {PERIPH_POWERMOND, "vcp2_power_monitor_000f", "power_monitor_peripheral_address",
     "Couldn't get vcp2_address configuration values.  Shutting down.\n"},
    {PERIPH_BUTTOND, "vcp2_button_0002", "button_peripheral_address",
     "Couldn't get vc2p_address configuration values.  Shutting down.\n"},
};

TEST_F(DeviceDaemonsTest, ConfigurationFailuresEndWithTheirTextsAndResults) {
  for (const auto& p : kPrograms) {
    SCOPED_TRACE(p.component);
    std::filesystem::remove(std::string("/etc/settings/CONFIG_") + p.component);
    EXPECT_EQ(Start(daemon_, p.path, p.component, std::nullopt), "ERRNO=5");
    EXPECT_EQ(daemon_.Wait(), 1);
    EXPECT_EQ(daemon_.Err(), "ERROR: vmark_core_configuration_init failed\n");

    // Everything but the address: a camera without this peripheral.
    EXPECT_EQ(Start(daemon_, p.path, p.component, Config{{"led_names", "ASred"}}), "READY=1");
    EXPECT_EQ(daemon_.Wait(), 0);
    EXPECT_EQ(daemon_.Err(), p.missing_text);
  }
}

TEST_F(DeviceDaemonsTest, ArraysThatDisagreeLeaveNoDevices) {
  const struct {
    const char* name;
    const char* program;
    std::uint16_t address;
    std::uint16_t class_id;
    vcp2_version api;
    Config config;
    std::uint8_t count;
  } kCases[] = {
      {"led: three names, two keys",
       PERIPH_LEDD,
       0x3001,
       0x0001,
       {0, 6},
       {{"led_peripheral_address", "I12289"},
        {"led_names", "ASred,green,blue"},
        {"led_implementations", "ASsysfs,fake"},
        {"led_peripheral_device_ids", "AI1,2,3"}},
       0},
      {"led: no ids",
       PERIPH_LEDD,
       0x3002,
       0x0001,
       {0, 6},
       {{"led_peripheral_address", "I12290"},
        {"led_names", "ASred"},
        {"led_implementations", "ASsysfs"}},
       0},
      {"temperature: two names, one key",
       PERIPH_TEMPD,
       0x3003,
       0x0009,
       {0, 5},
       {{"temperature_peripheral_address", "I12291"},
        {"temperature_names", "ASboard,sensor"},
        {"temperature_implementations", "ASfake"}},
       0},
      {"power: three names, two edges",
       PERIPH_POWERMOND,
       0x3004,
       0x000f,
       {0, 2},
       {{"power_monitor_peripheral_address", "I12292"},
        {"power_monitor_names", "ASm0,m1,m2"},
        {"power_monitor_implementations", "ASfake,fake,fake"},
        {"power_monitor_gpios", "AI40,41,42"},
        {"power_monitor_gpio_edges", "ASrising,both"}},
       0},
      {"power: an edge spelled Both ends the list",
       PERIPH_POWERMOND,
       0x3005,
       0x000f,
       {0, 2},
       {{"power_monitor_peripheral_address", "I12293"},
        {"power_monitor_names", "ASm0,m1,m2"},
        {"power_monitor_implementations", "ASsysfs_ina2xx,sysfs_ina2xx,fake"},
        {"power_monitor_gpios", "AI40,41,42"},
        {"power_monitor_gpio_edges", "ASrising,Both,falling"}},
       1},
      {"button: empty codes",
       PERIPH_BUTTOND,
       0x3006,
       0x0002,
       {0, 7},
       {{"button_peripheral_address", "I12294"},
        {"button_codes", "AS"},
        {"button_implementations", "AS"},
        {"button_peripheral_device_ids", "AI"}},
       0},
      {"button: the address's high bits are dropped",
       PERIPH_BUTTOND,
       0x3007,
       0x0002,
       {0, 7},
       {{"button_peripheral_address", "I77831"},
        {"button_codes", "ASBTN_0"},
        {"button_implementations", "ASdevevent,fake"},
        {"button_peripheral_device_ids", "AI1"}},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string component =
        c.program == std::string(PERIPH_LEDD)        ? "vcp2_led_0001"
        : c.program == std::string(PERIPH_TEMPD)     ? "vcp2_temperature_sensor_0009"
        : c.program == std::string(PERIPH_POWERMOND) ? "vcp2_power_monitor_000f"
                                                     : "vcp2_button_0002";
    Serve(c.program, component, c.config, c.address);
    EXPECT_ANSWER(app_, InfoCommand(c.address), PeripheralInfo(app_, c.class_id, c.api, c.count));
    vcp2_message first;  // every class's first command takes the index at 0
    vcp2_led_0001_initialize_get_state_command(&first, c.address, c.count);
    EXPECT_ANSWER(app_, first, InvalidPayload(app_, c.address, 0));
    daemon_.Signal(SIGTERM);
    EXPECT_EQ(daemon_.Wait(), 0);
  }
}

TEST_F(DeviceDaemonsTest, StopsCleanlyWhileKeysAndAlertsKeepComing) {
  Serve(PERIPH_BUTTOND, "vcp2_button_0002", kButtons, kButton);
  Serve(PERIPH_POWERMOND, "vcp2_power_monitor_000f", kMonitors, kPower, &second_);
  ASSERT_TRUE(app_.RegisterEvents(kButton));
  ASSERT_TRUE(app_.RegisterEvents(kPower));

  std::atomic<bool> stop{false};
  std::thread storm([&] {
    for (int i = 0; !stop; ++i) {
      Control(Key(i % 2 == 0 ? kBtn0 : kKeyMode, i % 3));
      Control("gpio 41 " + std::to_string(i % 2));
    }
  });
  // Events flow before the stop.
  ASSERT_TRUE(app_.Receive().has_value());
  daemon_.Signal(SIGTERM);
  second_.Signal(SIGTERM);
  const int button_status = daemon_.Wait();
  const int monitor_status = second_.Wait();
  stop = true;
  storm.join();
  EXPECT_EQ(button_status, 0) << daemon_.Err();
  EXPECT_EQ(monitor_status, 0) << second_.Err();
  // The watches let their lines go.
  EXPECT_EQ(Slurp(Sys("class/gpio/unexport")), "42");
}

}  // namespace
