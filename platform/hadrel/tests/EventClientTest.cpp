// The event client inside scripts/isolate: refusals against a FIFO the test
// holds, and events through the real hadrel program with the settings server
// host and a private bus daemon.

#include "tavik/hadrel/EventClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "TestBus.h"
#include "tavik/osa/Exception.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavik::hadrel::EventClient;
using tavik::hadrel::EventDataMap;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

const std::string kWork = "/tmp/hadrel-client";
const std::string kPipe = "/var/run/hadrel.pipe";
const std::string kDir = "/var/run/hadrel";

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out,
            const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e)
    env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_strings)
    env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A datagram socket standing in for the service manager.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  bool WaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0 && std::string(buffer, static_cast<size_t>(n)).find("READY=1") != std::string::npos)
        return true;
    }
    return false;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Bytes waiting in a FIFO.
int Pending(int fd) {
  int n = -1;
  ioctl(fd, FIONREAD, &n);
  return n;
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  return out;
}

// The client FIFOs in the subscriber directory whose names begin with `name.`.
std::vector<std::string> ClientFifos(const std::string& name) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kDir, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + ".", 0) == 0)
      out.push_back(file);
  }
  return out;
}

// Records the events it gets; may run an action on each.
class Recorder : public tavik::hadrel::IEventCallback {
 public:
  void OnEventFire(const std::string& name, const EventDataMap& properties) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(name);
      events_.push_back(properties);
    }
    if (action_)
      action_();
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return events_.size() >= count; });
  }
  std::vector<EventDataMap> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }
  void OnEach(std::function<void()> action) { action_ = std::move(action); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  std::vector<EventDataMap> events_;
  std::function<void()> action_;
};

class EventClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    fs::remove_all(kDir);
    fs::remove(kPipe);
  }
  void TearDown() override {
    if (held_ >= 0)
      close(held_);
  }
  // Makes the event FIFO and holds it open as its only reader.
  int HoldPipe() {
    mkfifo(kPipe.c_str(), 0666);
    held_ = open(kPipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return held_;
  }
  int held_ = -1;
};

TEST_F(EventClientTest, RefusesBadNamesAndKeysWritingNothing) {
  const int fd = HoldPipe();
  ASSERT_GE(fd, 0);
  for (const std::string& name :
       {std::string(""), std::string("a]b"), std::string("]"), std::string("a/b"),
        std::string("line\nfeed"), std::string("tab\t"), std::string("del\x7f"),
        std::string("nul\0", 4)}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_THROW(EventClient{name}, tavik::osa::Exception);
  }
  EventClient client("Cam");
  for (const std::string key : std::initializer_list<const char*>{
           "", "=a", "a=b", "-flag", " space", "%25", "\nx", "[x]", "."}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    try {
      client.FireEvent({{"good", "1"}, {key, "v"}});
      ADD_FAILURE() << "accepted";
    } catch (const tavik::osa::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("key"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Pending(fd), 0);
  }
  // A pair the daemon would drop as an over-long line.
  EXPECT_THROW(client.FireEvent({{"big", std::string(70000, 'x')}}), tavik::osa::Exception);
  EXPECT_EQ(Pending(fd), 0);

  // Names that are fine, and the exact block of a good event.
  EventClient dotted("Door.Front [1");
  dotted.FireEvent({});
  client.FireEvent({{"2nd", "a\r\nb=c%d"}, {"Key%", ""}});
  EXPECT_EQ(ReadAll(fd), "[Door.Front [1]\n.\n[Cam]\n2nd=a%0D%0Ab=c%25d\nKey%25=\n.\n");
}

TEST_F(EventClientTest, FiringWithoutADaemonThrowsAtOnce) {
  EventClient client("Door");
  try {
    client.FireEvent({{"open", "1"}});
    ADD_FAILURE() << "no event FIFO, yet accepted";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(kPipe), std::string::npos) << e.what();
  }
  // The FIFO is there but nothing reads it: no wait for a reader.
  ASSERT_EQ(mkfifo(kPipe.c_str(), 0666), 0);
  try {
    client.FireEvent({{"open", "1"}});
    ADD_FAILURE() << "no reader, yet accepted";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("not running"), std::string::npos) << e.what();
  }
}

