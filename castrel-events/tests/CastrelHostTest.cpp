// castrel-events-host inside scripts/isolate (multicast routed to lo) with the
// real settings server host, a private bus daemon, the simulated providers
// and the PC front: announcements, search answers, the description through
// the front, changes and the withdrawal.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "CastrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/hadrel/EventClient.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using castrel::testing::ReadFile;
using castrel::testing::RunCommand;
using tavik::settings::TavikSettingsClient;
using tavik::testing::ChildProcess;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

const std::string kWork = "/tmp/castrel-host";

constexpr const char* kProviders = R"({
  "alarmBanks": [{"name": "Input", "dynamic": false, "count": 2},
                 {"name": "Virtual", "dynamic": true, "count": 2}],
  "relayBanks": [{"name": "Output", "dynamic": false, "count": 1}],
  "services": {"urn:schemas-vantrel-com:device:Vantrel:1": {"services": []},
               "urn:schemas-vantrel-com:device:Camera:1": {"services": [
                 {"enabled": true, "serviceId": "urn:vantrel-com:serviceId:MotionDetection-1",
                  "url": "/control/MotionDetection-1", "eventUrl": "/event/MotionDetection-1",
                  "scpdUrl": "/scpd/MotionDetection.xml",
                  "ns": "urn:schemas-vantrel-com:service:MotionDetection:1"}]},
               "urn:schemas-vantrel-com:device:AlarmArray:1": {"services": [
                 {"enabled": true,
                  "serviceId": "urn:vantrel-com:serviceId:AlarmArrayConfiguration-1",
                  "url": "/control/AlarmArrayConfiguration-1",
                  "eventUrl": "/event/AlarmArrayConfiguration-1",
                  "scpdUrl": "/scpd/AlarmArrayConfiguration.xml",
                  "ns": "urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1"}]},
               "urn:schemas-vantrel-com:device:RelayArray:1": {"services": []}},
  "address": "127.0.0.1"
})";

// Devices: basic, Vantrel, camera, two alarm banks, one relay bank; services:
// the camera's and one per alarm bank.
constexpr int kDevices = 6;
constexpr int kServices = 3;
constexpr int kAlive = 1 + 2 * kDevices + kServices;
constexpr int kByeBye = 1 + kDevices + kServices;

struct Datagram {
  std::string text;
  // When the kernel received it (wall clock), as the socket stamps it.
  std::chrono::system_clock::time_point when;
};

// A UDP socket: the SSDP group listener, or a searcher on a free port.
class Udp {
 public:
  explicit Udp(bool group) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Stamped on arrival, not when first asked.
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(group ? 1900 : 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (group) {
      ip_mreq membership{};
      inet_pton(AF_INET, "239.255.255.250", &membership.imr_multiaddr);
      membership.imr_interface.s_addr = htonl(INADDR_ANY);
      setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
    }
  }
  ~Udp() { close(fd_); }

  void SendToGroup(const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
    sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Every datagram until `quiet` passes without one (or `limit` in all).
  std::vector<Datagram> Collect(std::chrono::milliseconds quiet,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<Datagram> out;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
        break;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      timeval stamp{};
      ioctl(fd_, SIOCGSTAMP, &stamp);
      const auto when = std::chrono::system_clock::time_point(
          std::chrono::seconds(stamp.tv_sec) + std::chrono::microseconds(stamp.tv_usec));
      if (n > 0)
        out.push_back({std::string(buffer, static_cast<std::size_t>(n)), when});
    }
    return out;
  }
  // Collects until `count` datagrams whose text holds `part` came.
  std::vector<std::string> CollectWith(const std::string& part, std::size_t count,
                                       std::chrono::seconds limit = std::chrono::seconds(15)) {
    std::vector<std::string> out;
    const auto end = Clock::now() + limit;
    while (out.size() < count && Clock::now() < end) {
      for (auto& d : Collect(std::chrono::milliseconds(200), std::chrono::milliseconds(500)))
        if (d.text.find(part) != std::string::npos)
          out.push_back(d.text);
    }
    return out;
  }

