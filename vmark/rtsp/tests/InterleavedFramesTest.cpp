#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "vmark/rtsp/Server.h"

namespace vmark::rtsp {
namespace {

using namespace vmark::rtsp::testing;

constexpr std::size_t kPayload = 1400;

// Frame `i` of the test: bytes counting up from i.
std::string Pattern(std::size_t i) {
  std::string payload(kPayload, '\0');
  for (std::size_t j = 0; j < payload.size(); ++j)
    payload[j] = static_cast<char>(i + j);
  return payload;
}

TEST(InterleavedFramesTest, AClientThatStopsReadingGetsWholeFramesAndKeepsItsConnection) {
  ServerHarness h;
  h.Start();
  RawClient client("127.0.0.1", h.Port());
  const auto a = client.Request(
      Req("SETUP", "rtsp://127.0.0.1:" + std::to_string(h.Port()) + "/stream1/track1", 1,
          "Transport: RTP/AVP/TCP;unicast\r\n"));
  ASSERT_TRUE(a);
  ASSERT_EQ(a->code, 200);
  TestSession* session = nullptr;
  {
    std::lock_guard lock(h.media->mutex);
    session = h.media->last;
  }
  ASSERT_NE(session, nullptr);

  // Batches of frames while the client reads nothing, until the socket
  // takes no more.
  constexpr std::size_t kBatch = 40;
  std::size_t written = 0;
  bool full = false;
  for (int round = 0; round < 100000 && !full; ++round) {
    std::vector<std::string> payloads;
    std::vector<boost::asio::const_buffer> buffers;
    for (std::size_t k = 0; k < kBatch; ++k)
      payloads.push_back(Pattern(written + k));
    for (const auto& p : payloads)
      buffers.push_back(boost::asio::buffer(p));
    const std::size_t n = session->writeInterleavedFrames(0, buffers, 40);
    written += n;
    full = n < kBatch;
  }
  ASSERT_TRUE(full) << "the socket never filled";
  // Nothing more goes while it is full, and the connection stays.
  const std::string more = Pattern(written);
  const std::vector<boost::asio::const_buffer> one{boost::asio::buffer(more)};
  EXPECT_EQ(session->writeInterleavedFrames(0, one, 40), 0u);

  // The client reads again: every frame written arrives whole, in order,
  // before the answer.
  const auto answer = client.Request(Req("OPTIONS", "*", 2));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->code, 200);
  ASSERT_EQ(client.frames.size(), written);
  for (std::size_t i = 0; i < written; ++i) {
    ASSERT_EQ(client.frames[i].first, 0);
    ASSERT_EQ(client.frames[i].second, Pattern(i)) << "frame " << i;
  }
  EXPECT_EQ(session->writeInterleavedFrames(0, one, 40), 1u);
}

}  // namespace
}  // namespace vmark::rtsp
