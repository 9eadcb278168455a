#include "vmark/rtsp/InterleavedDataParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vmark/rtsp/TextProtocol.h"

namespace vmark::rtsp {
namespace {

class FrameRecorder : public InterleavedDataParser::InterleavedDataHandler {
 public:
  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    frames.push_back(std::to_string(channel) + ":" +
                     std::string(reinterpret_cast<const char*>(data), length));
    if (fail)
      throw std::runtime_error("no session");
  }
  std::vector<std::string> frames;
  bool fail = false;
};

std::string Frame(int channel, const std::string& payload) {
  std::string f = "$";
  f += static_cast<char>(channel);
  f += static_cast<char>(payload.size() >> 8);
  f += static_cast<char>(payload.size() & 0xff);
  return f + payload;
}

// The owner's loop: frames first, else text; a request counts as "R:<method>".
class Demux : public TextProtocolServer::RequestHandler {
 public:
  Demux() : recorder(std::make_shared<FrameRecorder>()), frames(recorder) {}
  void Feed(const std::string& range) {
    std::size_t pos = 0;
    while (pos < range.size()) {
      std::size_t consumed = 0;
      try {
        frames.processStreamData(range.data() + pos, range.size() - pos, consumed);
      } catch (const std::exception&) {
      }
      if (consumed == 0) {
        std::string answer;
        text.processNextRequest(range.data() + pos, range.size() - pos, true, *this, answer,
                                consumed);
      }
      ASSERT_GT(consumed, 0u);
      pos += consumed;
    }
  }
  void handleRequest(TextProtocolServer&, TextProtocol::Request& request, const char*, std::size_t,
                     TextProtocol::Response&, std::size_t&) override {
    recorder->frames.push_back("R:" + request.method);
  }
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader&, TextProtocol::ResponseHeader&,
                                 int) const override {}
  void makeInternalErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader&) const override {}
  void makeBadRequestErrorResponse(const TextProtocol::RequestHeader&,
                                   TextProtocol::ResponseHeader&) const override {}

  std::shared_ptr<FrameRecorder> recorder;
  InterleavedDataParser frames;
  TextProtocolServer text;
};

TEST(InterleavedDataParserTest, SeparatesFramesAndRequestsWhereverTheStreamIsCut) {
  const std::string payload256(256, 'p');
  const std::string stream = Frame(1, "abcd") + "PLAY rtsp://h/a RTSP/1.0\r\nCSeq: 2\r\n\r\n" +
                             Frame(0, "") + Frame(255, payload256) + Frame(3, "$R\r\n") +
                             "TEARDOWN rtsp://h/a RTSP/1.0\r\n\r\n";
  const std::vector<std::string> expected = {"1:abcd",   "R:PLAY",    "0:", "255:" + payload256,
                                             "3:$R\r\n", "R:TEARDOWN"};
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Demux demux;
    demux.Feed(stream.substr(0, cut));
    demux.Feed(stream.substr(cut));
    EXPECT_EQ(demux.recorder->frames, expected);
    EXPECT_FALSE(demux.frames.inFrame());
  }
  Demux bytewise;
  for (char c : stream)
    bytewise.Feed(std::string(1, c));
  EXPECT_EQ(bytewise.recorder->frames, expected);
}

TEST(InterleavedDataParserTest, ConsumesOnlyFramesAndLeavesTextAlone) {
  auto recorder = std::make_shared<FrameRecorder>();
  InterleavedDataParser parser(recorder);
  const std::string range = Frame(1, "abcd") + "OPTIONS";
  std::size_t consumed = 99;
  parser.processStreamData(range.data(), range.size(), consumed);
  EXPECT_EQ(consumed, 8u);
  parser.processStreamData(range.data() + 8, range.size() - 8, consumed);
  EXPECT_EQ(consumed, 0u);
  parser.processStreamData("$", 1, consumed);
  EXPECT_EQ(consumed, 1u);
  EXPECT_TRUE(parser.inFrame());
  // Once a frame is open every byte belongs to it, text or not.
  parser.processStreamData("R\x00\x01Z", 4, consumed);
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(recorder->frames, (std::vector<std::string>{"1:abcd", "82:Z"}));
}

TEST(InterleavedDataParserTest, AHandlerErrorLeavesTheParserIdle) {
  auto recorder = std::make_shared<FrameRecorder>();
  recorder->fail = true;
  InterleavedDataParser parser(recorder);
  const std::string range = Frame(2, "xy") + "R";
  std::size_t consumed = 0;
  EXPECT_THROW(parser.processStreamData(range.data(), range.size(), consumed), std::runtime_error);
  EXPECT_EQ(consumed, 6u);
  EXPECT_FALSE(parser.inFrame());
}

}  // namespace
}  // namespace vmark::rtsp