 private:
  int fd_ = -1;
};

std::string Header(const std::string& message, const std::string& name) {
  const auto at = message.find("\r\n" + name + ": ");
  if (at == std::string::npos)
    return "(none)";
  const auto start = at + name.size() + 4;
  return message.substr(start, message.find("\r\n", start) - start);
}

std::string Search(const std::string& st, const std::string& mx) {
  std::string text = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n";
  if (!mx.empty())
    text += "MX: " + mx + "\r\n";
  text += "ST: " + st + "\r\n\r\n";
  return text;
}

// The bytes waiting, unread, in the UDP sockets of process `pid` bound to
// `port` (as /proc/net/udp of this network namespace counts them).
std::size_t UnreadUdpBytes(pid_t pid, unsigned port) {
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  std::size_t unread = 0;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    const unsigned local_port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
    if (local_port == port && inodes.count(inode))
      unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return unread;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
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
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  int status = 0;
  const auto deadline = Clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  std::string Wait(const std::string& word, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer - 1, 0);
      if (n <= 0)
        continue;
      std::string text(buffer, static_cast<std::size_t>(n));
      if (text.rfind(word, 0) == 0)
        return text;
    }
    return "";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

class CastrelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    for (const auto& entry :
         fs::directory_iterator(std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults"))
      fs::copy_file(entry.path(), kWork + "/defaults/" + entry.path().filename().string());
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    tavik::testing::SharedBusDaemon();
    settings_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                      kWork + "/settings.log");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
    providers_ = std::make_unique<SimulatedProviders>(kProviders, "", true);
    front_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/castrel-events/front/castrel-front.py",
        "--port", "0", "--description", "/var/run/castrel-events/Device.xml"});
    const std::string ready = front_->ReadLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u);
    port_ = ready.substr(6);
    Merge("[Applications/castrel-events/upnp]\nDescriptionInput = " +
          std::string(TAVIK_SOURCE_DIR) + "/hosts/castrel-events/Device.xml\nDescriptionUrl = " +
          "http://0.0.0.0:" + port_ + "/Device.xml\n");
  }
  void TearDown() override {
    StopHost();
    front_.reset();
    providers_.reset();
    if (settings_ > 0) {
      kill(settings_, SIGTERM);
      WaitExit(settings_);
    }
  }

  static void Merge(const std::string& text) {
    tavik::core::IniFile ini;
    ini.LoadFromString(text);
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    client.MergeSettings(ini);
    tavik::core::IniFile back;
    client.GetSettings("Device", back);
  }
  void StartHost() {
    host_ = Spawn({TAVIK_CASTREL_HOST, "--foreground"}, kWork + "/host.log",
                  {"NOTIFY_SOCKET=" + notify_.path()});
  }
  int StopHost() {
    int rc = -1;
    if (host_ > 0) {
      kill(host_, SIGTERM);
      rc = WaitExit(host_);
      host_ = -1;
    }
    return rc;
  }
  std::string Description() {
    return RunCommand("curl -s http://127.0.0.1:" + port_ + "/Device.xml");
  }

  NotifySocket notify_{kWork + "-notify"};
  pid_t settings_ = -1;
  pid_t host_ = -1;
  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<ChildProcess> front_;
  std::string port_;
};

// The (NT or ST, USN) pairs of the messages, each expected twice in a row.
std::vector<std::string> Pairs(const std::vector<std::string>& messages, const char* kind) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(Header(m, kind) + " | " + Header(m, "USN"));
  return out;
}

