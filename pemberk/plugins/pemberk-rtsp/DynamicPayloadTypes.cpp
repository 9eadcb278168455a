// The streamers' dynamic RTP payload types, reserved from the RTP library's
// process-wide counter when the module is loaded. They are reserved here, in
// one place, because the order matters (audio, video, metadata: 96, 97 and
// 98 when nothing was reserved before) and static initialisers in different
// files run in no fixed order.
#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "VideoRtpStreamer.h"

namespace tavik::pemberk {

namespace {

struct ReservedTypes {
  int audio;
  int video;
  int metadata;
};

ReservedTypes Reserve() {
  ReservedTypes types{};
  types.audio = vmark::rtp::RtpPacketizer::reserveDynamicPayloadTypeId();
  types.video = vmark::rtp::RtpPacketizer::reserveDynamicPayloadTypeId();
  types.metadata = vmark::rtp::RtpPacketizer::reserveDynamicPayloadTypeId();
  return types;
}

const ReservedTypes kReserved = Reserve();

}  // namespace

int AudioRtpStreamer::_audioDynamicPayloadTypeId = kReserved.audio;
int VideoRtpStreamer::_videoDynamicPayloadTypeId = kReserved.video;
int MetadataRtpStreamer::_metadataDynamicPayloadTypeId = kReserved.metadata;

}  // namespace tavik::pemberk
