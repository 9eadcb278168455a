#include "tavik/inet/TcpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SocketTestUtil.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/inet/TcpSocketStream.h"

namespace tavik::osa {
namespace {

using testing::WaitFor;

// Keeps accepted connections; optionally echoes one message on each and
// optionally holds the accept thread until released.
class Collector : public ITcpSocketAccept {
 public:
  void AcceptSocket(TcpSocket* socket) override {
    std::unique_ptr<TcpSocket> owned(socket);
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !hold_; });
    if (echo_) {
      char buf[256];
      const int n = owned->Recv(buf, sizeof(buf), 10);
      if (n > 0) {
        owned->SendAll(buf, static_cast<unsigned>(n));
      }
    }
    sockets_.push_back(std::move(owned));
    cv_.notify_all();
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_.size();
  }
  void SetEcho(bool echo) { echo_ = echo; }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
    cv_.notify_all();
  }
  void Drop(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.at(i).reset();
  }
  TcpSocket* At(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_.at(i).get();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<TcpSocket>> sockets_;
  bool echo_ = false;
  bool hold_ = false;
};

// Keeps the lines logged while it is attached.
class RecordingAppender : public core::ILogAppender {
 public:
  RecordingAppender() {
    core::Logger::AddAppender(this, false);
    core::Logger::GetLogger("TcpServer")->SetLevel(core::Logger::kTrace);
  }
  ~RecordingAppender() override { core::Logger::RemoveAppender(this); }