TEST_F(CastrelHostTest, AnnouncesAnswersAndWithdraws) {
  Udp group(true);
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  const std::string location = "http://127.0.0.1:" + port_ + "/Device.xml";

  // The alive sequence, every datagram twice.
  const auto alive = group.CollectWith("NTS: ssdp:alive", 2 * kAlive);
  ASSERT_EQ(alive.size(), static_cast<std::size_t>(2 * kAlive));
  const auto pairs = Pairs(alive, "NT");
  for (std::size_t i = 0; i < pairs.size(); i += 2)
    EXPECT_EQ(pairs[i], pairs[i + 1]);
  EXPECT_EQ(pairs[0], "upnp:rootdevice | uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000000::upnp:rootdevice");
  EXPECT_EQ(Header(alive[0], "LOCATION"), location);
  EXPECT_EQ(Header(alive[0], "CACHE-CONTROL"), "max-age=1800");
  EXPECT_EQ(Header(alive[0], "HOST"), "239.255.255.250:1900");

  // The description through the front: banks expanded, names and UDNs set.
  const std::string description = Description();
  EXPECT_NE(description.find("<friendlyName>Camera Alarm Inputs - Device (Virtual)</friendlyName>"),
            std::string::npos)
      << description;
  EXPECT_NE(description.find("<UDN>uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000002</UDN>"),
            std::string::npos);
  EXPECT_NE(description.find("/event/AlarmArrayConfiguration-2"), std::string::npos);
  EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" + port_ + "/x"),
            "404");

  // A real control point finds the root device and the camera with LOCATION
  // (it asks with MX 3: answers may take that long).
  const std::string found = RunCommand(
      "cd " + kWork + " && for t in upnp:rootdevice urn:schemas-vantrel-com:device:Camera:1; do "
      "gssdp-discover -i lo --timeout=5 --target=$t >\"${t%%:*}.found\" 2>&1 & done; wait; "
      "cat upnp.found; echo ====; cat urn.found");
  const auto split = found.find("====");
  ASSERT_NE(split, std::string::npos);
  for (const std::string& part : {found.substr(0, split), found.substr(split)}) {
    EXPECT_NE(part.find("resource available"), std::string::npos) << found;
    EXPECT_NE(part.find(location), std::string::npos) << found;
  }
  EXPECT_NE(found.find("uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000002::"
                       "urn:schemas-vantrel-com:device:Camera:1"),
            std::string::npos)
      << found;
  // Every socket the announcer holds on the SSDP port is read: none keeps
  // the searches and announcements that reached it.
  for (int i = 0; i < 20; ++i)
    group.SendToGroup(Search("ssdp:all", "1"));
  EXPECT_TRUE(WaitUntil([&] { return UnreadUdpBytes(host_, 1900) == 0; }))
      << UnreadUdpBytes(host_, 1900);

  // GENA through the local socket and through the front.
  const std::string subscribe =
      " -s -i -X SUBSCRIBE -H 'NT: upnp:event' -H 'CALLBACK: <http://127.0.0.1:9/cb>'"
      " -H 'TIMEOUT: Second-60' http://cam/event/MotionDetection-1";
  for (const std::string& via : {std::string("curl --unix-socket /tmp/sockets/gena-server"),
                                std::string("curl")}) {
    SCOPED_TRACE(via);
    const std::string target = via == "curl" ? subscribe.substr(0, subscribe.rfind("http://")) +
                                                   "http://127.0.0.1:" + port_ +
                                                   "/event/MotionDetection-1"
                                             : subscribe;
    const std::string answer = RunCommand(via + target);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("TIMEOUT: Second-900\r\n"), std::string::npos) << answer;
  }
  EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' -X SUBSCRIBE -H 'NT: nope' "
                       "-H 'CALLBACK: <http://127.0.0.1:9/>' http://127.0.0.1:" +
                       port_ + "/event/MotionDetection-1"),
            "412");
  // No answer at all for another method on the socket.
  EXPECT_EQ(RunCommand("curl -s --unix-socket /tmp/sockets/gena-server http://cam/x; echo $?"),
            "52");

  // Searches, each from a socket of its own, all at once.
  const struct {
    std::string st;
    std::string mx;
    int answers;
  } kCases[] = {
      {"ssdp:all", "1", kAlive},
      {"upnp:rootdevice", "1", 1},
      {"uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000000", "1", 2},
      {"uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000002", "1", 1},
      {"urn:schemas-vantrel-com:device:AlarmArray:1", "1", 2},
      {"urn:schemas-vantrel-com:service:MotionDetection:1", "1", 1},
      {"urn:schemas-vantrel-com:device:Camera", "1", 0},
      {"urn:x", "1", 0},
      {"ssdp:all", "0", 0},
      {"ssdp:all", "121", 0},
      {"ssdp:all", "", 0},
      {"uuid:" + std::string(195, 'a'), "1", 0},
  };
  std::vector<std::unique_ptr<Udp>> searchers;
  const auto sent = std::chrono::system_clock::now();
  for (const auto& c : kCases) {
    searchers.push_back(std::make_unique<Udp>(false));
    searchers.back()->SendToGroup(Search(c.st, c.mx));
  }
  for (std::size_t i = 0; i < searchers.size(); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.st + " MX " + c.mx);
    const auto answers = searchers[i]->Collect(std::chrono::milliseconds(2500));
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(2 * c.answers));
    for (std::size_t a = 0; a < answers.size(); a += 2) {
      EXPECT_EQ(answers[a].text, answers[a + 1].text);
      // Within MX seconds; the slack is for a loaded machine.
      EXPECT_LT(answers[a].when - sent, std::chrono::seconds(4));
      EXPECT_EQ(answers[a].text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
      EXPECT_EQ(Header(answers[a].text, "LOCATION"), location);
      if (c.st != "ssdp:all") {
        EXPECT_EQ(Header(answers[a].text, "ST"), c.st);
      }
    }
  }

  // A friendly name change: a new description and a new announcement.
  group.Collect(std::chrono::milliseconds(300));
  Merge("[Device]\nFriendlyName = Hall\n");
  const auto again = group.CollectWith("NTS: ssdp:alive", 2 * kAlive);
  EXPECT_EQ(again.size(), static_cast<std::size_t>(2 * kAlive));
  EXPECT_NE(Description().find("<friendlyName>Hall Alarm Inputs - Device (Virtual)</friendlyName>"),
            std::string::npos);

  // Another address, signalled: the next announcement carries it.
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::SetAddress(&bus, "127.0.0.2", true);
  const auto moved = group.CollectWith("LOCATION: http://127.0.0.2:" + port_ + "/Device.xml",
                                       2 * kAlive);
  EXPECT_EQ(moved.size(), static_cast<std::size_t>(2 * kAlive));

  // SIGTERM: the bye-bye sequence, then exit 0.
  group.Collect(std::chrono::milliseconds(300));
  EXPECT_EQ(StopHost(), 0);
  const auto bye = group.CollectWith("NTS: ssdp:byebye", 2 * kByeBye, std::chrono::seconds(3));
  ASSERT_EQ(bye.size(), static_cast<std::size_t>(2 * kByeBye));
  EXPECT_EQ(Pairs(bye, "NT")[0], "upnp:rootdevice | uuid:0b7a1c52-5e2f-4c9a-9d1e-3f0000000000");
}

