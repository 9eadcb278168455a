// What reaches the RTP streamers from outside: encoded video and audio in
// pipeline buffers (the first byte picks H.264, JPEG or an audio format) and
// configured multicast address texts, completed with a local networking
// provider.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "AudioRtpStreamer.h"
#include "MulticastConfigUtils.h"
#include "VideoRtpStreamer.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"

namespace {

class LocalNetworking : public tavik::interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"10.220.228.181","[NIC/eth0]EUI64":"211:22ff:fe33:4455"})";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavik::pemberk::AudioRtpStreamer;
  using tavik::pemberk::VideoRtpStreamer;
  static LocalNetworking networking;
  static const bool provided = (tavik::osa::NetworkUtils::SetProvider(&networking), true);
  static VideoRtpStreamer video("fuzz", nullptr, nullptr, {}, false);
  static AudioRtpStreamer audio({}, "", false);
  (void)provided;
  if (size < 2) {
    return 0;
  }
  const timeval now{1700000000, 0};
  const auto* payload = data + 2;
  const auto length = static_cast<unsigned int>(size - 2);
  switch (data[0] % 4) {
    case 0:
      video.PacketizeAndSendData(payload, length, now, VideoRtpStreamer::kH264, 320, 240);
      break;
    case 1:
      video.PacketizeAndSendData(payload, length, now, VideoRtpStreamer::kJpeg, 320, 240);
      break;
    case 2: {
      static const std::uint32_t kFormats[] = {AudioRtpStreamer::kPcmu, AudioRtpStreamer::kPcma,
                                               AudioRtpStreamer::kPcm8, AudioRtpStreamer::kL16,
                                               AudioRtpStreamer::kPcm16};
      static const int kRates[] = {8000, 16000, 44100, 0, -1};
      const std::uint8_t pick = data[1];
      try {
        audio.PacketizeAndSendData(payload, length, kFormats[pick % 5], (pick & 8) ? 16 : 8,
                                   1 + (pick >> 6), kRates[(pick >> 3) % 5], now);
      } catch (const std::exception&) {
        // A refused format is an answer, not a fault.
      }
      break;
    }
    default: {
      const std::string text(reinterpret_cast<const char*>(payload), length);
      bool ssm = false;
      GetMultiCastIpAddr(text.c_str(), &ssm);
      break;
    }
  }
  return 0;
}
