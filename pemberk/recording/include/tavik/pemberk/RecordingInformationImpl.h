#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "vmark/interfaces/recording_information_target.h"

namespace tavik::pemberk {

// The recording_information target of the local recording: recorded spans,
// video and audio attributes and the recording state at a time. Every query
// needs the catalogue (status 7 from the runner while recording is
// disabled) and enforces the retention time first. Runs on the target's
// poll thread; the events go out on their senders' threads.
class RecordingInformationImpl : public VmarkApiRecordingInformationTargetImplBase {
 public:
  explicit RecordingInformationImpl(void* context);
  ~RecordingInformationImpl() override;

  vmark_core_status getRecordingSummary(unsigned int* earliest_seconds,
                                        unsigned int* earliest_microseconds,
                                        unsigned int* latest_seconds,
                                        unsigned int* latest_microseconds) override;
  vmark_core_status getTrackSummary(unsigned int track, unsigned int* earliest_seconds,
                                    unsigned int* earliest_microseconds,
                                    unsigned int* latest_seconds,
                                    unsigned int* latest_microseconds) override;
  vmark_core_status getVideoAttributes(unsigned int time_seconds, unsigned int time_microseconds,
                                       unsigned int* bitrate, unsigned int* width,
                                       unsigned int* height, unsigned int* encoding,
                                       double* framerate, unsigned int* valid_from_seconds,
                                       unsigned int* valid_from_microseconds,
                                       unsigned int* valid_until_seconds,
                                       unsigned int* valid_until_microseconds) override;
  vmark_core_status getAudioAttributes(unsigned int time_seconds, unsigned int time_microseconds,
                                       unsigned int* bitrate, unsigned int* encoding,
                                       double* samplerate, unsigned int* valid_from_seconds,
                                       unsigned int* valid_from_microseconds,
                                       unsigned int* valid_until_seconds,
                                       unsigned int* valid_until_microseconds) override;
  vmark_core_status getRecordingState(unsigned int time_seconds, unsigned int time_microseconds,
                                      unsigned char* is_recording, unsigned char* has_video_data,
                                      unsigned char* has_audio_data,
                                      unsigned char* has_metadata_data) override;

  static void updateRange(const boost::posix_time::ptime& start,
                          const boost::posix_time::ptime& end, unsigned int* start_seconds,
                          unsigned int* start_microseconds, unsigned int* end_seconds,
                          unsigned int* end_microseconds);
  static void updateInfoRange(const boost::posix_time::ptime& from, unsigned int* from_seconds,
                              unsigned int* from_microseconds,
                              const boost::posix_time::ptime& until, unsigned int* until_seconds,
                              unsigned int* until_microseconds);
  static void updateEmptyRange(unsigned int* a, unsigned int* b, unsigned int* c,
                               unsigned int* d);
};

}  // namespace tavik::pemberk
