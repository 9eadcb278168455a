// RTSP fan-out: one H.264 clip (1280x720, 25 fps, about 2 Mbit/s) streamed
// to N clients at once by our pipeline host (clip source -> VideoRtspSink)
// and by GStreamer's RTSP server (shared media factory, the same clip at the
// pace of its time stamps), in the same run. One load client (this process:
// epoll, plain RTSP, recvmmsg) opens the sessions over UDP unicast or TCP
// interleaved and counts what arrives and the sequence gaps, so that neither
// server is credited for dropping packets. Prints per transport and N:
//   each server's CPU time per second of wall time (from /proc) in total and
//   per client, and the ratio ours / GStreamer's;
//   each client's mean received rate and the sequence gaps;
// then where our time goes per RTP packet delivered, by thread (on-CPU
// time from the scheduler, its share in the kernel, wake-ups per frame);
// then, with each server pinned to one core, the most clients of the list
// served with under 1 % loss, and the ratio; and one line of our figures
// with ten UDP clients and one TCP client that never reads.
//
// The RTSP server limits the connections of one client address (setting
// "rtsp.connections.peraddress"), so the load client spreads its sessions
// over several loopback source addresses, 16 sessions to each of 127.0.0.1,
// 127.0.0.2, ...: every server sees many ordinary clients and keeps its
// limit as shipped.
//
// Our pipeline host runs beside the IPC broker, as on the camera.
//
// Run inside scripts/isolate (RTSP on 554, the settings store):
//   scripts/isolate build/bench/rtsp-fanout-bench [window seconds [only]]
// where `only` keeps the rounds named, a transport ("udp", "tcp") or one
// round ("tcp:1"), comma-separated, and skips the pinned rounds (for
// profiling one case).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kDir = "/tmp/rtsp-fanout";
const int kCounts[] = {1, 10, 50, 100, 200};
const int kPinnedCounts[] = {1, 10, 50, 100, 200, 400, 600, 800};

// A child process from an argument vector; standard output to a pipe when
// asked, else to a log file.
class Process {
 public:
  Process(const std::vector<std::string>& argv, bool pipe_out, const std::string& log) {
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_out) {
      if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_out) {
      close(fds[1]);
      out_ = fds[0];
    }
    if (rc != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }
  pid_t pid() const { return pid_; }
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

int Run(const std::vector<std::string>& argv) {
  Process p(argv, false, kDir + "/cmd.log");
  int status = 0;
  waitpid(p.pid(), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User and system CPU time of a process and all its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close_paren = text.rfind(')');
  std::istringstream fields(text.substr(close_paren + 2));
  std::string f;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15; ++i) {
    fields >> f;
    if (i == 14)
      utime = std::stoull(f);
    if (i == 15)
      stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Pins every thread of a process to one CPU.
void Pin(pid_t pid, int cpu) {
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(std::stoi(entry.path().filename().string()), sizeof set, &set);
  }
}

void Unpin(pid_t pid) {
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency());
         ++c)
      CPU_SET(c, &set);
    sched_setaffinity(std::stoi(entry.path().filename().string()), sizeof set, &set);
  }
}

// One RTSP session of the load client.
struct Session {
  int control = -1;  // the RTSP connection (and the data of TCP sessions)
  int rtp = -1;      // UDP sessions
  int rtcp = -1;
  std::string id;
  std::string buffer;  // TCP: bytes not yet parsed
  bool reads = true;
  bool started = false;
  std::uint16_t next_seq = 0;
  unsigned long long packets = 0;
  unsigned long long bytes = 0;
  unsigned long long gaps = 0;

  void Count(const unsigned char* rtp_packet, std::size_t length) {
    if (length < 12)
      return;
    const std::uint16_t seq = static_cast<std::uint16_t>(rtp_packet[2] << 8 | rtp_packet[3]);
    if (started) {
      const std::uint16_t delta = static_cast<std::uint16_t>(seq - next_seq);
      if (delta < 32768)
        gaps += delta;
    }
    started = true;
    next_seq = static_cast<std::uint16_t>(seq + 1);
    ++packets;
    bytes += length;
  }
};

