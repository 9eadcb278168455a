#include "tavik/vorlan/AudioOutputCommand.h"

#include <string>

#include "soapH.h"
#include "tavik/vorlan/CastrelUtil.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VideoOutputCommand.h"

namespace tavik::vorlan {

namespace {

constexpr int kPreAlarmSeconds = 30;
constexpr int kRefreshIntervalSeconds = 900;
// The Castrel audio stream.
constexpr tStream::Type kCastrelAudioStream = tStream::kThird;

}  // namespace

AudioOutputCommand::AudioOutputCommand(const char* loggerName, struct soap* soap,
                                       const char* namespaceId)
    : SoapCommand(loggerName, soap, namespaceId) {}

AudioOutputCommand::~AudioOutputCommand() = default;

void AudioOutputCommand::init_StreamParameters(AudioOutput__StreamParameters* record) const {
  record->streamSession = soap_new_AudioOutput__StreamSession(soap);
  record->audioQuality = soap_new_AudioOutput__AudioQuality(soap);
  record->preAlarmDurationInManualRecord = kPreAlarmSeconds;
  record->streamSession->refreshInterval = kRefreshIntervalSeconds;
}

void AudioOutputCommand::FillStreamParameters(AudioOutput__StreamParameters* record,
                                              const StreamDescription& stream) const {
  init_StreamParameters(record);
  AudioOutput__AudioQuality* quality = record->audioQuality;
  quality->framerate = (stream.getFramesPerKiloSecond() + 500) / 1000;
  quality->bitrate = stream.getBitsPerSecond();
  const auto type = stream.getEncodingType();
  quality->format = context.new_string(type == StreamDescription::kEncodingPcmA ||
                                               type == StreamDescription::kEncodingPcmU
                                           ? std::string("G711")
                                           : stream.getEncoding());
  quality->samplesize = stream.getAudioRecInputSampleSize();
  quality->samplerate = stream.getAudioSampleRate();
  quality->volume = stream.getAudioVolume();
}

AudioOutput__StreamParameters* AudioOutputCommand::CreateStreamParameters(
    const StreamDescription& stream) const {
  auto* record = soap_new_AudioOutput__StreamParameters(soap);
  FillStreamParameters(record, stream);
  return record;
}

const StreamDescription& AudioOutputCommand::FindMatchingStream(
    const AudioOutput__StreamParameters*, const std::list<StreamDescription>& streams) const {
  if (streams.empty())
    throw ServerFaultException("No audio stream is configured");
  for (const auto& stream : streams) {
    if (stream.getStreamType() == kCastrelAudioStream)
      return stream;
  }
  return streams.front();
}

const char* AudioOutputCommand::GetUnicastTransportUrl(
    const AudioOutput__StreamSession* session) const {
  if (session == nullptr || session->transportURL == nullptr)
    return nullptr;
  if (session->transportUrlUseSourceAddress == nullptr ||
      *session->transportUrlUseSourceAddress == 0)
    return session->transportURL;
  const std::string address = ForwardedRequesterAddress(soap);
  if (address.empty())
    return session->transportURL;
  return context.new_string(CastrelUtil::ReplaceIpAddress(session->transportURL, address));
}

}  // namespace tavik::vorlan
