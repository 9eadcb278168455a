// The history part of the catalogue: the delayed, time-ordered writer of
// track and recording-state records, the reboot correction and the
// data-available search.

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <stdexcept>

#include "RecordingLog.h"
#include "tavik/pemberk/RecordingInformationImpl.h"
#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

namespace {

using TrackLock = std::lock_guard<const tv::Track>;

const pt::time_duration kHistorySaveDelay = pt::microseconds(1500000);

std::int32_t ParseInt(const std::string& text) { return boost::lexical_cast<std::int32_t>(text); }

}  // namespace

void RecordingManager::notifyTrackRecordingDataPresentChange(const pt::ptime& time,
                                                             std::int32_t type, bool present) {
  instance();
  const std::shared_ptr<RecordingInformationImpl> impl = _recordingInformationImpl;
  if (impl) {
    impl->sendEventDataPresent(static_cast<unsigned int>(type), present ? 1 : 0);
  }
  queueTrackRecordingHistoryRecord(time, type, present);
}

void RecordingManager::queueTrackRecordingHistoryRecord(const pt::ptime& time, std::int32_t type,
                                                        bool present) {
  InfoMap record{{kHistoryEventType, std::to_string(kTrackDataPresentEvent)},
                 {kTrackType, std::to_string(type)},
                 {kTrackDataPresent, present ? "1" : "0"}};
  std::lock_guard<std::mutex> lock(_mutex);
  // A multimap inserts after the entries of an equal key.
  _historySaveQueue.emplace(time, std::move(record));
}

void RecordingManager::processHistorySaveQueue() {
  // Writing a record may erase every track (the clock went back), which
  // takes their locks; a sink may hold its track's lock while it waits for
  // _mutex. So the records are taken out under _mutex and written without
  // it, one writer at a time, and nobody waits for the writer.
  std::unique_lock<std::mutex> writer(_historyWriterMutex, std::try_to_lock);
  if (!writer.owns_lock()) {
    return;
  }
  const pt::ptime cutoff = pt::microsec_clock::universal_time() - kHistorySaveDelay;
  while (true) {
    pt::ptime time;
    InfoMap record;
    bool state_changed = false;
    bool recording = false;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_historySaveQueue.empty() || _historySaveQueue.begin()->first > cutoff) {
        return;
      }
      const auto first = _historySaveQueue.begin();
      time = first->first;
      record = std::move(first->second);
      _historySaveQueue.erase(first);
      std::int32_t present = 0;
      try {
        present = ParseInt(record.at(kTrackDataPresent));
      } catch (const std::exception&) {
        present = 0;  // The queue holds only records built above.
      }
      const std::int32_t old_count = _dataPresentTrackCount;
      _dataPresentTrackCount = present != 0 ? old_count + 1 : old_count - 1;
      state_changed = (old_count > 0) != (_dataPresentTrackCount > 0);
      recording = _dataPresentTrackCount >= 1;
    }
    std::string text;
    serializeTrackInfo(record, text);
    writeHistoryRecord(time, text);
    if (state_changed) {
      serializeTrackInfo({{kHistoryEventType, std::to_string(kRecordingStateEvent)},
                          {kRecordingState, recording ? "1" : "0"}},
                         text);
      writeHistoryRecord(time, text);
    }
  }
}

void RecordingManager::writeHistoryRecord(const pt::ptime& time, const std::string& text) {
  if (!_historyTrack->ensureIncreasingTimestamps(time)) {
    return;
  }
  RecordHeader header;
  header.segmentStart = 1;
  header.syncPoint = 1;
  header.setTimestamp(time);
  tv::BlobRecord record;
  record.emplace_back(&header, static_cast<std::uint32_t>(sizeof header));
  record.emplace_back(text.data(), static_cast<std::uint32_t>(text.size()));
  try {
    *_historyTrack->track() << record;
  } catch (const std::exception& e) {
    RECORDING_LOG(4, "Failed to record history record: %s", e.what());
  }
}

