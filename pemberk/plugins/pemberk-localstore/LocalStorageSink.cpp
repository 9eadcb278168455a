#include "LocalStorageSink.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstring>
#include <thread>

#include "RecordingControlImpl.h"
#include "tavik/pemberk/RecordingManager.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/recording_control_target.h"
#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Errors.h"

namespace tavik::pemberk {

namespace {

constexpr const char* kRecordingEnabled = "recording.enabled";

const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

void LogStateChange(core::Logger* logger, recording_error error, const std::string& text) {
  switch (error) {
    case kRecordingErrorNone:
      logger->Information("Recording resumed");
      break;
    case kRecordingErrorIncompatibleStream:
      logger->Information("Recording stopped due to format change");
      break;
    case kRecordingErrorUnrecordableFormat:
      logger->Information("Recording stopped due to change to an unrecordable format");
      break;
    case kRecordingErrorCameraDateNotSet:
      logger->Information("Recording stopped until camera date is set");
      break;
    case kRecordingErrorSDCardAlreadyInUse:
      logger->Information("SD card is already in use - recording disabled");
      break;
    case kRecordingErrorUnreadableSDCardContent:
      logger->Information("Data on SD card is unreadable - recording disabled");
      break;
    case kRecordingErrorIOFailure:
      logger->Information("Recording gap due to IO failure: %s", text.c_str());
      break;
    default:
      // The spelling is what log readers match.
      logger->Error("Recording stopped due to unkown error!");
      break;
  }
}

}  // namespace

std::shared_ptr<RecordingControlImpl> LocalStorageSink::_recordingControlImpl;
std::unique_ptr<VmarkApiRecordingControlTargetRun> LocalStorageSink::_recordingControlService;

boost::posix_time::ptime toBoostTime(const osa::TimeStruct& time) {
  const auto seconds = static_cast<std::int64_t>(static_cast<std::int32_t>(time.GetSeconds()));
  return kEpoch + boost::posix_time::microseconds(seconds * 1000000 +
                                                  static_cast<std::int64_t>(time.GetMicroseconds()));
}

LocalStorageSink::LocalStorageSink(PemberkEnv* /*env*/, const IPluginConfiguration& config,
                                   RecordingTrack* recording_track)
    : BasicSinkPlugin(config),
      recordingTrack(recording_track),
      bufferFifoLength(config.GetIntOrDefault("buffer.fifo.length", 200)),
      trackLockWaitTime(config.GetIntOrDefault("track.lock.wait.time", 400)),
      trackLockLogTime(config.GetIntOrDefault("track.lock.log.time", 300)) {
  if (recordingTrack == nullptr) {
    disabledReason = static_cast<recording_error>(RecordingManager::_recordingDisabledReason);
  }
  if (!_recordingControlService) {
    _recordingControlImpl = std::make_shared<RecordingControlImpl>(RecordingManager::_logCookie);
    _recordingControlService = std::make_unique<VmarkApiRecordingControlTargetRun>(
        "recording_control", RecordingManager::_logCookie, _recordingControlImpl);
  }
  vmark_core_status status =
      vmark_core_settings_set_default_bool_value(settingsKey(kRecordingEnabled).c_str(), 0);
  if (status != 0) {
    throw VmarkApiException(
        "Failed vmark api call: vmark_core_settings_set_default_bool_value(settingsKey("
        "kRecordingEnabled).c_str(), false)",
        status);
  }
  unsigned char bRecordingEnabled = 0;
  status = vmark_core_settings_get_bool_value(settingsKey(kRecordingEnabled).c_str(),
                                              &bRecordingEnabled);
  if (status != 0) {
    throw VmarkApiException(
        "Failed vmark api call: vmark_core_settings_get_bool_value(settingsKey("
        "kRecordingEnabled).c_str(), &bRecordingEnabled)",
        status);
  }
  if (bRecordingEnabled != 0) {
    errorState = recordingTrack != nullptr ? kRecordingErrorNone : disabledReason;
    recordingEnabled = true;
    segmentStartPending = true;
  }
}

LocalStorageSink::~LocalStorageSink() = default;

std::string LocalStorageSink::settingsKey(const std::string& key) const {
  return GetName() + "." + key;
}

bool LocalStorageSink::isRecordableFormat(image_data_type /*format*/) const { return true; }

recording_error LocalStorageSink::getRecordingErrorState() const {
  std::lock_guard<std::mutex> lock(errorMutex);
  return errorState;
}

bool LocalStorageSink::setRecordingError(recording_error error, const std::string& text,
                                         bool silent) {
  {
    std::lock_guard<std::mutex> lock(errorMutex);
    const bool changed =
        error != errorState || (error == kRecordingErrorIOFailure && text != ioErrorText);
    if (!changed) {
      return false;
    }
    errorState = error;
    if (error == kRecordingErrorIOFailure) {
      ioErrorText = text;
    }
    LogStateChange(logger_, error, text);
  }
  if (error == kRecordingErrorNone) {
    onRecordingResumed(silent);
  } else {
    onRecordingPaused(silent);
  }
  return true;
}

void LocalStorageSink::onRecordingResumed(bool silent) {
  segmentStartPending = true;
  if (!silent && _recordingControlImpl) {
    _recordingControlImpl->notifyRecordingStateChanged();
  }
}

void LocalStorageSink::onRecordingPaused(bool silent) {
  if (!segmentStartPending && recordingTrack != nullptr) {
    try {
      boost::posix_time::ptime start, end;
      RecordingManager::instance()->getRecordingTimePeriod(start, end);
      recordingTrack->notifyRecordingDataPresentChange(end, false);
    } catch (const std::exception& e) {
      logger_->Warning("cannot report the end of recorded data: %s", e.what());
    }
  }
  if (!silent && _recordingControlImpl) {
    _recordingControlImpl->notifyRecordingStateChanged();
  }
}

void LocalStorageSink::setRecordingEnabled(bool enabled) {
  if (enabled == recordingEnabled) {
    return;
  }
  if (enabled) {
    if (!setRecordingError(recordingTrack != nullptr ? kRecordingErrorNone : disabledReason, "",
                           true)) {
      onRecordingResumed(true);
    }
    recordingEnabled = true;
  } else {
    recordingEnabled = false;
    onRecordingPaused(true);
  }
  const vmark_core_status status =
      vmark_core_settings_set_bool_value(settingsKey(kRecordingEnabled).c_str(), enabled ? 1 : 0);
  if (status != 0) {
    throw VmarkApiException(
        "Failed vmark api call: vmark_core_settings_set_bool_value(settingsKey("
        "kRecordingEnabled).c_str(), enabled)",
        status);
  }
}

void LocalStorageSink::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  std::unique_ptr<Buffer> owned(buffer);
  if (buffer->GetLength() == 0) {
    return;
  }
  const boost::posix_time::ptime t = toBoostTime(buffer->GetTimestamp());
  if (!recordingEnabled && !pendingRecords.empty()) {
    // Switched off while records waited for the lock: they are dropped.
    pendingRecords.clear();
  }
  if (recordingTrack != nullptr && recordingEnabled) {
    try {
      if (!isRecordableFormat(buffer->GetFormat().GetFormat())) {
        setRecordingError(kRecordingErrorUnrecordableFormat, "", false);
      } else if (!recordingTrack->ensureIncreasingTimestamps(t)) {
        setRecordingError(kRecordingErrorCameraDateNotSet, "", false);
      } else {
        if (!setRecordingError(kRecordingErrorNone, "", false) &&
            buffer->GetMetadata().GetInt("FirstAfterGap") != 0) {
          onRecordingPaused(true);
          onRecordingResumed(true);
        }
        recordToTrack(*buffer, true, *recordingTrack->track());
      }
    } catch (const std::exception& e) {
      setRecordingError(kRecordingErrorIOFailure, e.what(), false);
    } catch (...) {
      setRecordingError(kRecordingErrorIOFailure, "Unknown error", false);
    }
  }
  owned.reset();
  if (recordingTrack != nullptr &&
      (lastHistorySaveTime.is_not_a_date_time() ||
       t >= lastHistorySaveTime + boost::posix_time::seconds(2))) {
    try {
      RecordingManager::instance()->processHistorySaveQueue();
    } catch (const std::exception& e) {
      logger_->Warning("cannot save the recording history: %s", e.what());
    }
    lastHistorySaveTime = t;
  }
}

