#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/metadata/MetadataComm.h"
#include "tavik/metadata/MetadataReceiver.h"
#include "tavik/metadata/MetadataSender.h"
#include "tavik/osa/Exception.h"

namespace tavik::metadata {
namespace {

namespace fs = std::filesystem;
using Header = MetadataComm::tMetadataChunkHeader;
using tavik::osa::TimeStruct;

std::vector<unsigned char> Pattern(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>((i * 31 + seed) % 251);
  }
  return bytes;
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/metadata-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "meta.sock").string();
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kTrace, true);
    tavik::core::Logger::AddAppender(&log_, false);
    raw_ = std::make_unique<MetadataComm>(path_, false);
  }
  void TearDown() override {
    tavik::core::Logger::RemoveAppender(&log_);
    fs::remove_all(dir_);
  }

  bool Logged(const std::string& text) const {
    for (int i = 0; i < log_.GetMessageCount(); ++i) {
      if (log_.GetMessage(i) == text) {
        return true;
      }
    }
    return false;
  }

  // Sends one hand-made chunk as a sender with that identity would.
  int SendChunk(std::uint64_t source, std::uint16_t total, std::uint16_t offset,
                const std::vector<unsigned char>& payload, std::int32_t type = 4,
                std::uint32_t tag = 7, std::uint32_t microseconds = 5) {
    Header header = {};
    header.sourceId = source;
    header.packageType = type;
    header.totalLength = total;
    header.offset = offset;
    header.tag = tag;
    header.seconds = 1000;
    header.microseconds = microseconds;
    std::vector<unsigned char> copy = payload;
    return raw_->SendMetadataChunk(header, copy.data(), static_cast<unsigned short>(copy.size()));
  }

  struct Message {
    int result = 0;
    MetadataFormat::ePackageTypes type = MetadataFormat::kNoPackage;
    TimeStruct time;
    unsigned tag = 0;
    unsigned char* data = nullptr;
  };
  Message Get(MetadataReceiver& receiver, unsigned timeout_sec = 0) {
    Message message;
    message.result = receiver.GetMetadataBuffer(message.type, message.time, message.data,
                                                message.tag, timeout_sec);
    return message;
  }

  fs::path dir_;
  std::string path_;
  tavik::core::MemoryAppender log_;
  std::unique_ptr<MetadataComm> raw_;  // Sends hand-made chunks to path_.
};

std::string Hex4(const std::vector<unsigned char>& bytes, std::size_t offset) {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", bytes[offset], bytes[offset + 1],
                bytes[offset + 2], bytes[offset + 3]);
  return hex;
}

