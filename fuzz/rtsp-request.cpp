// RTSP/HTTP requests as the server parses them, interleaved frames between
// them, fed whole and in two pieces: both feeds must see the same requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vmark/rtsp/InterleavedDataParser.h"
#include "vmark/rtsp/TextProtocol.h"

namespace {

using vmark::rtsp::InterleavedDataParser;
using vmark::rtsp::TextProtocol;
using vmark::rtsp::TextProtocolServer;

class Log : public TextProtocolServer::RequestHandler,
            public InterleavedDataParser::InterleavedDataHandler {
 public:
  void handleRequest(TextProtocolServer&, TextProtocol::Request& r, const char*, std::size_t,
                     TextProtocol::Response& response, std::size_t&) override {
    events +=
        "R" + r.method + "|" + r.uri + "|" + std::to_string(r.headers.size()) + "|" + r.body + "\n";
    response.protocol = "RTSP";
    response.majorVersion = 1;
    response.code = 200;
    response.reason = "OK";
    response.headers = r.headers;
    response.body = r.body;
  }
  void makeProtocolErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader& r, int code) const override {
    r.protocol = "RTSP";
    r.code = code;
  }
  void makeInternalErrorResponse(const TextProtocol::RequestHeader&,
                                 TextProtocol::ResponseHeader& r) const override {
    r.protocol = "RTSP";
    r.code = 500;
  }
  void makeBadRequestErrorResponse(const TextProtocol::RequestHeader&,
                                   TextProtocol::ResponseHeader& r) const override {
    r.protocol = "RTSP";
    r.code = 400;
  }
  void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) override {
    events += "F" + std::to_string(channel) + "|" +
              std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)) +
              "\n";
  }
  std::string events;
};

// The connection's loop; a bad request ends the connection.
std::string Run(const std::string& input, std::size_t cut) {
  auto log = std::make_shared<Log>();
  InterleavedDataParser frames(log);
  TextProtocolServer text;
  const std::string ranges[] = {input.substr(0, cut), input.substr(cut)};
  for (const auto& range : ranges) {
    std::size_t pos = 0;
    while (pos < range.size()) {
      std::size_t used = 0;
      try {
        frames.processStreamData(range.data() + pos, range.size() - pos, used);
        if (used == 0) {
          std::string answer;
          text.processNextRequest(range.data() + pos, range.size() - pos, true, *log, answer, used);
        }
      } catch (const std::exception&) {
        return log->events + "closed";
      }
      if (used == 0 || pos + used > range.size())
        std::abort();
      pos += used;
    }
  }
  return log->events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string whole = Run(input, size);
  const std::string split = Run(input, size / 2);
  // A cut inside a request never changes what is parsed, except that a cut
  // right before '$' may start a frame where text was expected.
  if (whole != split && (size / 2 >= size || input[size / 2] != '$'))
    std::abort();
  return 0;
}