int LocalStorageSink::recordToTrack(const Buffer& buffer, bool syncPoint,
                                    vmark::trackvault::Track& track) {
  RecordingManager::RecordHeader header;
  header.segmentStart = segmentStartPending ? 1 : 0;
  header.syncPoint = syncPoint ? 1 : 0;
  const boost::posix_time::ptime time = toBoostTime(buffer.GetTimestamp());
  header.setTimestamp(time);
  vmark::trackvault::BlobRecord record;
  record.emplace_back(&header, static_cast<std::uint32_t>(sizeof header));
  record.emplace_back(buffer.GetData(), buffer.GetLength());

  for (;;) {
    const auto wait_start = std::chrono::steady_clock::now();
    bool locked = track.try_lock();
    bool waited = false;
    if (!locked) {
      waited = true;
      logger_->Trace("Didn't get lock immediately");
      if (pendingRecords.empty()) {
        logger_->Trace("2nd try to get the lock.  Waiting a bit this time");
        locked = track.timed_lock(boost::posix_time::milliseconds(trackLockWaitTime));
        if (!locked) {
          logger_->Debug("Failed to get lock within %d milliseconds - attempting to queue for later",
                         trackLockWaitTime);
        }
      }
      if (!locked) {
        if (static_cast<int>(pendingRecords.size()) < bufferFifoLength) {
          logger_->Trace("Queuing buffer for later (%d items queued)",
                         static_cast<int>(pendingRecords.size()) + 1);
          PendingRecord copy;
          const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
          copy.header.assign(h, h + sizeof header);
          copy.payload.assign(buffer.GetData(), buffer.GetData() + buffer.GetLength());
          pendingRecords.push_back(std::move(copy));
          return -1;
        }
        logger_->Warning("Out of buffer space - starting blocking wait for track lock");
        track.lock();
      }
    }
    if (waited && logger_->IsEnabled(core::Logger::kDebug)) {
      const auto waited_for = std::chrono::steady_clock::now() - wait_start;
      if (waited_for > std::chrono::milliseconds(trackLockLogTime)) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(waited_for).count();
        char text[64];
        std::snprintf(text, sizeof text, "Took %02lld:%02lld:%02lld.%06lld to get lock",
                      static_cast<long long>(us / 3600000000LL),
                      static_cast<long long>(us / 60000000LL % 60),
                      static_cast<long long>(us / 1000000LL % 60),
                      static_cast<long long>(us % 1000000LL));
        logger_->Debug("%s", text);
      }
    }
    int result = -1;
    try {
      if (!recordingEnabled) {
        pendingRecords.clear();
      } else {
        if (!pendingRecords.empty()) {
          logger_->Debug("Writing %d queued records to disk", static_cast<int>(pendingRecords.size()));
          while (!pendingRecords.empty()) {
            const PendingRecord& p = pendingRecords.front();
            vmark::trackvault::BlobRecord queued;
            queued.emplace_back(p.header.data(), static_cast<std::uint32_t>(p.header.size()));
            queued.emplace_back(p.payload.data(), static_cast<std::uint32_t>(p.payload.size()));
            track << queued;
            pendingRecords.pop_front();
          }
        }
        track << record;
        result = static_cast<int>(track.size());
      }
      track.unlock();
    } catch (const vmark::trackvault::max_buffer_size_error&) {
      track.unlock();
      logger_->Warning("Recording buffer is full!");
      std::this_thread::sleep_for(std::chrono::microseconds(500000));
      if (!recordingEnabled) {
        return -1;
      }
      continue;
    } catch (...) {
      track.unlock();
      throw;
    }
    if (result != -1 && header.segmentStart == 1) {
      segmentStartPending = false;
      if (recordingTrack != nullptr) {
        recordingTrack->notifyRecordingDataPresentChange(time, true);
      }
    }
    return result;
  }
}

}  // namespace tavik::pemberk
