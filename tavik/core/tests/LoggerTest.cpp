#include "tavik/core/Logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/CompositeAppender.h"
#include "tavik/core/FileAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/core/NullAppender.h"
#include "tavik/core/StderrAppender.h"
#include "tavik/core/StringUtil.h"
#include "tavik/core/SyslogAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
namespace {

using testing::ExceptionText;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = StringUtil::Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  return lines;
}

// Every test starts and ends with an empty registry and the start-up level.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    Logger::Shutdown();
    Logger::SetLevelDefault(Logger::kError, false);
  }

  std::string TempPath(const std::string& name) {
    if (dir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "logger-XXXXXX").string();
      dir_ = mkdtemp(pattern.data());
    }
    return dir_ + "/" + name;
  }
  // Configures the process to log to a new file of the test's directory,
  // at `level` when given; returns the file's path.
  std::string ConfigureFile(const std::string& name, const char* level = nullptr) {
    const std::string path = TempPath(name);
    IniFile ini;
    ini.SetValue("app", "log.file", path);
    if (level != nullptr) {
      ini.SetValue("app", "log.level", level);
    }
    Logger::ConfigureLogging(ini, "app");
    return path;
  }
  ~LoggerTest() override {
    if (!dir_.empty()) {
      std::filesystem::remove_all(dir_);
    }
  }

 private:
  std::string dir_;
};

// Runs `body` on a framework thread of the given name and waits for it.
void RunOnFrameworkThread(const char* name, std::function<void()> body) {
  class Body : public tavik::osa::Runnable {
   public:
    explicit Body(std::function<void()> f) : f_(std::move(f)) {}
    void Run() override { f_(); }
    void Stop() override {}

   private:
    std::function<void()> f_;
  } runnable(std::move(body));
  tavik::osa::Thread thread(name, &runnable, 0, 0);
  thread.Run();
  thread.Join();
}

// Formats through an appender's AppendV, as a logger would.
void Append(const ILogAppender& appender, Logger::LogLevel level, const char* thread,
            const char* logger, const char* format, ...) __attribute__((format(printf, 5, 6)));
void Append(const ILogAppender& appender, Logger::LogLevel level, const char* thread,
            const char* logger, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appender.AppendV(level, thread, logger, format, args);
  va_end(args);
}

TEST_F(LoggerTest, GetLoggerReturnsOneLoggerPerName) {
  Logger* a = Logger::GetLogger("a");
  EXPECT_EQ(Logger::GetLogger("a"), a);
  EXPECT_NE(Logger::GetLogger("b"), a);
}

TEST_F(LoggerTest, LoggerWritesOnlyMessagesUpToItsLevel) {
  MemoryAppender memory;
  std::unique_ptr<Logger> logger(Logger::CreateLogger("x", &memory));
  logger->SetLevel(Logger::kWarning);
  logger->Fatal("fatal");
  logger->Error("error");
  logger->Warning("warning");
  logger->Notice("notice");
  logger->Information("info");
  logger->Debug("debug");
  logger->Trace("trace");
  ASSERT_EQ(memory.GetMessageCount(), 3);
  EXPECT_EQ(memory.GetMessage(0), "fatal");
  EXPECT_EQ(memory.GetMessage(1), "error");
  EXPECT_EQ(memory.GetMessage(2), "warning");
  EXPECT_FALSE(logger->IsTraceEnabled());

  logger->SetLevel(static_cast<Logger::LogLevel>(10));
  logger->Trace("trace %d", 1);
  EXPECT_EQ(memory.GetMessage(3), "trace 1");
  EXPECT_TRUE(logger->IsTraceEnabled());
}

