#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "CastrelMetadataUserDataImpl.h"
#include "CastrelSecurityUserDataImpl.h"
#include "CastrelUserDataImpl.h"
#include "vmark/rtp/BufferSink.h"
#include "vmark/rtp/PcmAudioRtpPacketizer.h"

namespace tavik::msgbus {
class IMsgBus;
}

namespace tavik::pemberk {

class IPluginConfiguration;

// Which NAL units carry a security token.
enum frame_signing_mode { kSigningDisabled = 0, kSignIFramesOnly = 1, kSignAll = 2 };

// Puts the VMS user data into an H.264 stream: sits between the NAL unit
// parser and the packetizer, gives parameter sets and I/IDR slices
// nal_ref_idc 3 and other referenced slices 2, and sends before every NAL
// unit but a parameter set an SEI unit with that unit's user data (time
// stamp, text, motion data and drawings, and, as the signing mode says, a security token signing
// the unit as sent and its coded user data).
//
// When the coded user data would pass its budget, the unit's user data is
// dropped with a warning and the unit is still sent. Without a key (or when
// the security part could not be built) no token is sent.
//
// Confined to the sending thread; the signing mode may be set from any thread.
class CastrelH264UserDataInjector : public vmark::rtp::BufferSink {
 public:
  // Never throws for the optional parts: a failure is logged ("Failed to
  // initialize security: %s", "Failed to initialize Metadata: %s") and the
  // injector works without signing or without text, motion and drawings.
  CastrelH264UserDataInjector(const IPluginConfiguration& config,
                              const settings::TavikSettingsClient& settings, msgbus::IMsgBus* bus,
                              frame_signing_mode mode, core::Logger* logger,
                              const std::shared_ptr<vmark::rtp::BufferSink>& next);
  ~CastrelH264UserDataInjector() override;

  void sendBuffer(const unsigned char* nal, unsigned int length, const timeval& time,
                  bool last) override;
  void flush() override;

  frame_signing_mode getSigningMode() const { return signing_mode_.load(); }
  void setSigningMode(frame_signing_mode mode) { signing_mode_.store(mode); }

  // When the header's nal_ref_idc bits are not 0 and differ from refIdc
  // (0x60 or 0x40 as bits in place), they become refIdc.
  static void applyNalRefKludge(const unsigned char& header, unsigned char refIdc);

 private:
  core::Logger* logger_;
  std::unique_ptr<CastrelUserDataImpl> user_data_;
  std::unique_ptr<CastrelSecurityUserDataImpl> security_;
  std::unique_ptr<CastrelMetadataUserDataImpl> metadata_;
  std::atomic<frame_signing_mode> signing_mode_;
  std::vector<unsigned char> user_data_block_;
  std::vector<unsigned char> token_block_;
  std::vector<unsigned char> coded_user_data_;
  std::shared_ptr<vmark::rtp::BufferSink> next_sink_;
  std::vector<unsigned char> sei_unit_;
};

// The PCM packetizer of an audio stream with VMS user data: each packet
// carries its samples followed by the coded time stamp block (with the audio
// start code 00 00 01 B2) when both fit the largest payload, else the samples
// alone.
class CastrelAudioUserDataInjector : public vmark::rtp::PcmAudioRtpPacketizer {
 public:
  CastrelAudioUserDataInjector(core::Logger* logger, void* logCookie,
                               const std::shared_ptr<vmark::rtp::StreamInfo>& streamInfo,
                               const std::shared_ptr<vmark::rtp::PacketSink>& sink,
                               vmark::rtp::RtpPayloadType payloadType, int channels, int bits);
  ~CastrelAudioUserDataInjector() override;

  void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                  bool last) override;

 private:
  std::unique_ptr<CastrelUserDataImpl> user_data_;
  std::vector<unsigned char> user_data_block_;
  std::vector<unsigned char> coded_user_data_;
};

}  // namespace tavik::pemberk
