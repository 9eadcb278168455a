#include "tavik/pemberk/RecordingTrack.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <stdexcept>
#include <string>

#include "RecordingLog.h"
#include "tavik/pemberk/RecordingInformationImpl.h"
#include "tavik/pemberk/RecordingManager.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

namespace {

using TrackLock = std::lock_guard<const tv::Track>;

const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

}  // namespace

void ToIpcTime(const pt::ptime& time, unsigned int* seconds, unsigned int* microseconds) {
  if (time.is_special()) {
    *seconds = 0;
    *microseconds = 0;
    return;
  }
  const std::int64_t us = (time - kEpoch).total_microseconds();
  *seconds = static_cast<unsigned int>(static_cast<std::uint64_t>(us / 1000000));
  *microseconds = static_cast<unsigned int>(static_cast<std::uint64_t>(us % 1000000));
}

pt::ptime FromIpcTime(unsigned int seconds, unsigned int microseconds) {
  return kEpoch + pt::seconds(static_cast<std::int32_t>(seconds)) +
         pt::microseconds(static_cast<std::int64_t>(microseconds));
}

RecordingTrack::RecordingTrack(std::int32_t type) : _trackType(type) {}

RecordingTrack::~RecordingTrack() {
  _eraseRangeConnection.disconnect();
  _track.reset();
}

void RecordingTrack::initTrack(boost::shared_ptr<tv::Recording>& recording) {
  const tv::DataFormatVersion expected(std::to_string(_trackType), 1);
  const std::vector<boost::weak_ptr<tv::Track>> tracks = recording->getTracks();
  RECORDING_LOG(7, "Checking for existing track of type %d in %d tracks", _trackType,
                static_cast<int>(tracks.size()));
  for (const auto& weak : tracks) {
    const boost::shared_ptr<tv::Track> candidate = weak.lock();
    if (!candidate) {
      continue;
    }
    TrackLock lock(*candidate);
    if (candidate->size() == 0) {
      continue;
    }
    candidate->seekg(0u);
    const tv::DataFormatVersion format = candidate->getFormat();
    if (format.name != expected.name) {
      continue;
    }
    RECORDING_LOG(6, "Found track of expected type (%d)", _trackType);
    if (format.version != 1) {
      throw std::runtime_error("Invalid recording data version: (" + format.name + ", " +
                               std::to_string(format.version) + ")");
    }
    _track = candidate;
    break;
  }
  if (!_track) {
    RECORDING_LOG(6, "creating new track");
    _track = recording->newTrack().lock();
    if (!_track) {
      throw std::runtime_error("Recording has no new track");
    }
    _track->setFormat(expected);
  }
  _eraseRangeConnection = _track->connectToEraseRangeSignal(
      [this](unsigned int first, unsigned int end) { onEraseRangeSignal(first, end); });
  pt::ptime first;
  getRecordingTimePeriod(first, _lastTimestamp);
}

pt::ptime RecordingTrack::getTimestampAtIndex(std::uint32_t index) const {
  TrackLock lock(*_track);
  try {
    RECORDING_LOG(7, "Getting recording header from track[%u] out of %u", index, _track->size());
    _track->seekg(index);
    tv::BlobRecord record(1);
    *_track >> record;
    if (record.size() != 1 || record[0].size() != sizeof(RecordingManager::RecordHeader)) {
      throw std::runtime_error("Parse error in recorded data");
    }
    RecordingManager::RecordHeader header;
    std::copy_n(record[0].data(), sizeof header, reinterpret_cast<std::uint8_t*>(&header));
    return header.getTimestamp();
  } catch (const std::exception& e) {
    RECORDING_LOG(7, "Error reading data header: %s", e.what());
    throw;
  } catch (...) {
    RECORDING_LOG(7, "Unknown error reading data header");
    throw;
  }
}

bool RecordingTrack::timestampLessThan(std::uint32_t index, const pt::ptime& time) const {
  return getTimestampAtIndex(index) < time;
}

std::uint32_t RecordingTrack::getTrackIndexForcedIntoBounds(const pt::ptime& time) const {
  TrackLock lock(*_track);
  const std::uint32_t n = _track->size();
  RECORDING_LOG(7, "Looking up index for timestamp %s (out of %u)",
                pt::to_iso_string(time).c_str(), n);
  if (n == 0) {
    throw std::out_of_range("No data");
  }
  const auto found = std::lower_bound(
      TrackIndexIterator(0), TrackIndexIterator(n), time,
      [this](std::uint32_t index, const pt::ptime& t) { return timestampLessThan(index, t); });
  std::uint32_t i = *found;
  if (found == TrackIndexIterator(n)) {
    i = n - 1;
  }
  RECORDING_LOG(7, "Found index %u", i);
  const pt::ptime stamp = getTimestampAtIndex(i);
  if (time < stamp && i > 0) {
    --i;
    const pt::ptime earlier = getTimestampAtIndex(i);
    while (i > 0 && getTimestampAtIndex(i - 1) == earlier) {
      --i;
    }
  }
  RECORDING_LOG(7, "Returning index %u", i);
  return i;
}