TEST_F(MetadataTest, ReassemblesMessagesFromAnotherProcess) {
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> big_buffer(65535);
  std::vector<unsigned char> small_buffer(200);
  std::vector<unsigned char> time_buffer(12);
  receiver.AddReceiveBuffer(big_buffer.data(), 65535);
  const std::vector<unsigned char> big = Pattern(65535, 1);
  const std::vector<unsigned char> small = Pattern(100, 2);

  const pid_t child = fork();
  if (child == 0) {
    MetadataSender sender(path_);
    std::vector<unsigned char> copy = big;
    int ok = sender.SendMetadata(MetadataFormat::kDrawingData, TimeStruct(1700000000, 250000),
                                 copy.data(), 65535, 11) == 31;
    std::vector<unsigned char> copy_small = small;
    ok &= sender.SendMetadata(MetadataFormat::kMotionData, TimeStruct(3, 4), copy_small.data(), 100,
                              12) == 100;
    ok &= sender.SendMetadata(static_cast<MetadataFormat::ePackageTypes>(9), TimeStruct(5, 6),
                              nullptr, 0, 13) == 0;
    ok &= sender.SendTimePackage(TimeStruct(1700000000, 250000), 14) == 12;
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Message first = Get(receiver, 30);
  ASSERT_EQ(first.result, 65535);
  EXPECT_EQ(first.type, MetadataFormat::kDrawingData);
  EXPECT_EQ(first.time, TimeStruct(1700000000, 250000));
  EXPECT_EQ(first.tag, 11u);
  ASSERT_EQ(first.data, big_buffer.data());
  EXPECT_EQ(big_buffer, big);
  // The buffer went with the message; the owner lends the next one.
  receiver.AddReceiveBuffer(small_buffer.data(), 200);

  Message second = Get(receiver, 30);
  ASSERT_EQ(second.result, 100);
  EXPECT_EQ(second.type, MetadataFormat::kMotionData);
  EXPECT_EQ(second.tag, 12u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), small_buffer.begin()));
  receiver.AddReceiveBuffer(small_buffer.data(), 200);

  Message empty = Get(receiver, 30);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.type, 9);
  EXPECT_EQ(empty.tag, 13u);
  EXPECT_EQ(empty.time, TimeStruct(5, 6));
  receiver.AddReceiveBuffer(small_buffer.data(), 200);

  Message time = Get(receiver, 30);
  ASSERT_EQ(time.result, 12);
  EXPECT_EQ(time.type, MetadataFormat::kTimePackage);
  EXPECT_EQ(time.tag, 14u);
  EXPECT_EQ(std::vector<unsigned char>(small_buffer.begin(), small_buffer.begin() + 8),
            (std::vector<unsigned char>{0x65, 0x53, 0xF1, 0x00, 0x00, 0x03, 0xD0, 0x90}));
  receiver.AddReceiveBuffer(small_buffer.data(), 200);

  // Nothing more: a time-out of 0 returns at once with no package.
  Message none = Get(receiver, 0);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.type, MetadataFormat::kNoPackage);
  while (receiver.GiveBackReceiveBuffer(nullptr) != nullptr) {
  }
}

// An independent reader of the wire format: Python unpacks the datagrams.
TEST_F(MetadataTest, DatagramsCarryTheHeaderInHostOrder) {
  const std::string out_file = (dir_ / "out.txt").string();
  const std::string script =
      "import socket, struct, sys\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "s.bind(sys.argv[1])\n"
      "lines = []\n"
      "for i in range(4):\n"
      "    d = s.recv(70000)\n"
      "    f = struct.unpack('=QiHHIIII', d[:32])\n"
      "    lines.append(' '.join(str(x) for x in (len(d),) + f) + ' ' + d[32:36].hex())\n"
      "open(sys.argv[2], 'w').write('\\n'.join(lines) + '\\n')\n";
  const pid_t peer = fork();
  if (peer == 0) {
    execl(TAVIK_PYTHON, TAVIK_PYTHON, "-c", script.c_str(), path_.c_str(), out_file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(path_); }));
  MetadataSender sender(path_);
  std::vector<unsigned char> big = Pattern(65535, 0);
  ASSERT_EQ(
      sender.SendMetadata(MetadataFormat::kDrawingData, TimeStruct(77, 88), big.data(), 100, 5),
      100);
  ASSERT_EQ(sender.SendMetadata(MetadataFormat::kMotionData, TimeStruct(1, 2), nullptr, 0, 6), 0);
  ASSERT_EQ(sender.SendMetadata(MetadataFormat::kDrawingData, TimeStruct(3, 4), big.data(), 65535,
                                0xFFFFFFFF),
            31);
  int status = 0;
  ASSERT_EQ(waitpid(peer, &status, 0), peer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::uint64_t id = sender.GetSourceId();
  EXPECT_EQ(id & 0xFFFFFFFFu, static_cast<std::uint64_t>(getpid()));
  const std::string ids = std::to_string(id);
  std::ifstream in(out_file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "132 " + ids + " 4 100 0 5 77 88 0 " + Hex4(big, 0) + "\n" +  //
                            "32 " + ids + " 5 0 0 6 1 2 0 \n" +                       //
                            "65536 " + ids + " 4 65535 0 4294967295 3 4 0 " + Hex4(big, 0) + "\n" +
                            "63 " + ids + " 4 65535 65504 4294967295 3 4 0 " + Hex4(big, 65504) +
                            "\n");
}

