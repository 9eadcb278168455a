#pragma once

#include <list>
#include <string>

#include "tavik/vorlan/SoapCommand.h"

struct soap;
struct VideoOutput__StreamParameters;
struct VideoOutput__StreamSession;

namespace tavik::vorlan {

class StreamDescription;

// Base of the VideoOutput service's commands: describes a camera stream in
// the VMS's stream-parameter record, finds the configured stream a VMS
// request asks for, and gives the request's RTP destination.
//
// Records are allocated in the request's memory and released with it. One
// request's thread.
class VideoOutputCommand : public SoapCommand {
 public:
  // `loggerName` is "VideoOutput:<Operation>".
  VideoOutputCommand(const char* loggerName, struct soap* soap,
                     const char* namespaceId = "VideoOutput");
  ~VideoOutputCommand() override;

  // The session, compatability (with its resolution) and videoQuality
  // parts, preAlarmDurationInManualRecord 30, and the session's fixed texts
  // ("NOW", "INFINITE", iFrameOnly 0, refreshInterval 900).
  void init_StreamParameters(VideoOutput__StreamParameters* record) const;
  // init_StreamParameters, then the stream's encoder values in the VMS's
  // terms. A size outside the size table leaves out compatability and gives
  // custom sizes with tvformat and videosize all bits set.
  void FillStreamParameters(VideoOutput__StreamParameters* record,
                            const StreamDescription& stream) const;
  VideoOutput__StreamParameters* CreateStreamParameters(const StreamDescription& stream) const;

  // Whether `stream` is what `request` asks for: with videoQuality its frame
  // rate, format (when given, case-sensitive) and size class or custom size;
  // otherwise the compatability resolution's pixel size or class.
  bool DoStreamsMatch(const StreamDescription& stream,
                      const VideoOutput__StreamParameters& request) const;
  // The first matching stream of `streams`; the first MPEG4 one when none
  // matches; the first one when the request (which may be null) asks for
  // nothing. ClientFaultException "Unable to find suitable MPEG4 stream"
  // when the fallback finds none, ServerFaultException "No video stream is
  // configured" for an empty list.
  const StreamDescription& FindMatchingStream(const VideoOutput__StreamParameters* request,
                                              const std::list<StreamDescription>& streams) const;
  // The first stream whose encoding is "MPEG4"; ClientFaultException
  // "Unable to find suitable MPEG4 stream" when there is none.
  static const StreamDescription& FindMpeg4Stream(const std::list<StreamDescription>& streams);

  // The session's transportURL, with its host replaced by the requester's
  // address (the last "X-Forwarded-For" entry) when the session asks for it
  // and the front web server named one. Null when the session (which may be
  // null) has no transportURL.
  const char* GetUnicastTransportUrl(const VideoOutput__StreamSession* session) const;
};

// The requester's address behind the front web server (the last entry of
// the request's "X-Forwarded-For"), or empty. Shared by the audio commands.
std::string ForwardedRequesterAddress(struct soap* soap);

}  // namespace tavik::vorlan
