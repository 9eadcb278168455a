#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Recording.h"
#include "vmark/trackvault/Track.h"
#include "vmark/trackvault/Trackvault.h"

class VmarkApiRecordingInformationTargetRun;
class VmarkApiRecordingDataAccessTargetRun;

namespace tavik::pemberk {

class RecordingTrack;
class RecordingInformationImpl;

// The recording's track kinds; also the track numbers of the
// recording_information interface.
enum track_type : std::int32_t { kVideo = 0, kAudio = 1, kMetadata = 2 };

// The pipeline process's catalogue of the local recording on the SD card:
// one recording of this device ("<model name>,<serial number>") with an
// audio, a video, a metadata and a history track, the two-part record every
// track holds, the track-info text, the retention time and the time queries,
// and the IPC targets "recording_information" and "recording_data_access".
//
// init and deinit run while no other thread uses the catalogue. Everything
// else is thread-safe: `_mutex` guards the retention time and the history
// queue, every recorder track's recursive lock guards its reads. No thread
// ever waits for a track lock while holding `_mutex`.
class RecordingManager {
 public:
  // The 16-byte first part of every record; a file format, stored as is.
  struct RecordHeader {
    std::uint8_t segmentStart = 0;
    std::uint8_t syncPoint = 0;
    std::uint8_t reserved[6] = {0, 0, 0, 0, 0, 0};
    // Tick count of the ptime: Julian day * 86400000000 + microseconds of
    // the day, little-endian.
    std::uint8_t timestamp[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    boost::posix_time::ptime getTimestamp() const;
    void setTimestamp(const boost::posix_time::ptime& time);
  };
  static_assert(sizeof(RecordHeader) == 16);

  enum HistoryEventType : std::int32_t { kRecordingStateEvent = 0, kTrackDataPresentEvent = 1 };

  static constexpr std::int32_t kHistoryTrack = -1;
  static const boost::posix_time::ptime kEarliestAllowedRecording;

  // Track-info keys.
  static const std::string kAudioBitsPerSample;
  static const std::string kAudioNumChannels;
  static const std::string kAudioSamplingFrequency;
  static const std::string kAudioBufferFormat;
  static const std::string kVideoEncoding;
  static const std::string kVideoWidth;
  static const std::string kVideoHeight;
  static const std::string kVideoFrameRateMilliHz;
  static const std::string kVideoBitrate;
  static const std::string kH264ProfileAndLevel;
  static const std::string kH264SeqParamSet;
  static const std::string kH264PicParamSet;
  static const std::string kHistoryEventType;
  static const std::string kRecordingState;
  static const std::string kTrackType;
  static const std::string kTrackDataPresent;

  // IPC settings keys of the retention time.
  static const char* const kMaxRetentionTimeSeconds;
  static const char* const kMaxRetentionTimeMicroseconds;

  using InfoMap = std::map<std::string, std::string>;

  virtual ~RecordingManager();
  RecordingManager(const RecordingManager&) = delete;
  RecordingManager& operator=(const RecordingManager&) = delete;

  // Sets up logging and the retention time, registers both IPC targets,
  // checks the storage root and opens the recording. Throws
  // VmarkApiException or the failure of the check or of the store; the
  // targets stay registered then and recording stays disabled.
  static void init();
  static void deinit();
  // The catalogue; throws std::runtime_error "Recording is currently
  // disabled" when there is none.
  static RecordingManager* instance();

  // The storage root ("/media/sd/" unless changed before init); it ends in
  // a slash.
  static std::string recordingRootPath();
  static void setRecordingRootPath(const std::string& root);
  // Explicit sizes of the store (its ring of blocks, the tracks' commit
  // period) in place of the share of the card; for tests, before init.
  // Null: the share of the card.
  static void setStoreOptions(std::shared_ptr<const vmark::trackvault::Trackvault::Options> options);

