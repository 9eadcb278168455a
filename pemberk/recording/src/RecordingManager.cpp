#include "tavik/pemberk/RecordingManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "RecordingLog.h"
#include "tavik/pemberk/RecordingDataAccessImpl.h"
#include "tavik/pemberk/RecordingInformationImpl.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/device_information_initiator.h"
#include "vmark/interfaces/recording_data_access_target.h"
#include "vmark/interfaces/recording_information_target.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;
namespace fs = boost::filesystem;

namespace {

using TrackLock = std::lock_guard<const tv::Track>;

const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
constexpr std::int64_t kEpochTicks = 210866803200000000LL;
constexpr std::int64_t kNotADateTimeTicks = 0x7FFFFFFFFFFFFFFELL;
constexpr std::int64_t kPosInfinityTicks = 0x7FFFFFFFFFFFFFFFLL;
constexpr std::int64_t kNegInfinityTicks = static_cast<std::int64_t>(0x8000000000000000ULL);

const std::string kRecordingStorageDir = "data";
const std::string kRecordingDatabaseDir = "database";
constexpr unsigned int kRecordingDiskMaxPercent = 98;

std::string& RootPath() {
  static std::string root = "/media/sd/";
  return root;
}

std::shared_ptr<const tv::Trackvault::Options>& StoreOptions() {
  static std::shared_ptr<const tv::Trackvault::Options> options;
  return options;
}

}  // namespace

std::int64_t ToTicks(const pt::ptime& time) {
  if (time.is_not_a_date_time()) {
    return kNotADateTimeTicks;
  }
  if (time.is_pos_infinity()) {
    return kPosInfinityTicks;
  }
  if (time.is_neg_infinity()) {
    return kNegInfinityTicks;
  }
  return (time - kEpoch).total_microseconds() + kEpochTicks;
}

pt::ptime FromTicks(std::int64_t ticks) {
  switch (ticks) {
    case kNotADateTimeTicks:
      return pt::ptime(pt::not_a_date_time);
    case kPosInfinityTicks:
      return pt::ptime(pt::pos_infin);
    case kNegInfinityTicks:
      return pt::ptime(pt::neg_infin);
    default:
      break;
  }
  // A damaged record may hold any value: times outside the calendar's years
  // 1400 to 9999 read as not-a-date-time rather than overflowing.
  static const std::int64_t min_ticks = ToTicks(pt::ptime(boost::gregorian::date(1400, 1, 1)));
  static const std::int64_t max_ticks = ToTicks(
      pt::ptime(boost::gregorian::date(9999, 12, 31), pt::hours(24) - pt::microseconds(1)));
  if (ticks < min_ticks || ticks > max_ticks) {
    return pt::ptime(pt::not_a_date_time);
  }
  return kEpoch + pt::microseconds(ticks - kEpochTicks);
}

pt::ptime RecordingManager::RecordHeader::getTimestamp() const {
  std::uint64_t ticks = 0;
  for (int i = 7; i >= 0; --i) {
    ticks = (ticks << 8) | timestamp[i];
  }
  return FromTicks(static_cast<std::int64_t>(ticks));
}

void RecordingManager::RecordHeader::setTimestamp(const pt::ptime& time) {
  auto ticks = static_cast<std::uint64_t>(ToTicks(time));
  for (std::uint8_t& byte : timestamp) {
    byte = static_cast<std::uint8_t>(ticks & 0xFF);
    ticks >>= 8;
  }
}

const pt::ptime RecordingManager::kEarliestAllowedRecording(boost::gregorian::date(2014, 1, 1));

