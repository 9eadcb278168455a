// periph-eepromd as a program inside scripts/isolate behind the real router:
// the eeprom_partition_table and eeprom_raw classes over image files, two
// applications sharing partition locks, and the configuration cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "DaemonTestSupport.h"

namespace {

using namespace vcp2::daemons::testing;

constexpr std::uint16_t kTable0 = 0x4000, kRaw0 = 0x4001, kTable1 = 0x4002, kRaw1 = 0x4003;
constexpr char kImage0[] = "/tmp/eeprom/board.img";
constexpr char kImage1[] = "/tmp/eeprom/sensor.img";
constexpr std::size_t kSize = 32768;

Config EepromConfig() {
  return {{"eeprom_peripheral_address", "AI16384,16386"},
          {"eeprom_raw_peripheral_address", "AI16385,16387"},
          {"eeprom_implementation", "ASfile,file"},
          {"eeprom_name", std::string("AS") + kImage0 + "," + kImage1},
          {"eeprom_location", "AI1,2"},
          {"eeprom_raw_location", "AI3,4"},
          {"eeprom_peripheral_device_id", "AI4096,4097"},
          {"eeprom_raw_peripheral_device_id", "AI8192,8193"},
          {"eeprom_partition_offsets_0", "AI512,1024,4096,8192"},
          {"eeprom_partition_sizes_0", "AI512,3072,36,24576"},
          {"eeprom_partition_tagged_0", "ABFALSE,TRUE,TRUE,FALSE"},
          {"eeprom_partition_types_0", "ASPFIX,IFRU,ICAL,PRSV"},
          // Partition 1 reaches past the device's end: its table passes (the
          // sizes add up), its bytes beyond the end do not exist.
          {"eeprom_partition_offsets_1", "AI512,32000"},
          {"eeprom_partition_sizes_1", "AI1024,1000"},
          {"eeprom_partition_tagged_1", "ABFALSE,FALSE"},
          {"eeprom_partition_types_1", "ASIFIX,PRSV"}};
}

void WriteImage(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Response(const App& app, void (*fill)(const vcp2_message*, vcp2_message*)) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  fill(&sent, &response);
  return BytesOf(response);
}

Bytes ClassError(const App& app, std::uint16_t peripheral, std::uint16_t id) {
  const vcp2_message sent = app.Sent();
  vcp2_message error;
  vcp2_initialize_message_error_response_struct(&sent, &error, peripheral, id);
  return BytesOf(error);
}

Bytes Busy(const App& app, std::uint16_t peripheral) {
  const vcp2_message sent = app.Sent();
  vcp2_message error;
  vcp2_common_initialize_busy_error(&sent, &error, peripheral);
  return BytesOf(error);
}

Bytes Data(const App& app, const Bytes& data) {
  const vcp2_message sent = app.Sent();
  Bytes field(22, 0);
  std::copy(data.begin(), data.end(), field.begin());
  vcp2_message response;
  vcp2_eeprom_partition_table_0013_initialize_read_response(&sent, &response, field.data());
  return BytesOf(response);
}

Bytes Empty(const App& app) {
  return Response(app, vcp2_eeprom_partition_table_0013_initialize_write_response);
}

vcp2_message PartitionInfo(std::uint8_t partition) {
  vcp2_message frame;
  vcp2_eeprom_partition_table_0013_initialize_get_partition_info_command(&frame, kTable0,
                                                                         partition);
  return frame;
}

Bytes PartitionInfoAnswer(const App& app, std::uint16_t id, std::uint32_t size,
                          std::uint32_t available, std::uint16_t tagged, std::uint16_t used,
                          std::uint16_t valid) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_eeprom_partition_table_0013_initialize_get_partition_info_response(
      &sent, &response, id, size, available, tagged, used, valid);
  return BytesOf(response);
}

vcp2_message Read(std::uint16_t peripheral, std::uint8_t size, std::uint8_t partition,
                  std::uint32_t offset) {
  vcp2_message frame;
  vcp2_eeprom_partition_table_0013_initialize_read_command(&frame, peripheral, size, partition,
                                                           offset);
  return frame;
}

vcp2_message Write(std::uint8_t size, std::uint8_t partition, std::uint32_t offset,
                   const Bytes& data) {
  Bytes field(16, 0);
  std::copy(data.begin(), data.end(), field.begin());
  vcp2_message frame;
  vcp2_eeprom_partition_table_0013_initialize_write_command(&frame, kTable0, size, partition,
                                                            offset, field.data());
  return frame;
}