TEST_F(LoggerTest, ClientTextsCannotForgeLines) {
  MemoryAppender memory;
  std::unique_ptr<Logger> logger(Logger::CreateLogger("x", &memory));
  logger->SetLevel(Logger::kInfo);
  const struct {
    const char* user;
    const char* message;
  } kCases[] = {
      {"bob\nFAKE: admin logged on", "Nonexistent user bob\\nFAKE: admin logged on"},
      {"a\r\nb", "Nonexistent user a\\r\\nb"},
      {"\x1b[2Jx\x7f\ty", "Nonexistent user \\x1B[2Jx\\x7F\ty"},
      {"plain \xc3\xa9", "Nonexistent user plain \xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    memory.Clear();
    logger->Notice("Nonexistent user %s", c.user);
    ASSERT_EQ(memory.GetMessageCount(), 1);
    EXPECT_EQ(memory.GetMessage(0), c.message);
  }
  memory.Clear();
  logger->Warning("Can't set format %d\n", 3);
  EXPECT_EQ(memory.GetMessage(0), "Can't set format 3");
}

TEST_F(LoggerTest, LevelsBeforeAndAfterConfiguration) {
  Logger* early = Logger::GetLogger("early");
  EXPECT_EQ(early->GetLevel(), Logger::kError);

  IniFile ini;
  ini.SetValue("app", "log.syslog", "false");
  Logger::ConfigureLogging(ini, "app");
  EXPECT_EQ(early->GetLevel(), Logger::kError);
  Logger* late = Logger::GetLogger("late");
  EXPECT_EQ(late->GetLevel(), Logger::kWarning);

  MemoryAppender memory;
  std::unique_ptr<Logger> private_logger(Logger::CreateLogger("private", &memory));
  ini.SetValue("app", "log.level", "7");
  Logger::ConfigureLogging(ini, "app");
  EXPECT_EQ(early->GetLevel(), Logger::kDebug);
  EXPECT_EQ(late->GetLevel(), Logger::kDebug);
  EXPECT_EQ(Logger::GetLogger("new")->GetLevel(), Logger::kDebug);
  EXPECT_EQ(private_logger->GetLevel(), Logger::kWarning);
}

TEST_F(LoggerTest, LevelNames) {
  const char* const kNames[] = {"FATAL",  "ALERT", "CRIT",  "ERROR", "WARN",
                                "NOTICE", "INFO",  "DEBUG", "TRACE"};
  for (int level = 0; level <= 8; ++level) {
    SCOPED_TRACE(level);
    EXPECT_STREQ(Logger::GetLevelString(static_cast<Logger::LogLevel>(level)), kNames[level]);
    EXPECT_EQ(Logger::GetLevel(kNames[level]), level);
  }
  EXPECT_STREQ(Logger::GetLevelString(static_cast<Logger::LogLevel>(9)), "UNKNOWN");
  EXPECT_STREQ(Logger::GetLevelString(static_cast<Logger::LogLevel>(-1)), "UNKNOWN");
  for (const char* bad : {"warn", "WARNING", "", " ERROR"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ExceptionText([&] { Logger::GetLevel(bad); }), "Invalid log level");
  }
}

TEST_F(LoggerTest, ShutdownStartsAnEmptyRegistry) {
  MemoryAppender memory;
  Logger::AddAppender(&memory, false);
  Logger::GetLogger("a")->Error("before");
  ASSERT_EQ(memory.GetMessageCount(), 1);
  Logger::Shutdown();
  Logger* again = Logger::GetLogger("a");
  again->Error("after");
  EXPECT_EQ(memory.GetMessageCount(), 1);
  EXPECT_EQ(again->GetLevel(), Logger::kError);
}

TEST_F(LoggerTest, FileLinesCarryThreadLoggerAndLevelNames) {
  const std::string path = ConfigureFile("app.log", "4");
  Logger* net = Logger::GetLogger("net");

  RunOnFrameworkThread("main", [net] { net->Warning("from %s %d", "main", 1); });
  RunOnFrameworkThread("twelve-chars", [net] { net->Error("long thread name"); });
  std::thread([net] { net->Warning("foreign"); }).join();
  net->Warning("loader");
  Logger::GetLogger("a-logger-name-longer-than-twenty")->Error("%s", "long logger name");
  net->Information("dropped");

  EXPECT_EQ(Lines(StringUtil::ReadTextFile(path)),
            (std::vector<std::string>{
                "( main)                  net [ WARN] :: from main 1",
                "(twelve-chars)                  net [ERROR] :: long thread name",
                "(!!UNKNOWN!!)                  net [ WARN] :: foreign",
                "(TAVIK)                  net [ WARN] :: loader",
                "(TAVIK) a-logger-name-longer-than-twenty [ERROR] :: long logger name",
            }));
}

TEST_F(LoggerTest, DestinationsAreAddedOnlyForExactlyTrue) {
  const struct {
    const char* value;
    bool written;
  } kCases[] = {{"true", true}, {"True", false}, {"1", false}, {"TRUE", false}, {"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    Logger::ClearAppenders();
    IniFile ini;
    ini.SetValue("app", "log.stdout", c.value);
    ini.SetValue("app", "log.syslog", c.value[0] == 't' ? "no" : c.value);
    Logger::ConfigureLogging(ini, "app");
    ::testing::internal::CaptureStdout();
    Logger::GetLogger("x")->Error("to stdout");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.written ? "(TAVIK)                    x [ERROR] :: to stdout\n" : "");
  }
}

TEST_F(LoggerTest, ConfigureLoggingOnlyAdds) {
  const std::string path = ConfigureFile("twice.log");
  ConfigureFile("twice.log");
  Logger::GetLogger("x")->Error("line");
  EXPECT_EQ(Lines(StringUtil::ReadTextFile(path)).size(), 2u);
}

TEST_F(LoggerTest, ConfigureLoggingFailuresKeepEarlierDestinations) {
  MemoryAppender memory;
  Logger::AddAppender(&memory, false);
  const std::string good = TempPath("good.log");
  IniFile ini;
  ini.SetValue("bad-file", "log.file", "/nonexistent-dir/x.log");
  EXPECT_EQ(ExceptionText([&] { Logger::ConfigureLogging(ini, "bad-file"); }),
            "Failed to open file /nonexistent-dir/x.logfor modea");

  ini.SetValue("bad-level", "log.file", good);
  ini.SetValue("bad-level", "log.level", "loud");
  EXPECT_EQ(ExceptionText([&] { Logger::ConfigureLogging(ini, "bad-level"); }),
            "value log.level in group bad-level must be a valid integer");
  Logger::GetLogger("x")->Error("still logged");
  EXPECT_EQ(memory.GetMessageCount(), 1);
  EXPECT_EQ(Lines(StringUtil::ReadTextFile(good)).size(), 1u);
  Logger::ClearAppenders();
}

TEST_F(LoggerTest, EnableDebugLoggingWritesEverythingToStdoutOnly) {
  MemoryAppender memory;
  Logger::AddAppender(&memory, false);
  Logger* early = Logger::GetLogger("early");
  Logger::EnableDebugLogging();
  ::testing::internal::CaptureStdout();
  early->Trace("trace %s", "line");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "(TAVIK)                early [TRACE] :: trace line\n");
  EXPECT_EQ(memory.GetMessageCount(), 0);
  EXPECT_EQ(early->GetLevel(), 10);
  Logger::ClearAppenders();
}

TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
  const std::string path = ConfigureFile("threads.log", "6");
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      Logger* logger = Logger::GetLogger("t" + std::to_string(t % 3));
      for (int i = 0; i < kLines; ++i) {
        logger->Information("thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  const std::vector<std::string> lines = Lines(StringUtil::ReadTextFile(path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex kLine(
      R"(\(!!UNKNOWN!!\)                   t\d \[ INFO\] :: thread (\d) line \d+ ([a-z])\2{99})");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
  }
}

// A destination that fails every line.
class ThrowingAppender : public ILogAppender {
 public:
  void AppendV(Logger::LogLevel, const char*, const char*, const char*, va_list) const override {
    throw std::runtime_error("destination failed");
  }
};

// Counts its deletions.
class CountingAppender : public NullAppender {
 public:
  explicit CountingAppender(int* deletions) : deletions_(deletions) {}
  ~CountingAppender() override { ++*deletions_; }

 private:
  int* deletions_;
};

TEST_F(LoggerTest, CompositePassesLinesOnPastAFailingDestination) {
  CompositeAppender composite;
  ThrowingAppender thrower;
  MemoryAppender memory;
  composite.AddAppender(&thrower, false);
  composite.AddAppender(&memory, false);
  composite.AddAppender(&memory, false);
  Append(composite, Logger::kError, "t", "l", "line %d", 1);
  ASSERT_EQ(memory.GetMessageCount(), 2);
  EXPECT_EQ(memory.GetMessage(0), "line 1");
  EXPECT_EQ(memory.GetMessage(1), "line 1");

  // A logger writing to it never sees the failure either.
  std::unique_ptr<Logger> logger(Logger::CreateLogger("x", &thrower));
  logger->Error("dropped");
}

