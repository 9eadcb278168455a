#include "tavik/core/Statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "tavik/osa/Exception.h"

namespace tavik::core {

Statistics::Statistics(unsigned sample_size) {
  Reset();
  SetSampleSize(sample_size);
}

Statistics::~Statistics() = default;

void Statistics::AddData(int value) {
  samples_.push_back(value);
  SetSampleSize(sample_size_);
  lifetime_min_ = std::min(lifetime_min_, value);
  lifetime_max_ = std::max(lifetime_max_, value);
  ++lifetime_samples_;
}

void Statistics::SetSampleSize(unsigned sample_size) {
  sample_size_ = sample_size;
  while (samples_.size() > sample_size_) {
    samples_.pop_front();
  }
}

void Statistics::Reset() {
  samples_.clear();
  lifetime_min_ = INT_MAX;
  lifetime_max_ = INT_MIN;
  lifetime_samples_ = 0;
}

void Statistics::swap(Statistics& other) {
  std::swap(sample_size_, other.sample_size_);
  samples_.swap(other.samples_);
  std::swap(lifetime_min_, other.lifetime_min_);
  std::swap(lifetime_max_, other.lifetime_max_);
  std::swap(lifetime_samples_, other.lifetime_samples_);
}

void Statistics::CheckNotEmpty() const {
  if (samples_.empty()) {
    throw tavik::osa::Exception(std::string("No samples in statistics"));
  }
}

int Statistics::GetLastSample() const {
  CheckNotEmpty();
  return samples_.back();
}

int Statistics::GetMinimum() const {
  CheckNotEmpty();
  return *std::min_element(samples_.begin(), samples_.end());
}

int Statistics::GetMaximum() const {
  CheckNotEmpty();
  return *std::max_element(samples_.begin(), samples_.end());
}

int Statistics::GetSum() const {
  CheckNotEmpty();
  // Wraps on overflow: summed unsigned, where wrapping is defined.
  std::uint32_t sum = 0;
  for (int s : samples_) {
    sum += static_cast<std::uint32_t>(s);
  }
  return static_cast<int>(sum);
}

float Statistics::GetMean() const {
  return static_cast<float>(GetSum()) / static_cast<float>(samples_.size());
}

float Statistics::GetVariance() const {
  const float mean = GetMean();
  float sum = 0.0f;
  for (int s : samples_) {
    const float d = static_cast<float>(s) - mean;
    sum += d * d;
  }
  return sum / static_cast<float>(samples_.size());
}

float Statistics::GetStandardDeviation() const {
  return static_cast<float>(std::sqrt(static_cast<double>(GetVariance())));
}

void Statistics::PrintToStdout(const char* title) const {
  std::printf("+- BEGIN STATISTICS:");
  if (title != nullptr) {
    std::printf(" - %s", title);
  }
  std::printf("\n|- LIFETIME\n| SIZE: %d\n| RANGE: [%d, %d]\n", lifetime_samples_, lifetime_min_,
              lifetime_max_);
  std::printf("|- SAMPLE SET\n| SIZE: %d\n", static_cast<int>(samples_.size()));
  const int minimum = GetMinimum();
  std::printf("| RANGE: [%d, %d]\n", minimum, GetMaximum());
  std::printf("| SUM: %d\n", GetSum());
  std::printf("| MEAN: %f\n", static_cast<double>(GetMean()));
  std::printf("| VARIANCE: %f\n", static_cast<double>(GetVariance()));
  std::printf("| STD DEV: %f\n", static_cast<double>(GetStandardDeviation()));
  std::printf("+- END STATISTICS\n");
}

DataStats::~DataStats() = default;
BooleanStats::~BooleanStats() = default;
TimeStats::~TimeStats() = default;
FrequencyStats::~FrequencyStats() = default;

namespace {

// One lap of a stopwatch-fed statistic: after the first lap, which only starts
// the watch, `record` gets the microseconds since the previous lap (in 32-bit
// arithmetic); then the watch starts again.
template <class Record>
void Lap(bool& started, Stopwatch& watch, Record record) {
  if (started) {
    watch.Stop();
    tavik::osa::TimeStruct elapsed;
    watch.Read(elapsed);
    record(static_cast<int>(elapsed.GetSeconds() * 1000000u + elapsed.GetMicroseconds()));
  }
  started = true;
  watch.Start();
}

}  // namespace

void TimeStats::Trip() {
  Lap(started_, stopwatch_, [this](int us) { AddData(us); });
}

void FrequencyStats::Pulse() {
  // An interval too short to measure counts as one microsecond.
  Lap(started_, stopwatch_, [this](int us) { AddData(1000000 / (us > 0 ? us : 1)); });
}

}  // namespace tavik::core