TEST_F(MetadataTest, InterleavedSendersGoToTheirOwnBuffers) {
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> low(100);
  std::vector<unsigned char> high(100);
  receiver.AddReceiveBuffer(low.data(), 100);
  receiver.AddReceiveBuffer(high.data(), 100);
  const auto a = Pattern(60, 1);
  const auto b = Pattern(60, 2);
  ASSERT_EQ(SendChunk(1, 60, 0, {a.begin(), a.begin() + 30}), 30);
  ASSERT_EQ(SendChunk(2, 60, 0, {b.begin(), b.begin() + 20}), 20);
  ASSERT_EQ(SendChunk(1, 60, 30, {a.begin() + 30, a.end()}), 30);
  ASSERT_EQ(SendChunk(2, 60, 20, {b.begin() + 20, b.end()}), 40);
  Message first = Get(receiver);
  Message second = Get(receiver);
  ASSERT_EQ(first.result, 60);
  ASSERT_EQ(second.result, 60);
  EXPECT_NE(first.data, second.data);
  const auto& first_bytes = first.data == low.data() ? low : high;
  const auto& second_bytes = second.data == low.data() ? low : high;
  EXPECT_TRUE(std::equal(a.begin(), a.end(), first_bytes.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), second_bytes.begin()));
}

TEST_F(MetadataTest, PollingAssemblesOverSeveralCalls) {
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> buffer(100);
  receiver.AddReceiveBuffer(buffer.data(), 100);
  const auto bytes = Pattern(50, 3);
  ASSERT_EQ(SendChunk(1, 50, 0, {bytes.begin(), bytes.begin() + 25}), 25);
  EXPECT_EQ(Get(receiver).result, 0);
  ASSERT_EQ(SendChunk(1, 50, 25, {bytes.begin() + 25, bytes.end()}), 25);
  Message message = Get(receiver);
  EXPECT_EQ(message.result, 50);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
}

TEST_F(MetadataTest, DropsWhatCannotBePlaced) {
  const auto bytes = Pattern(80, 4);
  const struct {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::vector<unsigned char>>> chunks;  // offset, payload
    std::uint16_t total;
    const char* warning;
    std::uint32_t microseconds = 5;
  } kCases[] = {
      {"continuation without a message", {{40, {bytes.begin(), bytes.begin() + 40}}}, 80, nullptr},
      {"chunk past the end of its message",
       {{0, {bytes.begin(), bytes.begin() + 80}}},
       40,
       "Inconsistent metadata messages"},
      {"chunk ending past the message",
       {{0, {bytes.begin(), bytes.begin() + 40}}, {40, {bytes.begin(), bytes.begin() + 60}}},
       80,
       "Inconsistent metadata messages"},
      {"gap in the message",
       {{0, {bytes.begin(), bytes.begin() + 20}}, {40, {bytes.begin() + 40, bytes.end()}}},
       80,
       "Inconsistent metadata messages"},
      {"message larger than the buffer",
       {{0, {bytes.begin(), bytes.begin() + 80}}},
       80,
       "Error return from ReadMetadaChunk -2"},
      {"microseconds of a whole second",
       {{0, {bytes.begin(), bytes.begin() + 10}}},
       10,
       "Metadata chunk with an invalid time",
       1000000},
      {"microseconds past the largest time",
       {{0, {bytes.begin(), bytes.begin() + 10}}},
       10,
       "Metadata chunk with an invalid time",
       0xffffffffu},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    MetadataReceiver receiver(path_);
    std::vector<unsigned char> buffer(64);
    receiver.AddReceiveBuffer(buffer.data(), 64);
    for (const auto& [offset, payload] : c.chunks) {
      ASSERT_EQ(SendChunk(1, c.total, offset, payload, 4, 7, c.microseconds),
                static_cast<int>(payload.size()));
    }
    // A good message behind them still arrives in the same buffer.
    ASSERT_EQ(SendChunk(2, 10, 0, {bytes.begin(), bytes.begin() + 10}, 5, 99), 10);
    Message message;
    ASSERT_NO_THROW(message = Get(receiver));
    EXPECT_EQ(message.result, 10);
    EXPECT_EQ(message.tag, 99u);
    EXPECT_EQ(message.data, buffer.data());
    if (c.warning != nullptr) {
      EXPECT_TRUE(Logged(c.warning));
    }
  }
}