const std::string RecordingManager::kAudioBitsPerSample = "BitsPerSample";
const std::string RecordingManager::kAudioNumChannels = "NumChannels";
const std::string RecordingManager::kAudioSamplingFrequency = "SampleFreq";
const std::string RecordingManager::kAudioBufferFormat = "Format";
const std::string RecordingManager::kVideoEncoding = "Encoding";
const std::string RecordingManager::kVideoWidth = "Width";
const std::string RecordingManager::kVideoHeight = "Height";
const std::string RecordingManager::kVideoFrameRateMilliHz = "FrameRateMilliHz";
const std::string RecordingManager::kVideoBitrate = "Bitrate";
const std::string RecordingManager::kH264ProfileAndLevel = "H264ProfileAndLevel";
const std::string RecordingManager::kH264SeqParamSet = "H264SeqParamSet";
const std::string RecordingManager::kH264PicParamSet = "H264PicParamSet";
const std::string RecordingManager::kHistoryEventType = "EventType";
const std::string RecordingManager::kRecordingState = "RecordingState";
const std::string RecordingManager::kTrackType = "TrackType";
const std::string RecordingManager::kTrackDataPresent = "TrackDataPresent";
const char* const RecordingManager::kMaxRetentionTimeSeconds = "recording.max.retention.sec";
const char* const RecordingManager::kMaxRetentionTimeMicroseconds = "recording.max.retention.usec";

RecordingManager* RecordingManager::_singleton = nullptr;
std::int32_t RecordingManager::_recordingDisabledReason = 0;
void* RecordingManager::_logCookie = nullptr;
std::shared_ptr<RecordingInformationImpl> RecordingManager::_recordingInformationImpl;
VmarkApiRecordingInformationTargetRun* RecordingManager::_recordingInformationService = nullptr;
VmarkApiRecordingDataAccessTargetRun* RecordingManager::_recordingDataAccessService = nullptr;
std::mutex RecordingManager::_mutex;
pt::time_duration RecordingManager::_maxRetentionTime = pt::microseconds(0);

std::string RecordingManager::recordingRootPath() { return RootPath(); }

void RecordingManager::setRecordingRootPath(const std::string& root) {
  RootPath() = root.empty() || root.back() != '/' ? root + "/" : root;
}

void RecordingManager::setStoreOptions(std::shared_ptr<const tv::Trackvault::Options> options) {
  StoreOptions() = std::move(options);
}

void RecordingManager::init() {
  VMARK_API_CHECKED_CALL(vmark_core_logging_init("RecordingManager", &_logCookie));
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kMaxRetentionTimeSeconds, 0));
  // clang-format off
  VMARK_API_CHECKED_CALL(vmark_core_settings_set_default_int_value(kMaxRetentionTimeMicroseconds, 0));
  // clang-format on
  int secs = 0;
  int usecs = 0;
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kMaxRetentionTimeSeconds, &secs));
  VMARK_API_CHECKED_CALL(vmark_core_settings_get_int_value(kMaxRetentionTimeMicroseconds, &usecs));
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _maxRetentionTime = pt::seconds(secs) + pt::microseconds(usecs);
  }
  _recordingInformationImpl = std::make_shared<RecordingInformationImpl>(_logCookie);
  _recordingInformationService = new VmarkApiRecordingInformationTargetRun(
      "recording_information", _logCookie, _recordingInformationImpl);
  auto data_access = std::make_shared<RecordingDataAccessImpl>(_logCookie);
  _recordingDataAccessService =
      new VmarkApiRecordingDataAccessTargetRun("recording_data_access", _logCookie, data_access);
  validateStorageLocation();
  _singleton = new RecordingManager();
}

void RecordingManager::deinit() {
  delete _recordingInformationService;
  _recordingInformationService = nullptr;
  _recordingInformationImpl.reset();
  delete _recordingDataAccessService;
  _recordingDataAccessService = nullptr;
  delete _singleton;
  _singleton = nullptr;
  vmark_core_logging_deinit(_logCookie);
  _logCookie = nullptr;
}

RecordingManager* RecordingManager::instance() {
  if (_singleton == nullptr) {
    throw std::runtime_error("Recording is currently disabled");
  }
  return _singleton;
}

