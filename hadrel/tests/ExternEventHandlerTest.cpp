// Runs inside scripts/isolate: the handler works on the fixed directory
// "/var/run/hadrel" and the event server on "/var/run/hadrel.pipe".

#include "tavik/hadrel/handler/ExternEventHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HadrelTestSupport.h"
#include "TestBus.h"
#include "tavik/hadrel/source/EventServerSource.h"

namespace tavik::hadrel::handler {
namespace {

using tavik::testing::ChildProcess;
using testing::LogRecorder;
namespace fs = std::filesystem;

const std::string kDir = "/var/run/hadrel";

// A reader of one FIFO in another process; it holds the FIFO open for
// reading and writing, so it never sees an end.
class FifoReader {
 public:
  explicit FifoReader(const std::string& name)
      : path_(kDir + "/" + name),
        made_(::mkfifo(path_.c_str(), 0666) == 0),
        // Held open here too, so that a block written before the reader has
        // opened the FIFO is not discarded with the last close.
        hold_(::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
        child_({"sh", "-c", "exec cat 0<>\"$0\"", path_}) {}
  ~FifoReader() { ::close(hold_); }
  bool made() const { return made_; }
  // The next block's lines, up to and including ".".
  std::vector<std::string> NextBlock() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = child_.ReadLine(std::chrono::seconds(10));
      if (line.empty())
        return lines;
      lines.push_back(line);
      if (line == ".")
        return lines;
    }
  }

 private:
  std::string path_;
  bool made_;
  int hold_;
  ChildProcess child_;
};

class ExternEventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::string(getenv("TAVIK_ISOLATED") ? getenv("TAVIK_ISOLATED") : ""), "1")
        << "run through scripts/isolate";
    fs::remove_all(kDir);
    fs::create_directory(kDir);
  }
  void TearDown() override { fs::remove_all(kDir); }

  void Fire(const std::string& type, Event::Data data = {}) {
    data["eventType"] = type;
    Event event(data);
    handler_.HandleEvent(event);
  }
  // The block a reader gets for an event fired with Fire (no stamp).
  static std::vector<std::string> Block(const std::string& type) {
    return {"[" + type + "]", "eventType=" + type, "."};
  }

  ExternEventHandler handler_;
};

TEST_F(ExternEventHandlerTest, WritesToEveryEntryWhosePathHoldsTheTypeOrAny) {
  FifoReader motion("MotionDetection"), any("hadrel.any"), alarm("Alarm"),
      suffixed("MotionDetection.2"), longer("AlarmInput");
  ASSERT_TRUE(motion.made());
  Fire("MotionDetection");
  EXPECT_EQ(motion.NextBlock(), Block("MotionDetection"));
  EXPECT_EQ(any.NextBlock(), Block("MotionDetection"));
  EXPECT_EQ(suffixed.NextBlock(), Block("MotionDetection"));
  // "Alarm" got nothing before its own event; "AlarmInput" holds "Alarm".
  Fire("Alarm");
  EXPECT_EQ(alarm.NextBlock(), Block("Alarm"));
  EXPECT_EQ(longer.NextBlock(), Block("Alarm"));
  EXPECT_EQ(any.NextBlock(), Block("Alarm"));
  // A type that is part of the directory path matches every entry.
  Fire("run");
  EXPECT_EQ(motion.NextBlock(), Block("run"));
  EXPECT_EQ(alarm.NextBlock(), Block("run"));
}

TEST_F(ExternEventHandlerTest, BlockByteForByteInKeyOrder) {
  FifoReader any("hadrel.any");
  Event event(Event::Data{{"region", "2"},
                          {"eventType", "MotionDetection"},
                          {"Timestamp", "14:03:27"},
                          {"FormattedTime", "2024-03-05T14:03:27+00:00"}});
  // What the reader gets, read raw from a second FIFO.
  ASSERT_EQ(::mkfifo((kDir + "/raw.MotionDetection").c_str(), 0666), 0);
  const int raw = ::open((kDir + "/raw.MotionDetection").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(raw, 0);
  handler_.HandleEvent(event);
  char buffer[512];
  const ssize_t n = ::read(raw, buffer, sizeof buffer);
  ::close(raw);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "[MotionDetection]\nFormattedTime=2024-03-05T14:03:27+00:00\nTimestamp=14:03:27\n"
            "eventType=MotionDetection\nregion=2\n.\n");
  EXPECT_EQ(any.NextBlock().size(), 6u);
}

