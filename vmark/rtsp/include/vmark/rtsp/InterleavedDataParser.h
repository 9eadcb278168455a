#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vmark::rtsp {

// Reassembles interleaved binary frames ('$', channel, 16-bit big-endian
// length, payload) from the byte ranges of an RTSP connection. Whether the
// next bytes are a frame is decided only where no frame is open: at the start
// of each position the owner offers. A frame may be split anywhere.
//
// One owner thread; the handler is called on it.
class InterleavedDataParser {
 public:
  class InterleavedDataHandler {
   public:
    virtual ~InterleavedDataHandler() = default;
    virtual void handleInterleavedDataPacket(int channel, const std::uint8_t* data, int length) = 0;
  };

  explicit InterleavedDataParser(std::shared_ptr<InterleavedDataHandler> handler);
  virtual ~InterleavedDataParser();
  InterleavedDataParser(const InterleavedDataParser&) = delete;
  InterleavedDataParser& operator=(const InterleavedDataParser&) = delete;

  // Takes frame bytes from the start of a non-empty range. consumed 0: the
  // range does not start with interleaved data (the caller parses text).
  // An exception of the handler passes on after the parser is idle again;
  // consumed then still counts the frame.
  void processStreamData(const char* data, std::size_t length, std::size_t& consumed);
  void processNextInterleavedPacket(const char* data, std::size_t length, std::size_t& consumed);

  bool inFrame() const { return inFrame_; }

 private:
  std::shared_ptr<InterleavedDataHandler> handler_;
  bool inFrame_ = false;
  std::uint8_t frameHeader_[3] = {0, 0, 0};
  std::size_t frameProgress_ = 0;
  std::vector<std::uint8_t> payload_;
};

}  // namespace vmark::rtsp