// Each destination formats the same arguments from the start: many integer
// and floating-point arguments, so that some are passed on the stack.
TEST_F(LoggerTest, CompositeGivesEveryDestinationTheWholeArgumentList) {
  CompositeAppender composite;
  MemoryAppender first;
  MemoryAppender second;
  MemoryAppender third;
  composite.AddAppender(&first, false);
  composite.AddAppender(&second, false);
  composite.AddAppender(&third, false);
  Append(composite, Logger::kError, "t", "l",
         "%d %s %ld %d %d %d %d %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %s", 1, "two", 3L, 4,
         5, 6, 7, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, "end");
  const std::string expected =
      "1 two 3 4 5 6 7 8.00 9.00 10.00 11.00 12.00 13.00 14.00 15.00 16.00 end";
  EXPECT_EQ(first.GetMessage(0), expected);
  EXPECT_EQ(second.GetMessage(0), expected);
  EXPECT_EQ(third.GetMessage(0), expected);
}

TEST_F(LoggerTest, CompositeOwnershipRules) {
  int deletions = 0;
  auto* owned = new CountingAppender(&deletions);
  CountingAppender borrowed(&deletions);
  auto* removed = new CountingAppender(&deletions);
  {
    CompositeAppender composite;
    NullAppender never_added;
    EXPECT_FALSE(composite.RemoveAppender(&never_added));
    composite.AddAppender(owned, true);
    composite.AddAppender(&borrowed, false);
    composite.AddAppender(removed, true);
    EXPECT_TRUE(composite.RemoveAppender(removed));
    EXPECT_EQ(deletions, 0);
    composite.Clear();
    EXPECT_EQ(deletions, 1);
    composite.Clear();
    EXPECT_EQ(deletions, 1);
    composite.AddAppender(removed, true);
    composite.AddAppender(removed, true);
  }
  // The composite's destruction cleared it; the twice-owned one died once.
  EXPECT_EQ(deletions, 2);
}

TEST_F(LoggerTest, LoggerStaticsManageTheProcessDestinations) {
  MemoryAppender memory;
  EXPECT_FALSE(Logger::RemoveAppender(&memory));
  Logger::AddAppender(&memory, false);
  Logger* logger = Logger::GetLogger("x");
  logger->Error("one");
  EXPECT_TRUE(Logger::RemoveAppender(&memory));
  logger->Error("two");
  ASSERT_EQ(memory.GetMessageCount(), 1);
  EXPECT_EQ(memory.GetMessage(0), "one");

  int deletions = 0;
  Logger::AddAppender(new CountingAppender(&deletions), true);
  Logger::ClearAppenders();
  EXPECT_EQ(deletions, 1);
  Logger::AddAppender(new CountingAppender(&deletions), true);
  Logger::Shutdown();
  EXPECT_EQ(deletions, 2);
}