  void AppendV(core::Logger::LogLevel, const char*, const char* logger_name, const char* format,
               va_list args) const override {
    char line[512];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(logger_name) + ": " + line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

uint16_t Be16(const std::string& s, std::size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                               static_cast<unsigned char>(s[at + 1]));
}

struct Record {
  uint16_t source_port;
  uint16_t destination_port;
  std::string payload;
};

// Parses a capture file, checking every fixed field and the checksum.
std::vector<Record> ParseCapture(const std::string& file) {
  std::vector<Record> records;
  EXPECT_GE(file.size(), 24u);
  if (file.size() < 24) {
    return records;
  }
  EXPECT_EQ(Le32(file, 0), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(file, 4), 0x00040002u);
  EXPECT_EQ(Le32(file, 16), 65535u);
  EXPECT_EQ(Le32(file, 20), 1u);
  std::size_t at = 24;
  while (at + 16 + 62 <= file.size()) {
    const uint32_t captured = Le32(file, at + 8);
    EXPECT_EQ(Le32(file, at + 12), captured);
    const std::string frame = file.substr(at + 16, captured);
    EXPECT_EQ(frame.size(), captured);
    const std::size_t data_length = captured - 62;
    EXPECT_EQ(Be16(frame, 12), 0x86DD);
    EXPECT_EQ(static_cast<unsigned char>(frame[14]), 0x60);
    EXPECT_EQ(Be16(frame, 18), data_length + 8);
    EXPECT_EQ(static_cast<unsigned char>(frame[20]), 17);
    EXPECT_EQ(static_cast<unsigned char>(frame[21]), 64);
    EXPECT_EQ(Be16(frame, 58), data_length + 8);
    // A valid checksum makes the one's-complement sum of pseudo header, UDP
    // header and data all ones.
    uint32_t sum = static_cast<uint32_t>(data_length + 8) + 17;
    for (std::size_t i = 54; i + 1 < frame.size(); i += 2) {
      sum += Be16(frame, i);
    }
    if ((frame.size() - 54) % 2 != 0) {
      sum += static_cast<uint32_t>(static_cast<unsigned char>(frame.back())) << 8;
    }
    while (sum >> 16) {
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    EXPECT_EQ(sum, 0xFFFFu);
    records.push_back({Be16(frame, 54), Be16(frame, 56), frame.substr(62)});
    at += 16 + captured;
  }
  EXPECT_EQ(at, file.size());
  return records;
}

void SendCommand(const char* name, const char* command) {
  TcpSocket client;
  client.Connect(name, 0, 5);
  client.SendAll(command, static_cast<unsigned>(std::strlen(command)));
  // The server closes a command connection without answering.
  char buf[4];
  EXPECT_EQ(client.Recv(buf, sizeof(buf), 10), 0);
}

std::string Exchange(const char* name, const std::string& text) {
  TcpSocket client;
  client.Connect(name, 0, 5);
  client.SendAll(text.data(), static_cast<unsigned>(text.size()));
  char buf[256] = {};
  const int n = client.Recv(buf, sizeof(buf), 10);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(TcpServerTest, CapturesTrafficOnRequestOfRoot) {
  Collector collector;
  collector.SetEcho(true);
  TcpServer server("capture-test", 0);
  server.Start(&collector, 8);

  EXPECT_EQ(Exchange("capture-test", "before"), "before");  // connection 1024
  SendCommand("capture-test", "dump start\n");              // 1025
  struct stat st;
  ASSERT_EQ(stat("/tmp/capture-test.pcap", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Exchange("capture-test", "x"), "x");  // 1026
  SendCommand("capture-test", "dump stop\n");     // 1027
  EXPECT_EQ(Exchange("capture-test", "after"), "after");
  server.Stop();

  const std::string file = ReadFile("/tmp/capture-test.pcap");
  ASSERT_EQ(file.size(), 24u + 2 * 79u);  // one-byte payloads: 16 + 62 + 1 each
  const std::vector<Record> records = ParseCapture(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source_port, 1026);
  EXPECT_EQ(records[0].destination_port, 0);
  EXPECT_EQ(records[0].payload, "x");
  EXPECT_EQ(records[1].source_port, 0);
  EXPECT_EQ(records[1].destination_port, 1026);
  EXPECT_EQ(Le32(file, 24 + 8), 63u);
}

// Closes every connection at once, or echoes one message when asked.
class Closer : public ITcpSocketAccept {
 public:
  void AcceptSocket(TcpSocket* socket) override {
    std::unique_ptr<TcpSocket> owned(socket);
    if (echo) {
      char buf[64];
      const int n = owned->Recv(buf, sizeof(buf), 10);
      if (n > 0) {
        owned->SendAll(buf, static_cast<unsigned>(n));
      }
    }
    ++count;
  }
  std::atomic<bool> echo{false};
  std::atomic<unsigned> count{0};
};

TEST(TcpServerTest, ConnectionNumbersWrapFrom65535To1024) {
  Closer closer;
  TcpServer server("wrap-test", 0);
  server.Start(&closer, 1024);
  // Connections 1024 to 65533, each sending one byte so that the command
  // check does not wait.
  constexpr unsigned kPlain = 65534 - 1024;
  for (unsigned i = 0; i < kPlain; ++i) {
    if (i % 512 == 0) {
      ASSERT_TRUE(WaitFor([&] { return closer.count + 512 >= i; }));
    }
    TcpSocket client;
    client.Connect("wrap-test", 0, 5);
    client.SendAll("!", 1);
  }
  ASSERT_TRUE(WaitFor([&] { return closer.count == kPlain; }));
  closer.echo = true;
  SendCommand("wrap-test", "dump start\n");    // 65534
  EXPECT_EQ(Exchange("wrap-test", "a"), "a");  // 65535
  EXPECT_EQ(Exchange("wrap-test", "b"), "b");  // 1024 again
  server.Stop();
  const std::vector<Record> records = ParseCapture(ReadFile("/tmp/wrap-test.pcap"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].source_port, 65535);
  EXPECT_EQ(records[1].destination_port, 65535);
  EXPECT_EQ(records[2].source_port, 1024);
  EXPECT_EQ(records[3].destination_port, 1024);
}

TEST(TcpServerTest, CaptureIgnoresOtherUsersAndPlantedLinks) {
  Collector collector;
  collector.SetEcho(true);
  // The socket's group lets the unprivileged peer below connect at all, so
  // that the server's own check of its peer is what refuses it.
  setenv("TAVIK_SOCKET_GROUP", "65534", 1);
  TcpServer server("guarded", 0);
  unsetenv("TAVIK_SOCKET_GROUP");
  server.Start(&collector, 8);

  // A peer that is not root cannot switch the capture.
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(2);
    }
    try {
      SendCommand("guarded", "dump start\n");
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access("/tmp/guarded.pcap", F_OK), 0);
  EXPECT_EQ(collector.Count(), 0u);

  // A link planted where the capture goes is not followed.
  { std::ofstream("/tmp/victim") << "precious"; }
  ASSERT_EQ(symlink("/tmp/victim", "/tmp/guarded.pcap"), 0);
  SendCommand("guarded", "dump start\n");
  EXPECT_EQ(Exchange("guarded", "abc"), "abc");
  server.Stop();
  EXPECT_EQ(ReadFile("/tmp/victim"), "precious");
  struct stat st;
  ASSERT_EQ(lstat("/tmp/guarded.pcap", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ParseCapture(ReadFile("/tmp/guarded.pcap")).size(), 2u);
}

TEST(TcpServerTest, ConnectionsMayOutliveTheirServer) {
  Collector collector;
  auto server = std::make_unique<TcpServer>("outlive", 0);
  server->Start(&collector, 4);
  SendCommand("outlive", "dump start\n");
  TcpSocket client;
  client.Connect("outlive", 0, 5);
  client.SendAll("!", 1);
  ASSERT_TRUE(WaitFor([&] { return collector.Count() == 1; }));
  server.reset();

  TcpSocket* connection = collector.At(0);
  char c = 0;
  EXPECT_EQ(connection->Recv(&c, 1, 5), 1);
  EXPECT_EQ(connection->SendAll("ok", 2), 2);
  // The capture ended with the server.
  EXPECT_TRUE(ParseCapture(ReadFile("/tmp/outlive.pcap")).empty());
}

TEST(TcpServerTest, IncompleteCommandIsAnOrdinaryConnection) {
  Collector collector;
  collector.SetEcho(true);
  TcpServer server("plain", 0);
  server.Start(&collector, 8);
  EXPECT_EQ(Exchange("plain", "dump start"), "dump start");
  // Stopping a capture that does not run only closes the command connection.
  SendCommand("plain", "dump stop\n");
  EXPECT_EQ(collector.Count(), 1u);
  server.Stop();
  EXPECT_NE(access("/tmp/plain.pcap", F_OK), 0);
}

// Whether `text` is queued on `socket`, left there.
bool Queued(TcpSocket* socket, const std::string& text) {
  char buf[64] = {};
  const ssize_t n = recv(socket->getHandle(), buf, sizeof(buf), MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && std::string(buf, static_cast<std::size_t>(n)) == text;
}

TEST(TcpServerTest, SilentClientHoldsUpNobody) {
  Collector collector;
  TcpServer server("silent-test", 0);
  server.Start(&collector, 8);

  // A client connects and says nothing, a second one connects and speaks: the
  // second reaches the callback first, while the first is still given its
  // chance to send a capture command. A round in which the speaker took longer
  // than that chance proves nothing either way, so a few rounds are allowed.
  bool speaker_first = false;
  for (int round = 0; round < 3 && !speaker_first; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = collector.Count();
    TcpSocket silent;
    silent.Connect("silent-test", 0, 5);
    TcpSocket speaker;
    speaker.Connect("silent-test", 0, 5);
    speaker.SendAll("hello", 5);
    ASSERT_TRUE(WaitFor([&] { return collector.Count() > before; }));
    speaker_first = Queued(collector.At(before), "hello");

    // The silent client is an ordinary client all the same.
    silent.SendAll("late", 4);
    ASSERT_TRUE(WaitFor([&] { return collector.Count() == before + 2; }));
    TcpSocket* late = collector.At(speaker_first ? before + 1 : before);
    char buf[8] = {};
    ASSERT_EQ(late->Recv(buf, sizeof(buf), 10), 4);
    EXPECT_EQ(std::string(buf, 4), "late");
  }
  EXPECT_TRUE(speaker_first) << "a silent client held up the next one";
  server.Stop();
}

TEST(TcpServerTest, ResetClientDoesNotEndTheServer) {
  RecordingAppender log;
  Collector collector;
  TcpServer server("127.0.0.1", 0);
  const uint16_t port = server.GetLocalPort();
  server.Start(&collector, 8);

  // Hold the accept thread so that the next client is gone before it is
  // accepted.
  collector.Hold(true);
  TcpSocket first;
  first.Connect("127.0.0.1", port, 5);
  {
    // Connect, then reset: a zero linger time makes close send a reset.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    struct linger lg = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(fd);
  }
  collector.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return collector.Count() >= 1; }));

  TcpSocket later;
  later.Connect("127.0.0.1", port, 5);
  EXPECT_TRUE(WaitFor([&] { return collector.Count() >= 2; }));
  server.Stop();
  // The reset connection was either dropped or handed on; the server lived.
  EXPECT_TRUE(log.Contains("TcpServer: dropping accepted connection: getpeername failed") ||
              collector.Count() == 3);
}

TEST(TcpServerTest, StopWakesServersOnAnyAddressAndAllowsRestart) {
  const char* kHosts[] = {"127.0.0.2", "::1", "stop-test"};
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    std::unique_ptr<TcpServer> server;
    try {
      server = std::make_unique<TcpServer>(host, 0);
    } catch (const SocketException& e) {
      if (std::strcmp(host, "::1") == 0) {
        continue;  // no IPv6 loopback here
      }
      FAIL() << e.what();
    }
    Collector collector;
    server->Start(&collector, 4);
    server->Stop();
    server->Start(&collector, 4);
    TcpSocket client;
    client.Connect(host, server->GetLocalPort(), 5);
    EXPECT_TRUE(WaitFor([&] { return collector.Count() == 1; }));
    server->Stop();
    server->Stop();
  }
  // Stopping a server that never started returns at once.
  TcpServer idle("127.0.0.1", 0);
  idle.Stop();
}

TEST(TcpServerTest, DestroyingARunningServerStopsIt) {
  Collector collector;
  auto server = std::make_unique<TcpServer>("destroy-test", 0);
  server->Start(&collector, 4);
  server.reset();
  EXPECT_NE(access("/tmp/sockets/destroy-test", F_OK), 0);
}

TEST(TcpServerTest, ClassifiesAcceptErrors) {
  for (int err : {EINTR, EAGAIN, ENONET, EPROTO, ENOPROTOOPT, EOPNOTSUPP, ENETDOWN, ENETUNREACH,
                  ECONNABORTED, ECONNRESET, EHOSTDOWN, EHOSTUNREACH, 512}) {
    EXPECT_FALSE(TcpServer::IsFatalError(err)) << err;
  }
  for (int err : {EBADF, EINVAL, EMFILE, ENFILE, ENOMEM, ENOTSOCK}) {
    EXPECT_TRUE(TcpServer::IsFatalError(err)) << err;
  }
}

// A connected local pair for the stream tests.
struct StreamPair {
  Collector collector;
  TcpServer server{"stream-test", 0};
  TcpSocket client;
  TcpSocket* peer = nullptr;