void RecordingManager::validateStorageLocation() {
  const fs::path root(RootPath());
  boost::system::error_code error;
  const fs::file_status status = fs::status(root, error);
  if (error || status.type() == fs::file_not_found || !fs::is_directory(status)) {
    _recordingDisabledReason = 4;
    throw std::runtime_error("No SD Card!");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    validateStorageDirectoryEntry(entry.path().string());
  }
}

void RecordingManager::validateStorageDirectoryEntry(const std::string& entry_path) {
  const fs::path path(entry_path);
  if (path != fs::path(RootPath() + kRecordingStorageDir) &&
      path != fs::path(RootPath() + kRecordingDatabaseDir)) {
    _recordingDisabledReason = 5;
    throw std::runtime_error("Unexpected data in local-recording storage location");
  }
}

RecordingManager::RecordingManager() {
  const std::string root = RootPath();
  _recorder = StoreOptions()
                  ? tv::Trackvault::create(root + kRecordingStorageDir,
                                           root + kRecordingDatabaseDir, *StoreOptions())
                  : tv::Trackvault::create(root + kRecordingStorageDir,
                                           root + kRecordingDatabaseDir, kRecordingDiskMaxPercent);
  _audioTrack = std::make_unique<RecordingTrack>(kAudio);
  _videoTrack = std::make_unique<RecordingTrack>(kVideo);
  _metadataTrack = std::make_unique<RecordingTrack>(kMetadata);
  _historyTrack = std::make_unique<RecordingTrack>(kHistoryTrack);
  _mediaTracks = {{kAudio, _audioTrack.get()},
                  {kVideo, _videoTrack.get()},
                  {kMetadata, _metadataTrack.get()}};
  _allTracks = _mediaTracks;
  _allTracks[kHistoryTrack] = _historyTrack.get();

  RECORDING_LOG(7, "RECORDING_MANAGER CONSTRUCTOR");
  const std::string device = getDeviceInfoString();
  const std::vector<boost::weak_ptr<tv::Recording>> recordings = _recorder->getRecordings();
  if (!recordings.empty()) {
    RECORDING_LOG(7, "Found %d existing recordings - looking for one with device info \"%s\"",
                  static_cast<int>(recordings.size()), device.c_str());
  }
  for (const auto& weak : recordings) {
    const boost::shared_ptr<tv::Recording> recording = weak.lock();
    if (!recording) {
      continue;
    }
    std::string info;
    try {
      recording->getInfo(info);
    } catch (const std::exception&) {
      continue;  // A recording without info is not this device's.
    }
    if (info != device) {
      continue;
    }
    RECORDING_LOG(7, "USING EXISTING RECORDING");
    for (const auto& weak_track : recording->getTracks()) {
      const boost::shared_ptr<tv::Track> track = weak_track.lock();
      if (track && track->size() == 0) {
        RECORDING_LOG(7, "Erasing empty track with id %d", static_cast<int>(track->getId()));
        recording->eraseTrack(track->getId());
      }
    }
    _recording = recording;
    break;
  }
  if (!_recording) {
    RECORDING_LOG(6, "Recording database is empty - creating new recording");
    _recording = _recorder->newRecording().lock();
    _recording->setInfo(device);
  }
  RECORDING_LOG(7, "Initializing audio track");
  _audioTrack->initTrack(_recording);
  RECORDING_LOG(7, "Initializing video track");
  _videoTrack->initTrack(_recording);
  RECORDING_LOG(7, "Initializing metadata track");
  _metadataTrack->initTrack(_recording);
  RECORDING_LOG(7, "Initializing history track");
  _historyTrack->initTrack(_recording);
  correctHistoryAfterReboot();
  RECORDING_LOG(7, "RecordingManager cstr done");
}