// The answer to one request on a blocking connection; bytes after it stay
// in `rest`.
std::string Exchange(int fd, const std::string& request, std::string& rest) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    throw std::runtime_error("send failed");
  std::string data = rest;
  rest.clear();
  char chunk[65536];
  for (;;) {
    // Interleaved data may come before the answer that starts it.
    while (data.size() >= 4 && data[0] == '$') {
      const std::size_t length = static_cast<unsigned char>(data[2]) << 8 |
                                 static_cast<unsigned char>(data[3]);
      if (data.size() < 4 + length)
        break;
      data.erase(0, 4 + length);
    }
    const auto end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      std::smatch m;
      const std::string head = data.substr(0, end);
      if (std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)", std::regex::icase)))
        length = std::stoul(m[1]);
      if (data.size() >= end + 4 + length) {
        rest = data.substr(end + 4 + length);
        return data.substr(0, end + 4 + length);
      }
    }
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      throw std::runtime_error("connection closed");
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

// Sessions per loopback source address: well under the server's limit.
constexpr int kSessionsPerAddress = 16;

// The loopback address of the load client's session `index` (0-based).
std::string SourceAddress(int index) {
  return "127.0.0." + std::to_string(1 + index / kSessionsPerAddress);
}

int Connect(std::uint16_t port, const std::string& source = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind to " + source);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("connect to " + std::to_string(port) + " failed");
  }
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

int BindUdp(const std::string& address, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int size = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Server {
  std::string name;
  std::uint16_t port;
  std::string path;  // "/p" or "/clip"
  pid_t pid;
};

// What the threads of one name used: on-CPU time (scheduler, ns), user and
// system ticks, voluntary switches (wake-ups after waiting).
struct ThreadUse {
  unsigned long long run_ns = 0;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  unsigned long long wakeups = 0;
};

// The server's threads by name; threads without a name of their own are
// "other".
std::map<std::string, ThreadUse> ThreadUses(pid_t pid) {
  std::map<std::string, ThreadUse> uses;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error)) {
    const std::string dir = entry.path().string();
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (name == "pemberk-host")
      name = "other";
    ThreadUse& use = uses[name];
    unsigned long long run = 0;
    std::ifstream(dir + "/schedstat") >> run;
    use.run_ns += run;
    std::ifstream stat_file(dir + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto close_paren = text.rfind(')');
    if (close_paren != std::string::npos) {
      std::istringstream fields(text.substr(close_paren + 2));
      std::string f;
      for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
          use.user_ticks += std::stoull(f);
        if (i == 15)
          use.system_ticks += std::stoull(f);
      }
    }
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        use.wakeups += std::stoull(line.substr(line.find(':') + 1));
    }
  }
  return uses;
}

struct Result {
  double cpu_per_second = 0;  // server CPU seconds per wall second
  // Per thread name, what the window used.
  std::map<std::string, ThreadUse> threads;
  double wall = 0;
  double mbits_per_client = 0;
  unsigned long long packets = 0;
  unsigned long long gaps = 0;
  double loss() const {
    return packets + gaps == 0 ? 1.0 : static_cast<double>(gaps) / static_cast<double>(packets + gaps);
  }
};

std::uint16_t g_next_udp_port = 20000;

