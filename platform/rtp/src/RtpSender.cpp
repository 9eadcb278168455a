#include "vmark/rtp/RtpSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "Log.h"
#include "RtcpReactor.h"

namespace vmark::rtp {

namespace {

using Clock = std::chrono::steady_clock;
using boost::asio::ip::address;
using boost::asio::ip::udp;

constexpr auto kReportInterval = std::chrono::milliseconds(5000);
constexpr int kTcpProbeTimeoutMs = 1;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

udp::endpoint Normalize(const udp::endpoint& endpoint) {
  const address a = endpoint.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return udp::endpoint(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()),
                         endpoint.port());
  }
  return endpoint;
}

bool IsUnspecified(const address& a) {
  return a.is_unspecified();
}

// The socket address of a destination for a socket of the given family;
// nothing when the family cannot reach it (IPv6 on an IPv4-only socket).
std::optional<std::pair<sockaddr_storage, socklen_t>> ToSockaddr(const address& a,
                                                                 std::uint16_t port, bool v6) {
  sockaddr_storage storage{};
  if (v6) {
    auto* s = reinterpret_cast<sockaddr_in6*>(&storage);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(port);
    if (a.is_v4()) {
      const auto bytes =
          boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()).to_bytes();
      std::memcpy(&s->sin6_addr, bytes.data(), 16);
    } else {
      const auto v6a = a.to_v6();
      const auto bytes = v6a.to_bytes();
      std::memcpy(&s->sin6_addr, bytes.data(), 16);
      s->sin6_scope_id = static_cast<std::uint32_t>(v6a.scope_id());
    }
    return std::make_pair(storage, static_cast<socklen_t>(sizeof(sockaddr_in6)));
  }
  address v4 = a;
  if (a.is_v6()) {
    if (!a.to_v6().is_v4_mapped())
      return std::nullopt;
    v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  }
  auto* s = reinterpret_cast<sockaddr_in*>(&storage);
  s->sin_family = AF_INET;
  s->sin_port = htons(port);
  const auto bytes = v4.to_v4().to_bytes();
  std::memcpy(&s->sin_addr, bytes.data(), 4);
  return std::make_pair(storage, static_cast<socklen_t>(sizeof(sockaddr_in)));
}

udp::endpoint FromSockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) {
    const auto* s = reinterpret_cast<const sockaddr_in6*>(&storage);
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &s->sin6_addr, 16);
    return Normalize(
        udp::endpoint(boost::asio::ip::address_v6(bytes, s->sin6_scope_id), ntohs(s->sin6_port)));
  }
  const auto* s = reinterpret_cast<const sockaddr_in*>(&storage);
  boost::asio::ip::address_v4::bytes_type bytes;
  std::memcpy(bytes.data(), &s->sin_addr, 4);
  return udp::endpoint(boost::asio::ip::address_v4(bytes), ntohs(s->sin_port));
}

struct Sockets {
  Fd rtp;
  Fd rtcp;
  bool v6 = true;
  std::uint16_t rtp_port = 0;
  std::uint16_t rtcp_port = 0;
};

int OpenUdp(bool v6) {
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && v6) {
    const int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  return fd;
}

