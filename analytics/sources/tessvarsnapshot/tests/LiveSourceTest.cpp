// The live snapshot source in this process: frames from snapshot-sim, camera
// events from the image control peripherals behind the peripheral router
// (vcp2_daemon with periph-sim, or the router peer for several peripherals).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DaemonProcess.h"
#include "FrameSenderThread.h"
#include "RouterPeer.h"
#include "SnapshotSim.h"
#include "analytics/Interface.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "analytics/testing/Modules.h"
#include "stoppedvehicle/StoppedVehicleTypes.h"

namespace tessvarsnapshot {
namespace {

using analytics::AutoRef;
using analytics::testing::As;
using analytics::testing::CreateModule;
using analytics::testing::ModuleLog;
using analytics::testing::WaitFor;
using snapshotrecorder::testing::SnapshotSim;
using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;
constexpr const char* kSourceId = "com.vantrel.mediasource.tessvarsnapshot";

std::string SourceProfile(const std::string& fileName, const std::string& imageType = "") {
  std::string items = "<tt:SimpleItem Name=\"FileName\" Value=\"" + fileName + "\"/>";
  if (!imageType.empty()) {
    items += "<tt:SimpleItem Name=\"ImageType\" Value=\"" + imageType + "\"/>";
  }
  return "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
         "<se:MediaSource Type=\"" +
         std::string(kSourceId) + "\"><tt:Parameters>" + items +
         "</tt:Parameters></se:MediaSource>\n</tt:analytics-profile>\n";
}

// The camera events of the frames the counting engine saw, in order.
std::vector<int> FrameEvents(const ModuleLog& log) {
  std::vector<int> events;
  for (const std::string& line : log.Matching("engine.testcounting CameraEvent ")) {
    events.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
  }
  return events;
}

// The events with runs of one value joined.
std::vector<int> Changes(const std::vector<int>& events) {
  std::vector<int> changes;
  for (int event : events) {
    if (changes.empty() || changes.back() != event) {
      changes.push_back(event);
    }
  }
  return changes;
}

bool LastFrameCarries(const ModuleLog& log, int event) {
  const std::vector<int> events = FrameEvents(log);
  return !events.empty() && events.back() == event;
}

// One line to periph-sim's control socket; its whole reply.
std::string Control(const std::string& path, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
      char buffer[512];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  ::close(fd);
  return reply;
}

// Captures this process's standard output while it lives; the text so far
// is given back (and printed, so failures show it) by Take.
class StdoutCapture {
 public:
  StdoutCapture() { ::testing::internal::CaptureStdout(); }
  ~StdoutCapture() {
    if (!taken_) {
      std::fputs(::testing::internal::GetCapturedStdout().c_str(), stderr);
    }
  }
  std::string Take() {
    taken_ = true;
    std::string text = ::testing::internal::GetCapturedStdout();
    if (::testing::Test::HasFailure()) {
      std::fputs(text.c_str(), stderr);
    }
    return text;
  }

 private:
  bool taken_ = false;
};

// The live source connected to the counting engine of the test repository.
class LiveSource {
 public:
  explicit LiveSource(const std::string& profile) {
    source_ = CreateModule(kSourceId);
    engine_ = CreateModule("com.vantrel.engine.testcounting");
    if (source_.IsEmpty() || engine_.IsEmpty()) {
      return;
    }
    configured_ = source_->SetConfiguration(profile) == analytics::A_OK;
    video_ = As<analytics::IVideoSource>(source_.Raw());
    sink_ = As<analytics::IVideoSink>(engine_.Raw());
    connected_ =
        !video_.IsEmpty() && !sink_.IsEmpty() && video_->Connect(sink_.Raw()) == analytics::A_OK;
  }
  ~LiveSource() {
    if (!source_.IsEmpty()) {
      source_->Stop();
      if (connected_) {
        video_->Disconnect(sink_.Raw());
      }
    }
  }
  bool Ready() const { return configured_ && connected_; }
  analytics::IPlugin* Plugin() { return source_.Raw(); }

