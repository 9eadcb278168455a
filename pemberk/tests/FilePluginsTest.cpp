#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestPlugins.h"
#include "TestSupport.h"
#include "tavik/pemberk/FileSink.h"
#include "tavik/pemberk/FileSource.h"
#include "tavik/pemberk/IniPluginConfig.h"
#include "tavik/pemberk/OverwriteFileSink.h"
#include "tavik/pemberk/PipelineManager.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using testing::ExceptionText;
using testing::LogCapture;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `length` bytes that differ from block to block.
std::string Pattern(std::size_t length, unsigned seed = 1) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

Buffer* BufferOf(const std::string& bytes) {
  auto* buffer =
      new Buffer(new core::StandardHeapMemoryHandle(static_cast<unsigned>(bytes.size())));
  if (!bytes.empty()) {
    std::memcpy(buffer->GetDataForWrite(), bytes.data(), bytes.size());
  }
  return buffer;
}

// Keeps the bytes of every buffer it receives.
class Collect : public Sink::IBufferHandler {
 public:
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::unique_ptr<Buffer> owned(buffer);
    blocks.emplace_back(reinterpret_cast<const char*>(owned->GetData()), owned->GetLength());
  }
  Sink sink{this};
  std::vector<std::string> blocks;
};

class FilePluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pemberk-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A configuration of plug-in "P" holding `settings` ("key = value" lines).
  IniPluginConfig& Config(const std::string& type, const std::string& settings) {
    ini_.Clear();
    ini_.LoadFromString("[P]\nt.plugin.type = " + type + "\n" + settings);
    config_ = std::make_unique<IniPluginConfig>(&ini_, "P");
    return *config_;
  }

  fs::path dir_;
  core::IniFile ini_;
  std::unique_ptr<IniPluginConfig> config_;
};

TEST_F(FilePluginsTest, OpenModes) {
  EXPECT_EQ(FileSink::ParseOpenMode("append"),
            std::ios_base::binary | std::ios_base::out | std::ios_base::app);
  EXPECT_EQ(FileSink::ParseOpenMode("ApPeNd"), FileSink::ParseOpenMode("append"));
  EXPECT_EQ(FileSink::ParseOpenMode("TRUNCATE"),
            std::ios_base::binary | std::ios_base::out | std::ios_base::trunc);
  EXPECT_EQ(ExceptionText([] { FileSink::ParseOpenMode("UnKnown"); }), "Invalid openmode: UnKnown");
}

TEST_F(FilePluginsTest, FileSinkOpensAtTheFirstBufferItWrites) {
  const fs::path path = dir_ / "out";
  for (const char* mode : {"truncate", "append"}) {
    SCOPED_TRACE(mode);
    WriteFile(path, "old");
    FileSink sink(Config("FileSink", "filename = " + path.string() + "\nopenmode = " + mode));
    EXPECT_EQ(ReadFile(path), "old");
    sink.GetSink()->PushBuffer(BufferOf("new"));
    EXPECT_EQ(ReadFile(path), std::string(mode) == std::string("append") ? "oldnew" : "new");
  }
  EXPECT_EQ(ExceptionText([&] { FileSink s(Config("FileSink", "")); }),
            "P: You must provide a valid setting for filename");
  FileSink unwritable(Config("FileSink", "filename = " + (dir_ / "no" / "such").string()));
  EXPECT_EQ(ExceptionText([&] { unwritable.GetSink()->PushBuffer(BufferOf("x")); }),
            "Failed to open file " + (dir_ / "no" / "such").string());
}

TEST_F(FilePluginsTest, FileSinkWritesOnlyBetweenItsCounts) {
  const fs::path path = dir_ / "range";
  FileSink sink(
      Config("FileSink", "filename = " + path.string() + "\nstart.count = 2\nend.count = 5"));
  for (const char* bytes : {"1", "2", "3", "4", "5"}) {
    sink.GetSink()->PushBuffer(BufferOf(bytes));
  }
  EXPECT_EQ(ReadFile(path), "34");
  sink.GetSink()->PushBuffer(BufferOf("6"));  // closes the file for good
  sink.GetSink()->PushBuffer(BufferOf("7"));
  EXPECT_EQ(ReadFile(path), "34");
}