bool BindPort(int fd, bool v6, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length;
  if (v6) {
    auto* s = reinterpret_cast<sockaddr_in6*>(&storage);
    s->sin6_family = AF_INET6;
    s->sin6_addr = in6addr_any;
    s->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* s = reinterpret_cast<sockaddr_in*>(&storage);
    s->sin_family = AF_INET;
    s->sin_addr.s_addr = htonl(INADDR_ANY);
    s->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  return bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return 0;
  return FromSockaddr(storage).port();
}

void ApplyOptions(const Sockets& s, unsigned dscp, std::uint8_t ttl) {
  const int tos = static_cast<int>((dscp & 0x3F) << 2);
  const int hops = ttl;
  for (int fd : {s.rtp.get(), s.rtcp.get()}) {
    // IPv4 options apply to IPv4 traffic of a dual-stack socket too.
    setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
    if (s.v6) {
      setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
      setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    }
  }
}

std::shared_ptr<Sockets> OpenSockets(std::uint16_t port, unsigned dscp, std::uint8_t ttl) {
  auto s = std::make_shared<Sockets>();
  {
    Fd probe(OpenUdp(true));
    s->v6 = probe.get() >= 0;
  }
  if (port != 0) {
    if (port == 65535) {
      throw std::system_error(EINVAL, std::generic_category(), "RTP port 65535 has no RTCP port");
    }
    s->rtp = Fd(OpenUdp(s->v6));
    s->rtcp = Fd(OpenUdp(s->v6));
    if (s->rtp.get() < 0 || s->rtcp.get() < 0) {
      throw std::system_error(errno, std::generic_category(), "socket");
    }
    if (!BindPort(s->rtp.get(), s->v6, port) ||
        !BindPort(s->rtcp.get(), s->v6, static_cast<std::uint16_t>(port + 1))) {
      throw std::system_error(errno, std::generic_category(),
                              "bind RTP/RTCP ports " + std::to_string(port));
    }
  } else {
    // A free even port whose next port is free too.
    bool bound = false;
    for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
      Fd rtp(OpenUdp(s->v6));
      if (rtp.get() < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
      if (!BindPort(rtp.get(), s->v6, 0))
        continue;
      const std::uint16_t p = LocalPort(rtp.get());
      if (p % 2 != 0 || p == 65534 || p == 0)
        continue;
      Fd rtcp(OpenUdp(s->v6));
      if (rtcp.get() < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
      if (!BindPort(rtcp.get(), s->v6, static_cast<std::uint16_t>(p + 1)))
        continue;
      s->rtp = std::move(rtp);
      s->rtcp = std::move(rtcp);
      bound = true;
    }
    if (!bound)
      throw std::system_error(EADDRINUSE, std::generic_category(), "no free RTP port pair");
  }
  s->rtp_port = LocalPort(s->rtp.get());
  s->rtcp_port = LocalPort(s->rtcp.get());
  ApplyOptions(*s, dscp, ttl);
  return s;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
    return "camera";
  return name;
}

// One destination and what the sender keeps with it.
struct Entry {
  Destination dest;
  udp::endpoint rr_source;
  RtpSender::RtcpHandler handler;
  // Held while the handler runs and while the entry is retired.
  std::recursive_mutex handler_mutex;
  bool alive = true;  // Guarded by handler_mutex.
  // Interleaved writes; used on the sending thread only.
  std::optional<Clock::time_point> stalled_since;
  std::atomic<bool> skipping{false};
};

using DestList = std::vector<std::shared_ptr<Entry>>;

// The socket addresses that a packet goes to, worked out once per change of
// the destinations, the sockets or the group instead of once per packet.
struct Targets {
  std::vector<std::pair<sockaddr_storage, socklen_t>> rtp;
  std::vector<std::pair<sockaddr_storage, socklen_t>> rtcp;
  bool anyTcp = false;
};

struct Config {
  address group;
  std::uint16_t group_port = 0;
  std::uint8_t ttl = 0;
  unsigned dscp = 0;
  std::uint16_t source_port = 0;
};

void PutBe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
void PutBe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

class RtpSender::Impl {
 public:
  Impl(void* cookie, std::shared_ptr<const StreamInfo> info, const address& group,
       std::uint16_t group_port, std::uint16_t source_port, std::uint8_t ttl, unsigned dscp,
       unsigned max_packet, std::uint32_t budget_ms)
      : cookie_(cookie),
        info_(std::move(info)),
        budget_(std::chrono::milliseconds(budget_ms)),
        cname_(HostName()),
        dests_(std::make_shared<DestList>()) {
    std::random_device random;
    ssrc_ = random();
    sequence_.store(static_cast<std::uint16_t>(random()));
    rng_.seed(random());
    if (max_packet < kMinPacketSize || max_packet > kMaxPacketSize) {
      const unsigned clamped = max_packet < kMinPacketSize ? static_cast<unsigned>(kMinPacketSize)
                                                           : static_cast<unsigned>(kMaxPacketSize);
      Log(cookie_, LOG_WARNING,
          "RTP packet size %u out of range %zu..%zu: using %u", max_packet, kMinPacketSize,
          kMaxPacketSize, clamped);
      max_packet = clamped;
    }
    max_packet_.store(max_packet);
    config_ = {group, group_port, ttl, dscp, source_port};
    sockets_ = OpenSockets(source_port, dscp, ttl);
    RebuildTargets();
    reactor_ = RtcpReactor::Get();
    reactor_id_ = reactor_->Add(sockets_->rtcp.get(), [this](int fd) { ReadRtcp(fd); });
  }

  ~Impl() {
    reactor_->Remove(reactor_id_);
    try {
      SendBye();
    } catch (...) {
      // Leaving without a goodbye is all that is lost.
    }
  }

  struct Snapshot {
    std::shared_ptr<const DestList> dests;
    std::shared_ptr<Sockets> sockets;
    Config config;
    std::shared_ptr<const Targets> targets;
  };

  Snapshot Take() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {dests_, sockets_, config_, targets_};
  }

  // Under mutex_, after dests_, sockets_ or config_ changed.
  void RebuildTargets() { targets_ = MakeTargets(*dests_, *sockets_, config_); }

  static std::shared_ptr<const Targets> MakeTargets(const DestList& dests, const Sockets& sockets,
                                                    const Config& config) {
    auto t = std::make_shared<Targets>();
    bool group_done = false;
    for (const auto& entry : dests) {
      if (const auto* unicast = boost::get<UnicastDest>(&entry->dest)) {
        if (unicast->rtpPort != 0) {
          if (auto target = ToSockaddr(unicast->address, unicast->rtpPort, sockets.v6))
            t->rtp.push_back(*target);
        }
        if (unicast->rtcpPort != 0) {
          if (auto target = ToSockaddr(unicast->address, unicast->rtcpPort, sockets.v6))
            t->rtcp.push_back(*target);
        }
      } else if (boost::get<MulticastDest>(&entry->dest) != nullptr) {
        // The group gets each packet once however many joined.
        if (group_done)
          continue;
        group_done = true;
        if (IsUnspecified(config.group) || config.group_port == 0)
          continue;
        if (auto target = ToSockaddr(config.group, config.group_port, sockets.v6))
          t->rtp.push_back(*target);
        if (auto target = ToSockaddr(config.group,
                                     static_cast<std::uint16_t>(config.group_port + 1), sockets.v6))
          t->rtcp.push_back(*target);
      } else if (boost::get<TcpInterleavedDest>(&entry->dest) != nullptr) {
        t->anyTcp = true;
      }
    }
    return t;
  }

  void AddDest(const Destination& dest, const udp::endpoint& source, RtcpHandler handler) {
    auto entry = std::make_shared<Entry>();
    entry->dest = dest;
    entry->rr_source = Normalize(source);
    entry->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mutex_);
    auto list = std::make_shared<DestList>(*dests_);
    list->push_back(std::move(entry));
    dests_ = std::move(list);
    RebuildTargets();
  }

  bool RemoveDest(const Destination& dest, const udp::endpoint& source) {
    const udp::endpoint normalized = Normalize(source);
    std::shared_ptr<Entry> removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto list = std::make_shared<DestList>(*dests_);
      for (auto it = list->begin(); it != list->end(); ++it) {
        if ((*it)->dest == dest && (*it)->rr_source == normalized) {
          removed = *it;
          list->erase(it);
          break;
        }
      }
      if (!removed)
        return false;
      dests_ = std::move(list);
      RebuildTargets();
    }
    Retire(*removed);
    return true;
  }

  void RemoveAll() {
    std::shared_ptr<const DestList> old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = std::exchange(dests_, std::make_shared<DestList>());
      RebuildTargets();
    }
    for (const auto& entry : *old)
      Retire(*entry);
  }

  static void Retire(Entry& entry) {
    std::lock_guard<std::recursive_mutex> lock(entry.handler_mutex);
    entry.alive = false;
  }

  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dests_->size();
  }

  void Reconfigure(bool reopen, const std::string& text, std::uint16_t group_port,
                   std::uint16_t source_port, std::uint8_t ttl, unsigned dscp,
                   unsigned max_packet) {
    if (max_packet < kMinPacketSize || max_packet > kMaxPacketSize) {
      throw std::invalid_argument("RTP packet size " + std::to_string(max_packet) + " outside " +
                                  std::to_string(kMinPacketSize) + ".." +
                                  std::to_string(kMaxPacketSize));
    }
    address group;
    if (!text.empty()) {
      boost::system::error_code error;
      group = boost::asio::ip::make_address(text, error);
      if (error)
        throw std::invalid_argument("multicast address does not parse: \"" + text + "\"");
    }
    std::lock_guard<std::mutex> serial(reconfigure_mutex_);
    std::shared_ptr<Sockets> fresh;
    if (reopen || source_port != Take().config.source_port) {
      fresh = OpenSockets(source_port, dscp, ttl);
    } else {
      ApplyOptions(*Take().sockets, dscp, ttl);
    }
    std::optional<std::uint64_t> old_id;
    if (fresh) {
      const std::uint64_t id = reactor_->Add(fresh->rtcp.get(), [this](int fd) { ReadRtcp(fd); });
      old_id = std::exchange(reactor_id_, id);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      config_ = {group, group_port, ttl, dscp, source_port};
      if (fresh)
        sockets_ = fresh;
      RebuildTargets();
    }
    max_packet_.store(max_packet);
    if (old_id)
      reactor_->Remove(*old_id);
  }

  void ProcessRtcp(const RtcpPacket& packet, const udp::endpoint& source) {
    const udp::endpoint normalized = Normalize(source);
    const auto snapshot = Take();
    for (const auto& entry : *snapshot.dests) {
      if (entry->rr_source != normalized || !entry->handler)
        continue;
      std::lock_guard<std::recursive_mutex> lock(entry->handler_mutex);
      if (entry->alive)
        entry->handler(packet);
    }
  }

  void ReadRtcp(int fd) {
    static thread_local std::vector<unsigned char> buffer(65536);
    for (;;) {
      sockaddr_storage from{};
      socklen_t from_length = sizeof from;
      const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 0)
        return;
      if (static_cast<std::size_t>(n) > buffer.size())
        continue;
      std::optional<RtcpPacket> packet;
      try {
        packet.emplace(buffer.data(), static_cast<std::size_t>(n));
      } catch (const RtcpFormatError&) {
        Log(cookie_, LOG_DEBUG, "malformed RTCP packet of %zd bytes dropped",
            n);
        continue;
      }
      ProcessRtcp(*packet, FromSockaddr(from));
    }
  }

  // Sending thread.
  void Send(const RtpPacketInfo& info, std::span<const boost::asio::const_buffer> pieces) {
    if (burst_owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      Keep(info, pieces);
      return;
    }
    const auto snapshot = Take();
    unsigned char header[kRtpHeaderSize];
    NextHeader(info, pieces, header);

    // Reused from packet to packet: no allocation on the sending path.
    static thread_local std::vector<boost::asio::const_buffer> all;
    all.clear();
    all.emplace_back(header, sizeof header);
    all.insert(all.end(), pieces.begin(), pieces.end());
    SendUdp(snapshot, all, false);
    if (snapshot.targets->anyTcp) {
      for (const auto& entry : *snapshot.dests) {
        if (const auto* tcp = boost::get<TcpInterleavedDest>(&entry->dest)) {
          WriteTcp(*entry, *tcp, tcp->rtpChannel, all, info.startOfFrame);
        }
      }
    }
    if (Clock::now() >= next_report_) {
      SendReport(snapshot);
      ScheduleReport();
    }
  }

  // The fixed header of the next packet; counts the packet.
  void NextHeader(const RtpPacketInfo& info, std::span<const boost::asio::const_buffer> pieces,
                  unsigned char* header) {
    header[0] = static_cast<unsigned char>(0x80 | (info.hasExtension ? 0x10 : 0));
    header[1] = static_cast<unsigned char>((info.marker ? 0x80 : 0) | (info.payloadType & 0x7F));
    PutBe16(header + 2, sequence_.fetch_add(1));
    PutBe32(header + 4, info.timestamp);
    PutBe32(header + 8, ssrc_);
    std::size_t payload = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!(info.hasExtension && i == 0))
        payload += pieces[i].size();
    }
    packets_.fetch_add(1);
    octets_.fetch_add(payload);
  }

  // Sending thread, burst open: the packet is copied into the burst.
  void Keep(const RtpPacketInfo& info, std::span<const boost::asio::const_buffer> pieces) {
    if (burst_.empty())
      burst_snapshot_ = Take();
    const std::size_t offset = burst_bytes_.size();
    burst_bytes_.resize(offset + kRtpHeaderSize);
    NextHeader(info, pieces, burst_bytes_.data() + offset);
    for (const auto& piece : pieces) {
      const auto* bytes = static_cast<const unsigned char*>(piece.data());
      burst_bytes_.insert(burst_bytes_.end(), bytes, bytes + piece.size());
    }
    burst_.push_back({offset, burst_bytes_.size() - offset, info.startOfFrame});
    if (burst_.size() >= kMaxBurstPackets || burst_bytes_.size() >= kMaxBurstBytes)
      Flush();
  }

  void BeginBurst() {
    if (burst_depth_++ == 0)
      burst_owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  void EndBurst() {
    if (burst_depth_ == 0 || --burst_depth_ > 0)
      return;
    try {
      Flush();
    } catch (const std::exception& e) {
      Log(cookie_, LOG_WARNING, "packets of a burst not sent: %s", e.what());
    }
    burst_.clear();
    burst_bytes_.clear();
    burst_snapshot_.reset();
    burst_owner_.store(std::thread::id(), std::memory_order_relaxed);
  }

  // Sends the packets of the burst to the destinations present when its
  // first packet came that are still present.
  void Flush() {
    if (burst_.empty())
      return;
    Snapshot snapshot = Take();
    if (burst_snapshot_ && burst_snapshot_->dests != snapshot.dests) {
      auto both = std::make_shared<DestList>();
      for (const auto& entry : *snapshot.dests) {
        if (std::find(burst_snapshot_->dests->begin(), burst_snapshot_->dests->end(), entry) !=
            burst_snapshot_->dests->end())
          both->push_back(entry);
      }
      snapshot.targets = MakeTargets(*both, *snapshot.sockets, snapshot.config);
      snapshot.dests = std::move(both);
    }
    static thread_local std::vector<boost::asio::const_buffer> packets;
    packets.clear();
    for (const auto& p : burst_)
      packets.emplace_back(burst_bytes_.data() + p.offset, p.length);
    SendUdpBurst(snapshot, packets);
    if (snapshot.targets->anyTcp) {
      for (const auto& entry : *snapshot.dests) {
        if (const auto* tcp = boost::get<TcpInterleavedDest>(&entry->dest))
          WriteTcpBurst(*entry, *tcp, packets);
      }
    }
    burst_.clear();
    burst_bytes_.clear();
    burst_snapshot_.reset();
    if (Clock::now() >= next_report_) {
      SendReport(Take());
      ScheduleReport();
    }
  }

  // Every packet to every UDP target, target after target, in as few
  // sendmmsg calls as the kernel takes. Where the kernel segments UDP,
  // consecutive packets of one size (and a shorter one closing them: the
  // fragments of one unit) travel as one message that the kernel cuts into
  // the same datagrams.
  void SendUdpBurst(const Snapshot& snapshot,
                    const std::vector<boost::asio::const_buffer>& packets) {
    const auto& targets = snapshot.targets->rtp;
    if (targets.empty())
      return;
    struct Run {
      iovec iov;
      std::size_t first = 0;  // packet index
      std::size_t count = 0;
      std::uint16_t segment = 0;
    };
    static thread_local std::vector<Run> runs;
    runs.clear();
    const bool segmenting = segmentation_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const std::size_t size = packets[i].size();
      if (segmenting && !runs.empty()) {
        Run& r = runs.back();
        const bool closed = r.iov.iov_len != r.count * r.segment;  // a shorter one ended it
        if (!closed && size <= r.segment && r.count < kMaxSegments &&
            r.iov.iov_len + size <= kMaxSegmentedBytes) {
          r.iov.iov_len += size;
          ++r.count;
          continue;
        }
      }
      runs.push_back(
          {{const_cast<void*>(packets[i].data()), size}, i, 1, static_cast<std::uint16_t>(size)});
    }
    static thread_local std::vector<std::array<unsigned char, CMSG_SPACE(sizeof(std::uint16_t))>>
        controls;
    controls.resize(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (runs[r].count < 2)
        continue;
      controls[r].fill(0);
      auto* c = reinterpret_cast<cmsghdr*>(controls[r].data());
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      std::memcpy(CMSG_DATA(c), &runs[r].segment, sizeof(std::uint16_t));
    }
    constexpr std::size_t kChunk = 1024;  // the most one sendmmsg takes
    static thread_local std::vector<mmsghdr> messages;
    static thread_local std::vector<const Run*> sent_runs;
    const int fd = snapshot.sockets->rtp.get();
    messages.clear();
    sent_runs.clear();
    auto send = [&] {
      std::size_t done = 0;
      while (done < messages.size()) {
        const int n = sendmmsg(fd, messages.data() + done,
                               static_cast<unsigned>(messages.size() - done), MSG_DONTWAIT);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR)
          continue;
        const Run& run = *sent_runs[done];
        if (run.count > 1 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP ||
                              errno == ENOPROTOOPT || errno == EMSGSIZE)) {
          // The route cannot segment: these packets one by one, and no
          // more segmenting on this sender.
          if (segmentation_.exchange(false))
            Log(cookie_, LOG_INFO, "UDP segmentation refused (%s): packets go one by one",
                std::strerror(errno));
          SendOneByOne(fd, messages[done].msg_hdr, packets, run);
        }
        // Else this destination refused the packet (unreachable, buffer
        // full): the others still get it.
        ++done;
      }
      messages.clear();
      sent_runs.clear();
    };
    for (const auto& target : targets) {
      for (std::size_t r = 0; r < runs.size(); ++r) {
        mmsghdr m{};
        m.msg_hdr.msg_name = const_cast<sockaddr_storage*>(&target.first);
        m.msg_hdr.msg_namelen = target.second;
        m.msg_hdr.msg_iov = &runs[r].iov;
        m.msg_hdr.msg_iovlen = 1;
        if (runs[r].count > 1) {
          m.msg_hdr.msg_control = controls[r].data();
          m.msg_hdr.msg_controllen = controls[r].size();
        }
        messages.push_back(m);
        sent_runs.push_back(&runs[r]);
        if (messages.size() == kChunk)
          send();
      }
    }
    send();
  }

  // The packets of a run, each in a datagram of its own, to the run's target.
  static void SendOneByOne(int fd, const msghdr& to,
                           const std::vector<boost::asio::const_buffer>& packets, const auto& run) {
    std::vector<iovec> iov(run.count);
    std::vector<mmsghdr> singles(run.count);
    for (std::size_t k = 0; k < run.count; ++k) {
      const auto& packet = packets[run.first + k];
      iov[k] = {const_cast<void*>(packet.data()), packet.size()};
      singles[k] = mmsghdr{};
      singles[k].msg_hdr.msg_name = to.msg_name;
      singles[k].msg_hdr.msg_namelen = to.msg_namelen;
      singles[k].msg_hdr.msg_iov = &iov[k];
      singles[k].msg_hdr.msg_iovlen = 1;
    }
    SendMessages(fd, singles);
  }

  static void SendMessages(int fd, std::vector<mmsghdr>& messages) {
    std::size_t done = 0;
    while (done < messages.size()) {
      const int n = sendmmsg(fd, messages.data() + done,
                             static_cast<unsigned>(messages.size() - done), MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // This destination refused the packet (unreachable, buffer full):
        // the others still get it.
        ++done;
      }
    }
  }

  // The packets of a burst to one interleaved destination: in gathered
  // writes while it takes them, packet by packet while it is skipped.
  void WriteTcpBurst(Entry& entry, const TcpInterleavedDest& tcp,
                     const std::vector<boost::asio::const_buffer>& packets) {
    if (!tcp.tunnel)
      return;
    static thread_local std::vector<boost::asio::const_buffer> one(1);
    std::size_t k = 0;
    while (k < packets.size()) {
      if (budget_.count() == 0 || entry.skipping.load()) {
        one.assign(1, packets[k]);
        WriteTcp(entry, tcp, tcp.rtpChannel, one, burst_[k].start_of_frame);
        ++k;
        continue;
      }
      const auto before = Clock::now();
      const std::size_t n = tcp.tunnel->sendFrames(
          tcp.rtpChannel, std::span<const boost::asio::const_buffer>(packets).subspan(k),
          kTcpWriteTimeoutMs);
      if (n > 0) {
        entry.stalled_since.reset();
        k += n;
        if (k >= packets.size())
          break;
      }
      // Packet k was not written.
      TcpNotTaken(entry, tcp, before);
      ++k;
    }
  }

  void SendUdp(const Snapshot& snapshot, const std::vector<boost::asio::const_buffer>& all,
               bool rtcp) {
    const int fd = rtcp ? snapshot.sockets->rtcp.get() : snapshot.sockets->rtp.get();
    const auto& targets = rtcp ? snapshot.targets->rtcp : snapshot.targets->rtp;
    if (targets.empty())
      return;
    static thread_local std::vector<iovec> iov;
    iov.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      iov[i].iov_base = const_cast<void*>(all[i].data());
      iov[i].iov_len = all[i].size();
    }
    static thread_local std::vector<mmsghdr> messages;
    messages.assign(targets.size(), mmsghdr{});
    for (std::size_t i = 0; i < targets.size(); ++i) {
      msghdr& m = messages[i].msg_hdr;
      // sendmmsg only reads the address.
      m.msg_name = const_cast<sockaddr_storage*>(&targets[i].first);
      m.msg_namelen = targets[i].second;
      m.msg_iov = iov.data();
      m.msg_iovlen = iov.size();
    }
    SendMessages(fd, messages);
  }

  void WriteTcp(Entry& entry, const TcpInterleavedDest& tcp, unsigned char channel,
                const std::vector<boost::asio::const_buffer>& all, bool start_of_frame) {
    if (!tcp.tunnel)
      return;
    if (budget_.count() == 0) {
      tcp.tunnel->sendData(channel, all, 0);
      return;
    }
    if (entry.skipping.load()) {
      if (start_of_frame && tcp.tunnel->sendData(channel, all, kTcpProbeTimeoutMs) > 0) {
        entry.skipping.store(false);
        entry.stalled_since.reset();
        Log(cookie_, LOG_NOTICE,
            "interleaved client on channel %u takes data again", tcp.rtpChannel);
      } else {
        tcp_dropped_.fetch_add(1);
      }
      return;
    }
    const auto before = Clock::now();
    if (tcp.tunnel->sendData(channel, all, kTcpWriteTimeoutMs) > 0) {
      entry.stalled_since.reset();
      return;
    }
    TcpNotTaken(entry, tcp, before);
  }

  // A packet the destination did not take in a write begun at `before`:
  // dropped, and the destination skipped once it took nothing for the budget.
  void TcpNotTaken(Entry& entry, const TcpInterleavedDest& tcp, Clock::time_point before) {
    tcp_dropped_.fetch_add(1);
    if (!entry.stalled_since)
      entry.stalled_since = before;
    if (Clock::now() - *entry.stalled_since >= budget_) {
      entry.skipping.store(true);
      Log(cookie_, LOG_WARNING,
          "interleaved client on channel %u took nothing for %lld ms: skipped until it drains",
          tcp.rtpChannel, static_cast<long long>(budget_.count()));
    }
  }

  RtcpPacket BuildReport() const {
    RtcpPacket packet(1500);
    RtcpPacket::SenderInfo sender;
    sender.ssrc = ssrc_;
    std::uint32_t ntp_seconds = 0;
    std::uint32_t ntp_fraction = 0;
    boost::posix_time::ptime now;
    info_->getTransmissionInfo(ntp_seconds, ntp_fraction, now, sender.rtpTimestamp);
    sender.ntpTimestamp = (std::uint64_t{ntp_seconds} << 32) | ntp_fraction;
    sender.packetCount = static_cast<std::uint32_t>(packets_.load());
    sender.octetCount = static_cast<std::uint32_t>(octets_.load());
    packet.addSR(sender);
    packet.addSDES(ssrc_, cname_.substr(0, 255));
    return packet;
  }

  void SendReport(const Snapshot& snapshot) {
    const RtcpPacket packet = BuildReport();
    SendRtcp(snapshot, packet);
  }

  void SendRtcp(const Snapshot& snapshot, const RtcpPacket& packet) {
    const std::vector<boost::asio::const_buffer> all{
        boost::asio::const_buffer(packet.getBuffer(), packet.getLength())};
    SendUdp(snapshot, all, true);
    for (const auto& entry : *snapshot.dests) {
      const auto* tcp = boost::get<TcpInterleavedDest>(&entry->dest);
      if (tcp == nullptr || !tcp->tunnel || entry->skipping.load())
        continue;
      tcp->tunnel->sendData(tcp->rtcpChannel, all, budget_.count() == 0 ? 0 : kTcpWriteTimeoutMs);
    }
  }

  void SendBye() {
    const auto snapshot = Take();
    if (snapshot.dests->empty())
      return;
    RtcpPacket packet = BuildReport();
    packet.addBye(ssrc_);
    const std::vector<boost::asio::const_buffer> all{
        boost::asio::const_buffer(packet.getBuffer(), packet.getLength())};
    SendUdp(snapshot, all, true);
    for (const auto& entry : *snapshot.dests) {
      const auto* tcp = boost::get<TcpInterleavedDest>(&entry->dest);
      if (tcp == nullptr || !tcp->tunnel || entry->skipping.load())
        continue;
      tcp->tunnel->sendData(tcp->rtcpChannel, all, kTcpWriteTimeoutMs);
    }
  }

  void ScheduleReport() {
    std::uniform_int_distribution<int> factor(500, 1500);
    std::lock_guard<std::mutex> lock(rng_mutex_);
    next_report_ = Clock::now() + kReportInterval * factor(rng_) / 1000;
  }

  void* cookie_;
  std::shared_ptr<const StreamInfo> info_;
  const std::chrono::milliseconds budget_;
  const std::string cname_;
  std::uint32_t ssrc_ = 0;
  std::atomic<std::uint16_t> sequence_{0};
  std::atomic<std::uint64_t> packets_{0};
  std::atomic<std::uint64_t> octets_{0};
  std::atomic<std::uint64_t> tcp_dropped_{0};
  std::atomic<std::size_t> max_packet_{0};
  // Sending thread: the first report goes with the first packet.
  Clock::time_point next_report_ = Clock::now();
  std::mutex rng_mutex_;
  std::mt19937 rng_;  // Guarded by rng_mutex_.

  // The open burst; the sending thread only, but for the owner.
  struct Kept {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool start_of_frame = false;
  };
  static constexpr std::size_t kMaxBurstPackets = 128;
  // What one segmented UDP message may carry.
  static constexpr std::size_t kMaxSegments = 64;
  static constexpr std::size_t kMaxSegmentedBytes = 60000;
  // Cleared for good when the kernel refuses a segmented message.
  std::atomic<bool> segmentation_{true};
  static constexpr std::size_t kMaxBurstBytes = 256 * 1024;
  std::atomic<std::thread::id> burst_owner_{};
  int burst_depth_ = 0;
  std::vector<unsigned char> burst_bytes_;
  std::vector<Kept> burst_;
  std::optional<Snapshot> burst_snapshot_;

  mutable std::mutex mutex_;
  std::shared_ptr<const DestList> dests_;  // Guarded by mutex_.
  std::shared_ptr<const Targets> targets_;  // Guarded by mutex_.
  std::shared_ptr<Sockets> sockets_;       // Guarded by mutex_.
  Config config_;                          // Guarded by mutex_.
  std::mutex reconfigure_mutex_;
  std::shared_ptr<RtcpReactor> reactor_;
  std::uint64_t reactor_id_ = 0;  // Guarded by reconfigure_mutex_ after construction.
};

