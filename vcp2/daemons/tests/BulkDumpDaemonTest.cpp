// The bulk dump daemon as a program behind the real router inside
// scripts/isolate: frame grabs by the stand-in frame-grab script at its fixed
// path (a tmpfs over /opt), files served over HTTP and fetched with curl.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DaemonTestSupport.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using namespace vcp2::daemons::testing;
namespace fs = std::filesystem;

constexpr std::uint16_t kDump = 0x200c;
constexpr char kDir[] = "/tmp/dump";
constexpr char kCalls[] = "/tmp/get_frame.calls";
constexpr char kFail[] = "/tmp/get_frame.fail";
constexpr int kPort = 18090;

// Installs the stand-in script at its fixed path, behind a wrapper that
// notes its arguments (count and words) and fails while kFail exists.
void InstallScript() {
  static bool installed = false;
  if (installed) {
    return;
  }
  ASSERT_EQ(::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
  fs::create_directories("/opt/fpga");
  {
    std::ofstream out("/opt/fpga/get_frame.sh");
    out << "#!/bin/sh\nprintf '%s:%s\\n' \"$#\" \"$*\" >> " << kCalls << "\n"
        << "[ -e " << kFail << " ] && exit 3\n"
        << "exec sh " << STAND_IN_SCRIPT << " \"$@\"\n";
  }
  ::chmod("/opt/fpga/get_frame.sh", 0755);
  installed = true;
}

struct CurlResult {
  int exit_code;
  std::string output;
};

CurlResult Curl(const std::string& arguments) {
  const std::string command = "curl -s " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Url(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(kPort) + path;
}

vcp2_message GetFrame(std::uint8_t bayer, const std::string& name) {
  std::uint8_t field[21] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
  vcp2_message frame;
  vcp2_bulk_dump_000c_initialize_get_frame_command(&frame, kDump, bayer, field);
  return frame;
}

vcp2_message Averaged(std::uint8_t count, const std::string& name) {
  std::uint8_t field[21] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
  vcp2_message frame;
  vcp2_bulk_dump_000c_initialize_get_averaged_bayer_frame_command(&frame, kDump, count, field);
  return frame;
}

vcp2_message DeleteFile(const std::string& name) {
  std::uint8_t field[22] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
  vcp2_message frame;
  vcp2_bulk_dump_000c_initialize_delete_file_command(&frame, kDump, field);
  return frame;
}

vcp2_message HttpEnable(std::uint8_t enable) {
  vcp2_message frame;
  vcp2_bulk_dump_000c_initialize_http_enable_command(&frame, kDump, enable);
  return frame;
}

vcp2_message Simple(void (*build)(vcp2_message*, vcp2_address)) {
  vcp2_message frame;
  build(&frame, kDump);
  return frame;
}

Bytes Empty(const App& app) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_initialize_message_response_struct(&sent, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  return BytesOf(response);
}

Bytes ClassError(const App& app, void (*build)(const vcp2_message*, vcp2_message*, vcp2_address)) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  build(&sent, &response, kDump);
  return BytesOf(response);
}

Bytes Port(const App& app, std::uint16_t port) {
  const vcp2_message sent = app.Sent();
  vcp2_message response;
  vcp2_bulk_dump_000c_initialize_http_port_response(&sent, &response, port);
  return BytesOf(response);
}

class BulkDumpDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScript();
    fs::remove(kCalls);
    fs::remove(kFail);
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
  }

  void TearDown() override {
    for (DaemonProcess* process : {&daemon_, &router_, &sim_}) {
      process->Signal(SIGTERM);
      process->Wait();
    }
  }

  void Serve(const Config& config) {
    WriteConfig("vcp2_bulk_dump_000c", config);
    daemon_.Start(PERIPH_BULKDUMPD, {}, {{"TAVIK_PLATFORM_ROOT", kRoot}});
    ASSERT_EQ(daemon_.Notification(), "READY=1") << daemon_.Err();
    ASSERT_TRUE(app_.WaitRouted(kDump));
  }

  static Config Configured(const char* implementation) {
    return {{"bulk_dump_peripheral_address", "I" + std::to_string(kDump)},
            {"bulk_dump_implementation", std::string("S") + implementation},
            {"bulk_dump_http_path", std::string("S") + kDir},
            {"bulk_dump_http_port", "I" + std::to_string(kPort)}};
  }

  DaemonProcess sim_;
  DaemonProcess router_;
  DaemonProcess daemon_;
  zmq::context_t context_;
  App app_{context_};
};