TEST_F(CastrelHostTest, AControlPointFollowsMotionAndAlarms) {
  fs::create_directories("/var/run/hadrel");
  const pid_t hadrel = Spawn({TAVIK_HADREL_PROGRAM}, kWork + "/hadrel.log");
  ASSERT_TRUE(WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }));
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  ChildProcess point({TAVIK_PYTHON,
                      std::string(TAVIK_SOURCE_DIR) + "/castrel-events/tests/control_point.py"});
  ASSERT_EQ(point.ReadLine(), "ready");
  std::vector<std::string> lines;
  auto seen = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // Reads lines for up to `limit`, until `line` came.
  auto read_until = [&](const std::string& line, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!seen(line) && Clock::now() < end) {
      const std::string next = point.ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
          end - Clock::now()));
      if (!next.empty())
        lines.push_back(next);
    }
    return seen(line);
  };
  ASSERT_TRUE(read_until("available urn:vantrel-com:serviceId:MotionDetection-1",
                         std::chrono::seconds(20)));
  ASSERT_TRUE(read_until("available urn:vantrel-com:serviceId:AlarmArrayConfiguration-1",
                         std::chrono::seconds(20)));
  // The initial values (the control point takes the text of an XML value).
  read_until("MotionDetection-1 alarmState 0", std::chrono::seconds(10));
  read_until("AlarmArrayConfiguration-1 alarmStates 02AwA=AAA=AAA=AwA=", std::chrono::seconds(10));
  // The changes; sent again until the control point has them, since its
  // subscriptions may still be on their way.
  tavik::hadrel::EventClient motion("MotionDetection");
  tavik::msgbus::MsgBus bus;
  for (int i = 0; i < 10 && !seen("MotionDetection-1 alarmState 1"); ++i) {
    motion.FireEvent({{"state", "motion"}});
    read_until("MotionDetection-1 alarmState 1", std::chrono::seconds(2));
  }
  for (int i = 0; i < 10 && !seen("AlarmArrayConfiguration-1 alarmStates 02AgA=AAA=AgA=AwA="); ++i) {
    SimulatedProviders::SetAlarm(&bus, "Input", 1, true);
    read_until("AlarmArrayConfiguration-1 alarmStates 02AgA=AAA=AgA=AwA=", std::chrono::seconds(2));
  }
  EXPECT_TRUE(seen("MotionDetection-1 alarmState 1")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(seen("AlarmArrayConfiguration-1 alarmStates 02AgA=AAA=AgA=AwA="))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(seen("MotionDetection-1 alarmState 0")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(seen("AlarmArrayConfiguration-1 alarmStates 02AwA=AAA=AAA=AwA="))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(StopHost(), 0);
  kill(hadrel, SIGTERM);
  WaitExit(hadrel);
}

TEST_F(CastrelHostTest, AMissingDescriptionFailsTheStart) {
  Merge("[Applications/castrel-events/upnp]\nDescriptionInput = /nonexistent/Device.xml\n");
  StartHost();
  EXPECT_EQ(notify_.Wait("ERRNO=").rfind("ERRNO=", 0), 0u);
  EXPECT_NE(WaitExit(host_), 0);
  host_ = -1;
  EXPECT_NE(ReadFile(kWork + "/host.log").find("Failed to open file /nonexistent/Device.xml"),
            std::string::npos);
}

}  // namespace

