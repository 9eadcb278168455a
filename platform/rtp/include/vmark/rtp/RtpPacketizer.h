#pragma once

#include <sys/time.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vmark/rtp/BufferSink.h"
#include "vmark/rtp/PacketSink.h"
#include "vmark/rtp/RtpTypes.h"
#include "vmark/rtp/StreamInfo.h"

namespace vmark::rtp {

// Base of the payload formats: turns units into RTP packets for a
// PacketSink, with time stamps from the stream's clock.
//
// `live` (true for live streams, false for replays): time stamps never run
// back; a unit stamped earlier than the one before (a wall clock stepped
// back) keeps the earlier unit's time stamp. A replay follows the recorded
// times, which the replaying side keeps continuous.
//
// After configureForOnvifPlayback every following packet carries the ONVIF
// replay header extension (profile 0xABAC) with the values last configured.
//
// Confined to the sending thread, except getPayloadType and getNextSeqNum,
// which any thread may read.
class RtpPacketizer : public BufferSink {
 public:
  // Values of the replay header extension.
  struct OnvifPlaybackHeaderInfo {
    boost::posix_time::ptime time;  // the recorded time (UTC)
    bool cleanPoint = false;        // C: the unit starts a decodable point
    bool endOfSection = false;      // E: last unit before a discontinuity
    bool discontinuity = false;     // D: first unit after a gap
    unsigned char cseq = 0;         // low byte of the PLAY request's CSeq
  };

  static constexpr std::size_t kOnvifExtensionSize = 16;

  RtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                std::shared_ptr<PacketSink> sink, RtpPayloadType payloadType, bool live);
  ~RtpPacketizer() override;

  RtpPayloadType getPayloadType() const;
  std::uint16_t getNextSeqNum() const;

  // The RTP time stamp of a unit captured at `time`; it becomes the time
  // stamp of the packets sent next.
  std::uint32_t processBufferTimestamp(const timeval& time);
  // Payload bytes that fit one packet (the replay extension deducted when armed).
  std::size_t getMaxPayloadSize() const;
  // One packet of the gathered buffers with the current time stamp.
  // `last` sets the marker bit (the end of a frame or document); `first`
  // tells the sink that a frame starts here.
  void sendPacket(const std::vector<boost::asio::const_buffer>& buffers, bool last, bool first);

  void configureForOnvifPlayback(const OnvifPlaybackHeaderInfo& info);

  void flush() override {}

  // Hands out the dynamic payload types of the process, 96 upward, in call order.
  static int reserveDynamicPayloadTypeId() {
    std::lock_guard<std::mutex> lock(_sDynamicRtpCountMutex);
    const int count = _sDynamicRtpCount;
    _sDynamicRtpCount = count + 1;
    return 96 + count;
  }
  static int _sDynamicRtpCount;  // Guarded by _sDynamicRtpCountMutex.
  static std::mutex _sDynamicRtpCountMutex;

 protected:
  void setPayloadType(RtpPayloadType payloadType);
  void setCurrentTimestamp(std::uint32_t timestamp) { timestamp_ = timestamp; }
  std::uint32_t currentTimestamp() const { return timestamp_; }
  // The marker of a packet that ends (`last`) or not a unit; payload formats
  // with another rule override it.
  virtual bool markerFor(bool last) { return last; }
  void* logCookie() const { return log_cookie_; }
  const std::shared_ptr<PacketSink>& packetSink() const { return sink_; }

 private:
  void* log_cookie_;
  std::shared_ptr<const StreamInfo> stream_info_;
  std::shared_ptr<PacketSink> sink_;
  std::atomic<RtpPayloadType> payload_type_;
  bool live_;
  std::uint32_t timestamp_ = 0;
  std::optional<std::uint32_t> last_timestamp_;
  std::optional<OnvifPlaybackHeaderInfo> onvif_;
  unsigned char extension_[kOnvifExtensionSize] = {};
};

}  // namespace vmark::rtp