TEST_F(EventClientTest, WritesBlocksOnlyWhenTheyFitWhole) {
  const int fd = HoldPipe();
  ASSERT_GE(fd, 0);
  EventClient client("Alarm");
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  // A long block on an empty FIFO goes in whole.
  const std::string big(20000, 'x');
  client.FireEvent({{"doc", big}});
  EXPECT_EQ(ReadAll(fd), "[Alarm]\ndoc=" + big + "\n.\n");

  // Partly filled: a short block still fits, a long one is refused.
  const std::string filler(static_cast<size_t>(capacity) - 8192, 'f');
  ASSERT_EQ(write(fd, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  client.FireEvent({{"n", "1"}});
  const int before = Pending(fd);
  EXPECT_THROW(client.FireEvent({{"doc", std::string(6000, 'y')}}), tavik::osa::Exception);
  EXPECT_EQ(Pending(fd), before);

  // Full: even a short block is refused whole.
  while (write(fd, "f", 1) == 1) {
  }
  const int full = Pending(fd);
  try {
    client.FireEvent({{"n", "2"}});
    ADD_FAILURE() << "full FIFO, yet accepted";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("full"), std::string::npos) << e.what();
  }
  EXPECT_THROW(client.FireEvent({{"doc", big}}), tavik::osa::Exception);
  EXPECT_EQ(Pending(fd), full);
}

// With the real daemon.
class EventClientDaemonTest : public EventClientTest {
 protected:
  void SetUp() override {
    EventClientTest::SetUp();
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    fs::copy_file(std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/hadrel.ini",
                  kWork + "/defaults/hadrel.ini");
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    bus_ = std::make_unique<tavik::testing::PrivateBusDaemon>();
    settings_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                      kWork + "/settings.out");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
    hadrel_ =
        Spawn({TAVIK_HADREL_PROGRAM}, kWork + "/hadrel.out", {"NOTIFY_SOCKET=" + notify_.path()});
    ASSERT_TRUE(notify_.WaitReady());
    // Ready comes before the daemon's reader thread opens the FIFO.
    ASSERT_TRUE(WaitUntil([] {
      const int fd = open(kPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0)
        return false;
      close(fd);
      return true;
    }));
  }
  void TearDown() override {
    for (pid_t* pid : {&hadrel_, &settings_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        WaitExit(*pid);
      }
    }
    bus_.reset();
    EventClientTest::TearDown();
  }

  std::unique_ptr<tavik::testing::PrivateBusDaemon> bus_;
  NotifySocket notify_{kWork + "-notify"};
  pid_t settings_ = -1;
  pid_t hadrel_ = -1;
};

TEST_F(EventClientDaemonTest, EventsReachEveryClientOfTheNameWholeAndInOrder) {
  Recorder first;
  Recorder second;
  EventClient receiver("VantrelAnalyticsAlarm");
  EventClient other_receiver("VantrelAnalyticsAlarm");
  receiver.Subscribe(&first);
  other_receiver.Subscribe(&second);
  EXPECT_EQ(ClientFifos("VantrelAnalyticsAlarm").size(), 2u);

  const std::string xml =
      "<?xml version=\"1.0\"?>\n<alarm id=\"7\">\r\n  <text>100% = all\n%0A stays</text>\n"
      "</alarm>\n";
  EventClient sender("VantrelAnalyticsAlarm");
  sender.FireEvent({{"analyticAlarm", xml}});
  for (int i = 1; i <= 3; ++i)
    sender.FireEvent({{"seq", std::to_string(i)}});

  for (Recorder* r : {&first, &second}) {
    ASSERT_TRUE(r->WaitFor(4));
    const auto events = r->Events();
    EXPECT_EQ(events[0].at("analyticAlarm"), xml);
    EXPECT_EQ(events[0].at("eventType"), "VantrelAnalyticsAlarm");
    EXPECT_EQ(events[0].at("eventId"), "VantrelAnalyticsAlarm");
    EXPECT_FALSE(events[0].at("Timestamp").empty());
    EXPECT_FALSE(events[0].at("FormattedTime").empty());
    EXPECT_EQ(events[0].size(), 5u);
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(events[static_cast<size_t>(i)].at("seq"), std::to_string(i));
    EXPECT_EQ(r->Names(), std::vector<std::string>(4, "VantrelAnalyticsAlarm"));
  }
}

TEST_F(EventClientDaemonTest, ClientsSeeOnlyTheirExactType) {
  Recorder motion_detection;
  EventClient md("MotionDetection");
  md.Subscribe(&motion_detection);
  EventClient("Motion").FireEvent({{"x", "motion"}});
  EventClient("Detection").FireEvent({{"x", "detection"}});
  md.FireEvent({{"x", "mine"}});
  ASSERT_TRUE(motion_detection.WaitFor(1));
  // The daemon keeps the order: anything let through would come first.
  EXPECT_EQ(motion_detection.Events()[0].at("x"), "mine");
  EXPECT_EQ(motion_detection.Events().size(), 1u);
}

