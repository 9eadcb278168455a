#pragma once

#include <mutex>

#include "vmark/interfaces/recording_control_target.h"

namespace tavik::pemberk {

class LocalStorageSink;

// The recording_control target of the pipeline process: which video stream
// (0 none, 1 primary, 2 secondary) and whether audio and metadata are
// recorded, their errors, the retention time and clearing the recording.
// The sinks register themselves in its four slots; it does not own them.
//
// Thread-safe: the operations run on the target's poll thread, the state
// event also on the sinks' pipeline threads; sinkMutex guards the slots and
// serialises switching, and the event goes out after it is released.
class RecordingControlImpl : public VmarkApiRecordingControlTargetImplBase {
 public:
  enum : unsigned int { kNoStream = 0, kPrimaryStream = 1, kSecondaryStream = 2 };

  explicit RecordingControlImpl(void* context);
  ~RecordingControlImpl() override;

  vmark_core_status setRecordingStreams(unsigned int video_stream, unsigned char audio_stream,
                                        unsigned char metadata_stream) override;
  vmark_core_status getCurrentRecordingState(unsigned int* video_stream,
                                             unsigned int* video_stream_err,
                                             unsigned char* audio_stream,
                                             unsigned int* audio_stream_err,
                                             unsigned char* metadata_stream,
                                             unsigned int* metadata_stream_err) override;
  vmark_core_status getMaxRetentionTime(unsigned int* duration_seconds,
                                        unsigned int* duration_microseconds) override;
  vmark_core_status setMaxRetentionTime(unsigned int duration_seconds,
                                        unsigned int duration_microseconds) override;
  vmark_core_status clearRecordings() override;

  static bool getRecordingEnabled(const LocalStorageSink* sink);
  static void setRecordingEnabled(LocalStorageSink* sink, bool enabled);
  static unsigned int getRecordingError(const LocalStorageSink* sink);
  // Sends recording_state_changed with the current state.
  void notifyRecordingStateChanged();

  std::mutex sinkMutex;
  LocalStorageSink* primaryVideoSink = nullptr;    // Guarded by sinkMutex.
  LocalStorageSink* secondaryVideoSink = nullptr;  // Guarded by sinkMutex.
  LocalStorageSink* audioSink = nullptr;           // Guarded by sinkMutex.
  LocalStorageSink* metadataSink = nullptr;        // Guarded by sinkMutex.
};

}  // namespace tavik::pemberk