RecordingManager::~RecordingManager() {
  RECORDING_LOG(7, "~RecordingManager() -- stopping api services");
  _audioTrack.reset();
  _videoTrack.reset();
  _metadataTrack.reset();
  _historyTrack.reset();
  _mediaTracks.clear();
  _allTracks.clear();
  _recording.reset();
  _recorder.reset();
  RECORDING_LOG(7, "done ~RecordingManager()");
}

std::string RecordingManager::getDeviceInfoString() {
  void* cookie = nullptr;
  VMARK_API_CHECKED_CALL(vmark_api_device_information_initiator_init(NULL, &cookie, 0, NULL));
  char* modelName = nullptr;
  char* modelNumber = nullptr;
  char* firwareVersion = nullptr;
  char* hardwareVersion = nullptr;
  char* serialNumber = nullptr;
  char* hardwareID = nullptr;
  char* hardwareFamily = nullptr;
  char* friendlyName = nullptr;
  char* opSys = nullptr;
  char* architecture = nullptr;
  struct Release {
    void* cookie;
    char** texts[10];
    ~Release() {
      for (char** text : texts) {
        std::free(*text);
      }
      vmark_api_device_information_initiator_deinit(cookie);
    }
  } release{cookie,
            {&modelName, &modelNumber, &firwareVersion, &hardwareVersion, &serialNumber,
             &hardwareID, &hardwareFamily, &friendlyName, &opSys, &architecture}};
  // clang-format off
  VMARK_API_CHECKED_CALL(vmark_api_device_information_get_all_send(cookie, "device_information", &modelName, &modelNumber, &firwareVersion, &hardwareVersion, &serialNumber, &hardwareID, &hardwareFamily, &friendlyName, &opSys, &architecture));
  // clang-format on
  return std::string(modelName != nullptr ? modelName : "") + "," +
         (serialNumber != nullptr ? serialNumber : "");
}

bool RecordingManager::getPlaybackInfo(const tv::BlobRecord& record, const std::uint8_t*& payload,
                                       std::uint32_t& length, RecordHeader& header) {
  if (record.size() != 2) {
    return false;
  }
  if (record[0].size() != sizeof(RecordHeader)) {
    throw std::runtime_error("Parse error in recorded data");
  }
  std::memcpy(&header, record[0].data(), sizeof header);
  payload = record[1].data();
  length = record[1].size();
  return true;
}

void RecordingManager::getTrackInfo(const tv::Track& track, InfoMap& info) {
  std::string text;
  {
    TrackLock lock(track);
    try {
      RECORDING_LOG(7, "seeking to 0");
      const_cast<tv::Track&>(track).seekg(0u);
      RECORDING_LOG(7, "getting info(0)");
      track.getInfo(text);
    } catch (...) {
      RECORDING_LOG(7, "Exception while accessing track info");
      throw;
    }
  }
  RECORDING_LOG(7, "deserializing trackInfo");
  deserializeTrackInfo(text, info);
  RECORDING_LOG(7, "Returning trackInfo map");
}

void RecordingManager::serializeTrackInfo(const InfoMap& info, std::string& text) {
  text.clear();
  for (const auto& [key, value] : info) {
    text += key;
    text += '\n';
    text += value;
    text += '\n';
  }
}

void RecordingManager::deserializeTrackInfo(const std::string& text, InfoMap& info) {
  RECORDING_LOG(7, "Deserializing info \"%s\"", text.c_str());
  info.clear();
  // Adjacent line feeds count as one separator: stored data relies on it.
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = text.find_first_not_of('\n', end);
    if (start == std::string::npos) {
      pieces.emplace_back();
      break;
    }
  }
  pieces.pop_back();
  if (pieces.size() % 2 != 0) {
    throw std::runtime_error("Format error in recorded data: " + std::to_string(pieces.size()) +
                             " elements found");
  }
  RECORDING_LOG(7, "found %d key/value pairs", static_cast<int>(pieces.size() / 2));
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    RECORDING_LOG(7, "adding to map: %s == %s", pieces[i].c_str(), pieces[i + 1].c_str());
    info[pieces[i]] = pieces[i + 1];
  }
}