TEST_F(ExternEventHandlerTest, NoDirectoryOrFewEntries) {
  LogRecorder log;
  fs::remove_all(kDir);
  Fire("Door");
  EXPECT_TRUE(log.Contains("ExternEventHandler::PerformAction: No FIFO's to use for event"));
  EXPECT_TRUE(log.Contains("ExternEventHandler::PerformAction: Done firing to all FIFO's"));
  EXPECT_TRUE(log.At(tavik::core::Logger::kError).empty());

  fs::create_directory(kDir);
  FifoReader only("Door");
  log.Clear();
  Fire("Door");
  EXPECT_TRUE(log.Contains("ExternEventHandler::PerformAction: No FIFO's to use for event"));
  EXPECT_EQ(only.NextBlock(), Block("Door"));
}

TEST_F(ExternEventHandlerTest, AFailingEntryDoesNotStarveTheOthers) {
  LogRecorder log;
  FifoReader reader("Door.reader");
  // A FIFO whose reader never drains it, full.
  ASSERT_EQ(::mkfifo((kDir + "/Door.full").c_str(), 0666), 0);
  const int full = ::open((kDir + "/Door.full").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(full, 0);
  const std::string chunk(4096, 'x');
  while (::write(full, chunk.data(), chunk.size()) > 0) {
  }
  while (::write(full, "x", 1) > 0) {
  }
  // A link named like the type, pointing at a file the daemon must not touch.
  const std::string target = "/tmp/extern-target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, kDir + "/Door.link");
  fs::create_directory(kDir + "/Door.dir");

  Fire("Door");
  EXPECT_EQ(reader.NextBlock(), Block("Door"));
  const auto errors = log.At(tavik::core::Logger::kError);
  ASSERT_EQ(errors.size(), 3u);
  auto has = [&](const std::string& text) {
    for (const auto& e : errors) {
      if (e == text)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(has("FIFO Write failed (" + kDir + "/Door.full)"));
  EXPECT_TRUE(has("FIFO open() failed (" + kDir + "/Door.link)"));
  EXPECT_TRUE(has("FIFO open() failed (" + kDir + "/Door.dir)"));
  std::ifstream in(target);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "keep");
  ::close(full);
}

TEST_F(ExternEventHandlerTest, LineFeedsInValuesCannotForgeKeysOrBlocks) {
  FifoReader reader("hadrel.any");
  Fire("Analytics", {{"ruleName", "gate\n.\n[System]\nreboot=1"}});
  EXPECT_EQ(reader.NextBlock(),
            (std::vector<std::string>{"[Analytics]", "eventType=Analytics",
                                      "ruleName=gate . [System] reboot=1", "."}));
}

TEST_F(ExternEventHandlerTest, RegularFileIsWrittenFromItsStart) {
  std::ofstream(kDir + "/Door.log") << std::string(40, '#');
  Fire("Door");
  std::ifstream in(kDir + "/Door.log");
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "[Door]\neventType=Door\n.\n" + std::string(16, '#'));
}

TEST_F(ExternEventHandlerTest, EventWithoutDataOrTypeIsLoggedNotThrown) {
  LogRecorder log;
  Event empty({});
  EXPECT_NO_THROW(handler_.HandleEvent(empty));
  Event untyped(Event::Data{{"k", "v"}});
  EXPECT_NO_THROW(handler_.HandleEvent(untyped));
  EXPECT_EQ(log.At(tavik::core::Logger::kError),
            (std::vector<std::string>{"ExternEventHandler: handler improperly used",
                                      "Missing eventType"}));
}

// The whole road: a block written into the event FIFO at its default path
// reaches the external FIFOs, stamped.
TEST_F(ExternEventHandlerTest, EventServerOnTheDefaultPathFeedsTheExternalFifos) {
  LogRecorder log;
  FifoReader any("hadrel.any");
  source::EventServerSource server;
  server.Configure({});
  EXPECT_TRUE(log.Contains("Could not find fifo Path, using default"));
  struct stat st {};
  ASSERT_EQ(::stat("/var/run/hadrel.pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  server.AddHandler(&handler_);
  server.StartListening();
  {
    const int fd = ::open("/var/run/hadrel.pipe", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string block = "[Door]\nopen=1\n.\n";
    ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(fd);
  }
  const auto lines = any.NextBlock();
  server.StopListening();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "[Door]");
  EXPECT_EQ(lines[1].rfind("FormattedTime=", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Timestamp=", 0), 0u);
  EXPECT_EQ(lines[3], "eventId=Door");
  EXPECT_EQ(lines[4], "eventType=Door");
  EXPECT_EQ(lines[5], "open=1");
  EXPECT_EQ(lines[6], ".");
}

}  // namespace
}  // namespace tavik::hadrel::handler