vcp2_message RawRead(std::uint16_t peripheral, std::uint8_t size, std::uint8_t index,
                     std::uint32_t address) {
  vcp2_message frame;
  vcp2_eeprom_raw_0012_initialize_read_command(&frame, peripheral, size, index, address);
  return frame;
}

class EepromDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start(PERIPH_SIM, {"--root", kRoot, "--gpio", "23", "--spi-addresses", "256"});
    ASSERT_EQ(sim_.Notification(), "READY=1") << sim_.Err();
    WriteConfig("vcp2_daemon", {{"posix_message_queue_enable", "BFALSE"},
                                {"spi_addresses", "AI256"},
                                {"spi_clock", "I1000000"},
                                {"spi_driver", "S/dev/spidev0.0"},
                                {"spi_gpio", "I23"},
                                {"spi_gpio_edge", "Srising"}});
    router_.Start(VCP2_DAEMON, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(router_.Notification(), "READY=1") << router_.Err();
    WriteImage(kImage0, Bytes(kSize, 0));
    Bytes second(kSize);
    for (std::size_t i = 0; i < second.size(); ++i) {
      second[i] = static_cast<std::uint8_t>(i * 7);
    }
    WriteImage(kImage1, second);
  }
  void TearDown() override {
    for (DaemonProcess* process : {&daemon_, &router_, &sim_}) {
      process->Signal(SIGTERM);
      process->Wait();
    }
  }
  std::string Start(const std::optional<Config>& config) {
    if (config) {
      WriteConfig("vcp2_eeprom_partition_table_0013", *config);
    } else {
      std::filesystem::remove("/etc/settings/CONFIG_vcp2_eeprom_partition_table_0013");
    }
    daemon_.Start(PERIPH_EEPROMD, {});
    return daemon_.Notification();
  }
  void Serve() {
    ASSERT_EQ(Start(EepromConfig()), "READY=1") << daemon_.Err();
    ASSERT_TRUE(a_.WaitRouted(kTable0));
    ASSERT_TRUE(a_.WaitRouted(kRaw1));
  }

  DaemonProcess sim_, router_, daemon_;
  zmq::context_t context_;
  App a_{context_};
  App b_{context_};
};