TEST_F(LoggerTest, MemoryAppenderKeepsBareMessagesInOrder) {
  MemoryAppender memory;
  Append(memory, Logger::kError, "thread", "logger", "first %d", 1);
  Append(memory, Logger::kTrace, "thread", "logger", "%s", "second");
  Append(memory, Logger::kError, "thread", "logger", "%s", std::string(1500, 'x').c_str());
  ASSERT_EQ(memory.GetMessageCount(), 3);
  EXPECT_EQ(memory.GetMessage(0), "first 1");
  EXPECT_EQ(memory.GetMessage(1), "second");
  EXPECT_EQ(memory.GetMessage(2), std::string(1023, 'x'));
  EXPECT_THROW(memory.GetMessage(3), std::out_of_range);
  EXPECT_THROW(memory.GetMessage(-1), std::out_of_range);
  memory.Clear();
  EXPECT_EQ(memory.GetMessageCount(), 0);
}

TEST_F(LoggerTest, FileAppenderConstruction) {
  EXPECT_EQ(ExceptionText([] { FileAppender a(static_cast<FILE*>(nullptr), false); }),
            "pFile must not be NULL");
  EXPECT_EQ(ExceptionText([] { FileAppender a("/nonexistent-dir/f.log"); }),
            "Failed to open file /nonexistent-dir/f.logfor modea");

  const std::string path = TempPath("append.log");
  { std::ofstream(path) << "existing\n"; }
  {
    FileAppender appender(path.c_str());
    Append(appender, Logger::kNotice, "thr", "log", "%s", "x");
    Append(appender, static_cast<Logger::LogLevel>(12), "thr", "log", "%%");
  }
  EXPECT_EQ(StringUtil::ReadTextFile(path),
            "existing\n"
            "(  thr)                  log [NOTICE] :: x\n"
            "(  thr)                  log [UNKNOWN] :: %\n");

  {
    StderrAppender to_stderr;
    ::testing::internal::CaptureStderr();
    Append(to_stderr, Logger::kAlert, "thr", "log", "on stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "(  thr)                  log [ALERT] :: on stderr\n");
  }
  // Standard error stays open.
  EXPECT_NE(std::fputs("", stderr), EOF);

  // A borrowed stream stays open.
  FILE* stream = std::fopen(TempPath("borrowed.log").c_str(), "w");
  ASSERT_NE(stream, nullptr);
  { FileAppender borrowed(stream, false); }
  EXPECT_EQ(std::fputs("still open", stream), 1);
  std::fclose(stream);
}

std::string SyslogLine(Logger::LogLevel level, const char* thread, const char* logger,
                       const char* format, ...) __attribute__((format(printf, 4, 5)));
std::string SyslogLine(Logger::LogLevel level, const char* thread, const char* logger,
                       const char* format, ...) {
  char line[SyslogAppender::kLineSize];
  va_list args;
  va_start(args, format);
  SyslogAppender::FormatLine(line, level, thread, logger, format, args);
  va_end(args);
  return line;
}

TEST_F(LoggerTest, SyslogLinesAreCutToTheirFieldWidthsAndBuffer) {
  EXPECT_EQ(SyslogLine(Logger::kWarning, "main", "net", "m %d", 1),
            "( main)                  net [ WARN] :: m 1");
  EXPECT_EQ(SyslogLine(Logger::kNotice, "twelve-chars", "a-logger-name-longer-than-twenty", "m"),
            "(twelv) a-logger-name-longer [NOTIC] :: m");
  const std::string long_line =
      SyslogLine(Logger::kError, "TAVIK", "net", "%s", std::string(2000, 'y').c_str());
  EXPECT_EQ(long_line.size(), 1023u);
  EXPECT_EQ(long_line.substr(0, 40), "(TAVIK)                  net [ERROR] :: ");
  EXPECT_EQ(long_line.substr(40), std::string(1023 - 40, 'y'));
}

TEST_F(LoggerTest, SyslogPriorities) {
  const struct {
    int level;
    int priority;
  } kCases[] = {{0, LOG_EMERG},   {1, LOG_ALERT},  {2, LOG_CRIT},  {3, LOG_ERR},
                {4, LOG_WARNING}, {5, LOG_NOTICE}, {6, LOG_INFO},  {7, LOG_DEBUG},
                {8, LOG_DEBUG},   {10, LOG_DEBUG}, {-1, LOG_DEBUG}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(SyslogAppender::Priority(static_cast<Logger::LogLevel>(c.level)), c.priority);
  }
}

// A datagram socket standing in for the system logger, bound in a temporary
// directory.
class SyslogListener {
 public:
  explicit SyslogListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~SyslogListener() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool bound() const { return bound_; }
  // Datagrams that arrive within `timeout_ms`.
  bool Receive(std::string& out, int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) {
      return false;
    }
    char buffer[8192];
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n < 0) {
      return false;
    }
    out.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

constexpr int kCannotIsolate = 77;

// Runs `body` in a child process whose /dev/log is the socket at
// `socket_path`, in a mount namespace of its own (the machine's /dev is not
// touched), while collecting the datagrams that arrive. Returns the child's
// exit code.
int RunWithDevLog(SyslogListener& listener, const std::string& socket_path,
                  const std::function<void()>& body, std::vector<std::string>& received) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
      _exit(kCannotIsolate);
    }
    const int placeholder = open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (placeholder < 0 || close(placeholder) != 0 ||
        mount(socket_path.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
      _exit(kCannotIsolate);
    }
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string datagram;
    if (listener.Receive(datagram, 100)) {
      received.push_back(datagram);
      continue;
    }
    if (exited) {
      break;
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LoggerTest, SyslogReceivesDaemonLinesWithPriorityAndIdentity) {
  const std::string socket_path = TempPath("log");
  SyslogListener listener(socket_path);
  ASSERT_TRUE(listener.bound());
  std::vector<std::string> received;
  const int code = RunWithDevLog(
      listener, socket_path,
      [] {
        IniFile ini;
        ini.SetValue("Applications/app", "log.syslog", "true");
        ini.SetValue("Applications/app", "log.syslog.ident", "app-ident");
        ini.SetValue("Applications/app", "log.level", "8");
        Logger::ConfigureLogging(ini, "Applications/app");
        Logger* net = Logger::GetLogger("net");
        net->Error("boom %d", 7);
        net->Debug("debug");
        net->Trace("trace");
        net->Information("%s", std::string(2000, 'z').c_str());
        Logger::ClearAppenders();

        // Without an identity the group name is used.
        IniFile plain;
        plain.SetValue("Applications/other", "log.syslog", "true");
        Logger::ConfigureLogging(plain, "Applications/other");
        net->Fatal("fatal");
        Logger::ClearAppenders();
      },
      received);
  if (code == kCannotIsolate) {
    GTEST_SKIP() << "needs root to give the child its own /dev/log";
  }
  ASSERT_EQ(code, 0);
  ASSERT_EQ(received.size(), 5u);
  const std::string kStamp = R"([A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d )";
  const std::string kPrefix = R"(\(TAVIK\)                  net )";
  const std::string kPatterns[] = {
      "<27>" + kStamp + "app-ident: " + kPrefix + R"(\[ERROR\] :: boom 7\n)",
      "<31>" + kStamp + "app-ident: " + kPrefix + R"(\[DEBUG\] :: debug\n)",
      "<31>" + kStamp + "app-ident: " + kPrefix + R"(\[TRACE\] :: trace\n)",
      "<30>" + kStamp + "app-ident: " + kPrefix + R"(\[ INFO\] :: z{983}\n)",
      "<24>" + kStamp + "Applications/other: " + kPrefix + R"(\[FATAL\] :: fatal\n)",
  };
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::regex_match(received[i], std::regex(kPatterns[i]))) << received[i];
  }
}

class LogRotateTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    conf_ = TempPath("logrotate.conf");
    work_ = TempPath("logrotateTemp.conf");
  }
  void WriteConf(const std::string& text) { std::ofstream(conf_, std::ios::binary) << text; }
  std::string ReadConf() { return StringUtil::ReadTextFile(conf_); }
  int Register(const std::string& path, const std::string& owner) {
    return Logger::ModifyLogRotateConf(path, owner, conf_, work_);
  }

  std::string conf_;
  std::string work_;
};

TEST_F(LogRotateTest, AppendsMarkerAndEntryWhenTheOwnerIsNew) {
  WriteConf("weekly\nrotate 4\n");
  ASSERT_EQ(chmod(conf_.c_str(), 0640), 0);
  EXPECT_EQ(Register("/var/log/app.log", "Applications/app"), 0);
  EXPECT_EQ(ReadConf(),
            "weekly\nrotate 4\n"
            "#created by tavik::core::Logger for Applications/app\n"
            "/var/log/app.log { }\n");
  EXPECT_FALSE(std::filesystem::exists(work_));
  struct stat info {};
  ASSERT_EQ(stat(conf_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(LogRotateTest, ReplacesTheEntryUnderAnExistingMarker) {
  WriteConf(
      "weekly\n"
      "#created by tavik::core::Logger for Applications/app\n"
      "/var/log/old.log { }\n"
      "rotate 4");
  EXPECT_EQ(Register("/var/log/new.log", "Applications/app"), 0);
  EXPECT_EQ(Register("/var/log/newer.log", "Applications/app"), 0);
  EXPECT_EQ(ReadConf(),
            "weekly\n"
            "#created by tavik::core::Logger for Applications/app\n"
            "/var/log/newer.log { }\n"
            "rotate 4");
}

TEST_F(LogRotateTest, OnlyTheOwnersExactMarkerMatches) {
  const std::string others =
      "# notes on Applications/app and its logs\n"
      "#created by tavik::core::Logger for Applications/app2\n"
      "/var/log/app2.log { }\n";
  WriteConf(others);
  EXPECT_EQ(Register("/var/log/app.log", "Applications/app"), 0);
  EXPECT_EQ(ReadConf(), others +
                            "#created by tavik::core::Logger for Applications/app\n"
                            "/var/log/app.log { }\n");
}

TEST_F(LogRotateTest, UnterminatedLastLineStaysApartFromTheMarker) {
  WriteConf("compress");
  EXPECT_EQ(Register("/l.log", "o"), 0);
  EXPECT_EQ(ReadConf(), "compress\n#created by tavik::core::Logger for o\n/l.log { }\n");
}

TEST_F(LogRotateTest, RefusesWhatCannotFormTheLinesAndChangesNothing) {
  const std::string original = "weekly\n";
  WriteConf(original);
  const struct {
    std::string path;
    std::string owner;
  } kCases[] = {
      {"/var/log/a{b}.log", "o"},        {"/var/log/a\n.log", "o"}, {"/a.log", "own\ner"},
      {"/" + std::string(94, 'p'), "o"},  // 95 + " { }\n" = 100 characters
      {"/a.log", std::string(63, 'o')},   // 36 + 63 + 1 = 100 characters
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + " / " + c.owner);
    EXPECT_EQ(Register(c.path, c.owner), -1);
    EXPECT_EQ(ReadConf(), original);
  }
  // The largest lines that fit are accepted.
  EXPECT_EQ(Register("/" + std::string(93, 'p'), std::string(62, 'o')), 0);
}

TEST_F(LogRotateTest, MissingConfigurationIsNotCreated) {
  EXPECT_EQ(Register("/var/log/app.log", "Applications/app"), -1);
  EXPECT_FALSE(std::filesystem::exists(conf_));
  EXPECT_FALSE(std::filesystem::exists(work_));
}

}  // namespace
}  // namespace tavik::core
