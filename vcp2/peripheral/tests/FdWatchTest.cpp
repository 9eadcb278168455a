// The descriptor watch with real descriptors: a pipe's input and a TCP
// socket's urgent data (a real priority event).
#include "vcp2/peripheral/fdWatch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "TestSupport.h"

namespace {

using vcp2::test::WaitUntil;
using vmark::lib::fdWatch;

struct Reader {
  int fd;
  bool urgent = false;
  std::atomic<int> bytes{0};
  std::atomic<int> calls{0};
};

void Consume(void* context) {
  auto* reader = static_cast<Reader*>(context);
  ++reader->calls;
  char buffer[16];
  const ssize_t got =
      reader->urgent ? ::recv(reader->fd, buffer, 1, MSG_OOB) : ::read(reader->fd, buffer, 16);
  if (got > 0) {
    reader->bytes += static_cast<int>(got);
  }
}

TEST(FdWatchTest, CallsBackForPipeInputUntilStoppedTwice) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Reader reader{pipe_fds[0]};
  {
    fdWatch watch(pipe_fds[0], false, &Consume, &reader);
    ASSERT_EQ(::write(pipe_fds[1], "abc", 3), 3);
    EXPECT_TRUE(WaitUntil([&] { return reader.bytes == 3; }));
    watch.stop();
    watch.stop();
    // The thread is joined: input after stop calls nobody.
    const int calls = reader.calls;
    ASSERT_EQ(::write(pipe_fds[1], "d", 1), 1);
    EXPECT_EQ(reader.calls, calls);
  }  // the destructor after stop joins nothing more
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(FdWatchTest, PriorityWatchSeesUrgentDataButNotOrdinaryInput) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);

  Reader reader{server, true};
  fdWatch watch(server, true, &Consume, &reader);
  ASSERT_EQ(::send(client, "plain", 5, 0), 5);
  ASSERT_EQ(::send(client, "!", 1, MSG_OOB), 1);
  EXPECT_TRUE(WaitUntil([&] { return reader.bytes == 1; }));
  watch.stop();
  watch.stop();
  ::close(client);
  ::close(server);
  ::close(listener);
}

TEST(FdWatchTest, RefusesADescriptorThatCannotBeWatched) {
  try {
    fdWatch watch(-1, false, &Consume, nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "epoll_ctl _fd failed");
  }
}

}  // namespace