TEST_F(EventClientDaemonTest, UnSubscribeRemovesTheFifoAndEndsTheCalls) {
  Recorder leaving;
  Recorder sentinel;
  Recorder self_leaving;
  EventClient door("Door");
  EventClient watcher("Door");
  EventClient quitter("Door");
  door.Subscribe(&leaving);
  door.Subscribe(&leaving);  // once only
  watcher.Subscribe(&sentinel);
  quitter.Subscribe(&self_leaving);
  self_leaving.OnEach([&] { quitter.UnSubscribe(&self_leaving); });
  ASSERT_EQ(ClientFifos("Door").size(), 3u);

  door.FireEvent({{"n", "1"}});
  ASSERT_TRUE(sentinel.WaitFor(1));
  ASSERT_TRUE(leaving.WaitFor(1));
  ASSERT_TRUE(self_leaving.WaitFor(1));
  EXPECT_EQ(leaving.Events().size(), 1u);  // subscribed twice, called once

  door.UnSubscribe(&leaving);
  door.UnSubscribe(&leaving);  // unknown now: ignored
  EXPECT_EQ(ClientFifos("Door").size(), 1u);
  door.FireEvent({{"n", "2"}});
  ASSERT_TRUE(sentinel.WaitFor(2));
  EXPECT_EQ(leaving.Events().size(), 1u);
  EXPECT_EQ(self_leaving.Events().size(), 1u);

  // Subscribing again makes a new FIFO.
  door.Subscribe(&leaving);
  quitter.Subscribe(&self_leaving);
  self_leaving.OnEach(nullptr);
  EXPECT_EQ(ClientFifos("Door").size(), 3u);
  door.FireEvent({{"n", "3"}});
  ASSERT_TRUE(leaving.WaitFor(2));
  ASSERT_TRUE(self_leaving.WaitFor(2));
  EXPECT_EQ(leaving.Events()[1].at("n"), "3");
}

TEST_F(EventClientDaemonTest, UnSubscribeWaitsForTheRunningCallback) {
  Recorder busy;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  busy.OnEach([&] {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  EventClient door("Door");
  door.Subscribe(&busy);
  door.FireEvent({});
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  std::atomic<bool> returned{false};
  std::thread leaving([&] {
    door.UnSubscribe(&busy);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  leaving.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(ClientFifos("Door").empty());
}

TEST_F(EventClientDaemonTest, FifosOfEndedProcessesGoAtTheNextSubscribe) {
  fs::create_directories(kDir);
  // A subscriber killed before it could clean up.
  const pid_t killed =
      Spawn({"sh", "-c", "mkfifo " + kDir + "/Door.$$.0 && kill -9 $$"}, kWork + "/sh.out");
  WaitExit(killed);
  const std::string left = "Door." + std::to_string(killed) + ".0";
  ASSERT_TRUE(fs::is_fifo(kDir + "/" + left));
  // Not ours to touch: another name, and a live process's FIFO.
  const std::string others[] = {"DoorBell." + std::to_string(killed) + ".0",
                                "Door.1.0"};  // pid 1 runs
  for (const auto& o : others)
    ASSERT_EQ(mkfifo((kDir + "/" + o).c_str(), 0666), 0);

  Recorder recorder;
  EventClient door("Door");
  door.Subscribe(&recorder);
  EXPECT_FALSE(fs::exists(kDir + "/" + left));
  for (const auto& o : others)
    EXPECT_TRUE(fs::exists(kDir + "/" + o)) << o;
}

TEST_F(EventClientDaemonTest, ShellAndClientReadEachOthersBlocks) {
  Recorder recorder;
  EventClient door("Door");
  door.Subscribe(&recorder);
  const pid_t sh = Spawn({"sh", "-c", "printf '[Door]\\nnote=a%%0Ab%%%%c\\n.\\n' > " + kPipe},
                         kWork + "/sh.out");
  EXPECT_EQ(WaitExit(sh), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Events()[0].at("note"), "a\nb%%c");

  // An outside reader of the daemon's external FIFOs.
  fs::create_directories(kDir);
  const std::string path = kDir + "/Bell";
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  const int hold = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ChildProcess cat({"sh", "-c", "exec cat 0<>\"$0\"", path});
  EventClient("Bell").FireEvent({{"note", "ring\nring"}});
  std::vector<std::string> lines;
  for (std::string line; (line = cat.ReadLine(std::chrono::seconds(20))) != "";) {
    lines.push_back(line);
    if (line == ".")
      break;
  }
  close(hold);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "[Bell]");
  EXPECT_EQ(lines[5], "note=ring%0Aring");
  EXPECT_EQ(lines[6], ".");
}

}  // namespace
