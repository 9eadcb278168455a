// The RTSP client source against a GStreamer RTSP server that serves over
// unicast and multicast groups: the server runs in a network namespace of
// its own, joined to the test's by a veth pair (10.77.0.1 here, 10.77.0.2
// there, with multicast routed over it), so that its sockets and ours never
// share a host port. A recorder of the test joins the same groups (or
// watches the unicast on the veth end) and keeps every RTP packet; what the
// RtspSrc pipelines write through their FileSinks must be the payloads of
// those packets, in sequence order, after the first ten.
// Runs in scripts/isolate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using vmark::rtp::testing::Child;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;

const std::string kDir = "/tmp/rtspsrc-mc";
const std::string kServer = "10.77.0.2";
const std::string kBase = "rtsp://" + kServer + ":8654";

bool Isolated() {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  return isolated != nullptr && std::string(isolated) == "1";
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The namespace "rtspsrv" and the veth pair; the server's sockets live there.
bool MakePeerNamespace() {
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "netns", "add", "rtspsrv"},
      {"ip", "link", "add", "rtspc", "type", "veth", "peer", "name", "rtsps", "netns", "rtspsrv"},
      {"ip", "addr", "add", "10.77.0.1/24", "dev", "rtspc"},
      {"ip", "link", "set", "rtspc", "up"},
      {"ip", "route", "replace", "224.0.0.0/4", "dev", "rtspc"},
      {"ip", "-n", "rtspsrv", "link", "set", "lo", "up"},
      {"ip", "-n", "rtspsrv", "addr", "add", kServer + "/24", "dev", "rtsps"},
      {"ip", "-n", "rtspsrv", "link", "set", "rtsps", "up"},
      {"ip", "-n", "rtspsrv", "route", "add", "224.0.0.0/4", "dev", "rtsps"},
  };
  for (const auto& step : steps) {
    if (RunCommand(step) != 0) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Child> StartGstServer() {
  auto server = std::make_unique<Child>(std::vector<std::string>{
      "ip", "netns", "exec", "rtspsrv", "/usr/bin/python3",
      std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/gst_rtsp_server.py",
      "--address", kServer, "--port", "8654", "--log-requests"});
  const auto port = server->ReadLine();
  if (!port || *port != "8654") {
    return nullptr;
  }
  return server;
}

// One RTP packet as the recorder kept it.
struct Packet {
  int payloadType = 0;
  std::uint16_t seq = 0;
  std::string whole;
  std::string payload;
};

std::optional<Packet> ParseRtp(const std::string& d) {
  if (d.size() < 12 || (static_cast<unsigned char>(d[0]) & 0xC0) != 0x80) {
    return std::nullopt;
  }
  const auto byte = [&d](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(d[i]));
  };
  std::size_t header = 12 + 4 * (byte(0) & 0x0F);
  if ((byte(0) & 0x10) != 0) {
    if (d.size() < header + 4) {
      return std::nullopt;
    }
    header += 4 + 4 * (byte(header + 2) << 8 | byte(header + 3));
  }
  std::size_t end = d.size();
  if ((byte(0) & 0x20) != 0) {
    end -= byte(d.size() - 1);
  }
  if (header > end) {
    return std::nullopt;
  }
  Packet p;
  p.payloadType = static_cast<int>(byte(1) & 0x7F);
  p.seq = static_cast<std::uint16_t>(byte(2) << 8 | byte(3));
  p.whole = d;
  p.payload = d.substr(header, end - header);
  return p;
}

// Joins groups on every even port of a range and keeps each RTP packet that
// arrives, by payload type, in sequence order.
class GroupRecorder {
 public:
  ~GroupRecorder() {
    Stop();
    for (const auto& s : sockets_) {
      close(s.fd);
    }
  }

