#include "tavik/pemberk/RecordingDataAccessImpl.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/core/Status.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

namespace {

using TrackLock = std::lock_guard<const tv::Track>;

std::int32_t ParseInt(const std::string& text) { return boost::lexical_cast<std::int32_t>(text); }

void SetTimes(const pt::ptime& cur, const pt::ptime& prev, const pt::ptime& next,
              unsigned int* cur_s, unsigned int* cur_us, unsigned int* prev_s,
              unsigned int* prev_us, unsigned int* next_s, unsigned int* next_us) {
  ToIpcTime(cur, cur_s, cur_us);
  ToIpcTime(prev, prev_s, prev_us);
  ToIpcTime(next, next_s, next_us);
}

// Splits a record that the catalogue wrote; a record of another shape is
// damaged data.
RecordingManager::RecordHeader Split(const tv::BlobRecord& record, const std::uint8_t*& payload,
                                     std::uint32_t& length) {
  RecordingManager::RecordHeader header;
  if (!RecordingManager::getPlaybackInfo(record, payload, length, header)) {
    throw std::runtime_error("Parse error in recorded data");
  }
  return header;
}

}  // namespace

RecordingDataAccessImpl::RecordingDataAccessImpl(void* context)
    : VmarkApiRecordingDataAccessTargetImplBase(context) {}

RecordingDataAccessImpl::~RecordingDataAccessImpl() = default;

void RecordingDataAccessImpl::Helper::initEventDataArrays(std::int32_t count,
                                                          unsigned int*** names,
                                                          unsigned int*** values) {
  *names = vmark_core_alloc_uint_array(static_cast<unsigned int>(count));
  if (*names == nullptr) {
    throw std::runtime_error("error allocating uint array (event_property_names)");
  }
  *values = vmark_core_alloc_uint_array(static_cast<unsigned int>(count));
  if (*values == nullptr) {
    throw std::runtime_error("error allocating uint array (event_property_values)");
  }
}

void RecordingDataAccessImpl::Helper::addHistoryEventToResponseList(
    const std::map<std::string, std::string>& event,
    std::list<std::pair<std::int32_t, std::int32_t>>& list) {
  const std::int32_t type = ParseInt(event.at(RecordingManager::kHistoryEventType));
  if (type == RecordingManager::kRecordingStateEvent) {
    const std::int32_t state = ParseInt(event.at(RecordingManager::kRecordingState));
    list.emplace_back(0, state != 0 ? 1 : 0);
  } else if (type == RecordingManager::kTrackDataPresentEvent) {
    const std::int32_t present = ParseInt(event.at(RecordingManager::kTrackDataPresent));
    const std::int32_t track = ParseInt(event.at(RecordingManager::kTrackType));
    if (track < 0 || track > 2) {
      throw std::runtime_error("Unknown track type in recorded event data");
    }
    list.emplace_back(track + 1, present != 0 ? 1 : 0);
  } else {
    throw std::runtime_error("Unkown recording history event found");
  }
}

void RecordingDataAccessImpl::Helper::startReading(RecordingTrack& track, unsigned int seconds,
                                                   unsigned int microseconds,
                                                   std::uint32_t& index,
                                                   tv::BlobRecord& record) {
  const pt::ptime t = FromIpcTime(seconds, microseconds);
  TrackLock lock(*track.track());
  std::uint32_t i = track.getTrackIndex(t);
  while (true) {
    track.track()->seekg(i);
    record = tv::BlobRecord();
    *track.track() >> record;
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    const RecordingManager::RecordHeader header = Split(record, payload, length);
    if (header.syncPoint != 0) {
      index = i;
      return;
    }
    // Past record 0 this wraps to 4294967295, which the seek refuses as
    // out of range.
    --i;
  }
}