  StreamPair() {
    server.Start(&collector, 4);
    client.Connect("stream-test", 0, 5);
    client.SendAll("!", 1);  // skip the command peek's wait
    EXPECT_TRUE(WaitFor([&] { return collector.Count() == 1; }));
    peer = collector.At(0);
    char bang;
    peer->Recv(&bang, 1, 5);
  }
  ~StreamPair() { server.Stop(); }
};

TEST(TcpSocketStreamTest, SendsOnlyWhenFullOrFlushed) {
  StreamPair pair;
  char buf[1024];
  {
    TcpSocketStream stream(&pair.client);
    stream << std::string(255, 'a');
    EXPECT_THROW(pair.peer->Recv(buf, sizeof(buf), 0), SocketException);
    stream << "bc";  // the 257th byte pushes out the first 256
    std::string got;
    while (got.size() < 256) {
      const int n = pair.peer->Recv(buf, sizeof(buf), 10);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, std::string(255, 'a') + "b");
    stream << "def";
    stream.flush();
    const int n = pair.peer->Recv(buf, sizeof(buf), 10);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "cdef");
    stream << "lost";
  }
  // The destructor alone sends nothing.
  EXPECT_THROW(pair.peer->Recv(buf, sizeof(buf), 0), SocketException);
}

TEST(TcpSocketStreamTest, ReadsLinesTimesOutAndSeesEnd) {
  StreamPair pair;
  TcpSocketStream stream(&pair.client, 1);
  const std::string text = "first line\n" + std::string(600, 'x') + "\n";
  pair.peer->SendAll(text.data(), static_cast<unsigned>(text.size()));
  std::string line;
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(line, "first line");
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(line, std::string(600, 'x'));

  // Nothing more within the time-out: the stream goes bad.
  EXPECT_FALSE(std::getline(stream, line));
  EXPECT_TRUE(stream.bad());

  TcpSocketStream again(&pair.client, 5);
  pair.peer->SendAll("tail", 4);
  pair.collector.Drop(0);
  char buf[16] = {};
  again.read(buf, sizeof(buf));
  EXPECT_EQ(again.gcount(), 4);
  EXPECT_TRUE(again.eof());
  EXPECT_FALSE(again.bad());
}

}  // namespace
}  // namespace tavik::osa
