#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "vmark/trackvault/Recording.h"
#include "vmark/trackvault/Track.h"

namespace tavik::pemberk {

// The catalogue's handle on one recorder track of the recording: the
// time-to-index mapping (a binary search that reads one record header per
// probe), record times, the track info valid at a time, the recorded span,
// the guard that keeps written times increasing, and the data_deleted event
// of every erasure.
//
// Every read holds the recorder track's recursive lock for its duration;
// callers that need several reads to agree hold it themselves around them.
// Lookups throw std::out_of_range ("No data", "Timestamp is earlier than any
// recorded data", "Timestamp is later than any recorded data", the
// recorder's "Invalid index: …") and std::runtime_error "Parse error in
// recorded data".
class RecordingTrack {
 public:
  explicit RecordingTrack(std::int32_t type);
  virtual ~RecordingTrack();
  RecordingTrack(const RecordingTrack&) = delete;
  RecordingTrack& operator=(const RecordingTrack&) = delete;

  // Binds to the recording's track of this type (format name = the decimal
  // type, version 1), creating one when there is none. Throws
  // std::runtime_error "Invalid recording data version: (<name>, <v>)".
  void initTrack(boost::shared_ptr<vmark::trackvault::Recording>& recording);

  std::int32_t type() const { return _trackType; }
  // The recorder track (its lock is the unit of consistency of readers).
  const boost::shared_ptr<vmark::trackvault::Track>& track() const { return _track; }

  std::uint32_t getTrackIndex(const boost::posix_time::ptime& time) const;
  std::uint32_t getTrackIndexForcedIntoBounds(const boost::posix_time::ptime& time) const;
  boost::posix_time::ptime getTimestampAtIndex(std::uint32_t index) const;
  bool timestampLessThan(std::uint32_t index, const boost::posix_time::ptime& time) const;
  bool getRecordingTimePeriod(boost::posix_time::ptime& first,
                              boost::posix_time::ptime& last) const;
  void getTrackInfoAt(const boost::posix_time::ptime& time,
                      std::map<std::string, std::string>& info,
                      boost::posix_time::ptime& valid_from,
                      boost::posix_time::ptime& valid_until) const;
  void onEraseRangeSignal(unsigned int first, unsigned int end);
  bool ensureIncreasingTimestamps(const boost::posix_time::ptime& time);
  void clearTrack();
  void notifyRecordingDataPresentChange(const boost::posix_time::ptime& time, bool present);

  // Random-access iterator over record indexes, for the standard searches.
  class TrackIndexIterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::int64_t;
    using pointer = const std::uint32_t*;
    using reference = const std::uint32_t&;

    TrackIndexIterator() = default;
    explicit TrackIndexIterator(std::uint32_t index) : index_(index) {}
    reference operator*() const { return index_; }
    TrackIndexIterator& operator++() {
      ++index_;
      return *this;
    }
    TrackIndexIterator operator++(int) {
      TrackIndexIterator old = *this;
      ++index_;
      return old;
    }
    TrackIndexIterator& operator--() {
      --index_;
      return *this;
    }
    TrackIndexIterator& operator+=(difference_type n) {
      index_ = static_cast<std::uint32_t>(index_ + n);
      return *this;
    }
    TrackIndexIterator operator+(difference_type n) const {
      return TrackIndexIterator(static_cast<std::uint32_t>(index_ + n));
    }
    difference_type operator-(const TrackIndexIterator& o) const {
      return static_cast<difference_type>(index_) - static_cast<difference_type>(o.index_);
    }
    bool operator==(const TrackIndexIterator& o) const { return index_ == o.index_; }
    bool operator!=(const TrackIndexIterator& o) const { return index_ != o.index_; }

   private:
    std::uint32_t index_ = 0;
  };

 private:
  const std::int32_t _trackType;
  boost::posix_time::ptime _lastTimestamp;
  boost::shared_ptr<vmark::trackvault::Track> _track;
  boost::signals2::connection _eraseRangeConnection;
};

// Time <-> IPC pair (seconds, microseconds since 1970; (0, 0) for none).
void ToIpcTime(const boost::posix_time::ptime& time, unsigned int* seconds,
               unsigned int* microseconds);
boost::posix_time::ptime FromIpcTime(unsigned int seconds, unsigned int microseconds);

}  // namespace tavik::pemberk
