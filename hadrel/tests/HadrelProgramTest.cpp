// The hadrel program inside scripts/isolate, with the real settings server
// host, a private bus daemon and a notify socket standing in for the service
// manager.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavik::settings::TavikSettingsClient;
using tavik::testing::ChildProcess;

const std::string kWork = "/tmp/hadrel-program";

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
            const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e != nullptr; ++e)
    env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_strings)
    env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A datagram socket standing in for the service manager.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  // The first datagram line that starts with `word`; empty after the limit.
  std::string Wait(const std::string& word, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer - 1, 0);
      if (n <= 0)
        continue;
      std::istringstream lines(std::string(buffer, static_cast<size_t>(n)));
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind(word, 0) == 0)
          return line;
      }
    }
    return "";
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A reader of one external FIFO in another process.
class FifoReader {
 public:
  explicit FifoReader(const std::string& name)
      : path_("/var/run/hadrel/" + name),
        made_(fs::create_directories("/var/run/hadrel") || true),
        fifo_(mkfifo(path_.c_str(), 0666)),
        hold_(open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
        child_({"sh", "-c", "exec cat 0<>\"$0\"", path_}) {}
  ~FifoReader() { close(hold_); }
  std::vector<std::string> NextBlock(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = child_.ReadLine(limit);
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
  int fifo_;
  int hold_;
  ChildProcess child_;
};

class HadrelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    fs::remove_all("/var/run/hadrel");
    fs::remove("/var/run/hadrel.pipe");
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    fs::copy_file(std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/hadrel.ini",
                  kWork + "/defaults/hadrel.ini", fs::copy_options::overwrite_existing);
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    bus_ = std::make_unique<tavik::testing::PrivateBusDaemon>();
  }
  void TearDown() override {
    StopHadrel();
    StopSettings();
    bus_.reset();
  }

  void StartSettings() {
    settings_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                      kWork + "/settings.out", kWork + "/settings.err");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
  }
  void StopSettings() {
    if (settings_ > 0) {
      kill(settings_, SIGTERM);
      WaitExit(settings_);
      settings_ = -1;
    }
  }
  void StartHadrel(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{TAVIK_HADREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    hadrel_ = Spawn(argv, kWork + "/hadrel.out", kWork + "/hadrel.err",
                    {"NOTIFY_SOCKET=" + notify_.path()});
  }
  void StopHadrel() {
    if (hadrel_ > 0) {
      kill(hadrel_, SIGTERM);
      WaitExit(hadrel_);
      hadrel_ = -1;
    }
  }
  std::string Out() const { return ReadFile(kWork + "/hadrel.out"); }
  std::size_t Count(const std::string& text) const {
    const std::string out = Out();
    std::size_t n = 0;
    for (auto pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + 1))
      ++n;
    return n;
  }
  static void Merge(const std::string& text) {
    tavik::core::IniFile ini;
    ini.LoadFromString(text);
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    client.MergeSettings(ini);
    // A merge does not wait for the server; a read on the same connection
    // comes back only after it.
    tavik::core::IniFile back;
    client.GetSettings("Events/Source#1", back);
  }
  static void WriteEventFifo(const std::string& block) {
    const int fd = open("/var/run/hadrel.pipe", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
  }

  std::unique_ptr<tavik::testing::PrivateBusDaemon> bus_;
  NotifySocket notify_{kWork + "-notify"};
  pid_t settings_ = -1;
  pid_t hadrel_ = -1;
};

TEST_F(HadrelProgramTest, AnyOptionPrintsTheUsageAndFails) {
  StartSettings();
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    StartHadrel({option});
    EXPECT_EQ(notify_.Wait("ERRNO="), "ERRNO=5");
    EXPECT_EQ(WaitExit(hadrel_), 1);
    hadrel_ = -1;
    EXPECT_NE(Out().find("usage: cmdline [options]"), std::string::npos) << Out();
    EXPECT_EQ(ReadFile(kWork + "/hadrel.err"), "Error hadrel Main: unknown option\n");
    EXPECT_FALSE(fs::exists("/var/run/hadrel.pipe"));
  }
}

TEST_F(HadrelProgramTest, RunsTheShippedSettingsAndPassesEventsOn) {
  StartSettings();
  FifoReader any("hadrel.any");
  StartHadrel({"plain-argument"});
  ASSERT_EQ(notify_.Wait("READY=1"), "READY=1");
  WriteEventFifo("[Door]\nopen=1\n.\n");
  const auto block = any.NextBlock();
  ASSERT_EQ(block.size(), 7u);
  EXPECT_EQ(block[0], "[Door]");
  EXPECT_EQ(block[3], "eventId=Door");
  EXPECT_EQ(block[5], "open=1");

  // A timer from merged settings, after SIGHUP; then a longer period.
  FifoReader timer("Timer");
  Merge("[Events/Source#1]\nType = Timer\n[Events/Source#1/Timer]\nInterval.sec = 1\n");
  kill(hadrel_, SIGHUP);
  for (int i = 0; i < 3; ++i) {
    const auto tick = timer.NextBlock();
    ASSERT_EQ(tick.size(), 5u) << Out();
    EXPECT_EQ(tick[0], "[Timer]");
    EXPECT_EQ(tick[3], "eventType=Timer");
  }
  Merge("[Events/Source#1/Timer]\nInterval.sec = 3600\n");
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return Count("\tTimer Interval: 3600") == 1; }));
  // The reload fires once at once; nothing follows within a few seconds.
  std::vector<std::string> last;
  for (;;) {
    auto next = timer.NextBlock(std::chrono::seconds(3));
    if (next.empty())
      break;
    last = next;
  }
  EXPECT_NE(Out().find("\tTimer Interval: 3600"), std::string::npos);

  // SIGALRM changes nothing.
  const std::size_t reloads = Count("got: 'R'");
  kill(hadrel_, SIGALRM);
  WriteEventFifo("[Door]\n.\n");
  // The timer's blocks reached this reader too.
  std::vector<std::string> door;
  do {
    door = any.NextBlock();
  } while (!door.empty() && door[0] != "[Door]");
  ASSERT_FALSE(door.empty());
  EXPECT_EQ(Count("got: 'R'"), reloads);

  // SIGHUP then SIGTERM: one reload, then an orderly stop.
  kill(hadrel_, SIGHUP);
  kill(hadrel_, SIGTERM);
  EXPECT_EQ(WaitExit(hadrel_), 0);
  hadrel_ = -1;
  const std::string out = Out();
  EXPECT_EQ(Count("got: 'R'"), reloads + 1);
  EXPECT_LT(out.rfind("got: 'R'"), out.find("shutting down event monitor"));
  EXPECT_NE(out.find("run complete"), std::string::npos);
}

TEST_F(HadrelProgramTest, StartedBeforeTheSettingsServerItLoadsOnALaterReload) {
  StartHadrel();
  ASSERT_EQ(notify_.Wait("READY=1", std::chrono::seconds(60)), "READY=1");
  EXPECT_FALSE(fs::exists("/var/run/hadrel.pipe"));
  StartSettings();
  kill(hadrel_, SIGHUP);
  ASSERT_TRUE(
      WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }, std::chrono::seconds(60)));
  FifoReader any("hadrel.any");
  WriteEventFifo("[Door]\n.\n");
  EXPECT_EQ(any.NextBlock()[0], "[Door]");
}

}  // namespace
