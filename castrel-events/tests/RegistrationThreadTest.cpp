// The registration thread, its queue, the locator watcher and the bus
// service inside scripts/isolate, with the real settings server host, a
// private bus daemon and a recording state machine.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "CastrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/RegistrationStateMachine.h"
#include "castrel/events/SystemManagerUpnp.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace castrel::events {
namespace {

namespace fs = std::filesystem;
using castrel::testing::LogRecorder;
using castrel::testing::RunCommand;
using tavik::osa::TimeSpan;
using tavik::settings::TavikSettingsClient;
using tavik::testing::WaitUntil;

const std::string kWork = "/tmp/castrel-registration";

// Records what the thread hands it; can hold the thread in Handle.
class RecordingMachine : public IRegistrationStateMachine {
 public:
  TimeSpan Handle(const RegistrationMessage* message) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (message == nullptr) {
      ++timeouts_;
    } else {
      seen_.push_back(std::to_string(message->GetMsgType()) + ":" + message->GetParam());
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    return TimeSpan::Forever();
  }
  void ShutDown() override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back("shutdown");
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int Timeouts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  int timeouts_ = 0;
  bool hold_ = false;
};

// Keeps what the machine saw when the owner deletes it.
class KeptMachine : public RecordingMachine {
 public:
  explicit KeptMachine(std::vector<std::string>* out) : out_(out) {}
  ~KeptMachine() override { *out_ = Seen(); }

 private:
  std::vector<std::string>* out_;
};

void SendNotify(const std::string& nts, const std::string& nt, const std::string& location) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::string text = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:2901\r\nNT: " + nt +
                     "\r\nNTS: " + nts + "\r\nUSN: uuid:sm::" + nt + "\r\n";
  if (!location.empty())
    text += "LOCATION: " + location + "\r\n";
  text += "\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(2901);
  inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

class RegistrationThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    signal(SIGPIPE, SIG_IGN);
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    std::ofstream(kWork + "/defaults/device.ini") << "[Device]\nFriendlyName = Lobby\n";
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    tavik::testing::SharedBusDaemon();
    std::vector<std::string> argv{TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground",
                                  kWork + "/server.ini"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&settings_pid_, args[0], nullptr, nullptr, args.data(), environ), 0);
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
    providers_ = std::make_unique<tavik::testing::SimulatedProviders>("{}", "", true);
    settings_ = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kMultiThreaded);
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
    env_ = std::make_unique<CastrelEventsEnv>(settings_.get(), pipe_[1]);
  }
  void TearDown() override {
    env_.reset();
    settings_.reset();
    providers_.reset();
    kill(settings_pid_, SIGTERM);
    waitpid(settings_pid_, nullptr, 0);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  void Store(const std::string& keys) {
    tavik::core::IniFile ini;
    ini.LoadFromString(std::string("[") + RegistrationStateMachine::kGroup + "]\n" + keys);
    settings_->MergeSettings(ini);
  }
  // Methods without a reply are called without waiting for one.
  std::string Busctl(const std::string& method, const std::string& args = "", bool reply = true) {
    return RunCommand(std::string("busctl --timeout=5 --address=") +
                      getenv("DBUS_SYSTEM_BUS_ADDRESS") + (reply ? "" : " --expect-reply=no") +
                      " call com.vantrel.castrel.smRegistration "
                      "/com/vantrel/castrel/smRegistration com.vantrel.castrel.smRegistration " +
                      method + " " + args + " 2>&1");
  }

  pid_t settings_pid_ = -1;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<tavik::testing::SimulatedProviders> providers_;
  std::unique_ptr<TavikSettingsClient> settings_;
  std::unique_ptr<CastrelEventsEnv> env_;
};

TEST_F(RegistrationThreadTest, QueuesInOrderAndSaysGoodByeAfterTheQueueDrained) {
  Store("Address = 192.0.2.10:5000\n");
  std::vector<std::string> seen;
  auto* machine = new KeptMachine(&seen);
  machine->Hold(true);
  auto impl =
      std::make_unique<SystemManagerUpnpImpl>(env_.get(), machine, SmLocatorWatcher::kAddress);
  EXPECT_EQ(env_->GetSystemLog(), static_cast<ISystemLog*>(impl.get()));
  ASSERT_TRUE(WaitUntil([&] { return !machine->Seen().empty(); }));
  impl->LogVideoLoss(false);
  impl->LogVideoLoss(true);
  impl->LogAlarm(true);
  impl->LogAlarm(false);
  impl->LogMotionAlarm(true);
  impl->LogMotionAlarm(false);
  impl->LogAnalyticAlarm(true);
  impl->LogAnalyticAlarm(false);
  impl->DeviceDescriptionChanged();
  impl->ResetSynced();
  impl->ResetSecurity();
  machine->Hold(false);
  impl.reset();
  EXPECT_EQ(env_->GetSystemLog(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"2:192.0.2.10:5000", "6:", "7:", "8:", "9:", "10:",
                                            "11:", "12:", "3:", "5:", "4:", "shutdown"}));
}