std::uint32_t RecordingTrack::getTrackIndex(const pt::ptime& time) const {
  TrackLock lock(*_track);
  const std::uint32_t n = _track->size();
  if (n == 0) {
    throw std::out_of_range("No data");
  }
  if (time < getTimestampAtIndex(0)) {
    throw std::out_of_range("Timestamp is earlier than any recorded data");
  }
  if (time > getTimestampAtIndex(n - 1)) {
    throw std::out_of_range("Timestamp is later than any recorded data");
  }
  return getTrackIndexForcedIntoBounds(time);
}

bool RecordingTrack::getRecordingTimePeriod(pt::ptime& first, pt::ptime& last) const {
  TrackLock lock(*_track);
  const std::uint32_t n = _track->size();
  if (n == 0) {
    return false;
  }
  first = getTimestampAtIndex(0);
  last = getTimestampAtIndex(n - 1);
  return true;
}

void RecordingTrack::getTrackInfoAt(const pt::ptime& time, std::map<std::string, std::string>& info,
                                    pt::ptime& valid_from, pt::ptime& valid_until) const {
  TrackLock lock(*_track);
  const long position = _track->tellg();
  const auto restore = [&] {
    try {
      _track->seekg(static_cast<std::streampos>(position), std::ios_base::beg);
    } catch (const std::exception&) {
      // A position the track no longer has (erased meanwhile) stays lost.
    }
  };
  try {
    const std::uint32_t i = getTrackIndex(time);
    RECORDING_LOG(7, "Looking up info at index: %u", i);
    _track->seekg(i);
    const std::pair<unsigned int, unsigned int> range = _track->getInfoRange();
    std::string text;
    _track->getInfo(text);
    RECORDING_LOG(7, "got info: %u (%u, %u)", i, range.first, range.second);
    const std::uint32_t n = _track->size();
    valid_from = getTimestampAtIndex(range.first);
    valid_until = getTimestampAtIndex(std::min<std::uint32_t>(n - 1, range.second));
    restore();
    RecordingManager::deserializeTrackInfo(text, info);
  } catch (...) {
    restore();
    throw;
  }
}

void RecordingTrack::onEraseRangeSignal(unsigned int first, unsigned int end) {
  if (_trackType == RecordingManager::kHistoryTrack) {
    return;
  }
  try {
    const pt::ptime start = getTimestampAtIndex(first);
    const pt::ptime last = end - first >= 2 ? getTimestampAtIndex(end - 1) : start;
    unsigned int start_s = 0, start_us = 0, end_s = 0, end_us = 0;
    ToIpcTime(start, &start_s, &start_us);
    ToIpcTime(last, &end_s, &end_us);
    RecordingManager::instance();
    const std::shared_ptr<RecordingInformationImpl> impl =
        RecordingManager::_recordingInformationImpl;
    if (impl) {
      impl->sendEventDataDeleted(static_cast<unsigned int>(_trackType), start_s, start_us, end_s,
                                 end_us);
    }
  } catch (const std::exception& e) {
    RECORDING_LOG(3, "Error handling erase-range signal from recording library: %s", e.what());
  }
}

bool RecordingTrack::ensureIncreasingTimestamps(const pt::ptime& time) {
  if (!(time > RecordingManager::kEarliestAllowedRecording)) {
    return false;
  }
  if (!_lastTimestamp.is_special() && time < _lastTimestamp) {
    RECORDING_LOG(5, "Camera date has gone backwards.  Recorded data may be lost");
    RecordingManager::instance()->eraseDataFrom(time);
  }
  _lastTimestamp = time;
  return true;
}

void RecordingTrack::clearTrack() {
  TrackLock lock(*_track);
  const std::uint32_t n = _track->size();
  if (n > 0) {
    _track->eraseRange(0, n);
  }
}

void RecordingTrack::notifyRecordingDataPresentChange(const pt::ptime& time, bool present) {
  if (_trackType == RecordingManager::kHistoryTrack) {
    return;
  }
  RecordingManager::instance()->notifyTrackRecordingDataPresentChange(time, _trackType, present);
}

}  // namespace tavik::pemberk