  // Splits a record into its header and payload. False (outputs untouched)
  // when it is not two parts; std::runtime_error "Parse error in recorded
  // data" when the first part is not 16 bytes. The payload points into the
  // record.
  static bool getPlaybackInfo(const vmark::trackvault::BlobRecord& record,
                              const std::uint8_t*& payload, std::uint32_t& length,
                              RecordHeader& header);
  // The info entry at record index 0 of the track; the recorder's failure
  // is logged and passed on.
  static void getTrackInfo(const vmark::trackvault::Track& track, InfoMap& info);
  static void serializeTrackInfo(const InfoMap& info, std::string& text);
  static void deserializeTrackInfo(const std::string& text, InfoMap& info);

  bool getRecordingTimePeriod(boost::posix_time::ptime& earliest,
                              boost::posix_time::ptime& latest) const;
  boost::posix_time::ptime getEarliestDataAfter(const boost::posix_time::ptime& time,
                                                std::int32_t type) const;
  boost::posix_time::ptime getEarliestDataAfter(const boost::posix_time::ptime& time) const;
  static void updateEarliest(boost::posix_time::ptime& accumulator,
                             const boost::posix_time::ptime& time);
  static void updateLatest(boost::posix_time::ptime& accumulator,
                           const boost::posix_time::ptime& time);

  void clearAll();
  void eraseDataFrom(const boost::posix_time::ptime& time);
  static boost::posix_time::time_duration getMaxRetentionTime();
  static void setMaxRetentionTime(const boost::posix_time::time_duration& retention);
  void enforceMaxRetentionTime();

  // Recording history.
  void notifyTrackRecordingDataPresentChange(const boost::posix_time::ptime& time,
                                             std::int32_t type, bool present);
  void queueTrackRecordingHistoryRecord(const boost::posix_time::ptime& time, std::int32_t type,
                                        bool present);
  // Writes the queued records that are at least 1.5 s old. When another
  // thread is writing the history already it returns at once: that writer
  // or the next call writes what is due.
  void processHistorySaveQueue();
  void writeHistoryRecord(const boost::posix_time::ptime& time, const std::string& text);
  // Reads one history record; the caller holds the history track's lock.
  // A record that is not a header and a payload throws std::runtime_error
  // "Malformed recording history record".
  void getHistoryRecord(std::uint32_t index, InfoMap& info, boost::posix_time::ptime& time) const;
  static std::int32_t getEventType(const InfoMap& info);
  void correctHistoryAfterReboot();
  bool isDataAvailable(const boost::posix_time::ptime& time, std::int32_t type) const;
  bool isDataAvailable(const boost::posix_time::ptime& time) const;

  // For tests and the sinks: the count of media tracks with data present.
  std::int32_t dataPresentTrackCount() const;

  // The recorder store and this device's recording.
  boost::shared_ptr<vmark::trackvault::Trackvault> _recorder;
  boost::shared_ptr<vmark::trackvault::Recording> _recording;
  std::unique_ptr<RecordingTrack> _audioTrack;
  std::unique_ptr<RecordingTrack> _videoTrack;
  std::unique_ptr<RecordingTrack> _metadataTrack;
  std::unique_ptr<RecordingTrack> _historyTrack;
  std::map<std::int32_t, RecordingTrack*> _mediaTracks;
  std::map<std::int32_t, RecordingTrack*> _allTracks;

  static RecordingManager* _singleton;
  static std::int32_t _recordingDisabledReason;
  static void* _logCookie;
  static std::shared_ptr<RecordingInformationImpl> _recordingInformationImpl;
  static VmarkApiRecordingInformationTargetRun* _recordingInformationService;
  static VmarkApiRecordingDataAccessTargetRun* _recordingDataAccessService;

 private:
  RecordingManager();

  static std::string getDeviceInfoString();
  static void validateStorageLocation();
  static void validateStorageDirectoryEntry(const std::string& entry_path);

  std::multimap<boost::posix_time::ptime, InfoMap> _historySaveQueue;  // Guarded by _mutex.
  std::int32_t _dataPresentTrackCount = 0;                              // Guarded by _mutex.
  // One history writer at a time; taken only with try_lock, so that no
  // thread ever waits for it (it is held while tracks are erased).
  std::mutex _historyWriterMutex;

  static std::mutex _mutex;
  static boost::posix_time::time_duration _maxRetentionTime;  // Guarded by _mutex.
};

}  // namespace tavik::pemberk