TEST_F(RegistrationThreadTest, AFullQueueDropsLogMessagesWithoutThrowing) {
  auto* machine = new RecordingMachine;
  machine->Hold(true);
  auto impl =
      std::make_unique<SystemManagerUpnpImpl>(env_.get(), machine, SmLocatorWatcher::kAddress);
  ASSERT_TRUE(WaitUntil([&] { return !machine->Seen().empty(); }));  // the empty address
  LogRecorder log;
  for (int i = 0; i < 500; ++i)
    impl->LogAlarm(i % 2 == 0);
  EXPECT_NO_THROW(impl->LogMotionAlarm(true));
  EXPECT_NO_THROW(env_->GetSystemLog()->LogVideoLoss(true));
  EXPECT_TRUE(log.Contains("dropped: Message Queue Is Full"));
  try {
    impl->NewSmLocator("http://x/");
    ADD_FAILURE() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Message Queue Is Full");
  }
  machine->Hold(false);
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 501u; }));
  impl.reset();
}

TEST_F(RegistrationThreadTest, WatcherReportsEachNewLocatorOnce) {
  auto* machine = new RecordingMachine;
  auto impl =
      std::make_unique<SystemManagerUpnpImpl>(env_.get(), machine, SmLocatorWatcher::kAddress);
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 1u; }));
  const std::string urn = SmLocatorWatcher::kLocatorUrn;
  // The watcher's socket joins the group on its own thread: announce until
  // it listens.
  for (int i = 0; i < 40 && machine->Seen().size() < 2u; ++i) {
    SendNotify("ssdp:alive", urn, "http://192.0.2.7:2000/Locator.xml");
    WaitUntil([&] { return machine->Seen().size() == 2u; }, std::chrono::milliseconds(250));
  }
  ASSERT_EQ(machine->Seen().size(), 2u);
  EXPECT_EQ(machine->Seen()[1], "1:http://192.0.2.7:2000/Locator.xml");
  SendNotify("ssdp:alive", urn, "http://192.0.2.7:2000/Locator.xml");
  SendNotify("ssdp:byebye", urn, "http://192.0.2.8:2000/Locator.xml");
  SendNotify("ssdp:alive", "urn:schemas-vantrel-com:service:Other:1", "http://192.0.2.9/");
  SendNotify("ssdp:alive", urn, "");
  SendNotify("ssdp:alive", "prefix " + urn + " suffix", "http://192.0.2.8:2000/Locator.xml");
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 3u; }));
  EXPECT_EQ(machine->Seen()[2], "1:http://192.0.2.8:2000/Locator.xml");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(machine->Seen().size(), 3u);
}

TEST_F(RegistrationThreadTest, BusServiceForcesAndAnswersFromTheStoredFlags) {
  auto* machine = new RecordingMachine;
  auto impl =
      std::make_unique<SystemManagerUpnpImpl>(env_.get(), machine, SmLocatorWatcher::kAddress);
  EXPECT_EQ(Busctl("IsRegistered"), "b false");
  Store("IsRegistered = true\nIsSynced = false\n");
  EXPECT_EQ(Busctl("IsRegistered"), "b true");
  EXPECT_EQ(Busctl("IsSynced"), "b false");
  EXPECT_EQ(Busctl("ForceRegister", "s 192.0.2.10:5000", false), "");
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 2u; }));
  Busctl("ResetSynced", "", false);
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 3u; }));
  Busctl("ResetSecurity", "", false);
  ASSERT_TRUE(WaitUntil([&] { return machine->Seen().size() == 4u; }));
  EXPECT_EQ(machine->Seen(), (std::vector<std::string>{"2:", "2:192.0.2.10:5000", "5:", "4:"}));
  tavik::core::IniFile ini;
  settings_->GetSettings(RegistrationStateMachine::kGroup, ini);
  EXPECT_EQ(ini.GetValueOrDefault(RegistrationStateMachine::kGroup, "Address", ""),
            "192.0.2.10:5000");
  impl.reset();
}

}  // namespace
}  // namespace castrel::events