TEST_F(EepromDaemonTest, ConfigurationCasesEndWithTheirTextsAndResults) {
  const auto with = [](const std::string& key, const std::string& value) {
    Config config = EepromConfig();
    for (auto& [k, v] : config) {
      if (k == key) {
        v = value;
      }
    }
    return config;
  };
  Config no_address = EepromConfig();
  no_address.erase(no_address.begin());
  const struct {
    const char* name;
    std::optional<Config> config;
    const char* notification;
    int status;
    const char* err;  // standard error ends with it
  } kCases[] = {
      {"no component", std::nullopt, "ERRNO=5", 1, "ERROR: alloc shared_ptr failed\n"},
      {"no addresses", no_address, "READY=1", 0,
       "Couldn't get vcp2_address configuration values.  Shutting down.\n"},
      {"two addresses, one raw", with("eeprom_raw_peripheral_address", "AI16385"), "ERRNO=5", 1,
       "Invalid eeprom address configuration\n"},
      {"unknown implementation", with("eeprom_implementation", "ASeeprom,file"), "ERRNO=5", 1,
       "ERROR: peripheral init failed\n"},
      {"missing file", with("eeprom_name", "AS/tmp/eeprom/none.img,/tmp/eeprom/sensor.img"),
       "ERRNO=5", 1, "eepromMain threw exception\n"},
      {"short lists", with("eeprom_location", "AI1"), "ERRNO=5", 1,
       "ERROR: peripheral init failed\n"},
      {"default table overlaps", with("eeprom_partition_offsets_0", "AI512,1000,4096,8192"),
       "ERRNO=5", 1, "ERROR: peripheral init failed\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Start(c.config), c.notification);
    EXPECT_EQ(daemon_.Wait(), c.status);
    const std::string err = daemon_.Err();
    EXPECT_TRUE(err.size() >= std::strlen(c.err) &&
                err.compare(err.size() - std::strlen(c.err), std::string::npos, c.err) == 0)
        << err;
  }
  WriteImage(kImage0, Bytes(511, 0));
  EXPECT_EQ(Start(EepromConfig()), "ERRNO=5");
  EXPECT_EQ(daemon_.Wait(), 1);
}

TEST_F(EepromDaemonTest, PartitionTableClassAnswersEveryCommand) {
  Serve();
  // A blank EEPROM: no table until format_eeprom.
  EXPECT_ANSWER(a_, InfoCommand(kTable0), PeripheralInfoWith(a_, 0x0013, {0, 3}, {0, 1}, 0, 1));
  EXPECT_ANSWER(a_, PartitionInfo(0), ClassError(a_, kTable0, 38));
  EXPECT_ANSWER(a_, Read(kTable0, 4, 0, 0), ClassError(a_, kTable0, 38));
  EXPECT_ANSWER(a_, DeviceIdCommand(kTable0, 0), InvalidPayload(a_, kTable0, 0));
  vcp2_message format;
  vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(&format, kTable0);
  EXPECT_ANSWER(a_, format,
                Response(a_, vcp2_eeprom_partition_table_0013_initialize_format_eeprom_response));
  EXPECT_ANSWER(a_, InfoCommand(kTable0), PeripheralInfoWith(a_, 0x0013, {0, 3}, {0, 1}, 4, 1));
  EXPECT_ANSWER(a_, DeviceIdCommand(kTable0, 3), DeviceId(a_, 4096));
  EXPECT_ANSWER(a_, PartitionInfo(1), PartitionInfoAnswer(a_, 66, 3072, 0, 1, 0, 0));
  EXPECT_ANSWER(a_, PartitionInfo(0), PartitionInfoAnswer(a_, 1, 512, 0, 0, 0, 0));

  vcp2_message frame;
  vcp2_eeprom_partition_table_0013_initialize_format_partition_command(&frame, kTable0, 1);
  EXPECT_ANSWER(a_, frame, Empty(a_));
  vcp2_eeprom_partition_table_0013_initialize_format_partition_command(&frame, kTable0, 2);
  EXPECT_ANSWER(a_, frame, Empty(a_));  // 36 bytes: just enough
  vcp2_eeprom_partition_table_0013_initialize_format_partition_command(&frame, kTable0, 0);
  EXPECT_ANSWER(a_, frame, ClassError(a_, kTable0, 32));
  vcp2_eeprom_partition_table_0013_initialize_append_tag_command(&frame, kTable0, 0x10, 5, 1);
  EXPECT_ANSWER(a_, frame, Empty(a_));
  EXPECT_ANSWER(a_, frame, ClassError(a_, kTable0, 37));
  EXPECT_ANSWER(a_, PartitionInfo(1),
                PartitionInfoAnswer(a_, 66, 3072, 3072 - 16 - 32 - 8, 1, 1, 1));

  const Bytes abc = {'a', 'b', 'c'};
  Bytes field(16, 0);
  std::copy(abc.begin(), abc.end(), field.begin());
  vcp2_eeprom_partition_table_0013_initialize_write_tag_command(&frame, kTable0, 0x10, 1, 3, 1,
                                                                field.data());
  EXPECT_ANSWER(a_, frame, Empty(a_));
  vcp2_eeprom_partition_table_0013_initialize_read_tag_command(&frame, kTable0, 0x10, 1, 8, 0);
  EXPECT_ANSWER(a_, frame, Data(a_, {0, 'a', 'b', 'c', 0, 0, 0, 0}));
  vcp2_eeprom_partition_table_0013_initialize_read_tag_command(&frame, kTable0, 0x10, 1, 8, 1);
  EXPECT_ANSWER(a_, frame, ClassError(a_, kTable0, 34));
  vcp2_eeprom_partition_table_0013_initialize_read_tag_command(&frame, kTable0, 0x11, 1, 1, 0);
  EXPECT_ANSWER(a_, frame, ClassError(a_, kTable0, 35));
  vcp2_eeprom_partition_table_0013_initialize_get_tag_info_command(&frame, kTable0, 0x10, 1);
  {
    const Bytes answer = a_.Call(frame);
    const vcp2_message sent = a_.Sent();
    vcp2_message expected;
    vcp2_eeprom_partition_table_0013_initialize_get_tag_info_response(
        &sent, &expected, 8, 3072 - 8 - 8, 'a' + 'b' + 'c');
    EXPECT_EQ(answer, BytesOf(expected));
  }
  vcp2_eeprom_partition_table_0013_initialize_get_tag_info_num_command(&frame, kTable0, 0, 1);
  {
    const Bytes answer = a_.Call(frame);
    const vcp2_message sent = a_.Sent();
    vcp2_message expected;
    vcp2_eeprom_partition_table_0013_initialize_get_tag_info_num_response(
        &sent, &expected, 8, 3072 - 8 - 8, 'a' + 'b' + 'c', 0x10);
    EXPECT_EQ(answer, BytesOf(expected));
  }

  // Raw partitions, and every size and index check with its position.
  EXPECT_ANSWER(a_, Write(16, 0, 496, Bytes(16, 0x5A)), Empty(a_));
  EXPECT_ANSWER(a_, Read(kTable0, 22, 0, 491), ClassError(a_, kTable0, 33));
  EXPECT_ANSWER(a_, Read(kTable0, 16, 0, 496), Data(a_, Bytes(16, 0x5A)));
  EXPECT_ANSWER(a_, Read(kTable0, 0, 0, 0), Data(a_, {}));
  EXPECT_ANSWER(a_, Read(kTable0, 4, 1, 0), Data(a_, {'P', 'H', 'D', '1'}));
  EXPECT_ANSWER(a_, Write(1, 1, 0, {1}), ClassError(a_, kTable0, 32));
  EXPECT_ANSWER(a_, Read(kTable0, 22, 0, 4294967280u), ClassError(a_, kTable0, 33));
  EXPECT_ANSWER(a_, Read(kTable0, 23, 0, 0), InvalidPayload(a_, kTable0, 0));
  EXPECT_ANSWER(a_, Write(17, 0, 0, {}), InvalidPayload(a_, kTable0, 0));
  EXPECT_ANSWER(a_, Read(kTable0, 1, 20, 0), InvalidPayload(a_, kTable0, 1));
  vcp2_eeprom_partition_table_0013_initialize_read_tag_command(&frame, kTable0, 0x10, 1, 23, 0);
  EXPECT_ANSWER(a_, frame, InvalidPayload(a_, kTable0, 3));
  vcp2_eeprom_partition_table_0013_initialize_write_tag_command(&frame, kTable0, 0x10, 1, 17, 0,
                                                                field.data());
  EXPECT_ANSWER(a_, frame, InvalidPayload(a_, kTable0, 3));
  EXPECT_ANSWER(a_, PartitionInfo(20), InvalidPayload(a_, kTable0, 0));
  vcp2_eeprom_partition_table_0013_initialize_get_tag_info_command(&frame, kTable0, 0x10, 20);
  EXPECT_ANSWER(a_, frame, InvalidPayload(a_, kTable0, 2));
  vcp2_eeprom_partition_table_0013_initialize_get_tag_info_num_command(&frame, kTable0, 1, 1);
  EXPECT_ANSWER(a_, frame, InvalidPayload(a_, kTable0, 2));
  vcp2_eeprom_partition_table_0013_initialize_append_tag_command(&frame, kTable0, 1, 4, 20);
  EXPECT_ANSWER(a_, frame, InvalidPayload(a_, kTable0, 4));
  vcp2_eeprom_partition_table_0013_initialize_append_tag_command(&frame, kTable0, 1, 8, 2);
  EXPECT_ANSWER(a_, frame, ClassError(a_, kTable0, 33));  // 36 bytes hold 4

  vcp2_message aliases;
  vcp2_common_initialize_get_aliases_command(&aliases, kTable0);
  {
    const Bytes answer = a_.Call(aliases);
    const vcp2_message sent = a_.Sent();
    const std::uint16_t list[VCP2_MAX_ALIASES] = {kTable0, kRaw0};
    vcp2_message expected;
    vcp2_common_initialize_get_aliases_response(&sent, &expected, 2, list);
    EXPECT_EQ(answer, BytesOf(expected));
  }

  // What the daemon wrote, as an independent reader sees it.
  FILE* pipe =
      ::popen((std::string(TAVIK_PYTHON) + " " + VPE_IMAGE_PY + " dump " + kImage0).c_str(), "r");
  std::string dump;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    dump.append(buffer, got);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(dump,
            "table location=1 size=32768 version=0.3\n"
            "partition 0 id=1 untagged offset=512 size=512\n"
            "partition 1 id=66 tagged offset=1024 size=3072 used_tags=1\n"
            "tag 16 size=8 offset=3056 data=0061626300000000\n"
            "partition 2 id=67 tagged offset=4096 size=36 used_tags=0\n"
            "partition 3 id=63 untagged offset=8192 size=24576\n");
}

TEST_F(EepromDaemonTest, LocksHoldBetweenApplicationsUntilTheirTimeOut) {
  Serve();
  ASSERT_TRUE(b_.WaitRouted(kTable0));
  vcp2_message frame;
  vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(&frame, kTable0);
  ASSERT_EQ(a_.Call(frame)[9], 0);
  ASSERT_TRUE(b_.RegisterEvents(kTable0));

  vcp2_eeprom_partition_table_0013_initialize_lock_command(&frame, kTable0, 500, 0);
  EXPECT_ANSWER(a_, frame, Empty(a_));
  const Bytes before = ReadImage(kImage0);
  EXPECT_ANSWER(b_, Read(kTable0, 1, 0, 0), Busy(b_, kTable0));
  EXPECT_ANSWER(b_, Write(1, 0, 0, {9}), Busy(b_, kTable0));
  vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(&frame, kTable0);
  EXPECT_ANSWER(b_, frame, Busy(b_, kTable0));
  EXPECT_EQ(ReadImage(kImage0), before);
  EXPECT_ANSWER(b_, Read(kTable0, 1, 3, 0), Data(b_, {0}));  // other partitions are free
  EXPECT_ANSWER(a_, Write(1, 0, 0, {7}), Empty(a_));         // the owner is never refused

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // B's next command on the partition releases the lock: the event first.
  vcp2_message read = Read(kTable0, 1, 0, 0);
  read.route.uuid = 0x77;
  b_.Send(read);
  auto event = b_.Receive();
  ASSERT_TRUE(event.has_value());
  vcp2_message expected;
  vcp2_eeprom_partition_table_0013_initialize_lock_time_out_event(&expected, kTable0, 0);
  expected.route.application_address = b_.address();
  EXPECT_EQ(BytesOf(*event), BytesOf(expected));
  auto answer = b_.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->cre.r.pei.payload[0], 7);
  EXPECT_EQ(answer->route.uuid, 0x77u);
  EXPECT_FALSE(b_.Receive(std::chrono::milliseconds(200)).has_value());
}