  // From `source` only when it is not empty.
  bool Join(const std::string& group, const std::string& source, int first, int last) {
    for (int port = first; port <= last; port += 2) {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      const int off = 0;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(port));
      int joined = -1;
      if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        if (source.empty()) {
          ip_mreq m{};
          inet_pton(AF_INET, group.c_str(), &m.imr_multiaddr);
          joined = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
        } else {
          ip_mreq_source m{};
          inet_pton(AF_INET, group.c_str(), &m.imr_multiaddr);
          inet_pton(AF_INET, source.c_str(), &m.imr_sourceaddr);
          joined = setsockopt(fd, IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &m, sizeof m);
        }
      }
      sockets_.push_back({fd, 0, 0});
      if (joined != 0) {
        return false;
      }
    }
    return true;
  }

  // Unicast to this side's UDP ports `first` to `last`, as they arrive on
  // `interface` (a packet socket sees them beside the receiver's own).
  bool Capture(const std::string& interface, int first, int last) {
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(ETH_P_IP);
    addr.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    sockets_.push_back({fd, first, last});
    return fd >= 0 && addr.sll_ifindex != 0 &&
           bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }

  void Start() {
    thread_ = std::thread([this] {
      std::vector<pollfd> fds;
      for (const auto& s : sockets_) {
        fds.push_back({s.fd, POLLIN, 0});
      }
      char buffer[2048];
      while (!stop_) {
        if (poll(fds.data(), fds.size(), 100) <= 0) {
          continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
          if ((fds[i].revents & POLLIN) == 0) {
            continue;
          }
          sockaddr_ll from{};
          socklen_t fromLength = sizeof from;
          const ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
          if (n <= 0) {
            continue;
          }
          std::string datagram(buffer, static_cast<std::size_t>(n));
          if (sockets_[i].firstPort != 0) {
            datagram = UdpPayload(datagram, from, sockets_[i].firstPort, sockets_[i].lastPort);
          }
          if (!datagram.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(std::move(datagram));
          }
        }
      }
    });
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  // The packets of one payload type in sequence order (16-bit numbers
  // unwrapped from the first).
  std::vector<Packet> Stream(int payloadType) {
    std::vector<std::pair<std::int64_t, Packet>> ordered;
    std::int64_t last = 0;
    bool first = true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& datagram : received_) {
      const auto packet = ParseRtp(datagram);
      if (!packet || packet->payloadType != payloadType) {
        continue;
      }
      const std::int64_t seq =
          first ? packet->seq
                : last + static_cast<std::int16_t>(static_cast<std::uint16_t>(packet->seq - last));
      first = false;
      last = seq;
      ordered.emplace_back(seq, *packet);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Packet> packets;
    for (auto& o : ordered) {
      packets.push_back(std::move(o.second));
    }
    return packets;
  }

 private:
  struct Socket {
    int fd;
    int firstPort;  // a packet socket: the UDP ports it keeps; 0 otherwise
    int lastPort;
  };

  // The UDP payload of an incoming, unfragmented IPv4 packet to one of the
  // ports; empty for anything else.
  static std::string UdpPayload(const std::string& ip, const sockaddr_ll& from, int first,
                                int last) {
    const auto byte = [&ip](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(ip[i]));
    };
    if (from.sll_pkttype == PACKET_OUTGOING || ip.size() < 20 || (byte(0) >> 4) != 4 ||
        byte(9) != IPPROTO_UDP || ((byte(6) & 0x3F) | byte(7)) != 0) {
      return {};
    }
    const std::size_t header = 4 * (byte(0) & 0x0F);
    const std::size_t total = byte(2) << 8 | byte(3);
    if (header + 8 > total || total > ip.size()) {
      return {};
    }
    const int port = static_cast<int>(byte(header + 2) << 8 | byte(header + 3));
    if (port < first || port > last) {
      return {};
    }
    return ip.substr(header + 8, total - header - 8);
  }

  std::vector<Socket> sockets_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// One run of consecutive packets that a file holds.
struct PacketRun {
  std::size_t first = 0;  // index of its first packet in the stream
  std::size_t count = 0;
};

// Reads `file` from `offset` as the payloads (or whole packets) of
// consecutive packets of `stream`, beginning at its eleventh packet or
// later; moves `offset` past them.
PacketRun MatchRun(const std::string& file, std::size_t& offset, const std::vector<Packet>& stream,
                   bool whole) {
  const auto bytes = [whole](const Packet& p) -> const std::string& {
    return whole ? p.whole : p.payload;
  };
  for (std::size_t k = 10; k < stream.size(); ++k) {
    if (file.compare(offset, bytes(stream[k]).size(), bytes(stream[k])) != 0) {
      continue;
    }
    PacketRun run{k, 0};
    while (k + run.count < stream.size()) {
      const std::string& next = bytes(stream[k + run.count]);
      if (offset + next.size() > file.size() || file.compare(offset, next.size(), next) != 0) {
        break;
      }
      offset += next.size();
      ++run.count;
    }
    return run;
  }
  return {};
}

// What is left of a file after its runs: nothing, or the start of the next
// packet of the last run (a write under way when the file was read).
bool OnlyAPartialPacketLeft(const std::string& file, std::size_t offset,
                            const std::vector<Packet>& stream, const PacketRun& last, bool whole) {
  if (offset == file.size()) {
    return true;
  }
  const std::size_t next = last.first + last.count;
  if (next >= stream.size()) {
    return false;
  }
  const std::string& bytes = whole ? stream[next].whole : stream[next].payload;
  return bytes.compare(0, file.size() - offset, file, offset, std::string::npos) == 0;
}