 private:
  AutoRef<analytics::IPlugin> source_;
  AutoRef<analytics::IPlugin> engine_;
  AutoRef<analytics::IVideoSource> video_;
  AutoRef<analytics::IVideoSink> sink_;
  bool configured_ = false;
  bool connected_ = false;
};

// periph-sim's microcontroller (image control at 0x0006) behind the router
// daemon, in the simulator's platform root.
class PeripheralRouter {
 public:
  explicit PeripheralRouter(const SnapshotSim& sim) : control_(sim.Dir() + "/periph-sim.sock") {
    std::filesystem::create_directories("/tmp/sockets");
    std::filesystem::create_directories("/etc/settings");
    std::ofstream("/etc/settings/CONFIG_vcp2_daemon", std::ios::trunc)
        << "posix_message_queue_enable = BFALSE\nspi_addresses = AI256,6\n"
           "spi_clock = I1000000\nspi_driver = S/dev/spidev0.0\nspi_gpio = I23\n"
           "spi_gpio_edge = Srising\n";
    periph_.Start(PERIPH_SIM, {"--root", sim.Root(), "--gpio", "23", "--control", control_});
    if (periph_.Notification() != "READY=1") {
      return;
    }
    router_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", sim.Root()}});
    ready_ = router_.Notification() == "READY=1";
  }
  ~PeripheralRouter() {
    router_.Signal(SIGTERM);
    router_.Wait();
    periph_.Signal(SIGTERM);
    periph_.Wait();
  }
  bool Ready() const { return ready_; }
  // An event of the image control peripheral: "0x20" day/night, "0x21"
  // focus; movement 1 starts, 0 ends.
  std::string Event(const std::string& id, int movement) {
    return Control(control_, "spi-event 6 " + id + (movement != 0 ? " 0001" : " 0000"));
  }

