#pragma once

#include <list>

#include "tavik/vorlan/SoapCommand.h"

struct soap;
struct AudioOutput__StreamParameters;
struct AudioOutput__StreamSession;

namespace tavik::vorlan {

class StreamDescription;

// Base of the AudioOutput service's commands: the audio counterpart of
// VideoOutputCommand. Records are allocated in the request's memory and
// released with it. One request's thread.
class AudioOutputCommand : public SoapCommand {
 public:
  // `loggerName` is "AudioOutput:<Operation>".
  AudioOutputCommand(const char* loggerName, struct soap* soap,
                     const char* namespaceId = "AudioOutput");
  ~AudioOutputCommand() override;

  // The session and audioQuality parts, preAlarmDurationInManualRecord 30
  // and the session's refreshInterval 900.
  void init_StreamParameters(AudioOutput__StreamParameters* record) const;
  // init_StreamParameters, then the stream's values: the frame rate in
  // whole frames per second (rounded), "G711" for A-law and mu-law.
  void FillStreamParameters(AudioOutput__StreamParameters* record,
                            const StreamDescription& stream) const;
  AudioOutput__StreamParameters* CreateStreamParameters(const StreamDescription& stream) const;
  // The first stream of stream type 2, else the first stream; the request
  // is not looked at. ServerFaultException "No audio stream is configured"
  // for an empty list.
  const StreamDescription& FindMatchingStream(const AudioOutput__StreamParameters* request,
                                              const std::list<StreamDescription>& streams) const;
  // As VideoOutputCommand::GetUnicastTransportUrl.
  const char* GetUnicastTransportUrl(const AudioOutput__StreamSession* session) const;
};

}  // namespace tavik::vorlan
