#include "tavik/osa/Daemon.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "SocketTestUtil.h"

extern char** environ;

namespace tavik::osa {
namespace {

using testing::WaitFor;

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("daemon-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    notify_path_ = (dir_ / "notify").string();
    notify_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, notify_path_.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(bind(notify_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  void TearDown() override {
    close(notify_fd_);
    std::filesystem::remove_all(dir_);
  }

  // Runs the helper and returns the wait status of the process it started.
  int RunHelper(const std::string& mode) {
    const std::string helper = std::string(TAVIK_BINARY_DIR) + "/tavik/inet/tests/daemon_helper";
    const std::string marker = (dir_ / "marker").string();
    const std::string notify = "NOTIFY_SOCKET=" + notify_path_;
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(mode.c_str()),
                    const_cast<char*>(marker.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(notify.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, envp), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }

  std::string ReadNotify(int timeout_ms) {
    pollfd pfd = {notify_fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) != 1) {
      return std::string();
    }
    char buf[256] = {};
    const ssize_t n = recv(notify_fd_, buf, sizeof(buf) - 1, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  std::filesystem::path dir_;
  std::string notify_path_;
  int notify_fd_ = -1;
};

TEST_F(DaemonTest, ParentExitsZeroOnceTheChildReleasesIt) {
  const int status = RunHelper("release");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child reports readiness before it releases, so a parent that waited
  // for the release leaves the report already queued.
  EXPECT_EQ(ReadNotify(0), "READY=1");
  // The child runs on in its own session with "/" as working directory.
  const std::string marker = (dir_ / "marker").string();
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream in(marker);
    std::string line;
    return std::getline(in, line) && !line.empty();
  }));
  std::ifstream in(marker);
  pid_t pid = 0;
  pid_t sid = 0;
  std::string cwd;
  in >> pid >> sid >> cwd;
  EXPECT_EQ(pid, sid);
  EXPECT_EQ(cwd, "/");
}

TEST_F(DaemonTest, OtherChildrenOfTheStarterDoNotEndTheWait) {
  const int status = RunHelper("otherchild");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadNotify(0), "READY=1");
}

TEST_F(DaemonTest, ParentFailsWhenTheChildDiesBeforeReleasing) {
  const struct {
    const char* mode;
    int exit_code;
  } kCases[] = {{"die", 7}, {"crash", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    const int status = RunHelper(c.mode);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    EXPECT_EQ(ReadNotify(0), "");
  }
}

TEST_F(DaemonTest, WithoutDaemonisingNothingForks) {
  const int status = RunHelper("foreground");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadNotify(20000), "READY=1");
  std::ifstream in(dir_ / "marker");
  pid_t pid = 0;
  in >> pid;
  EXPECT_GT(pid, 0);

  Daemon in_process(false);
  EXPECT_NO_THROW(in_process.ReleaseParent());
}

}  // namespace
}  // namespace tavik::osa