namespace {

// The python3 system manager of sm_peer.py on a given port, answering
// GetDevices with its own system log and Log and DeviceAlive2 with success;
// records every request it checked.
class SmPeer {
 public:
  // `alive_page`: the items of DeviceAlive2's answer page.
  explicit SmPeer(int port, std::string alive_page = "")
      : port_(port), alive_page_(std::move(alive_page)) {
    std::ofstream(kWork + "/answers.json") << Answers().dump();
    peer_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_PYTHON, std::string(TAVIK_SOURCE_DIR) + "/castrel-events/tests/sm_peer.py",
        kWork + "/answers.json", kWork + "/record.jsonl", std::to_string(port)});
    ready_ = peer_->ReadLine() == "port " + std::to_string(port);
  }
  bool ready() const { return ready_; }
  std::vector<nlohmann::json> Requests(const std::string& op = "") const {
    std::vector<nlohmann::json> out;
    std::ifstream in(kWork + "/record.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto r = nlohmann::json::parse(line);
      EXPECT_EQ(r["errors"], nlohmann::json::array()) << line;
      if (op.empty() || r["op"] == op)
        out.push_back(r);
    }
    return out;
  }
  // The operations in order, Log with its message identifier in hex
  // ("Log11007934": the alive message).
  std::vector<std::string> Ops() const {
    std::vector<std::string> out;
    for (const auto& r : Requests()) {
      std::string op = r["op"].is_string() ? r["op"].get<std::string>() : "?";
      if (op == "Log") {
        char id[16];
        std::snprintf(id, sizeof id, "%X", r.value("identifier", -1));
        op += id;
      }
      out.push_back(op);
    }
    return out;
  }
  void Clear() const { fs::remove(kWork + "/record.jsonl"); }

 private:
  nlohmann::json Answers() const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/SystemLog.xml";
    auto result = [](const std::string& body) {
      return nlohmann::json{{"kind", "result"}, {"body", body}};
    };
    return {{"GetDevices",
             result("<DeviceRegistry:GetDevicesResponse><stateDeltaSeqNum>1</stateDeltaSeqNum>"
                    "<page><item><udn>uuid:sm-log</udn><attrs><item><name>SYS_UpnpDevDescUrl"
                    "</name><value>" +
                    url + "</value></item></attrs></item></page>"
                          "</DeviceRegistry:GetDevicesResponse>")},
            {"Log", result("<SystemLog:LogResponse><logId>1</logId></SystemLog:LogResponse>")},
            {"DeviceAlive2",
             result("<DeviceRegistry:DeviceAlive2Response><eResult>1</eResult><page>" +
                    alive_page_ + "</page></DeviceRegistry:DeviceAlive2Response>")},
            {"DeviceByeBye", result("")}};
  }
  int port_;
  std::string alive_page_;
  bool ready_ = false;
  std::unique_ptr<ChildProcess> peer_;
};