TEST_F(FilePluginsTest, FileSourceReadsBlocksAndShortensTheLast) {
  PemberkEnv env;
  const std::string bytes = Pattern(1000);
  WriteFile(dir_ / "in", bytes);
  const struct {
    std::string settings;
    int calls;
    std::vector<std::size_t> lengths;
    bool last_result;
  } kCases[] = {
      {"", 4, {256, 256, 256, 232}, false},
      {"loop = 1\n", 5, {256, 256, 256, 232, 256}, true},
      {"buffer.total = 2\n", 3, {256, 256}, false},
      {"buffer.blocksize.bytes = 500\n", 3, {500, 500}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    std::string settings = "filename = " + (dir_ / "in").string() + "\n" + c.settings;
    if (c.settings.find("blocksize") == std::string::npos) {
      settings += "buffer.blocksize.bytes = 256\n";
    }
    FileSource source(&env, Config("FileSource", settings));
    Collect collect;
    source.ConnectToSink(&collect.sink);
    bool result = true;
    for (int i = 0; i < c.calls; ++i) {
      osa::TimeStruct delay;
      result = source.GenerateBuffer(delay);
      EXPECT_EQ(delay, osa::TimeStruct());
      EXPECT_EQ(result, i + 1 < c.calls || c.last_result) << "call " << i;
    }
    std::vector<std::size_t> lengths;
    std::string read;
    for (const auto& block : collect.blocks) {
      lengths.push_back(block.size());
      read += block;
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(read, (bytes + bytes).substr(0, read.size()));
  }
}

TEST_F(FilePluginsTest, FileSourceRefusesBadSettings) {
  PemberkEnv env;
  const std::string file = "filename = " + (dir_ / "in").string() + "\n";
  WriteFile(dir_ / "in", "x");
  const struct {
    std::string settings;
    std::string error;
  } kCases[] = {
      {file + "buffer.blocksize.bytes = 0\n", "P: Invalid blocksize"},
      {"", "P: You must provide a valid filename setting"},
      {"filename = " + (dir_ / "missing").string() + "\n",
       "P: Failed to open file " + (dir_ / "missing").string()},
      {file + "buffer.maxcount = 0\n", "P: Invalid buffer.maxcount"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(ExceptionText([&] { FileSource s(&env, Config("FileSource", c.settings)); }),
              c.error);
  }
}

TEST_F(FilePluginsTest, FileSourceWaitsForItsPoolAndNeverPushesAnEmptyBuffer) {
  PemberkEnv env;
  WriteFile(dir_ / "in", Pattern(512));
  FileSource source(&env, Config("FileSource", "filename = " + (dir_ / "in").string() +
                                                   "\nbuffer.blocksize.bytes = 256\n"
                                                   "buffer.maxcount = 2\n"));
  // Holds what it receives, so the pool runs dry.
  struct Hold : Sink::IBufferHandler {
    void OnBuffer(const Sink*, Buffer* b) override { held.emplace_back(b); }
    std::vector<std::unique_ptr<Buffer>> held;
  } hold;
  Sink sink(&hold);
  source.ConnectToSink(&sink);
  osa::TimeStruct delay;
  EXPECT_TRUE(source.GenerateBuffer(delay));
  EXPECT_TRUE(source.GenerateBuffer(delay));
  std::atomic<bool> released{false};
  std::thread third([&] {
    osa::TimeStruct d;
    EXPECT_FALSE(source.GenerateBuffer(d));  // reads 0 bytes: the end
    EXPECT_TRUE(released);                   // only once a pool buffer came back
  });
  released = true;
  hold.held.erase(hold.held.begin());
  third.join();
  EXPECT_EQ(hold.held.size(), 1u);
}

TEST_F(FilePluginsTest, OverwriteSinkReadersNeverSeeAPartialBuffer) {
  const fs::path path = dir_ / "latest";
  OverwriteFileSink sink(Config("OverwriteFileSink", "filename = " + path.string()));
  sink.GetSink()->PushBuffer(BufferOf(std::string(1, 'a')));
  // Buffer k is k + 1 bytes of the letter 'a' + k % 26.
  const pid_t reader = fork();
  if (reader == 0) {
    for (int i = 0; i < 20000; ++i) {
      const std::string content = ReadFile(path);
      if (content.empty() || static_cast<int>((content.size() - 1) % 26) != content[0] - 'a' ||
          content.find_first_not_of(content[0]) != std::string::npos) {
        _exit(1);
      }
    }
    _exit(0);
  }
  for (int k = 0; k < 2000; ++k) {
    sink.GetSink()->PushBuffer(BufferOf(std::string(k + 1, static_cast<char>('a' + k % 26))));
  }
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(dir_ / "latest.tmp"));
  EXPECT_EQ(ReadFile(path), std::string(2000, static_cast<char>('a' + 1999 % 26)));
}

TEST_F(FilePluginsTest, OverwriteSinkKeepsThePreviousContentWhenAWriteFails) {
  LogCapture log;
  const fs::path path = dir_ / "latest";
  WriteFile(path, "complete");
  OverwriteFileSink sink(Config(
      "OverwriteFileSink",
      "filename = " + path.string() + "\ntemp.filename = " + (dir_ / "gone" / "tmp").string()));
  sink.GetSink()->PushBuffer(BufferOf("partial"));
  EXPECT_EQ(ReadFile(path), "complete");
  EXPECT_TRUE(log.Contains("keeps its previous content"));
  EXPECT_EQ(ExceptionText([&] { OverwriteFileSink s(Config("OverwriteFileSink", "")); }),
            "P: You must provide a valid OutputFileName setting");
}

TEST_F(FilePluginsTest, WorkedExampleRunsUnderThePipelineManager) {
  const std::string random = Pattern(128 * 256 + 100, 7);
  const std::string replay = Pattern(64 * 256, 9);
  WriteFile(dir_ / "random", random);
  WriteFile(dir_ / "replay", replay);
  core::IniFile ini;
  ini.LoadFromString(
      "[pemberk]\nt.pipelines = Capture,Replay\n"
      "[Capture]\nt.pipeline.head = Reader\nthread.stack.bytes = 0x20000\n"
      "[Reader]\nt.plugin.type = FileSource\nfilename = " +
      (dir_ / "random").string() +
      "\nbuffer.maxcount = 5\nbuffer.total = 128\nbuffer.blocksize.bytes = 256\n"
      "t.pipeline.next = Copy,Spool\n"
      "[Copy]\nt.plugin.type = FileSink\nfilename = " +
      (dir_ / "copy").string() +
      "\n[Spool]\nt.plugin.type = QueuePlugin\nt.pipeline.next = Archive\n"
      "[Archive]\nt.plugin.type = FileSink\nfilename = " +
      (dir_ / "archive").string() +
      "\n[Replay]\nt.pipeline.head = Player\nthread.priority = 5\n"
      "[Player]\nt.plugin.type = FileSource\nfilename = " +
      (dir_ / "replay").string() +
      "\nbuffer.maxcount = 8\nbuffer.total = 64\nbuffer.blocksize.bytes = 256\n"
      "t.pipeline.next = Spool\n");
  {
    PipelineManager manager;
    manager.LoadFromIniFile(ini);
    manager.PipelinesConstructed();
    manager.Start();
    manager.WaitForFinish();
  }  // the queue drains into Archive as it goes
  EXPECT_EQ(ReadFile(dir_ / "copy"), random.substr(0, 128 * 256));
  const std::string archive = ReadFile(dir_ / "archive");
  EXPECT_EQ(archive.size(), 128u * 256 + 64 * 256);
  // Each source's blocks arrive in order, interleaved with the other's.
  std::size_t from_random = 0;
  std::size_t from_replay = 0;
  for (std::size_t at = 0; at < archive.size(); at += 256) {
    const std::string block = archive.substr(at, 256);
    if (from_random < 128 * 256 && block == random.substr(from_random, 256)) {
      from_random += 256;
    } else {
      ASSERT_EQ(block, replay.substr(from_replay, 256)) << "block at " << at;
      from_replay += 256;
    }
  }
}

}  // namespace
}  // namespace tavik::pemberk
