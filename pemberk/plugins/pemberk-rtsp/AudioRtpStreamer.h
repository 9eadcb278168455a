#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "RtpStreamer.h"
#include "vmark/rtp/PcmAudioRtpPacketizer.h"

namespace vmark::trackvault {
class Track;
}

namespace tavik::pemberk {

// Streams one audio stream (G.711 mu-law and A-law, 8- and 16-bit PCM) as
// RTP, following the format of each buffer: a change of coding, sample
// width, channels or rate switches the packetizer's payload type, the RTP
// clock and the announced encoding.
//
// Payload types: PCMU 0 and PCMA 8 at 8000 Hz mono, L16 10 (44100 Hz
// stereo) and 11 (44100 Hz mono), every other case the reserved dynamic
// type. With VMS user data every format takes a dynamic type (96 until the
// first switch) and the packets carry a time stamp block.
//
// Threads: the packetising thread alone sends and switches; `formatLock`
// guards what the RTSP threads read for the SDP.
class AudioRtpStreamer : public RtpStreamer {
 public:
  static constexpr std::uint32_t kPcmu = 0x554D4350;   // "PCMU" in memory order
  static constexpr std::uint32_t kPcma = 0x414D4350;   // "PCMA"
  static constexpr std::uint32_t kPcm8 = 0x384D4350;   // "PCM8"
  static constexpr std::uint32_t kL16 = 0x2036314C;    // "L16 "
  static constexpr std::uint32_t kPcm16 = 0x36314350;  // "PC16": not carried

  // The name is "Audio", or "CastrelAudio" with an encoding prefix.
  AudioRtpStreamer(const InitialConfig& config, const std::string& encodingPrefix, bool playback);
  ~AudioRtpStreamer() override;

  static std::unique_ptr<RtpStreamer> create(const InitialConfig& config,
                                             const std::string& encodingPrefix, bool playback);

  // Nothing for an empty buffer. Throws tavik::osa::Exception for a format
  // without "Bits", "Channels" or "Samples", "Invalid AudioType" for a
  // coding not carried, and "Invalid audio sample rate" for a rate below 1;
  // nothing changes then.
  void PacketizeAndSendBuffer(const Buffer& buffer, const timeval& time) override;
  virtual void PacketizeAndSendData(const unsigned char* data, unsigned int length,
                                    unsigned int format, int bits, int channels, int rate,
                                    const timeval& time);
  void PacketizeAndSendRecordingPlaybackData(const unsigned char* data, unsigned int length,
                                             const boost::posix_time::ptime& time,
                                             unsigned int format, int bits, int channels, int rate,
                                             bool syncPoint, bool endOfSection, bool discontinuity,
                                             unsigned char cseq);

  std::string getLiveStreamSDP(const std::string& control, const boost::asio::ip::address& address,
                               unsigned short port, unsigned char ttl) override;
  // "" for a track without records; std::out_of_range for a missing key,
  // boost::bad_lexical_cast for a value that is not a number, "Invalid
  // AudioType" for a coding not carried.
  static std::string getRecordingSDP(const vmark::trackvault::Track& track,
                                     const std::string& control,
                                     const boost::asio::ip::address& address, unsigned short port,
                                     unsigned char ttl);
  static std::string getCommonSDP(const std::string& control,
                                  const boost::asio::ip::address& address, unsigned short port,
                                  unsigned char ttl, unsigned int payloadType,
                                  const std::string& encodingName, unsigned int clockRate);
  // Encoding name and payload type of a format; throws tavik::osa::Exception
  // "Invalid AudioType" for one not carried. `bits` takes no part.
  static void getStreamFormat(unsigned int format, int bits, int channels, int rate,
                              bool forceDynamic, std::string& encodingName,
                              vmark::rtp::RtpPayloadType& payloadType);

  std::uint16_t GetNextSeqNum() const override;

  static int _audioDynamicPayloadTypeId;

 private:
  void updateStreamFormat(unsigned int format, int bits, int channels, int rate);

  const std::string encodingPrefix;
  const bool castrelUserData;
  std::shared_ptr<vmark::rtp::PcmAudioRtpPacketizer> packetizer;
  unsigned int currentFormat = kPcmu;  // Written only by the packetising thread.
  std::string mimeType;                // Guarded by formatLock.
  mutable std::mutex formatLock;
};

}  // namespace tavik::pemberk