// The key registration peer on 127.0.0.1: answers each request with the
// registry's address and keeps the requests.
class KeyPeer {
 public:
  KeyPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~KeyPeer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0)
        continue;
      std::string request;
      char buffer[4096];
      pollfd q{c, POLLIN, 0};
      while (request.find("pubKeyNBuff=") == std::string::npos ||
             request.back() != '\n') {
        if (poll(&q, 1, 2000) <= 0)
          break;
        const ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0)
          break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer =
          "[keyRegResponse]\ndmUrl=http://127.0.0.1:" + std::to_string(port_ + 1) + "\n";
      (void)!write(c, answer.data(), answer.size());
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string SmBusctl(const std::string& method, const std::string& args = "",
                     bool reply = true) {
  return RunCommand(std::string("busctl --timeout=5 --address=") +
                    getenv("DBUS_SYSTEM_BUS_ADDRESS") + (reply ? "" : " --expect-reply=no") +
                    " call com.vantrel.castrel.smRegistration "
                    "/com/vantrel/castrel/smRegistration com.vantrel.castrel.smRegistration " +
                    method + " " + args + " 2>&1");
}

}  // namespace

TEST_F(CastrelHostTest, RegistersWithTheSystemManagerAndSaysGoodBye) {
  KeyPeer keys;
  SmPeer sm(keys.port() + 1);
  ASSERT_TRUE(sm.ready()) << "registry port " << keys.port() + 1 << " taken";
  const std::string address = "127.0.0.1:" + std::to_string(keys.port());

  // First registration, forced over the bus: keys, the registry, the alive
  // log of each device, then DeviceAlive2 with flags 7.
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  EXPECT_EQ(SmBusctl("IsRegistered"), "b false");
  EXPECT_EQ(SmBusctl("ForceRegister", "s " + address, false), "");
  ASSERT_TRUE(WaitUntil([&] { return !sm.Requests("DeviceAlive2").empty(); },
                        std::chrono::seconds(15)))
      << ReadFile(kWork + "/host.log");
  ASSERT_EQ(keys.Requests().size(), 1u);
  EXPECT_EQ(keys.Requests()[0].rfind("[keyRegRequest]\ndevUdn=uuid:", 0), 0u) << keys.Requests()[0];
  auto ops = sm.Ops();
  ASSERT_EQ(ops.size(), 2u + kDevices);
  EXPECT_EQ(ops.front(), "GetDevices");
  EXPECT_EQ(ops.back(), "DeviceAlive2");
  for (std::size_t i = 1; i + 1 < ops.size(); ++i)
    EXPECT_EQ(ops[i], "Log11007934") << i;
  EXPECT_EQ(sm.Requests("DeviceAlive2")[0]["flags"], 7);
  ASSERT_TRUE(WaitUntil([] { return SmBusctl("IsSynced") == "b true"; }));
  EXPECT_EQ(SmBusctl("IsRegistered"), "b true");

  // SIGTERM: the good-bye log and DeviceByeBye reach the manager first.
  sm.Clear();
  EXPECT_EQ(StopHost(), 0);
  ops = sm.Ops();
  ASSERT_EQ(ops.size(), 1u + kDevices);
  EXPECT_EQ(ops.back(), "DeviceByeBye");
  for (std::size_t i = 0; i + 1 < ops.size(); ++i)
    EXPECT_EQ(ops[i], "Log11007935") << i;

  // A restart registers again from the stored address, without a key
  // exchange and synced: flags 5.
  sm.Clear();
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  ASSERT_TRUE(WaitUntil([&] { return !sm.Requests("DeviceAlive2").empty(); },
                        std::chrono::seconds(15)))
      << ReadFile(kWork + "/host.log");
  EXPECT_EQ(sm.Requests("DeviceAlive2")[0]["flags"], 5);
  EXPECT_EQ(keys.Requests().size(), 1u);
  EXPECT_TRUE(sm.Requests("GetLocation").empty());

  // ResetSecurity clears the stored registration.
  SmBusctl("ResetSecurity", "", false);
  EXPECT_TRUE(WaitUntil([] { return SmBusctl("IsRegistered") == "b false"; }));
  EXPECT_EQ(SmBusctl("IsSynced"), "b false");
  const std::string group = "Applications/castrel-events/SystemManager";
  tavik::core::IniFile stored;
  TavikSettingsClient(TavikSettingsClient::kSingleThreaded).GetSettings(group, stored);
  EXPECT_EQ(stored.GetValueOrDefault(group, "Address", "(none)"), "");
}

