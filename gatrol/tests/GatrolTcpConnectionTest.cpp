// Runs inside scripts/isolate: /tmp/sockets is this test's own.
#include "tavik/gatrol/client/GatrolTcpConnection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"

namespace tavik::gatrol::client {
namespace {

constexpr const char* kPath = "/tmp/sockets/gatrol-server";

TEST(GatrolTcpConnectionTest, ConnectsOnlyWhenSomethingListens) {
  ::unlink(kPath);
  GatrolTcpConnection connection;
  tavik::core::MemoryAppender log;
  tavik::core::Logger::AddAppender(&log, false);
  tavik::core::Logger::GetLogger("GatrolTcpConnection")->SetLevel(tavik::core::Logger::kWarning);
  EXPECT_FALSE(connection.Connect());
  tavik::core::Logger::RemoveAppender(&log);
  ASSERT_EQ(log.GetMessageCount(), 1);
  EXPECT_EQ(log.GetMessage(0), "could not connect to gatrol-server");
  EXPECT_FALSE(connection.IsReady());
  EXPECT_FALSE(connection.IsConnected());
  connection.Close();

  ::mkdir("/tmp/sockets", 0755);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, kPath, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  EXPECT_TRUE(connection.Connect());
  EXPECT_TRUE(connection.IsReady());
  EXPECT_TRUE(connection.IsConnected());
  EXPECT_TRUE(connection.Connect());  // already connected
  const int peer = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(peer, 0);
  connection.Close();
  EXPECT_FALSE(connection.IsReady());
  ::close(peer);
  ::close(listener);
  ::unlink(kPath);
}

}  // namespace
}  // namespace tavik::gatrol::client