TEST_F(MetadataTest, NewMessageReplacesAnUnfinishedOne) {
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> buffer(100);
  receiver.AddReceiveBuffer(buffer.data(), 100);
  const auto bytes = Pattern(40, 5);
  ASSERT_EQ(SendChunk(1, 40, 0, {bytes.begin(), bytes.begin() + 20}, 4, 1), 20);
  ASSERT_EQ(SendChunk(1, 40, 0, {bytes.begin(), bytes.begin() + 20}, 4, 2), 20);
  ASSERT_EQ(SendChunk(1, 40, 20, {bytes.begin() + 20, bytes.end()}, 4, 2), 20);
  Message message = Get(receiver);
  EXPECT_EQ(message.result, 40);
  EXPECT_EQ(message.tag, 2u);
  EXPECT_TRUE(Logged("Didn't finish old message before getting a new one"));
}

TEST_F(MetadataTest, BusyBuffersReclaimTheLowestAddress) {
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> memory(200);
  unsigned char* low = memory.data();
  unsigned char* high = memory.data() + 100;
  receiver.AddReceiveBuffer(high, 100);
  receiver.AddReceiveBuffer(low, 100);
  const auto bytes = Pattern(50, 6);
  ASSERT_EQ(SendChunk(1, 50, 0, {bytes.begin(), bytes.begin() + 10}), 10);
  ASSERT_EQ(SendChunk(2, 50, 0, {bytes.begin(), bytes.begin() + 10}), 10);
  ASSERT_EQ(SendChunk(3, 10, 0, {bytes.begin(), bytes.begin() + 10}), 10);
  Message message = Get(receiver);
  EXPECT_EQ(message.result, 10);
  EXPECT_EQ(message.data, low);
  EXPECT_TRUE(Logged("No unused buffers, reclaiming one"));
}

TEST_F(MetadataTest, ReportsMissingBuffersAndEmptyQueue) {
  MetadataReceiver receiver(path_);
  EXPECT_EQ(Get(receiver).result, 0);
  ASSERT_EQ(SendChunk(1, 4, 0, {1, 2, 3, 4}), 4);
  Message message = Get(receiver);
  EXPECT_EQ(message.result, -3);
  EXPECT_TRUE(Logged("No Buffers available"));
  std::vector<unsigned char> a(8);
  std::vector<unsigned char> b(8);
  receiver.AddReceiveBuffer(b.data(), 8);
  receiver.AddReceiveBuffer(a.data(), 8);
  unsigned char* lowest = std::min(a.data(), b.data());
  unsigned char* other = std::max(a.data(), b.data());
  EXPECT_EQ(receiver.GiveBackReceiveBuffer(nullptr), lowest);
  EXPECT_EQ(receiver.GiveBackReceiveBuffer(lowest), nullptr);
  EXPECT_EQ(receiver.GiveBackReceiveBuffer(other), other);
  EXPECT_EQ(receiver.GiveBackReceiveBuffer(nullptr), nullptr);
}

TEST_F(MetadataTest, SendersNeedABoundReceiver) {
  MetadataSender sender(path_);
  unsigned char byte = 1;
  EXPECT_EQ(sender.SendMetadata(MetadataFormat::kDrawingData, TimeStruct(), &byte, 1, 1), -4);
  MetadataReceiver receiver(path_);
  std::vector<unsigned char> buffer(8);
  receiver.AddReceiveBuffer(buffer.data(), 8);
  EXPECT_EQ(Get(receiver).result, 0);
  EXPECT_EQ(sender.SendMetadata(MetadataFormat::kDrawingData, TimeStruct(), &byte, 1, 2), 1);
  Message message = Get(receiver);
  EXPECT_EQ(message.result, 1);
  EXPECT_EQ(message.tag, 2u);
}

