#include "tavik/hadrel/ProgramRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "HadrelTestSupport.h"

namespace tavik::hadrel {
namespace {

using testing::LogRecorder;

TEST(ProgramRunnerTest, PassesArgumentsWholeAndInputAndCapturesOutput) {
  const std::string input(200000, 'z');  // more than a pipe holds
  const auto result = ProgramRunner::Run({"sh", "-c", "wc -c; printf '%s|' \"$@\"", "sh",
                                          "a b", "\"q\";rm", "$HOME"},
                                         &input, 4096);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "200000\na b|\"q\";rm|$HOME|");
}

TEST(ProgramRunnerTest, KeepsAtMostTheLimitAndReportsStatusAndSignals) {
  auto result = ProgramRunner::Run({"sh", "-c", "head -c 100000 /dev/zero; exit 3"}, nullptr, 255);
  EXPECT_EQ(result.output.size(), 255u);
  EXPECT_EQ(result.exit_status, 3);
  result = ProgramRunner::Run({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_FALSE(ProgramRunner::Run({"no-such-program-here"}).started);
  EXPECT_FALSE(ProgramRunner::Run({}).started);

  LogRecorder log;
  EXPECT_FALSE(ProgramRunner::CheckResult(*tavik::core::Logger::GetLogger("hadrel"), "sh",
                                          ProgramRunner::Run({"sh", "-c", "exit 4"})));
  EXPECT_TRUE(log.Contains("sh exited with status 4"));
  EXPECT_TRUE(ProgramRunner::CheckResult(*tavik::core::Logger::GetLogger("hadrel"), "true",
                                         ProgramRunner::Run({"true"})));
}

TEST(ProgramRunnerTest, ChildGetsNoDescriptorsAndTheDefaultSignalMask) {
  const int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(fd, 3);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  const auto result = ProgramRunner::Run(
      {"sh", "-c", "ls /proc/self/fd | tr '\\n' ' '; grep SigBlk /proc/self/status"}, nullptr,
      4096);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(fd);
  // ls sees 0, 1, 2 and the directory it reads.
  EXPECT_EQ(result.output.substr(0, 8), "0 1 2 3 ");
  EXPECT_EQ(result.output.find("4 "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("SigBlk:\t0000000000000000"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace tavik::hadrel