std::unique_ptr<PipelineManager> StartPipelines(const std::string& description) {
  core::IniFile ini;
  ini.LoadFromString(description);
  auto manager = std::make_unique<PipelineManager>();
  manager->LoadFromIniFile(ini);
  manager->PipelinesConstructed();
  manager->Start();
  return manager;
}

std::string PullSection(const std::string& pipeline, const std::string& url,
                        const std::string& audioFile, const std::string& videoFile) {
  std::string text = "[" + pipeline + "]\nt.pipeline.head = " + pipeline + "Src\n[" + pipeline +
                     "Src]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = RtspSrc\n";
  if (!url.empty()) {
    text += "rtsp.url = " + url + "\n";
  }
  if (!audioFile.empty()) {
    text += "t.pipeline.next.audio = " + pipeline + "Audio\n";
  }
  if (!videoFile.empty()) {
    text += "t.pipeline.next.video = " + pipeline + "Video\n";
  }
  if (!audioFile.empty()) {
    text += "[" + pipeline + "Audio]\nt.plugin.type = FileSink\nfilename = " + audioFile + "\n";
  }
  if (!videoFile.empty()) {
    text += "[" + pipeline + "Video]\nt.plugin.type = FileSink\nfilename = " + videoFile + "\n";
  }
  return text;
}

class MulticastSrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Isolated()) {
      GTEST_SKIP() << "needs scripts/isolate (network namespaces, fixed ports)";
    }
    fs::create_directories(kDir);
    if (std::getenv("RTSPSRC_TEST_LOG") != nullptr) {
      core::Logger::EnableDebugLogging();
    }
    ASSERT_TRUE(MakePeerNamespace());
    gst_ = StartGstServer();
    ASSERT_NE(gst_, nullptr);
  }

  // The server's request lines until `last` (included), or for `wait`.
  std::vector<std::string> Requests(const std::string& last, std::chrono::seconds wait) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        break;
      }
      const auto line = gst_->ReadLine(left);
      if (!line) {
        break;
      }
      lines.push_back(*line);
      if (*line == last) {
        break;
      }
    }
    return lines;
  }

  std::unique_ptr<Child> gst_;
};

// The source-specific join of 232.3.0.2 from the server, as the kernel lists
// it for the test's end of the veth pair.
bool SourceSpecificJoinListed() {
  std::ifstream in("/proc/net/mcfilter");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("rtspc") != std::string::npos && line.find("0xe8030002") != std::string::npos &&
        line.find("0x0a4d0002") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(MulticastSrcTest, UnicastAnySourceAndSourceSpecificStreamsReachTheFileSinksByteForByte) {
  setenv("TAVIK_SETTINGS_LOCALFILE", "", 1);
  GroupRecorder groups;
  // /mc/av: H.264 (96) and L16 (97); /ssm/pcmu: PCMU (0). The recorder joins
  // both for any source, so that the only source filter the kernel lists is
  // the RtspSrc's.
  ASSERT_TRUE(groups.Join("224.3.0.7", "", 5070, 5078));
  ASSERT_TRUE(groups.Join("232.3.0.2", "", 5020, 5028));
  groups.Start();
  // /av and /pcmu over unicast, to the receivers' ports from 7000.
  GroupRecorder unicast;
  ASSERT_TRUE(unicast.Capture("rtspc", 7000, 7999));
  unicast.Start();
  const std::string dir = kDir + "/";
  auto manager = StartPipelines(
      "[pemberk]\nt.pipelines = Mc,Ssm,Uni,UniPcmu\n" +
      PullSection("Mc", kBase + "/mc/av", dir + "mc-audio.out", dir + "mc-video.out") +
      PullSection("Ssm", kBase + "/ssm/pcmu", dir + "ssm-audio.out", "") +
      PullSection("Uni", kBase + "/av", dir + "uni-audio.out", dir + "uni-video.out") +
      PullSection("UniPcmu", kBase + "/pcmu", dir + "uni-pcmu.out", ""));

  struct Case {
    std::string file;
    GroupRecorder* recorder;
    int payloadType;
    bool whole;  // the video output carries whole RTP packets
  };
  const std::vector<Case> cases = {
      {dir + "mc-audio.out", &groups, 97, false},  {dir + "mc-video.out", &groups, 96, true},
      {dir + "ssm-audio.out", &groups, 0, false},  {dir + "uni-audio.out", &unicast, 97, false},
      {dir + "uni-video.out", &unicast, 96, true}, {dir + "uni-pcmu.out", &unicast, 0, false}};
  EXPECT_TRUE(WaitUntil(
      [&] {
        return std::all_of(cases.begin(), cases.end(),
                           [](const Case& c) { return SizeOf(c.file) > 10000; });
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(SourceSpecificJoinListed()) << ReadFile("/proc/net/mcfilter");
  manager->Stop();
  manager.reset();
  groups.Stop();
  unicast.Stop();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = ReadFile(c.file);
    const std::vector<Packet> stream = c.recorder->Stream(c.payloadType);
    std::size_t offset = 0;
    const PacketRun run = MatchRun(file, offset, stream, c.whole);
    EXPECT_GE(run.first, 10u);
    EXPECT_GE(run.count, 5u);
    EXPECT_TRUE(OnlyAPartialPacketLeft(file, offset, stream, run, c.whole))
        << offset << " of " << file.size() << " bytes matched; " << stream.size() << " packets";
  }
}

// The real settings server holds "Audio/In" "Url"; the test changes it
// through a client of its own.
class SettingsServer {
 public:
  explicit SettingsServer(const std::string& defaults) {
    fs::create_directories(dir_ + "/defaults");
    std::ofstream(dir_ + "/defaults/audio.ini") << defaults;
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_ << "/defaults\n";
    child_ = std::make_unique<Child>(std::vector<std::string>{TAVIK_SETTINGS_SERVER_PROGRAM,
                                                              "--foreground", dir_ + "/server.ini"},
                                     "/dev/null");
  }
  bool Ready() const {
    return WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); },
                     std::chrono::seconds(10));
  }
  ~SettingsServer() {
    child_->Signal(SIGTERM);
    child_->Wait(std::chrono::seconds(10));
  }

 private:
  std::string dir_ = "/tmp/rtspsrc-settings";
  std::unique_ptr<Child> child_;
};