TEST_F(EepromDaemonTest, RawPeripheralsReadTheirOwnDevice) {
  Serve();
  const Bytes second = ReadImage(kImage1);
  EXPECT_ANSWER(a_, RawRead(kRaw1, 22, 0, 1000),
                Data(a_, Bytes(second.begin() + 1000, second.begin() + 1022)));
  EXPECT_ANSWER(a_, RawRead(kRaw0, 5, 0, 0), Data(a_, Bytes(5, 0)));
  EXPECT_ANSWER(a_, RawRead(kRaw1, 1, 1, 0), InvalidPayload(a_, kRaw1, 1));
  EXPECT_ANSWER(a_, RawRead(kRaw1, 23, 0, 0), InvalidPayload(a_, kRaw1, 0));
  EXPECT_ANSWER(a_, RawRead(kRaw1, 8, 0, kSize - 4), ClassError(a_, kRaw1, 32));
  EXPECT_ANSWER(a_, RawRead(kRaw1, 8, 0, 4294967292u), ClassError(a_, kRaw1, 32));
  EXPECT_ANSWER(a_, RawRead(kRaw1, 4, 0, kSize - 4),
                Data(a_, Bytes(second.end() - 4, second.end())));
  vcp2_message size;
  vcp2_eeprom_raw_0012_initialize_size_command(&size, kRaw1, 0);
  {
    const Bytes answer = a_.Call(size);
    const vcp2_message sent = a_.Sent();
    vcp2_message expected;
    vcp2_eeprom_raw_0012_initialize_size_response(&sent, &expected, kSize);
    EXPECT_EQ(answer, BytesOf(expected));
    // reserved 0 at payload offset 0, the size at 2
    EXPECT_EQ(Bytes(answer.begin() + 10, answer.begin() + 16), (Bytes{0, 0, 0x00, 0x80, 0, 0}));
  }
  vcp2_eeprom_raw_0012_initialize_size_command(&size, kRaw1, 1);
  EXPECT_ANSWER(a_, size, InvalidPayload(a_, kRaw1, 0));
  EXPECT_ANSWER(a_, DeviceIdCommand(kRaw1, 0), DeviceId(a_, 8193));
  EXPECT_ANSWER(a_, DeviceIdCommand(kRaw1, 1), InvalidPayload(a_, kRaw1, 0));
  EXPECT_ANSWER(a_, InfoCommand(kRaw1), PeripheralInfoWith(a_, 0x0012, {0, 2}, {0, 1}, 1, 4));
  vcp2_message aliases;
  vcp2_common_initialize_get_aliases_command(&aliases, kRaw0);
  const Bytes answer = a_.Call(aliases);
  const vcp2_message sent = a_.Sent();
  const std::uint16_t list[VCP2_MAX_ALIASES] = {kRaw0, kTable0};
  vcp2_message expected;
  vcp2_common_initialize_get_aliases_response(&sent, &expected, 2, list);
  EXPECT_EQ(answer, BytesOf(expected));
}

