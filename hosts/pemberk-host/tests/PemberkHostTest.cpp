// Runs inside scripts/isolate (the host opens its settings store under
// /etc/settings): starts the pipeline host on descriptions of the test
// module's plug-ins and watches its output, exit status and notifications.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(20);

// The host under test, its standard output and error read as one stream,
// its notifications from a datagram socket of the test.
class Host {
 public:
  Host(const fs::path& dir, const std::string& description) {
    const std::string notify_path = (dir / "notify").string();
    notify_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    notify_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind " + notify_path);
    }
    setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
    setenv("TAVIK_SETTINGS_LOCALFILE", "", 1);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::string program = PEMBERK_HOST_PROGRAM;
    std::string argument = description;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output_fd_ = fds[0];
    if (rc != 0) {
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_fd_);
    close(notify_);
  }

  // Reads notifications until one holds `text`; false at the deadline.
  bool WaitForNotification(const std::string& text) {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      pollfd p{notify_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        continue;
      }
      char message[512];
      const ssize_t n = recv(notify_, message, sizeof message, 0);
      if (n > 0 && std::string(message, static_cast<size_t>(n)).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Reads output until it holds `text`; false at the deadline or its end.
  bool WaitForOutput(const std::string& text) {
    const auto deadline = Clock::now() + kDeadline;
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || !ReadSome(deadline)) {
        return false;
      }
    }
    return true;
  }

  void Signal(int number) { kill(pid_, number); }

  // The exit status once the host has ended; -1 when it was killed by a
  // signal. Reads the rest of its output on the way.
  int Exit() {
    while (ReadSome(Clock::now() + kDeadline)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  bool ReadSome(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{output_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t n = read(output_fd_, chunk, sizeof chunk);
    if (n <= 0) {
      return false;
    }
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int notify_ = -1;
  std::string output_;
};

class PemberkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pemberk-host-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::create_directories("/etc/settings");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Description(const std::string& text, const std::string& name = "pipelines.ini") {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  // Two pipelines, each the test module's counter into its printer.
  std::string TwoPipelines(int count, int throw_at) {
    std::string text = "[pemberk]\nt.pipelines = Pipeline1,Pipeline2\n";
    for (const char* n : {"1", "2"}) {
      text += std::string("[Pipeline") + n + "]\nt.pipeline.head = Count" + n + "\n" + "[Count" +
              n + "]\nt.plugin.module = pemberk-testmodule\nt.plugin.type = Counter\n" +
              "count = " + std::to_string(count) + "\ninterval.ms = 5\nt.pipeline.next = Out" + n +
              "\n[Out" + n + "]\nt.plugin.module = pemberk-testmodule\nt.plugin.type = Printer\n" +
              "throw.at = " + (n[0] == '1' ? std::to_string(throw_at) : "0") + "\n";
    }
    return Description(text);
  }

  fs::path dir_;
};

TEST_F(PemberkHostTest, RunsTwoPipelinesUntilSigterm) {
  Host host(dir_, TwoPipelines(-1, 0));
  ASSERT_TRUE(host.WaitForNotification("READY=1"));
  EXPECT_TRUE(host.WaitForOutput("Out1 2\n")) << host.output();
  EXPECT_TRUE(host.WaitForOutput("Out2 2\n")) << host.output();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Exit(), 0) << host.output();
}

TEST_F(PemberkHostTest, EndsWhenThePipelinesRunOutOfData) {
  Host host(dir_, TwoPipelines(2, 0));
  EXPECT_EQ(host.Exit(), 0) << host.output();
  EXPECT_NE(host.output().find("Out1 1\n"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("Out2 1\n"), std::string::npos) << host.output();
}

TEST_F(PemberkHostTest, PluginFailureEndsWithItsText) {
  Host host(dir_, TwoPipelines(-1, 2));
  EXPECT_EQ(host.Exit(), 1);
  EXPECT_NE(host.output().find("Pipeline1 shut down with fatal error: Printer failed at 1\n"),
            std::string::npos)
      << host.output();
}

TEST_F(PemberkHostTest, DescriptionThatCannotBeLoadedIsAStartFailure) {
  const struct {
    std::string path;
    const char* error;
  } kCases[] = {
      {(dir_ / "missing.ini").string(), "Couldn't open file"},
      {Description("[pemberk]\nx = 1\n", "bad1.ini"),
       "Missing t.pipelines setting in pemberk group"},
      {Description("[pemberk]\nt.pipelines = P\n[P]\nt.pipeline.head = H\n"
                   "[H]\nt.plugin.module = pemberk-nosuchmodule\nt.plugin.type = X\n",
                   "bad2.ini"),
       "Invalid Library: pemberk-nosuchmodule"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Host host(dir_, c.path);
    EXPECT_TRUE(host.WaitForNotification("ERRNO="));
    EXPECT_EQ(host.Exit(), 1);
    EXPECT_NE(host.output().find(c.error), std::string::npos) << host.output();
    fs::remove(dir_ / "notify");
  }
}

}  // namespace