TEST_F(MulticastSrcTest, AChangeOfAudioInUrlOnTheSettingsServerSwitchesTheStreamOnlyWhenItDiffers) {
  unsetenv("TAVIK_SETTINGS_LOCALFILE");
  const std::string first = kBase + "/mc/pcmu";
  const std::string second = kBase + "/ssm/l16";
  SettingsServer server("[Audio/In]\nUrl = " + first + "\n");
  ASSERT_TRUE(server.Ready());
  GroupRecorder recorder;
  // /mc/pcmu: PCMU (0); /ssm/l16: L16 (97) from the server only.
  ASSERT_TRUE(recorder.Join("224.3.0.1", "", 5010, 5018));
  ASSERT_TRUE(recorder.Join("232.3.0.4", kServer, 5040, 5048));
  recorder.Start();
  const std::string audio = kDir + "/audio.out";
  auto manager =
      StartPipelines("[pemberk]\nt.pipelines = Pull\n" + PullSection("Pull", "", audio, ""));
  std::vector<std::string> requests = Requests("PLAY /mc/pcmu", std::chrono::seconds(15));
  EXPECT_TRUE(WaitUntil([&] { return SizeOf(audio) > 5000; }, std::chrono::seconds(15)));

  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  // The same URL (with another key of the group changed): no reconnect.
  core::IniFile same;
  same.SetValue("Audio/In", "Url", first);
  same.SetValue("Audio/In", "Note", "unchanged url");
  client.MergeSettings(same);
  for (const std::string& line : Requests("", std::chrono::seconds(4))) {
    requests.push_back(line);
  }
  const std::uintmax_t before = SizeOf(audio);
  core::IniFile other;
  other.SetValue("Audio/In", "Url", second);
  client.MergeSettings(other);
  for (const std::string& line : Requests("PLAY /ssm/l16", std::chrono::seconds(15))) {
    requests.push_back(line);
  }
  EXPECT_EQ(requests, (std::vector<std::string>{"SETUP /mc/pcmu/stream=0", "PLAY /mc/pcmu",
                                                "TEARDOWN /mc/pcmu", "SETUP /ssm/l16/stream=0",
                                                "PLAY /ssm/l16"}));
  EXPECT_TRUE(WaitUntil([&] { return SizeOf(audio) > before + 20000; }, std::chrono::seconds(15)));
  manager->Stop();
  manager.reset();
  recorder.Stop();

  // The file: the PCMU stream's payloads, then the L16 stream's, each after
  // its first ten packets and without a gap.
  const std::string file = ReadFile(audio);
  const std::vector<Packet> pcmu = recorder.Stream(0);
  const std::vector<Packet> l16 = recorder.Stream(97);
  std::size_t offset = 0;
  const PacketRun a = MatchRun(file, offset, pcmu, false);
  EXPECT_GE(a.first, 10u);
  EXPECT_GE(a.count, 5u);
  const PacketRun b = MatchRun(file, offset, l16, false);
  EXPECT_GE(b.first, 10u);
  EXPECT_GE(b.count, 5u);
  EXPECT_TRUE(OnlyAPartialPacketLeft(file, offset, l16, b, false))
      << offset << " of " << file.size() << " bytes matched";
}

}  // namespace
}  // namespace tavik::pemberk