RtpSender::RtpSender(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                     const address& multicastAddress, std::uint16_t multicastPort,
                     std::uint16_t sourcePort, std::uint8_t ttl, unsigned int dscp,
                     unsigned int maxPacketSize, std::uint32_t tcpBudgetMs)
    : impl_(std::make_unique<Impl>(logCookie, std::move(streamInfo), multicastAddress,
                                   multicastPort, sourcePort, ttl, dscp, maxPacketSize,
                                   tcpBudgetMs)) {}

RtpSender::~RtpSender() = default;

void RtpSender::addDest(const Destination& dest, const udp::endpoint& rtcpSource,
                        RtcpHandler handler) {
  impl_->AddDest(dest, rtcpSource, std::move(handler));
}

bool RtpSender::removeDest(const Destination& dest, const udp::endpoint& rtcpSource) {
  return impl_->RemoveDest(dest, rtcpSource);
}

void RtpSender::removeAllDests() {
  impl_->RemoveAll();
}

std::size_t RtpSender::getDestCount() const {
  return impl_->Count();
}

void RtpSender::reconfigure(bool reopenSockets, const std::string& multicastAddress,
                            std::uint16_t multicastPort, std::uint16_t sourcePort, std::uint8_t ttl,
                            unsigned int dscp, unsigned int maxPacketSize) {
  impl_->Reconfigure(reopenSockets, multicastAddress, multicastPort, sourcePort, ttl, dscp,
                     maxPacketSize);
}

