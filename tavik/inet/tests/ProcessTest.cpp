#include "tavik/osa/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "SocketTestUtil.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/PipeStream.h"
#include "tavik/osa/PipeStreamPair.h"

namespace tavik::osa {
namespace {

std::string RunFailure(Process& process) {
  try {
    process.Run();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(ProcessTest, TurnsOutcomesIntoResultsOrExceptions) {
  const struct {
    const char* line;
    const char* failure;  // null: succeeds
  } kCases[] = {
      {"true", nullptr},
      {"exit 3", "Process exited with failure status"},
      {"kill -9 $$", "Process was killed by a signal"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    Process process(c.line);
    if (c.failure == nullptr) {
      EXPECT_EQ(process.Run(), 0);
    } else {
      EXPECT_EQ(RunFailure(process), c.failure);
    }
  }
}

TEST(ProcessTest, ArgumentsAreSingleWordsNeverShellSyntax) {
  const std::string dir = "/tmp/process-test-" + std::to_string(getpid());
  Process plain("systemctl");
  plain.AddArgument("reload").AddArgument("vorlan.service");
  EXPECT_EQ(plain.GetCommandLine(), "systemctl reload vorlan.service");

  // Outside text with shell syntax reaches the program as one argument.
  const std::string hostile = "x; touch " + dir + "-owned $(touch " + dir + "-sub) 'q' >" + dir;
  Process checked("test");
  checked.AddArgument(hostile).AddArgument("=").AddArgument(hostile);
  EXPECT_EQ(checked.Run(), 0);
  EXPECT_NE(access((dir + "-owned").c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "-sub").c_str(), F_OK), 0);
  EXPECT_NE(access(dir.c_str(), F_OK), 0);

  Process empty("test");
  empty.AddArgument("").AddArgument("=").AddArgument("");
  EXPECT_EQ(empty.Run(), 0);
}

TEST(ProcessTest, DiscardsOutputWhenAsked) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  Process quiet("echo");
  quiet.AddArgument("hidden").DiscardOutput();
  const int quiet_result = quiet.Run();
  Process loud("echo");
  loud.AddArgument("shown");
  const int loud_result = loud.Run();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
  close(fds[0]);
  EXPECT_EQ(quiet_result, 0);
  EXPECT_EQ(loud_result, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "shown\n");
}

// Runs `process` with standard output into a pipe; returns what it wrote.
std::string RunForOutput(Process& process) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  try {
    process.Run();
  } catch (const Exception& e) {
    ADD_FAILURE() << e.what();
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  return out;
}

TEST(ProcessTest, LineGetsNoDescriptorButTheStandardOnes) {
  // Descriptors that stay open across exec: a pipe, a socket, and one far up.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  const int far = fcntl(held[0], F_DUPFD, 900);
  ASSERT_GE(far, 900);

  // The shell lists its own descriptors; "; true" keeps it from replacing
  // itself with ls.
  Process process("ls /proc/$$/fd; true");
  EXPECT_EQ(RunForOutput(process), "0\n1\n2\n");
  for (int fd : {held[0], held[1], sock, far}) {
    close(fd);
  }
}

TEST(PipeStreamTest, PairCarriesBytesBetweenThreadsUntilClosed) {
  PipeStreamPair pair;
  std::string got;
  std::thread reader([&] {
    char c;
    while (got.size() < 3 && pair.GetIstream().get(c)) {
      got += c;
    }
  });
  pair.GetOstream() << "abc" << std::flush;
  reader.join();
  EXPECT_EQ(got, "abc");
  EXPECT_TRUE(pair.GetOstream().good());

  pair.ClosePipe();
  char c;
  EXPECT_FALSE(pair.GetIstream().get(c));
  EXPECT_TRUE(pair.GetIstream().eof());
  pair.ClosePipe();
}

TEST(PipeStreamTest, StreamReadsBackWhatItWrote) {
  PipeStream stream;
  const std::string big(2000, 'p');  // more than one read buffer
  stream << big << "\n" << 'x' << std::flush;
  std::string line;
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(line, big);
  EXPECT_EQ(stream.get(), 'x');
  stream.ClosePipe();
  EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
  stream.clear();
  stream << "gone" << std::flush;
  EXPECT_TRUE(stream.fail());
}

// A signal that interrupts a reader waiting on an empty pipe is neither the
// end of the pipe nor a failure: the reader goes on waiting for the bytes.
TEST(PipeStreamTest, SignalsDoNotEndAWaitingRead) {
  testing::SignalCounter signals(SIGUSR2);  // no SA_RESTART: the read sees EINTR

  PipeStream stream;
  PipeStreamPair pair;
  struct Case {
    const char* name;
    std::istream& in;
    std::ostream& out;
  } cases[] = {{"PipeStream", stream, stream},
               {"PipeStreamPair", pair.GetIstream(), pair.GetOstream()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done{false};
    int got = 0;
    std::thread reader([&] {
      got = c.in.get();
      done = true;
    });
    // Interrupt the waiting read several times before anything is written.
    const int before = testing::SignalCounter::Deliveries();
    testing::WaitFor([&] {
      if (!done) {
        pthread_kill(reader.native_handle(), SIGUSR2);
      }
      return done.load() || testing::SignalCounter::Deliveries() >= before + 5;
    });
    EXPECT_FALSE(done.load()) << "the read ended before anything was written";
    c.out << 'z' << std::flush;
    reader.join();
    EXPECT_EQ(got, 'z');
  }
}

}  // namespace
}  // namespace tavik::osa