namespace {

void SendLocatorNotify(const std::string& nts, const std::string& nt,
                       const std::string& location) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const std::string text = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:2901\r\nNT: " + nt +
                           "\r\nNTS: " + nts + "\r\nUSN: uuid:sm::" + nt +
                           "\r\nLOCATION: " + location + "\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(2901);
  inet_pton(AF_INET, "239.255.255.250", &to.sin_addr);
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

}  // namespace

TEST_F(CastrelHostTest, ALocatorAnnouncementBringsGetLocation) {
  KeyPeer keys;
  SmPeer sm(keys.port() + 1);
  ASSERT_TRUE(sm.ready());
  const std::string base = "http://127.0.0.1:" + std::to_string(keys.port() + 1);
  const std::string urn = "urn:schemas-vantrel-com:service:SystemManagerLocator:1";
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  // The watcher joins the group on its own thread: announce until it listens
  // (the same LOCATION again brings nothing).
  for (int i = 0; i < 40 && sm.Requests("GetLocation").empty(); ++i) {
    SendLocatorNotify("ssdp:alive", urn, base + "/Locator.xml");
    WaitUntil([&] { return !sm.Requests("GetLocation").empty(); },
              std::chrono::milliseconds(250));
  }
  ASSERT_EQ(sm.Requests("GetLocation").size(), 1u) << ReadFile(kWork + "/host.log");
  EXPECT_EQ(sm.Requests("GetLocation")[0]["path"], "/control/SystemManagerLocator-1");

  // A bye-bye, another NT or the same LOCATION bring nothing.
  SendLocatorNotify("ssdp:byebye", urn, base + "/Other.xml");
  SendLocatorNotify("ssdp:alive", "urn:schemas-vantrel-com:service:Other:1", base + "/x/y.xml");
  SendLocatorNotify("ssdp:alive", urn, base + "/Locator.xml");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sm.Requests("GetLocation").size(), 1u);
  EXPECT_TRUE(keys.Requests().empty());
}