void RecordingManager::getHistoryRecord(std::uint32_t index, InfoMap& info,
                                        pt::ptime& time) const {
  const boost::shared_ptr<tv::Track>& track = _historyTrack->track();
  track->seekg(index);
  tv::BlobRecord record;
  *track >> record;
  const std::uint8_t* payload = nullptr;
  std::uint32_t length = 0;
  RecordHeader header;
  if (!getPlaybackInfo(record, payload, length, header)) {
    throw std::runtime_error("Malformed recording history record");
  }
  time = header.getTimestamp();
  deserializeTrackInfo(std::string(reinterpret_cast<const char*>(payload), length), info);
}

std::int32_t RecordingManager::getEventType(const InfoMap& info) {
  return ParseInt(info.at(kHistoryEventType));
}

void RecordingManager::correctHistoryAfterReboot() {
  pt::ptime last_history(pt::not_a_date_time);
  {
    TrackLock lock(*_historyTrack->track());
    const std::uint32_t n = _historyTrack->track()->size();
    if (n == 0) {
      bool all_empty = true;
      for (const auto& [type, track] : _mediaTracks) {
        all_empty = all_empty && track->track()->size() == 0;
      }
      if (all_empty) {
        return;
      }
    } else {
      InfoMap record;
      getHistoryRecord(n - 1, record, last_history);
      if (getEventType(record) == kRecordingStateEvent &&
          ParseInt(record.at(kRecordingState)) == 0) {
        return;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _dataPresentTrackCount = static_cast<std::int32_t>(_mediaTracks.size());
  }
  for (const auto& [type, track] : _mediaTracks) {
    pt::ptime first;
    pt::ptime last;
    if (!track->getRecordingTimePeriod(first, last)) {
      continue;
    }
    if (!last_history.is_not_a_date_time() && last < last_history) {
      last = last_history;
    }
    queueTrackRecordingHistoryRecord(last, type, false);
  }
}

bool RecordingManager::isDataAvailable(const pt::ptime& t, std::int32_t type) const {
  RECORDING_LOG(7, "isDataAvailable on %d at %s", type, pt::to_iso_string(t).c_str());
  TrackLock history_lock(*_historyTrack->track());
  try {
    RecordingTrack* media = _mediaTracks.at(type);
    const std::uint32_t i = media->getTrackIndex(t);
    const pt::ptime d = media->getTimestampAtIndex(i);
    RECORDING_LOG(7, "data found at %s", pt::to_iso_string(d).c_str());
    std::uint32_t h = 0;
    try {
      h = _historyTrack->getTrackIndex(d);
    } catch (...) {
      RECORDING_LOG(7, "No history at or before that time");
      return true;
    }
    RECORDING_LOG(7, "corresponding history index %u", h);
    bool result = true;
    for (std::uint32_t j = h;; ++j) {
      RECORDING_LOG(7, "Checking history index %u", j);
      InfoMap m;
      pt::ptime e;
      getHistoryRecord(j, m, e);
      RECORDING_LOG(7, "event @ %s", pt::to_iso_string(e).c_str());
      if (d <= e && e <= t && getEventType(m) == kTrackDataPresentEvent &&
          ParseInt(m.at(kTrackType)) == type) {
        result = ParseInt(m.at(kTrackDataPresent)) != 0;
      }
      if (e >= t) {
        RECORDING_LOG(7, "Data available: %d", result ? 1 : 0);
        return result;
      }
    }
  } catch (const std::out_of_range& e) {
    RECORDING_LOG(7, "No history at the requested time: %s", e.what());
  } catch (...) {
    RECORDING_LOG(7, "Unknown exception in isDataAvailable");
  }
  return false;
}

bool RecordingManager::isDataAvailable(const pt::ptime& time) const {
  return isDataAvailable(time, kAudio) || isDataAvailable(time, kVideo) ||
         isDataAvailable(time, kMetadata);
}

std::int32_t RecordingManager::dataPresentTrackCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _dataPresentTrackCount;
}

}  // namespace tavik::pemberk
