#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "vmark/interfaces/recording_data_access_target.h"
#include "vmark/trackvault/Blob.h"

namespace tavik::pemberk {

class RecordingTrack;

// The recording_data_access target: the metadata document and the history
// events at a time, with the times of the entries before and after. A
// request outside the recorded data answers 1 with all times (0, 0); other
// failures leave as exceptions for the runner (status 7, or 2 for memory).
// Each operation holds its track's lock until its answer is complete.
class RecordingDataAccessImpl : public VmarkApiRecordingDataAccessTargetImplBase {
 public:
  explicit RecordingDataAccessImpl(void* context);
  ~RecordingDataAccessImpl() override;

  vmark_core_status getMetadata(unsigned int requested_time_seconds,
                                unsigned int requested_time_microseconds,
                                unsigned int* cur_time_seconds, unsigned int* cur_time_microseconds,
                                unsigned int* prev_time_seconds,
                                unsigned int* prev_time_microseconds,
                                unsigned int* next_time_seconds,
                                unsigned int* next_time_microseconds,
                                char** metadata_document) override;
  vmark_core_status getFirstRecordingHistoryEventTime(unsigned int* cur_time_seconds,
                                                      unsigned int* cur_time_microseconds) override;
  vmark_core_status getRecordingHistoryEvent(
      unsigned int requested_time_seconds, unsigned int requested_time_microseconds,
      unsigned int* cur_time_seconds, unsigned int* cur_time_microseconds,
      unsigned int* prev_time_seconds, unsigned int* prev_time_microseconds,
      unsigned int* next_time_seconds, unsigned int* next_time_microseconds,
      unsigned int*** event_property_names, unsigned int*** event_property_values) override;

  struct Helper {
    static void initEventDataArrays(std::int32_t count, unsigned int*** names,
                                    unsigned int*** values);
    static void addHistoryEventToResponseList(
        const std::map<std::string, std::string>& event,
        std::list<std::pair<std::int32_t, std::int32_t>>& list);
    static void startReading(RecordingTrack& track, unsigned int seconds,
                             unsigned int microseconds, std::uint32_t& index,
                             vmark::trackvault::BlobRecord& record);
  };
};

}  // namespace tavik::pemberk