TEST_F(BulkDumpDaemonTest, GrabsFramesWithTheScriptAndServesThemOverHttp) {
  Serve(Configured("vantrel"));
  EXPECT_ANSWER(app_, GetFrame(0, "plain.pgm"), Empty(app_));
  EXPECT_ANSWER(app_, GetFrame(1, "bayer.pgm"), Empty(app_));
  EXPECT_ANSWER(app_, Averaged(32, "avg.pgm"), Empty(app_));
  // The script's arguments: none, "raw", "raw 32"; its file renamed.
  EXPECT_EQ(Slurp(kCalls), "0:\n1:raw\n2:raw 32\n");
  EXPECT_FALSE(fs::exists("/tmp/data.pgm"));
  const std::string plain = Slurp(std::string(kDir) + "/plain.pgm");
  EXPECT_EQ(plain.substr(0, 3), "P2\n");
  EXPECT_NE(Slurp(std::string(kDir) + "/avg.pgm").find("32 frames averaged"), std::string::npos);

  // Refusals run nothing: counts 0 and 33, names without a NUL, "..".
  EXPECT_ANSWER(app_, Averaged(0, "a"), InvalidPayload(app_, kDump, 0));
  EXPECT_ANSWER(app_, Averaged(33, "a"), InvalidPayload(app_, kDump, 0));
  EXPECT_ANSWER(app_, Averaged(1, ".."), InvalidPayload(app_, kDump, 1));
  EXPECT_ANSWER(app_, GetFrame(0, std::string(21, 'n')), InvalidPayload(app_, kDump, 1));
  EXPECT_ANSWER(app_, GetFrame(0, ""), InvalidPayload(app_, kDump, 1));
  EXPECT_ANSWER(app_, GetFrame(0, "a/b"), InvalidPayload(app_, kDump, 1));
  EXPECT_ANSWER(app_, GetFrame(0, std::string(20, 'n')), Empty(app_));
  EXPECT_EQ(Slurp(kCalls), "0:\n1:raw\n2:raw 32\n0:\n");
  // A failing script answers write_frame.
  std::ofstream(kFail).close();
  EXPECT_ANSWER(app_, GetFrame(1, "x.pgm"),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_write_frame_error));
  fs::remove(kFail);

  // HTTP: one server however often enabled; files byte for byte.
  EXPECT_ANSWER(app_, HttpEnable(1), Empty(app_));
  EXPECT_ANSWER(app_, HttpEnable(1), Empty(app_));
  CurlResult got = Curl("-D /tmp/headers " + Url("/plain.pgm"));
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output, plain);
  const std::string headers = Slurp("/tmp/headers");
  EXPECT_NE(headers.find("HTTP/1.1 200"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Content-Type: application/octet-stream"), std::string::npos) << headers;
  for (const char* path : {"/", "/x/../plain.pgm", "/missing.pgm", "/..", "/sub/plain.pgm"}) {
    SCOPED_TRACE(path);
    got = Curl(std::string("--path-as-is -D /tmp/headers ") + Url(path));
    EXPECT_EQ(got.output, "<html><body>An internal server error has occurred</body></html>");
    const std::string error_headers = Slurp("/tmp/headers");
    EXPECT_NE(error_headers.find("HTTP/1.1 500"), std::string::npos);
    EXPECT_EQ(error_headers.find("Content-Type"), std::string::npos);
  }
  // Only regular files, and no links.
  fs::create_symlink("/etc/passwd", std::string(kDir) + "/link");
  fs::create_directory(std::string(kDir) + "/sub");
  for (const char* path : {"/link", "/sub"}) {
    got = Curl(Url(path));
    EXPECT_EQ(got.output, "<html><body>An internal server error has occurred</body></html>");
  }
  // Another method gets no response at all.
  EXPECT_EQ(Curl("-X POST " + Url("/plain.pgm")).exit_code, 52);

  EXPECT_ANSWER(app_, Simple(vcp2_bulk_dump_000c_initialize_http_port_command), Port(app_, kPort));
  // Reset stops the server and empties the directory.
  EXPECT_EQ(app_.Call(Simple(vcp2_common_initialize_reset_command)).size(), 32u);
  EXPECT_EQ(Curl(Url("/plain.pgm")).exit_code, 7);
  EXPECT_TRUE(fs::is_empty(kDir));
  EXPECT_ANSWER(app_, Simple(vcp2_bulk_dump_000c_initialize_http_port_command), Port(app_, kPort));
  EXPECT_ANSWER(app_, HttpEnable(0), Empty(app_));
}

TEST_F(BulkDumpDaemonTest, AFrameReachesADumpDirectoryOnAnotherFileSystem) {
  Config config = Configured("vantrel");
  config[2].second = "S/opt/dump";  // /opt is a tmpfs of its own, /tmp another
  Serve(config);
  EXPECT_ANSWER(app_, GetFrame(0, "far.pgm"), Empty(app_));
  EXPECT_EQ(Slurp("/opt/dump/far.pgm").substr(0, 3), "P2\n");
  EXPECT_FALSE(fs::exists("/tmp/data.pgm"));
}

TEST_F(BulkDumpDaemonTest, DeletesOneFileOrAll) {
  Serve(Configured("fake"));
  EXPECT_ANSWER(app_, GetFrame(0, "one"), Empty(app_));
  EXPECT_ANSWER(app_, Averaged(3, "two"), Empty(app_));
  EXPECT_EQ(Slurp(std::string(kDir) + "/one"), "fake frame data\n");
  EXPECT_EQ(Slurp(std::string(kDir) + "/two"), "fake averaged bayer frame data\n");
  EXPECT_ANSWER(app_, DeleteFile("one"), Empty(app_));
  EXPECT_FALSE(fs::exists(std::string(kDir) + "/one"));
  EXPECT_ANSWER(app_, DeleteFile("one"), Empty(app_));
  EXPECT_ANSWER(app_, DeleteFile(std::string(22, 'n')), InvalidPayload(app_, kDump, 0));
  EXPECT_ANSWER(app_, DeleteFile(std::string(21, 'n')), Empty(app_));
  EXPECT_ANSWER(app_, DeleteFile("."), InvalidPayload(app_, kDump, 0));
  EXPECT_ANSWER(app_, DeleteFile("../dump"), InvalidPayload(app_, kDump, 0));
  EXPECT_ANSWER(app_, Simple(vcp2_bulk_dump_000c_initialize_delete_all_files_command), Empty(app_));
  EXPECT_TRUE(fs::is_empty(kDir));
  // A directory the fake cannot write into answers write_frame.
  fs::create_directory(std::string(kDir) + "/taken");
  EXPECT_ANSWER(app_, GetFrame(0, "taken"),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_write_frame_error));
}

TEST_F(BulkDumpDaemonTest, WithoutItsSettingsNoServerStartsAndNoFrameIsGrabbed) {
  Serve({{"bulk_dump_peripheral_address", "I" + std::to_string(kDump)}});
  EXPECT_ANSWER(app_, HttpEnable(1),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_http_server_start_error));
  EXPECT_ANSWER(app_, GetFrame(0, "x"),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_write_frame_error));
  EXPECT_ANSWER(app_, Averaged(2, "x"),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_write_frame_error));
  EXPECT_ANSWER(app_, DeleteFile("x"),
                ClassError(app_, vcp2_bulk_dump_000c_initialize_delete_file_error));
  EXPECT_ANSWER(app_, Simple(vcp2_bulk_dump_000c_initialize_http_port_command), Port(app_, 0));
}

}  // namespace