TEST_F(EepromDaemonTest, NoAccessReachesPastTheFileWhateverTheTableSays) {
  Serve();
  vcp2_message format;
  vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(&format, kTable1);
  ASSERT_EQ(a_.Call(format)[9], 0);
  const struct {
    std::uint8_t size;
    std::uint32_t offset;
    bool inside;
  } kCases[] = {{16, 752, true}, {16, 753, false}, {1, 768, false}, {16, 990, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    vcp2_message write;
    Bytes field(16, 0xAB);
    vcp2_eeprom_partition_table_0013_initialize_write_command(&write, kTable1, c.size, 1, c.offset,
                                                              field.data());
    const Bytes written = a_.Call(write);
    EXPECT_EQ(written[9], c.inside ? 0 : 1);
    if (!c.inside) {
      EXPECT_EQ(written, ClassError(a_, kTable1, 33));
    }
    const Bytes read = a_.Call(Read(kTable1, c.size, 1, c.offset));
    if (!c.inside) {
      EXPECT_EQ(read, ClassError(a_, kTable1, 33));
    } else {
      EXPECT_EQ(read, Data(a_, Bytes(c.size, 0xAB)));
    }
  }
  EXPECT_EQ(std::filesystem::file_size(kImage1), kSize);
}

TEST_F(EepromDaemonTest, AWriteCutShortAnswersCommunicationFailure) {
  // A small file system that is full: writes to the image's holes fail.
  std::filesystem::create_directories("/tmp/small");
  ASSERT_EQ(::mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k"), 0);
  const std::string image = "/tmp/small/board.img";
  {
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);  // all holes
    ::close(fd);
    std::ofstream filler("/tmp/small/filler", std::ios::binary);
    const Bytes block(4096, 1);
    while (filler.write(reinterpret_cast<const char*>(block.data()), block.size())) {
      filler.flush();
    }
  }
  Config config = EepromConfig();
  for (auto& [key, value] : config) {
    if (key == "eeprom_name") {
      value = "AS" + image + "," + kImage1;
    }
  }
  ASSERT_EQ(Start(config), "READY=1") << daemon_.Err();
  ASSERT_TRUE(a_.WaitRouted(kTable0));
  vcp2_message format;
  vcp2_eeprom_partition_table_0013_initialize_format_eeprom_command(&format, kTable0);
  const Bytes formatted = a_.Call(format);
  EXPECT_EQ(formatted, CommunicationFailure(a_, kTable0, 1));
  // Nothing reached the device: its RAM copy still reads zeros.
  EXPECT_ANSWER(a_, RawRead(kRaw0, 3, 0, 0), Data(a_, Bytes(3, 0)));
  std::filesystem::remove("/tmp/small/filler");
  EXPECT_ANSWER(a_, format,
                Response(a_, vcp2_eeprom_partition_table_0013_initialize_format_eeprom_response));
  EXPECT_ANSWER(a_, RawRead(kRaw0, 3, 0, 0), Data(a_, {'P', 'T', '1'}));
  daemon_.Signal(SIGTERM);
  EXPECT_EQ(daemon_.Wait(), 0);
  ::umount("/tmp/small");
}

}  // namespace
