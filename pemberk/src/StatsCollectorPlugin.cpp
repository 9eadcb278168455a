#include "tavik/pemberk/StatsCollectorPlugin.h"

namespace tavik::pemberk {
namespace {

constexpr const char* kFilterPrefix = "filter.";

std::uint64_t Microseconds(const osa::TimeStruct& time) {
  return time.CombinedMicroseconds();
}

}  // namespace

StatsCollectorPlugin::StatsCollectorPlugin(const IPluginConfiguration& config)
    : BasicFilterPlugin(config), dump_modulo_(config.GetIntOrDefault("dump.modulo", 0)) {
  std::vector<std::string> keys;
  config.GetKeys(keys);
  for (const std::string& key : keys) {
    if (key.compare(0, 7, kFilterPrefix) == 0) {
      filters_.push_back(
          StatsFilter{key.substr(7), config.GetIntOrDefault(key.c_str(), 0), {}, {}});
    }
  }
}

StatsCollectorPlugin::~StatsCollectorPlugin() {
  try {
    DumpStats();
  } catch (...) {
    // The last dump is a courtesy.
  }
}

void StatsCollectorPlugin::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  osa::TimeMonotonic(now_);
  if (start_ == osa::TimeStruct()) {
    start_ = now_;
    window_start_ = now_;
    GetSource()->PushBuffer(buffer);
    return;
  }
  BufferMetadata& metadata = buffer->GetMetadata();
  const std::uint64_t stamp =
      (std::uint64_t{static_cast<std::uint32_t>(metadata.GetInt("StatTimeUpper"))} << 32) |
      static_cast<std::uint32_t>(metadata.GetInt("StatTimeLower"));
  const std::uint64_t now_us = Microseconds(now_);
  if (stamp != 0 && stamp < now_us) {
    cumulative_delay_.Add(now_us - stamp);
    incremental_delay_.Add(now_us - stamp);
  }
  const unsigned length = buffer->GetLength();
  cumulative_size_.Add(length);
  incremental_size_.Add(length);
  for (StatsFilter& filter : filters_) {
    if (metadata.GetInt(filter.name) == filter.value) {
      filter.cumulative.Add(length);
      filter.incremental.Add(length);
    }
  }
  metadata.SetValue("StatTimeLower", static_cast<int>(static_cast<std::uint32_t>(now_us)));
  metadata.SetValue("StatTimeUpper", static_cast<int>(static_cast<std::uint32_t>(now_us >> 32)));
  GetSource()->PushBuffer(buffer);
  if (dump_modulo_ != 0 && static_cast<std::uint32_t>(dump_modulo_) == incremental_size_.count) {
    DumpStats();
    window_start_ = now_;
    incremental_delay_.Reset();
    incremental_size_.Reset();
    for (StatsFilter& filter : filters_) {
      filter.incremental.Reset();
    }
  }
}

void StatsCollectorPlugin::DumpStats() const {
  DumpBufferStats("Cumulative", cumulative_size_, start_);
  DumpBufferStats("Incremental", incremental_size_, window_start_);
  DumpDeltaTimeStats("Cumulative", cumulative_delay_);
  DumpDeltaTimeStats("Incremental", incremental_delay_);
  for (const StatsFilter& filter : filters_) {
    DumpBufferStats(filter.name + " Cumulative", filter.cumulative, start_);
    DumpBufferStats(filter.name + " Incremental", filter.incremental, window_start_);
  }
}

void StatsCollectorPlugin::DumpBufferStats(const std::string& prefix, const SizeStats& stats,
                                           const osa::TimeStruct& since) const {
  const osa::TimeStruct elapsed = now_ >= since ? now_ - since : osa::TimeStruct();
  const double seconds = elapsed.GetSeconds() + elapsed.GetMicroseconds() / 1000000.0;
  const char* p = prefix.c_str();
  logger_->Information("%s Time:    %f seconds", p, seconds);
  logger_->Information("%s Total buffers: %u", p, stats.count);
  logger_->Information("%s Buffer rate:   %f per second", p,
                       seconds > 0 ? stats.count / seconds : 0.0);
  if (stats.count != 0) {
    logger_->Information("%s average buffer size : %f bytes", p,
                         static_cast<double>(stats.sum) / stats.count);
    logger_->Information("%s Min buffer size : %d bytes", p, static_cast<int>(stats.min));
    logger_->Information("%s Max buffer size : %d bytes\n", p, static_cast<int>(stats.max));
  }
}

void StatsCollectorPlugin::DumpDeltaTimeStats(const std::string& prefix,
                                              const DelayStats& stats) const {
  if (stats.count == 0) {
    return;
  }
  const char* p = prefix.c_str();
  logger_->Information("%s Average Delta Time :  %f seconds", p,
                       static_cast<double>(stats.sum) / stats.count / 1000000.0);
  logger_->Information("%s minimum Delta time : %f seconds", p,
                       static_cast<double>(stats.min) / 1000000.0);
  logger_->Information("%s maximum Delta time : %f seconds\n", p,
                       static_cast<double>(stats.max) / 1000000.0);
}

}  // namespace tavik::pemberk