TEST_F(MetadataTest, ReceiverOwnsOnlyItsSocketAtThePath) {
  // A regular file at the path is neither removed nor replaced.
  { std::ofstream(path_) << "keep me"; }
  {
    MetadataReceiver receiver(path_);
    std::vector<unsigned char> buffer(8);
    receiver.AddReceiveBuffer(buffer.data(), 8);
    EXPECT_EQ(Get(receiver).result, -4);
  }
  std::ifstream kept(path_);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
  fs::remove(path_);

  // A socket left behind is replaced, and removed when the receiver ends.
  {
    MetadataReceiver stale(path_);
    // Simulate a crashed receiver: the file stays while a new one starts.
    MetadataReceiver receiver(path_);
    std::vector<unsigned char> buffer(8);
    receiver.AddReceiveBuffer(buffer.data(), 8);
    ASSERT_EQ(SendChunk(1, 1, 0, {9}), 1);
    EXPECT_EQ(Get(receiver).result, 1);
  }
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(MetadataTest, ChannelEdges) {
  MetadataComm sender(path_, false);
  Header header = {};
  header.sourceId = 1;
  std::vector<unsigned char> huge(65505);
  EXPECT_THROW(sender.SendMetadataChunk(header, huge.data(), 65505), tavik::osa::Exception);
  unsigned short length = 1;
  EXPECT_EQ(sender.ReceiveMetadataChunk(header, nullptr, 0, length, 0), -1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sender.GetMaxChunkSize(), 65504u);
  EXPECT_EQ(sender.WaitForSend(1), 1);

  MetadataComm receiver(path_, true);
  // A datagram shorter than a header.
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(sendto(fd, "short", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 5);
  close(fd);
  unsigned char dst[64];
  EXPECT_EQ(receiver.ReceiveMetadataChunk(header, dst, sizeof(dst), length, 30), -1);
  // A payload larger than the destination stays readable.
  header.sourceId = 5;
  unsigned char payload[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(sender.SendMetadataChunk(header, payload, 10), 10);
  Header got = {};
  EXPECT_EQ(receiver.ReceiveMetadataChunk(got, dst, 4, length, 30), -2);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(got.sourceId, 5u);
  EXPECT_EQ(receiver.ReadMetadataChunk(got, dst, sizeof(dst)), 10);
  EXPECT_EQ(std::memcmp(dst, payload, 10), 0);
  EXPECT_EQ(receiver.ReceiveMetadataChunk(got, dst, sizeof(dst), length, 0), 0);
}

TEST(MetadataFormatTest, FormatsTimePackagesInTheLocalZone) {
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved == nullptr ? "" : saved;
  const struct {
    const char* zone;
    std::vector<unsigned char> expected;
  } kCases[] = {
      {"UTC0", {0x65, 0x53, 0xF1, 0x00, 0x00, 0x03, 0xD0, 0x90, 0x00, 0x00, 0x00, 0x00}},
      // 2023-11-14 is standard time: one hour east is -60 minutes west.
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       {0x65, 0x53, 0xF1, 0x00, 0x00, 0x03, 0xD0, 0x90, 0xFF, 0xC4, 0x00, 0x00}},
      {"EST5EDT,M3.2.0,M11.1.0",
       {0x65, 0x53, 0xF1, 0x00, 0x00, 0x03, 0xD0, 0x90, 0x01, 0x2C, 0x00, 0x00}},
  };
  const MetadataFormat format;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    std::vector<unsigned char> out(12, 0xEE);
    EXPECT_EQ(format.FormatTimePackage(TimeStruct(1700000000, 250000), out.data(), 12), 12);
    EXPECT_EQ(out, c.expected);
  }
  // Summer time: daylight 60 minutes, the standard offset is kept.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  std::vector<unsigned char> summer(12);
  ASSERT_EQ(format.FormatTimePackage(TimeStruct(1690000000, 0), summer.data(), 12), 12);
  EXPECT_EQ(summer[8], 0xFF);
  EXPECT_EQ(summer[9], 0xC4);
  EXPECT_EQ(summer[10], 0x00);
  EXPECT_EQ(summer[11], 60);
  std::vector<unsigned char> short_out(11, 0xEE);
  EXPECT_EQ(format.FormatTimePackage(TimeStruct(1, 2), short_out.data(), 11), -1);
  EXPECT_EQ(short_out, std::vector<unsigned char>(11, 0xEE));
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved_tz.c_str(), 1);
  }
  tzset();
}

}  // namespace
}  // namespace tavik::metadata