 private:
  std::string control_;
  vcp2::testing::DaemonProcess periph_;
  vcp2::testing::DaemonProcess router_;
  bool ready_ = false;
};

TEST(LiveSourceTest, FramesFollowDayNightAndFocusMovementsOfThePeripheral) {
  SnapshotSim sim("frame_rate = 50\n");
  ASSERT_TRUE(sim.Ready());
  PeripheralRouter router(sim);
  ASSERT_TRUE(router.Ready());

  ModuleLog log;
  StdoutCapture capture;
  {
    LiveSource live(SourceProfile(SnapshotSim::kNode));
    ASSERT_TRUE(live.Ready());
    ASSERT_EQ(live.Plugin()->Start(), analytics::A_OK);
    // Subscribed before the first frame: frames say 0 until an event comes.
    ASSERT_TRUE(WaitFor([&log] { return FrameEvents(log).size() >= 3; }, kDeadline));
    const struct {
      const char* event;
      int movement;
      int expected;
    } kSteps[] = {
        {"0x20", 1, 1},    // day/night change starts
        {"0x20", 0, 256},  // and ends
        {"0x21", 1, 2},    // focus moves
        {"0x21", 0, 512},  // and rests
    };
    for (const auto& step : kSteps) {
      SCOPED_TRACE(step.event);
      SCOPED_TRACE(step.movement);
      ASSERT_EQ(router.Event(step.event, step.movement), "ok\n");
      ASSERT_TRUE(WaitFor([&] { return LastFrameCarries(log, step.expected); }, kDeadline));
    }
  }
  const std::string out = capture.Take();
  EXPECT_EQ(Changes(FrameEvents(log)), (std::vector<int>{0, 1, 256, 2, 512}));
  EXPECT_NE(out.find("Found VCP2_IMGCTRL_0006_PERIPHERAL_ID at address 0x0006\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("FrameSenderThread exiting run..."), std::string::npos);
}

// The frame ids and event types of the stopped vehicle engine's output
// records in the payload file (records without data are skipped).
struct EngineRecords {
  std::size_t count = 0;
  std::vector<int> frameIds;
  std::vector<int> events;
};

EngineRecords ReadPayloads(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  EngineRecords records;
  for (size_t at = 0; at + 4 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at, 4);
    at += 4;
    if (at + size > bytes.size()) {
      break;
    }
    ++records.count;
    if (size == sizeof(OutData)) {
      auto out = std::make_unique<OutData>();
      std::memcpy(out.get(), bytes.data() + at, sizeof(OutData));
      records.frameIds.push_back(out->frameid);
      for (int i = 0; i < out->numMetadataEvents && i < SV_MAX_OUT_EVENTS; ++i) {
        records.events.push_back(out->events[i].eventType);
      }
    }
    at += size;
  }
  return records;
}

std::size_t CountOf(const std::vector<int>& values, int value) {
  return static_cast<std::size_t>(std::count(values.begin(), values.end(), value));
}

TEST(LiveSourceTest, StoppedVehicleEngineSkipsMarkedFramesAndRebuildsItsBackground) {
  SnapshotSim sim("width = 160\nheight = 120\nframe_rate = 25\n");
  ASSERT_TRUE(sim.Ready());
  PeripheralRouter router(sim);
  ASSERT_TRUE(router.Ready());
  ModuleLog log;
  const std::string payloads = sim.Dir() + "/payloads";
  const std::string profile = sim.Dir() + "/profile.xml";
  std::ofstream(profile)
      << "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
         "<se:MediaSource Type=\"com.vantrel.mediasource.tessvarsnapshot\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"FileName\" Value=\""
      << SnapshotSim::kNode
      << "\"/></tt:Parameters></se:MediaSource>\n"
         "<tt:engines><tt:engine Type=\"com.vantrel.engine.testcounting\"/>"
         "<tt:engine Type=\"com.vantrel.engine.stoppedvehicle\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"SceneType\" Value=\"1\"/>"
         "</tt:Parameters></tt:engine></tt:engines>\n"
         "<tt:rules><tt:Rule Type=\"com.vantrel.rule.testevent\"/>"
         "<tt:Rule Type=\"com.vantrel.rule.testpayload\"/></tt:rules>\n"
         "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
         "<tt:SimpleItem Name=\"com.vantrel.rule.testevent\" Value=\"1\"/>"
         "<tt:SimpleItem Name=\"com.vantrel.rule.testpayload\" Value=\"1\"/>"
         "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n"
         "</tt:analytics-profile>\n";
  analytics::testing::ChildProcess runner(
      {RUNPROFILE, profile},
      {std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR, "SCENA_TEST_PAYLOADS=" + payloads});
  // The first background build (2 s in the tests' table) ends ...
  ASSERT_TRUE(WaitFor([&] { return CountOf(ReadPayloads(payloads).events, 2) == 1; }, 30s))
      << runner.Stdout() << runner.Stderr();
  // ... then a day/night change marks frames for a while.
  ASSERT_EQ(router.Event("0x20", 1), "ok\n");
  ASSERT_TRUE(WaitFor([&] { return CountOf(FrameEvents(log), 1) >= 5; }, kDeadline));
  ASSERT_EQ(router.Event("0x20", 0), "ok\n");
  ASSERT_TRUE(WaitFor([&] { return CountOf(ReadPayloads(payloads).events, 2) == 2; }, 30s));
  runner.Signal(SIGINT);
  ASSERT_EQ(runner.Wait(kDeadline), 0) << runner.Stderr();

  // Every frame but the marked ones was analysed: one record each.
  std::vector<int> marked;
  std::size_t frames = 0;
  for (const std::string& line : log.Matching("engine.testcounting CameraEvent ")) {
    std::istringstream fields(line.substr(line.find("CameraEvent ") + 12));
    int id = 0, event = 0;
    fields >> id >> event;
    ++frames;
    if (event == 1) {
      marked.push_back(id);
    }
  }
  const EngineRecords records = ReadPayloads(payloads);
  EXPECT_EQ(log.Matching("rule.testpayload OnMetadata com.vantrel.engine.stoppedvehicle").size(),
            frames - marked.size());
  for (int id : marked) {
    EXPECT_EQ(CountOf(records.frameIds, id), 0u) << "marked frame " << id << " analysed";
  }
  // The first build, then the rebuild after the change.
  std::vector<int> builds;
  for (int event : records.events) {
    if (event == STOPPEDVEHICLE_EVENT_RESETBACKGROUND ||
        event == STOPPEDVEHICLE_EVENT_RESETBACKGROUND_END) {
      builds.push_back(event);
    }
  }
  EXPECT_EQ(builds, (std::vector<int>{1, 2, 1, 2}));
}

// get_peripheral_info of an image control peripheral (class 6, API 0.13).
const nlohmann::json kImageControlInfo = {
    {"0", {{"payload", {6, 0, 0, 13, 1, 0, 0, 19, 0, 0, 1, 1, 0}}}}};

std::size_t RouteCountRequests(vcp2::testing::RouterPeer& peer) {
  std::size_t count = 0;
  for (const auto& message : peer.Received()) {
    // An application's command to the router (address 0): get_count, 0x20.
    const std::string frame = message["parts"][0];
    if (message["link"] == "app" && frame.substr(4, 4) == "0000" && frame.substr(16, 4) == "0020") {
      ++count;
    }
  }
  return count;
}

TEST(LiveSourceTest, SubscribesEveryImageControlPeripheralAndReconnectsOnRestart) {
  SnapshotSim sim("frame_rate = 50\n");
  ASSERT_TRUE(sim.Ready());
  vcp2::testing::RouterPeer peer;
  peer.Peripheral(0x0006, kImageControlInfo);
  peer.Peripheral(0x0106, kImageControlInfo);
  peer.Peripheral(0x0010, {{"0", {{"payload", {0x10, 0, 0, 1, 1, 0, 0, 19, 0, 0, 1, 1, 0}}}}});

  ModuleLog log;
  StdoutCapture capture;
  {
    LiveSource live(SourceProfile(SnapshotSim::kNode));
    ASSERT_TRUE(live.Ready());
    ASSERT_EQ(live.Plugin()->Start(), analytics::A_OK);
    ASSERT_TRUE(WaitFor([&log] { return !FrameEvents(log).empty(); }, kDeadline));
    const nlohmann::json both = {{"6", 1}, {"262", 1}};
    EXPECT_EQ(peer.Call({{"op", "registrations"}}), both);
    // Either peripheral's event reaches the frames.
    EXPECT_EQ(peer.Event(0x0106, 0x20, {0, 1}), 1);
    ASSERT_TRUE(WaitFor([&log] { return LastFrameCarries(log, 1); }, kDeadline));
    EXPECT_EQ(peer.Event(0x0006, 0x21, {0, 0}), 1);
    ASSERT_TRUE(WaitFor([&log] { return LastFrameCarries(log, 512); }, kDeadline));
    EXPECT_EQ(RouteCountRequests(peer), 1u);

    // Stopping closes the connection; starting again makes a new one, which
    // discovers and subscribes anew (the router keeps the closed
    // connection's registration: it now knows two) and starts over at 0.
    ASSERT_EQ(live.Plugin()->Stop(), analytics::A_OK);
    ASSERT_EQ(live.Plugin()->Start(), analytics::A_OK);
    ASSERT_TRUE(WaitFor([&log] { return LastFrameCarries(log, 0); }, kDeadline));
    EXPECT_EQ(peer.Call({{"op", "registrations"}}), (nlohmann::json{{"6", 2}, {"262", 2}}));
    EXPECT_EQ(RouteCountRequests(peer), 1u);
    EXPECT_EQ(peer.Event(0x0006, 0x20, {0, 0}), 2);
    ASSERT_TRUE(WaitFor([&log] { return LastFrameCarries(log, 256); }, kDeadline));
  }
  const std::string out = capture.Take();
  for (const char* address : {"0x0006", "0x0106"}) {
    const std::string line =
        std::string("Found VCP2_IMGCTRL_0006_PERIPHERAL_ID at address ") + address + "\n";
    const std::size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << "once per run";
  }
  EXPECT_EQ(out.find("0x0010"), std::string::npos);
}

TEST(LiveSourceTest, WithoutARouterFramesFlowUnmarked) {
  SnapshotSim sim("frame_rate = 50\n");
  ASSERT_TRUE(sim.Ready());
  ModuleLog log;
  StdoutCapture capture;
  {
    LiveSource live(SourceProfile(SnapshotSim::kNode));
    ASSERT_TRUE(live.Ready());
    ASSERT_EQ(live.Plugin()->Start(), analytics::A_OK);
    ASSERT_TRUE(WaitFor([&log] { return FrameEvents(log).size() >= 5; }, kDeadline));
  }
  const std::string out = capture.Take();
  EXPECT_EQ(Changes(FrameEvents(log)), std::vector<int>{0});
  EXPECT_EQ(out.find("Found VCP2_IMGCTRL"), std::string::npos);
  EXPECT_NE(out.find("FrameSenderThread exiting run..."), std::string::npos);
}

TEST(LiveSourceTest, ConfigurationItemsAndRefusals) {
  // A device path naming a settings variable is used as written.
  {
    SnapshotSim sim("frame_rate = 50\n");
    ASSERT_TRUE(sim.Ready());
    LiveSource live(SourceProfile("$(SnapshotDevice)"));
    ASSERT_TRUE(live.Ready());
    std::string stored;
    ASSERT_EQ(live.Plugin()->GetConfiguration(stored), analytics::A_OK);
    EXPECT_NE(stored.find("$(SnapshotDevice)"), std::string::npos);
  }
  const struct {
    const char* type;
    std::uint32_t expected;
  } kTypes[] = {
      {"D420", 0x30323444},
      {"D4", 0x43594349},  // too short: the initial ICYC stays
      {"S420extra", 0x30323453},
  };
  for (const auto& c : kTypes) {
    SCOPED_TRACE(c.type);
    FrameSenderThread sender;
    sender.SetMediaType(c.type);
    EXPECT_EQ(static_cast<std::uint32_t>(sender.MediaType()), c.expected);
  }
  // Refused: text that does not parse and a profile without the source's
  // element; the text is stored all the same. The generated type is I444.
  AutoRef<analytics::IPlugin> source = CreateModule(kSourceId);
  ASSERT_FALSE(source.IsEmpty());
  EXPECT_EQ(source->SetConfiguration("<not xml"), analytics::F_INVALID_ARGS);
  std::string other = SourceProfile("/dev/x");
  other.replace(other.find(kSourceId), std::string(kSourceId).size(),
                "com.vantrel.mediasource.snapshotrecorder");
  EXPECT_EQ(source->SetConfiguration(other), analytics::F_INVALID_ARGS);
  std::string stored;
  source->GetConfiguration(stored);
  EXPECT_EQ(stored, other);
  analytics::MediaType type{};
  ASSERT_EQ(As<analytics::IVideoSource>(source.Raw())->GeneratedMediaType(type), analytics::A_OK);
  EXPECT_EQ(type, analytics::kIYCC444);
}

}  // namespace
}  // namespace tessvarsnapshot