TEST_F(CastrelHostTest, MotionAlarmsAndVideoLossReachTheSystemLog) {
  fs::create_directories("/var/run/hadrel");
  const pid_t hadrel = Spawn({TAVIK_HADREL_PROGRAM}, kWork + "/hadrel.log");
  ASSERT_TRUE(WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }));
  KeyPeer keys;
  SmPeer sm(keys.port() + 1);
  ASSERT_TRUE(sm.ready());
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  SmBusctl("ForceRegister", "s 127.0.0.1:" + std::to_string(keys.port()), false);
  ASSERT_TRUE(WaitUntil([&] { return !sm.Requests("DeviceAlive2").empty(); },
                        std::chrono::seconds(15)))
      << ReadFile(kWork + "/host.log");
  sm.Clear();
  auto logged = [&](const std::string& op) {
    const auto ops = sm.Ops();
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  };
  // Sent again until it is logged: the event client may still be connecting.
  tavik::hadrel::EventClient motion("MotionDetection");
  for (int i = 0; i < 10 && !logged("Log2004E22"); ++i) {
    motion.FireEvent({{"state", "motion"}});
    WaitUntil([&] { return logged("Log2004E22"); }, std::chrono::seconds(1));
  }
  EXPECT_TRUE(logged("Log2004E22")) << ::testing::PrintToString(sm.Ops());
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::SetAlarm(&bus, "Input", 1, true);
  EXPECT_TRUE(WaitUntil([&] { return logged("Log2004E20"); }, std::chrono::seconds(5)))
      << ::testing::PrintToString(sm.Ops());
  SimulatedProviders::SendVideoState(&bus, true);
  EXPECT_TRUE(WaitUntil([&] { return logged("Log330027E2"); }, std::chrono::seconds(5)))
      << ::testing::PrintToString(sm.Ops());
  EXPECT_EQ(StopHost(), 0);
  kill(hadrel, SIGTERM);
  WaitExit(hadrel);
}

TEST_F(CastrelHostTest, TheManagersTimeSettingsMoveTheZoneAndReachNetworking) {
  ASSERT_STREQ(getenv("TAVIK_ISOLATE_ETC_OVERLAY"), "1") << "needs the /etc overlay";
  KeyPeer keys;
  SmPeer sm(keys.port() + 1,
            "<item><name>SYS_CFG_TzInfo</name><value>-1,60,300</value></item>"
            "<item><name>SYS_CFG_NtpAddr</name><value>192.0.2.1</value></item>");
  ASSERT_TRUE(sm.ready());
  tavik::msgbus::MsgBus bus;
  SimulatedProviders::ClearCalls(&bus);
  StartHost();
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1") << ReadFile(kWork + "/host.log");
  SmBusctl("ForceRegister", "s 127.0.0.1:" + std::to_string(keys.port()), false);
  ASSERT_TRUE(WaitUntil([&] { return !sm.Requests("DeviceAlive2").empty(); },
                        std::chrono::seconds(15)))
      << ReadFile(kWork + "/host.log");
  // A negative DST takes DST_OFFSET off the zone's offset: GMT-4.
  EXPECT_TRUE(WaitUntil([] {
    std::error_code error;
    return fs::read_symlink("/etc/localtime", error).string() ==
           "/usr/share/zoneinfo/Greenwich/GMT-4";
  })) << fs::read_symlink("/etc/localtime").string();
  std::string ntp;
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& text : SimulatedProviders::CallTexts(&bus))
      if (text.find("192.0.2.1") != std::string::npos)
        ntp = text;
    return !ntp.empty();
  })) << ::testing::PrintToString(SimulatedProviders::CallTexts(&bus));
  EXPECT_NE(ntp.find("[NTP/Manual]Enabled"), std::string::npos) << ntp;
}
