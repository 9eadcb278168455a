#pragma once

// The catalogue's log lines go through the IPC core's logging with the
// catalogue's cookie; priorities are the core's (7 debug … 3 error).

#include "tavik/pemberk/RecordingManager.h"
#include "vmark/core/Logging.h"

#define RECORDING_LOG(priority, ...)                                                        \
  vmark_core_logging_log(::tavik::pemberk::RecordingManager::_logCookie,                  \
                         static_cast<vmark_core_log_priority>(priority), __VA_ARGS__)

namespace tavik::pemberk {

// The record header's 64-bit tick form of a time and back.
std::int64_t ToTicks(const boost::posix_time::ptime& time);
boost::posix_time::ptime FromTicks(std::int64_t ticks);

}  // namespace tavik::pemberk
