#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "RtpStreamer.h"
#include "vmark/rtp/H264NalParser.h"
#include "vmark/rtp/H264RtpPacketizer.h"
#include "vmark/rtp/MjpegRtpPacketizer.h"

namespace tavik::interfaces {
class IMotionStateProvider;
}

namespace vmark::trackvault {
class Track;
}

namespace tavik::pemberk {

class PemberkEnv;
class IPluginConfiguration;

// Streams one video stream as RTP at 90 kHz, H.264 or Motion JPEG as the
// format code of each buffer says ("H264", "JPEG"; anything else is dropped).
//
// H.264 runs through the NAL unit parser, the VMS user data injector (live
// streams configured with user data) and the packetizer. The parser's
// parameter sets become the format parameters of the live SDP; a DESCRIBE
// that comes before them waits up to 2 s. Recorded frames are replayed with
// the ONVIF replay header.
//
// Threads: the packetising thread (pipeline or replay) alone sends and
// switches formats; RTSP threads read the SDP and the next sequence number
// under their locks (`_packetizerMutex`, `_sdpMutex`, never held together).
// The motion-state handler runs on the bus connection's thread.
class VideoRtpStreamer : public RtpStreamer {
 public:
  static constexpr std::uint32_t kH264 = 0x34363248;  // "H264" in memory order
  static constexpr std::uint32_t kJpeg = 0x4745504A;  // "JPEG"
  static constexpr const char* kLowLatencyHostKey = "lowlatency.extension.host";
  static constexpr const char* kDefaultLowLatencyHost = "www.vantrel.com";
  static constexpr auto kSdpWait = std::chrono::seconds(2);

  // `env` and `config` may be null (replays): no user data, no motion
  // state, the default extension host.
  VideoRtpStreamer(const std::string& name, PemberkEnv* env, const IPluginConfiguration* config,
                   const RtpStreamer::InitialConfig& initialConfig, bool playback);
  ~VideoRtpStreamer() override;

  // The creator that sinks and replays bind into streamer factories.
  static std::unique_ptr<RtpStreamer> create(const std::string& name,
                                             const IPluginConfiguration* config, PemberkEnv* env,
                                             const RtpStreamer::InitialConfig& initialConfig,
                                             bool playback);

  // Never throws for a bad buffer: "Unable to parse or send buffer: %s" is
  // logged and the buffer dropped. A zero-length buffer flushes and clears
  // the SDP format parameters.
  void PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) override;
  void PacketizeAndSendData(const unsigned char* data, unsigned int length, const timeval& time,
                            unsigned int fourcc, int width, int height);
  void PacketizeAndSendRecordingPlaybackData(const unsigned char* data, unsigned int length,
                                             const boost::posix_time::ptime& time,
                                             unsigned int fourcc, int width, int height,
                                             bool syncPoint, bool endOfSection, bool discontinuity,
                                             unsigned char cseq);

  // Throws std::runtime_error "Couldn't get H264 config strings" when no
  // parameter sets arrive within 2 s.
  std::string getLiveStreamSDP(const std::string& control, const boost::asio::ip::address& address,
                               unsigned short port, unsigned char ttl) override;
  // "" for a track without records; std::out_of_range for a missing key,
  // boost::bad_lexical_cast for a value that is not a number.
  static std::string getRecordingSDP(const vmark::trackvault::Track& track,
                                     const std::string& control,
                                     const boost::asio::ip::address& address, unsigned short port,
                                     unsigned char ttl);
  static std::string getCommonSDP(const std::string& control,
                                  const boost::asio::ip::address& address, unsigned short port,
                                  unsigned char ttl, bool isH264, const std::string& fmtp,
                                  unsigned int payloadType);
  // "packetization-mode=1;profile-level-id=<hex>;sprop-parameter-sets=<s>,<p>"
  // and CR LF.
  static std::string makeH264SdpFmtStr(int profileLevelId, const std::string& sps,
                                       const std::string& pps);

  std::uint16_t GetNextSeqNum() const override;
  frame_signing_mode getFrameSigningMode() const;
  void setFrameSigningMode(frame_signing_mode mode);
  // The motion-state change event; the low-latency extension is announced
  // whatever the state.
  void SetLowLatencyMode(int state);

  static int _videoDynamicPayloadTypeId;

 private:
  std::string _lowLatencyUri;
  std::unique_ptr<interfaces::IMotionStateProvider> _motionStateClient;
  // Confined to the packetising thread.
  std::string _lastSps;
  std::string _lastPps;
  int _lastProfileLevelId = -1;
  std::mutex _sdpMutex;
  std::condition_variable _sdpCondition;
  std::string _sdpFmtp;  // Guarded by _sdpMutex; written only by the packetising thread.
  std::shared_ptr<vmark::rtp::H264RtpPacketizer> _h264Packetizer;
  std::shared_ptr<CastrelH264UserDataInjector> _userDataInjector;
  vmark::rtp::H264NalParser _nalParser;
  vmark::rtp::MjpegRtpPacketizer _mjpegPacketizer;
  mutable std::mutex _packetizerMutex;
  vmark::rtp::RtpPacketizer* _currentPacketizer;  // Guarded by _packetizerMutex for other threads.
};

}  // namespace tavik::pemberk
