// The pipeline host starts the catalogue: with the broker and a
// device_information target in this process, it records on /media/sd and
// answers recording_information.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>

#include "RecordingTestSupport.h"

namespace tavik::pemberk::test {
namespace {

using PipelineHost = RecordingFixture;

TEST_F(PipelineHost, StartsWithRecordingEnabled) {
  const std::string dir = "/tmp/recording-host";
  std::filesystem::create_directories(dir);
  const std::string description = dir + "/pipelines.ini";
  std::ofstream(description) << "[pemberk]\nt.pipelines = P\n[P]\nt.pipeline.head = Count\n"
                                "[Count]\nt.plugin.module = pemberk-testmodule\n"
                                "t.plugin.type = Counter\ncount = -1\ninterval.ms = 50\n"
                                "t.pipeline.next = Out\n[Out]\nt.plugin.module = "
                                "pemberk-testmodule\nt.plugin.type = Printer\nthrow.at = 0\n";
  const std::string notify_path = dir + "/notify";
  std::filesystem::remove(notify_path);
  const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  notify_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
  setenv("TAVIK_SETTINGS_LOCALFILE", "", 1);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = PEMBERK_HOST_PROGRAM;
  std::string option = "--recording-root";
  std::string root = "/media/sd";
  std::string path = description;
  char* argv[] = {program.data(), option.data(), root.data(), path.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("NOTIFY_SOCKET");

  bool ready = WaitUntil(
      [&] {
        pollfd p{notify, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
          return false;
        }
        char message[256];
        const ssize_t n = recv(notify, message, sizeof message, 0);
        return n > 0 && std::string(message, static_cast<std::size_t>(n)).find("READY=1") !=
                            std::string::npos;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(ready);
  EXPECT_EQ(Peer({"summary"}), "0 0.000000 0.000000\n");
  EXPECT_EQ(Peer({"track", "7"}), "1 0.000000 0.000000\n");
  EXPECT_TRUE(std::filesystem::is_directory("/media/sd/database"));

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(notify);
}

}  // namespace
}  // namespace tavik::pemberk::test
