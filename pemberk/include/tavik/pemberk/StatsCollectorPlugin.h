#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/BasicFilterPlugin.h"

namespace tavik::pemberk {

// Sum, count, minimum and maximum of samples of T summed in U.
template <typename T, typename U>
class StatsRecord {
 public:
  virtual ~StatsRecord() = default;
  void Reset() {
    sum = 0;
    count = 0;
    min = std::numeric_limits<T>::max();
    max = 0;
  }
  void Add(T sample) {
    sum += sample;
    ++count;
    if (sample < min) {
      min = sample;
    }
    if (sample > max) {
      max = sample;
    }
  }

  U sum = 0;
  std::uint32_t count = 0;
  T min = std::numeric_limits<T>::max();
  T max = 0;
};

// Passes buffers on and logs how many came, at what rate and size, and how
// long they took from an earlier collector of the chain: each collector
// stamps the buffers with the monotonic time in microseconds ("StatTimeLower",
// "StatTimeUpper"). "dump.modulo" buffers per dump (0: only at destruction);
// "filter.<item>" = v keeps size statistics of the buffers whose metadata
// item <item> is v. The first buffer is neither counted nor stamped.
// Runs on the delivering thread; no lock.
class StatsCollectorPlugin : public BasicFilterPlugin {
 public:
  explicit StatsCollectorPlugin(const IPluginConfiguration& config);
  // Logs the statistics a last time.
  ~StatsCollectorPlugin() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;

  void DumpStats() const;

 private:
  using SizeStats = StatsRecord<unsigned int, unsigned long long>;
  using DelayStats = StatsRecord<unsigned long long, unsigned long long>;

  struct StatsFilter {
    std::string name;
    int value;
    SizeStats cumulative;
    SizeStats incremental;
  };

  void DumpBufferStats(const std::string& prefix, const SizeStats& stats,
                       const osa::TimeStruct& since) const;
  void DumpDeltaTimeStats(const std::string& prefix, const DelayStats& stats) const;

  osa::TimeStruct now_;
  osa::TimeStruct start_;
  osa::TimeStruct window_start_;
  DelayStats cumulative_delay_;
  DelayStats incremental_delay_;
  SizeStats cumulative_size_;
  SizeStats incremental_size_;
  int dump_modulo_;
  std::vector<StatsFilter> filters_;
};

}  // namespace tavik::pemberk