void RtpSender::processRtcpPacket(const RtcpPacket& packet, const udp::endpoint& source) {
  impl_->ProcessRtcp(packet, source);
}

address RtpSender::getMulticastAddress() const {
  return impl_->Take().config.group;
}
std::uint16_t RtpSender::getMulticastPort() const {
  return impl_->Take().config.group_port;
}
std::uint8_t RtpSender::getTtl() const {
  return impl_->Take().config.ttl;
}
unsigned int RtpSender::getDscp() const {
  return impl_->Take().config.dscp;
}
std::uint16_t RtpSender::getRtpPort() const {
  return impl_->Take().sockets->rtp_port;
}
std::uint16_t RtpSender::getRtcpPort() const {
  return impl_->Take().sockets->rtcp_port;
}
std::uint32_t RtpSender::getSsrc() const {
  return impl_->ssrc_;
}
std::uint64_t RtpSender::getPacketCount() const {
  return impl_->packets_.load();
}
std::uint64_t RtpSender::getTcpDroppedPackets() const {
  return impl_->tcp_dropped_.load();
}

void RtpSender::sendRtpPacket(const RtpPacketInfo& info,
                              std::span<const boost::asio::const_buffer> pieces) {
  impl_->Send(info, pieces);
}

std::uint16_t RtpSender::getNextSequenceNumber() const {
  return impl_->sequence_.load();
}

std::size_t RtpSender::getMaxPacketSize() const {
  return impl_->max_packet_.load();
}

void RtpSender::beginBurst() {
  impl_->BeginBurst();
}

void RtpSender::endBurst() {
  impl_->EndBurst();
}

void RtpSender::sendReportNow() {
  impl_->SendReport(impl_->Take());
}

}  // namespace vmark::rtp