// Opens n sessions (plus `stalled` TCP sessions that never read), measures
// a window and tears everything down.
Result Measure(const Server& server, bool tcp, int n, double window_s, int stalled = 0) {
  std::vector<std::unique_ptr<Session>> sessions;
  int cseq = 0;
  const std::string base = "rtsp://127.0.0.1:" + std::to_string(server.port) + server.path;
  auto open_session = [&](bool use_tcp, bool reads) {
    const std::string source = SourceAddress(static_cast<int>(sessions.size()));
    // Kept from the start, so that a session that fails half-way is ended too.
    sessions.push_back(std::make_unique<Session>());
    Session* s = sessions.back().get();
    s->reads = reads;
    s->control = Connect(server.port, source);
    std::string answer = Exchange(
        s->control,
        "DESCRIBE " + base + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) +
            "\r\nAccept: application/sdp\r\n\r\n",
        s->buffer);
    std::smatch m;
    std::string content_base = base + "/";
    if (std::regex_search(answer, m, std::regex("Content-Base: *([^\r\n]+)", std::regex::icase)))
      content_base = m[1];
    const auto media = answer.find("m=video");
    std::string control;
    const std::string tail = media == std::string::npos ? answer : answer.substr(media);
    if (std::regex_search(tail, m, std::regex("a=control:([^\r\n]+)")))
      control = m[1];
    const std::string setup_url =
        control.rfind("rtsp://", 0) == 0 ? control : content_base + control;
    std::string transport;
    if (use_tcp) {
      transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
    } else {
      for (;;) {
        const std::uint16_t p = g_next_udp_port;
        g_next_udp_port = static_cast<std::uint16_t>(p + 2 >= 60000 ? 20000 : p + 2);
        s->rtp = BindUdp(source, p);
        if (s->rtp < 0)
          continue;
        s->rtcp = BindUdp(source, static_cast<std::uint16_t>(p + 1));
        if (s->rtcp < 0) {
          close(s->rtp);
          continue;
        }
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" +
                    std::to_string(p + 1);
        break;
      }
    }
    answer = Exchange(s->control,
                      "SETUP " + setup_url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) +
                          "\r\nTransport: " + transport + "\r\n\r\n",
                      s->buffer);
    if (!std::regex_search(answer, m, std::regex("Session: *([^;\r\n]+)", std::regex::icase)))
      throw std::runtime_error("SETUP refused: " + answer.substr(0, answer.find('\r')));
    s->id = m[1];
    std::string play_url = content_base;
    if (!play_url.empty() && play_url.back() == '/')
      play_url.pop_back();
    answer = Exchange(s->control,
                      "PLAY " + play_url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) +
                          "\r\nSession: " + s->id + "\r\n\r\n",
                      s->buffer);
    if (answer.compare(0, 12, "RTSP/1.0 200") != 0)
      throw std::runtime_error("PLAY refused: " + answer.substr(0, answer.find('\r')));
    fcntl(s->control, F_SETFL, fcntl(s->control, F_GETFL) | O_NONBLOCK);
  };
  // TEARDOWN to every session that began and reads (a stalled one ends with
  // its connection), then every socket closed.
  auto end_sessions = [&] {
    for (const auto& s : sessions) {
      const std::string teardown = "TEARDOWN " + base +
                                   " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) +
                                   "\r\nSession: " + s->id + "\r\n\r\n";
      if (s->reads && !s->id.empty())
        send(s->control, teardown.data(), teardown.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& s : sessions) {
      close(s->control);
      if (s->rtp >= 0)
        close(s->rtp);
      if (s->rtcp >= 0)
        close(s->rtcp);
    }
    sessions.clear();
  };
  try {
    for (int i = 0; i < stalled; ++i)
      open_session(true, false);
    for (int i = 0; i < n; ++i)
      open_session(tcp, true);
  } catch (const std::exception& e) {
    // A UDP session outlives its connection: without TEARDOWN the server
    // would stream to it for the whole session time-out, into later rounds.
    const std::size_t failed = sessions.size();
    end_sessions();
    throw std::runtime_error(server.name + " session " + std::to_string(failed) + ": " + e.what());
  }

  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    Session& s = *sessions[i];
    if (!s.reads)
      continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(epoll, EPOLL_CTL_ADD, tcp ? s.control : s.rtp, &ev);
  }

  constexpr int kBatch = 64;
  std::vector<std::vector<unsigned char>> slots(kBatch, std::vector<unsigned char>(2048));
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  std::vector<unsigned char> chunk(1 << 16);
  auto pump = [&](Clock::time_point until, bool counting) {
    epoll_event events[256];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0)
        return;
      const int ready = epoll_wait(epoll, events, 256, static_cast<int>(left));
      for (int e = 0; e < ready; ++e) {
        Session& s = *sessions[events[e].data.u64];
        if (!tcp) {
          for (;;) {
            for (int k = 0; k < kBatch; ++k) {
              iov[k] = {slots[k].data(), slots[k].size()};
              msgs[k] = {};
              msgs[k].msg_hdr.msg_iov = &iov[k];
              msgs[k].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(s.rtp, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0)
              break;
            for (int k = 0; k < got && counting; ++k)
              s.Count(slots[k].data(), msgs[k].msg_len);
            if (!counting)
              s.started = false;
          }
          continue;
        }
        for (;;) {
          const ssize_t got = recv(s.control, chunk.data(), chunk.size(), MSG_DONTWAIT);
          if (got <= 0)
            break;
          s.buffer.append(reinterpret_cast<const char*>(chunk.data()),
                          static_cast<std::size_t>(got));
        }
        std::size_t at = 0;
        while (s.buffer.size() - at >= 4) {
          if (s.buffer[at] != '$') {
            // An RTSP message in the stream (none is expected after PLAY).
            const auto end = s.buffer.find("\r\n\r\n", at);
            if (end == std::string::npos)
              break;
            at = end + 4;
            continue;
          }
          const std::size_t length = static_cast<unsigned char>(s.buffer[at + 2]) << 8 |
                                     static_cast<unsigned char>(s.buffer[at + 3]);
          if (s.buffer.size() - at < 4 + length)
            break;
          if (s.buffer[at + 1] == 0) {
            if (counting)
              s.Count(reinterpret_cast<const unsigned char*>(s.buffer.data() + at + 4), length);
            else
              s.started = false;
          }
          at += 4 + length;
        }
        s.buffer.erase(0, at);
      }
    }
  };
  // One second to settle, then the window.
  pump(Clock::now() + std::chrono::seconds(1), false);
  const auto threads0 = ThreadUses(server.pid);
  const double cpu0 = CpuSeconds(server.pid);
  const auto t0 = Clock::now();
  pump(t0 + std::chrono::milliseconds(static_cast<long>(window_s * 1000)), true);
  const double cpu1 = CpuSeconds(server.pid);
  const auto threads1 = ThreadUses(server.pid);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

  Result r;
  r.cpu_per_second = (cpu1 - cpu0) / wall;
  r.wall = wall;
  for (const auto& [name, after] : threads1) {
    const auto before = threads0.find(name);
    const ThreadUse zero;
    const ThreadUse& b = before == threads0.end() ? zero : before->second;
    ThreadUse& d = r.threads[name];
    d.run_ns = after.run_ns - std::min(after.run_ns, b.run_ns);
    d.user_ticks = after.user_ticks - std::min(after.user_ticks, b.user_ticks);
    d.system_ticks = after.system_ticks - std::min(after.system_ticks, b.system_ticks);
    d.wakeups = after.wakeups - std::min(after.wakeups, b.wakeups);
  }
  unsigned long long bytes = 0;
  for (const auto& s : sessions) {
    if (!s->reads)
      continue;
    r.packets += s->packets;
    r.gaps += s->gaps;
    bytes += s->bytes;
  }
  r.mbits_per_client = static_cast<double>(bytes) * 8 / wall / 1e6 / n;

  end_sessions();
  close(epoll);
  // Let the servers drop the sessions before the next round.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  return r;
}