vmark_core_status RecordingDataAccessImpl::getMetadata(
    unsigned int requested_time_seconds, unsigned int requested_time_microseconds,
    unsigned int* cur_time_seconds, unsigned int* cur_time_microseconds,
    unsigned int* prev_time_seconds, unsigned int* prev_time_microseconds,
    unsigned int* next_time_seconds, unsigned int* next_time_microseconds,
    char** metadata_document) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  RecordingTrack& track = *manager->_metadataTrack;
  TrackLock lock(*track.track());
  try {
    pt::ptime previous(pt::not_a_date_time);
    std::uint32_t i = 0;
    tv::BlobRecord record;
    Helper::startReading(track, requested_time_seconds, requested_time_microseconds, i, record);
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    const pt::ptime current = Split(record, payload, length).getTimestamp();
    if (i > 0) {
      previous = track.getTimestampAtIndex(i - 1);
    }
    pt::ptime next(pt::not_a_date_time);
    std::string document;
    const std::uint32_t n = track.track()->size();
    bool at_end = false;
    while (true) {
      document.append(reinterpret_cast<const char*>(payload), length);
      ++i;
      if (i == n) {
        at_end = true;
        break;
      }
      track.track()->seekg(i);
      record = tv::BlobRecord();
      *track.track() >> record;
      const RecordingManager::RecordHeader header = Split(record, payload, length);
      next = header.getTimestamp();
      if (header.syncPoint != 0) {
        break;
      }
    }
    if (at_end) {
      next = pt::ptime(pt::not_a_date_time);
    }
    char* text = static_cast<char*>(std::malloc(document.size() + 1));
    if (text == nullptr) {
      throw std::bad_alloc();
    }
    std::memcpy(text, document.data(), document.size());
    text[document.size()] = '\0';
    *metadata_document = text;
    SetTimes(current, previous, next, cur_time_seconds, cur_time_microseconds, prev_time_seconds,
             prev_time_microseconds, next_time_seconds, next_time_microseconds);
    return VMARK_CORE_STATUS_NO_ERROR;
  } catch (const std::out_of_range& e) {
    log(VMARK_CORE_LOG_PRIORITY_INFO, "Request for out-of-range metadata: %s", e.what());
    const pt::ptime none(pt::not_a_date_time);
    SetTimes(none, none, none, cur_time_seconds, cur_time_microseconds, prev_time_seconds,
             prev_time_microseconds, next_time_seconds, next_time_microseconds);
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
}

vmark_core_status RecordingDataAccessImpl::getFirstRecordingHistoryEventTime(
    unsigned int* cur_time_seconds, unsigned int* cur_time_microseconds) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  RecordingTrack& track = *manager->_historyTrack;
  TrackLock lock(*track.track());
  pt::ptime current(pt::not_a_date_time);
  if (track.track()->size() > 0) {
    current = track.getTimestampAtIndex(0);
  }
  ToIpcTime(current, cur_time_seconds, cur_time_microseconds);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingDataAccessImpl::getRecordingHistoryEvent(
    unsigned int requested_time_seconds, unsigned int requested_time_microseconds,
    unsigned int* cur_time_seconds, unsigned int* cur_time_microseconds,
    unsigned int* prev_time_seconds, unsigned int* prev_time_microseconds,
    unsigned int* next_time_seconds, unsigned int* next_time_microseconds,
    unsigned int*** event_property_names, unsigned int*** event_property_values) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  RecordingTrack& track = *manager->_historyTrack;
  TrackLock lock(*track.track());
  try {
    pt::ptime previous(pt::not_a_date_time);
    std::list<std::pair<std::int32_t, std::int32_t>> pairs;
    std::uint32_t i = 0;
    tv::BlobRecord record;
    Helper::startReading(track, requested_time_seconds, requested_time_microseconds, i, record);
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    const pt::ptime current = Split(record, payload, length).getTimestamp();
    std::map<std::string, std::string> event;
    RecordingManager::deserializeTrackInfo(
        std::string(reinterpret_cast<const char*>(payload), length), event);
    Helper::addHistoryEventToResponseList(event, pairs);
    if (i > 0) {
      previous = track.getTimestampAtIndex(i - 1);
    }
    pt::ptime next(pt::not_a_date_time);
    const std::uint32_t n = track.track()->size();
    while (i + 1 < n) {
      const pt::ptime following = track.getTimestampAtIndex(i + 1);
      if (following > current) {
        next = following;
        break;
      }
      ++i;
      pt::ptime ignored;
      manager->getHistoryRecord(i, event, ignored);
      Helper::addHistoryEventToResponseList(event, pairs);
    }
    if (i + 1 >= n) {
      next = pt::ptime(pt::not_a_date_time);
    }
    Helper::initEventDataArrays(static_cast<std::int32_t>(pairs.size()), event_property_names,
                                event_property_values);
    std::size_t k = 0;
    for (const auto& [name, value] : pairs) {
      *(*event_property_names)[k] = static_cast<unsigned int>(name);
      *(*event_property_values)[k] = static_cast<unsigned int>(value);
      ++k;
    }
    SetTimes(current, previous, next, cur_time_seconds, cur_time_microseconds, prev_time_seconds,
             prev_time_microseconds, next_time_seconds, next_time_microseconds);
    return VMARK_CORE_STATUS_NO_ERROR;
  } catch (const std::out_of_range& e) {
    log(VMARK_CORE_LOG_PRIORITY_INFO, "Request for out-of-range recording history: %s", e.what());
    const pt::ptime none(pt::not_a_date_time);
    SetTimes(none, none, none, cur_time_seconds, cur_time_microseconds, prev_time_seconds,
             prev_time_microseconds, next_time_seconds, next_time_microseconds);
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
}

}  // namespace tavik::pemberk