bool RecordingManager::getRecordingTimePeriod(pt::ptime& earliest, pt::ptime& latest) const {
  earliest = pt::ptime(pt::not_a_date_time);
  latest = pt::ptime(pt::not_a_date_time);
  for (const auto& [type, track] : _mediaTracks) {
    pt::ptime first;
    pt::ptime last;
    if (track->getRecordingTimePeriod(first, last)) {
      updateEarliest(earliest, first);
      updateLatest(latest, last);
    }
  }
  return !earliest.is_not_a_date_time() && !latest.is_not_a_date_time();
}

pt::ptime RecordingManager::getEarliestDataAfter(const pt::ptime& time, std::int32_t type) const {
  pt::ptime result(pt::not_a_date_time);
  RecordingTrack* track = _mediaTracks.at(type);
  TrackLock lock(*track->track());
  try {
    const std::uint32_t index = track->getTrackIndex(time);
    updateEarliest(result, track->getTimestampAtIndex(index + 1));
  } catch (const std::exception&) {
    // No record after the time: the result stays unset.
  }
  return result;
}

pt::ptime RecordingManager::getEarliestDataAfter(const pt::ptime& time) const {
  pt::ptime result(pt::not_a_date_time);
  for (const auto& [type, track] : _mediaTracks) {
    const pt::ptime candidate = getEarliestDataAfter(time, type);
    if (!candidate.is_not_a_date_time()) {
      updateEarliest(result, candidate);
    }
  }
  return result;
}

void RecordingManager::updateEarliest(pt::ptime& accumulator, const pt::ptime& time) {
  if (accumulator.is_not_a_date_time() || time < accumulator) {
    accumulator = time;
  }
}

void RecordingManager::updateLatest(pt::ptime& accumulator, const pt::ptime& time) {
  if (accumulator.is_not_a_date_time() || time > accumulator) {
    accumulator = time;
  }
}

void RecordingManager::clearAll() {
  for (const auto& [type, track] : _allTracks) {
    track->clearTrack();
  }
}

void RecordingManager::eraseDataFrom(const pt::ptime& time) {
  for (const auto& [type, track] : _allTracks) {
    TrackLock lock(*track->track());
    const std::uint32_t n = track->track()->size();
    if (n > 0) {
      const std::uint32_t from = track->getTrackIndexForcedIntoBounds(time);
      track->track()->eraseRange(from, n);
    }
  }
}

pt::time_duration RecordingManager::getMaxRetentionTime() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _maxRetentionTime;
}

void RecordingManager::setMaxRetentionTime(const pt::time_duration& rt) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _maxRetentionTime = rt;
    // The 32-bit settings take the duration's two parts.
    // clang-format off
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kMaxRetentionTimeSeconds, rt.total_seconds()));
    VMARK_API_CHECKED_CALL(vmark_core_settings_set_int_value(kMaxRetentionTimeMicroseconds, rt.fractional_seconds()));
    // clang-format on
  }
  if (_singleton != nullptr) {
    _singleton->enforceMaxRetentionTime();
  }
}

void RecordingManager::enforceMaxRetentionTime() {
  const pt::time_duration rt = getMaxRetentionTime();
  if (rt.is_special() || rt <= pt::microseconds(0)) {
    return;
  }
  const pt::ptime cutoff = pt::microsec_clock::universal_time() - rt;
  // Map order: history, video, audio, metadata; each track locked alone.
  for (const auto& [type, track] : _allTracks) {
    TrackLock lock(*track->track());
    if (track->track()->size() > 0 && track->getTimestampAtIndex(0) < cutoff) {
      const std::uint32_t last = track->getTrackIndexForcedIntoBounds(cutoff);
      track->track()->eraseRange(0, last + 1);
    }
  }
}

}  // namespace tavik::pemberk