void Print(const char* transport, int n, const Result& ours, const Result& gst) {
  std::printf(
      "%-4s N=%-3d  cpu ms/s ours %7.1f (%6.2f/client)  gst %7.1f (%6.2f/client)  ratio %5.2f"
      "  |  rx Mbit/s/client ours %5.2f gaps %llu (%.2f%%)  gst %5.2f gaps %llu (%.2f%%)\n",
      transport, n, ours.cpu_per_second * 1000, ours.cpu_per_second * 1000 / n,
      gst.cpu_per_second * 1000, gst.cpu_per_second * 1000 / n,
      gst.cpu_per_second > 0 ? ours.cpu_per_second / gst.cpu_per_second : 0.0,
      ours.mbits_per_client, ours.gaps, ours.loss() * 100, gst.mbits_per_client, gst.gaps,
      gst.loss() * 100);
  std::fflush(stdout);
}

// Where our time went per RTP packet delivered (to one client), by thread:
// on-CPU time, its share in the kernel, and wake-ups per frame (25 a second).
std::string Breakdown(const char* transport, int n, const Result& r) {
  const double delivered = static_cast<double>(r.packets);
  if (delivered == 0 || r.wall <= 0)
    return "";
  std::vector<std::pair<std::string, ThreadUse>> ranked(r.threads.begin(), r.threads.end());
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return a.second.run_ns > b.second.run_ns; });
  unsigned long long total_ns = 0;
  for (const auto& [name, use] : ranked)
    total_ns += use.run_ns;
  char line[512];
  std::snprintf(line, sizeof line, "%-4s N=%-3d  %5.0f packets/s  %6.3f us/packet:", transport, n,
                delivered / r.wall, static_cast<double>(total_ns) / 1000 / delivered);
  std::string out = line;
  const double frames = r.wall * 25;
  int shown = 0;
  for (const auto& [name, use] : ranked) {
    if (use.run_ns == 0 || shown == 3)
      break;
    const unsigned long long ticks = use.user_ticks + use.system_ticks;
    std::snprintf(line, sizeof line, "  %s %.3f (kernel %.0f%%, %.1f wake-ups/frame)", name.c_str(),
                  static_cast<double>(use.run_ns) / 1000 / delivered,
                  ticks == 0
                      ? 0.0
                      : 100.0 * static_cast<double>(use.system_ticks) / static_cast<double>(ticks),
                  static_cast<double>(use.wakeups) / frames);
    out += line;
    ++shown;
  }
  return out + "\n";
}

