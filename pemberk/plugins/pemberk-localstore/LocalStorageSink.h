#pragma once

#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagelink/pipeline_config.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/trackvault/Track.h"

class VmarkApiRecordingControlTargetRun;

namespace tavik::pemberk {

class RecordingControlImpl;

// Why a recording sink does not record; the values of recording_control.
enum recording_error : std::uint32_t {
  kRecordingErrorNone = 0,
  kRecordingErrorIncompatibleStream = 1,
  kRecordingErrorUnrecordableFormat = 2,
  kRecordingErrorCameraDateNotSet = 3,
  kRecordingErrorSDCardNotPresent = 4,
  kRecordingErrorSDCardAlreadyInUse = 5,
  kRecordingErrorUnreadableSDCardContent = 6,
  kRecordingErrorIOFailure = 7,
};

// A buffer's time as the recording stores it: microseconds since the start
// of Julian day 0 (seconds taken as signed 32-bit).
boost::posix_time::ptime toBoostTime(const osa::TimeStruct& time);

// The base of the recording sinks: every buffer that reaches it while its
// recording is switched on becomes one record of two blobs (the 16-byte
// header and the data) in one track of the catalogue's recording.
//
// It keeps the sink's switch (stored as "<instance>.recording.enabled" in
// the process's settings store), its error state, the segment marks and
// the catalogue's data-present reports, and takes the track lock without
// stalling the pipeline: one try, one timed wait while nothing is queued,
// then up to "buffer.fifo.length" queued copies, then a blocking wait.
//
// The first sink of the process creates the recording control object and
// serves it as the IPC target "recording_control".
//
// Threads: buffers and segments on the pipeline thread; the switch and the
// error state from the IPC target's poll thread. Lock order: the control
// object's lock, then errorMutex; the track lock is never held with it.
class LocalStorageSink : public BasicSinkPlugin {
 public:
  // `recording_track` may be null (recording unavailable). Throws
  // VmarkApiException on settings-store failures and what the IPC target
  // registration throws.
  LocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config,
                   RecordingTrack* recording_track);
  ~LocalStorageSink() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;
  virtual void onRecordingPaused(bool silent);
  virtual void onRecordingResumed(bool silent);
  virtual bool isRecordableFormat(image_data_type format) const;
  // Writes or queues one record; the track's record count after a direct
  // write, -1 when queued or dropped.
  virtual int recordToTrack(const Buffer& buffer, bool syncPoint, vmark::trackvault::Track& track);

  std::string settingsKey(const std::string& key) const;
  // True when the state changed; the pause or resume callback then ran.
  bool setRecordingError(recording_error error, const std::string& text, bool silent);
  recording_error getRecordingErrorState() const;
  bool isRecordingEnabled() const { return recordingEnabled; }
  // Called by the recording control object with its lock held.
  void setRecordingEnabled(bool enabled);
  std::size_t pendingRecordCount() const { return pendingRecords.size(); }

  static std::shared_ptr<RecordingControlImpl> _recordingControlImpl;
  static std::unique_ptr<VmarkApiRecordingControlTargetRun> _recordingControlService;

 protected:
  RecordingTrack* recordingTrack;

 private:
  struct PendingRecord {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> payload;
  };

  std::atomic<bool> recordingEnabled{false};
  bool segmentStartPending = false;
  mutable std::mutex errorMutex;
  recording_error errorState = kRecordingErrorNone;  // Guarded by errorMutex.
  std::string ioErrorText;                           // Guarded by errorMutex.
  recording_error disabledReason = kRecordingErrorNone;
  boost::posix_time::ptime lastHistorySaveTime;
  int bufferFifoLength;
  int trackLockWaitTime;
  int trackLockLogTime;
  std::list<PendingRecord> pendingRecords;
};

}  // namespace tavik::pemberk