int MostServed(const Server& server, bool tcp, double window_s) {
  int best = 0;
  for (int n : kPinnedCounts) {
    Result r;
    try {
      r = Measure(server, tcp, n, window_s);
    } catch (const std::exception& e) {
      std::printf("  %s N=%d: %s\n", server.name.c_str(), n, e.what());
      break;
    }
    if (r.loss() >= 0.01) {
      std::printf("  %s N=%d: %llu packets, %llu gaps\n", server.name.c_str(), n, r.packets,
                  r.gaps);
      break;
    }
    best = n;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double window_s = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::string only = argc > 2 ? argv[2] : "";
  // Whether a round is run: all of them without `only`.
  auto wanted = [&only](bool tcp, int n) {
    if (only.empty())
      return true;
    const std::string transport = tcp ? "tcp" : "udp";
    std::istringstream items(only);
    for (std::string item; std::getline(items, item, ',');) {
      if (item == transport || item == transport + ":" + std::to_string(n))
        return true;
    }
    return false;
  };
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  if (isolated == nullptr || std::string(isolated) != "1") {
    std::fprintf(stderr, "run inside scripts/isolate (RTSP on 554, the settings store)\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Three descriptors per UDP session.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  fs::create_directories(kDir);
  std::printf("making the clip (1280x720, 25 fps, 2 Mbit/s, 120 s)\n");
  std::fflush(stdout);
  if (Run({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
           "testsrc2=size=1280x720:rate=25", "-t", "120", "-c:v", "libx264", "-preset",
           "veryfast", "-pix_fmt", "yuv420p", "-b:v", "2M", "-maxrate", "2M", "-bufsize", "1M",
           "-x264-params", "aud=1:keyint=50", "-bsf:v", "filter_units=remove_types=6", "-f",
           "h264", kDir + "/clip.h264"}) != 0 ||
      Run({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-r", "25", "-i",
           kDir + "/clip.h264", "-c", "copy", kDir + "/clip.mp4"}) != 0) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }
  std::ofstream(kDir + "/bench.ini")
      << "[pemberk]\nt.pipelines = Video\n[Video]\nt.pipeline.head = Clip\n"
      << "[Clip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\n"
      << "clip.file = " << kDir << "/clip.h264\nclip.format = H264\nwidth = 1280\n"
      << "height = 720\nframe.rate = 25\nt.pipeline.next = Sink\n"
      << "[Sink]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = VideoRtspSink\n"
      << "configapi.name = bench_video\ntransport.group = enc\n"
      << "stream0.unicast.presentation.name = p\nstream0.unicast.track.name = track1\n";
  setenv("TAVIK_SETTINGS_LOCALFILE", "", 1);
  setenv("LD_LIBRARY_PATH", PEMBERK_MODULE_DIR, 1);
  // The IPC broker first, as on the camera: without it the host's IPC
  // sockets would keep reconnecting and charge that to our server.
  Process broker_process({VMARK_BROKER_PROGRAM}, false, kDir + "/broker.log");
  for (int i = 0; i < 100 && !fs::exists("/tmp/sockets/vmark_targ_router.ipc"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Process ours_process({PEMBERK_HOST_PROGRAM, kDir + "/bench.ini"}, false, kDir + "/host.log");
  Process gst_process({"/usr/bin/python3", RTSP_FANOUT_GST_SCRIPT, kDir + "/clip.mp4"}, true,
                      kDir + "/gst.log");
  const std::string gst_port = gst_process.ReadLine();
  if (gst_port.empty()) {
    std::fprintf(stderr, "the GStreamer server did not start\n");
    return 1;
  }
  Server ours{"ours", 554, "/p", ours_process.pid()};
  Server gst{"gst-rtsp-server", static_cast<std::uint16_t>(std::stoi(gst_port)), "/clip",
             gst_process.pid()};
  // Until our server answers.
  for (int i = 0; i < 100; ++i) {
    try {
      close(Connect(554));
      break;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The load client keeps off the core the servers are pinned to later.
  cpu_set_t mine;
  CPU_ZERO(&mine);
  for (unsigned c = 1; c < std::thread::hardware_concurrency(); ++c)
    CPU_SET(c, &mine);
  sched_setaffinity(0, sizeof mine, &mine);

  std::printf("window %.1f s; CPU is the server process's user+system time per second\n",
              window_s);
  std::string breakdown;
  for (bool tcp : {false, true}) {
    for (int n : kCounts) {
      if (!wanted(tcp, n))
        continue;
      try {
        const Result o = Measure(ours, tcp, n, window_s);
        breakdown += Breakdown(tcp ? "tcp" : "udp", n, o);
        const Result g = Measure(gst, tcp, n, window_s);
        Print(tcp ? "tcp" : "udp", n, o, g);
      } catch (const std::exception& e) {
        std::printf("%s N=%d: %s\n", tcp ? "tcp" : "udp", n, e.what());
        std::fflush(stdout);
      }
    }
  }

  std::printf(
      "where our time goes per RTP packet delivered, by thread (on-CPU time, its share "
      "in the kernel, wake-ups per frame):\n%s",
      breakdown.c_str());
  std::fflush(stdout);
  if (!only.empty())
    return 0;
  std::printf("each server pinned to CPU 0: most clients of {1,10,50,100,200,400,600,800} "
              "served with under 1%% loss\n");
  Pin(ours.pid, 0);
  Pin(gst.pid, 0);
  for (bool tcp : {false, true}) {
    const int o = MostServed(ours, tcp, window_s);
    const int g = MostServed(gst, tcp, window_s);
    std::printf("%-4s pinned: ours %d, gst-rtsp-server %d, ratio %.2f\n", tcp ? "tcp" : "udp", o,
                g, g > 0 ? static_cast<double>(o) / g : 0.0);
  }
  Unpin(ours.pid);
  Unpin(gst.pid);

  try {
    const Result r = Measure(ours, false, 10, window_s, 1);
    std::printf("ours, 10 udp clients + 1 tcp client that never reads: cpu %.1f ms/s, rx %.2f "
                "Mbit/s/client, gaps %llu (%.2f%%)\n",
                r.cpu_per_second * 1000, r.mbits_per_client, r.gaps, r.loss() * 100);
  } catch (const std::exception& e) {
    std::printf("ours with a stalled tcp client: %s\n", e.what());
  }
  if (waitpid(gst.pid, nullptr, WNOHANG) != 0) {
    std::printf("the GStreamer server ended:\n");
    std::ifstream err(kDir + "/gst.log.err");
    std::printf("%s\n", std::string((std::istreambuf_iterator<char>(err)),
                                    std::istreambuf_iterator<char>()).c_str());
  }
  return 0;
}
