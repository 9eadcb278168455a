#pragma once

#include <deque>

#include "tavik/core/Stopwatch.h"

namespace tavik::core {

// Integer samples in a sliding window of the most recent N, with figures over
// the window and lifetime minimum, maximum and count. Window figures throw
// tavik::osa::Exception "No samples in statistics" on an empty window. The sum
// wraps in 32 bits. One thread.
class Statistics {
 public:
  explicit Statistics(unsigned sample_size);
  virtual ~Statistics();

  void AddData(int value);
  // Drops the oldest samples beyond `sample_size`; 0 keeps no window.
  void SetSampleSize(unsigned sample_size);
  // Empties the window and the lifetime figures; the sample size stays.
  void Reset();
  void swap(Statistics& other);

  int GetLastSample() const;
  int GetMinimum() const;
  int GetMaximum() const;
  int GetSum() const;
  float GetMean() const;
  // Population variance over the window.
  float GetVariance() const;
  float GetStandardDeviation() const;
  int GetLifetimeMin() const { return lifetime_min_; }
  int GetLifetimeMax() const { return lifetime_max_; }
  int GetLifetimeSamples() const { return lifetime_samples_; }
  // A report on standard output; throws after the window size line when the
  // window is empty.
  void PrintToStdout(const char* title) const;

 private:
  void CheckNotEmpty() const;

  unsigned sample_size_ = 0;
  std::deque<int> samples_;
  int lifetime_min_ = 0;
  int lifetime_max_ = 0;
  int lifetime_samples_ = 0;
};

// Raw data samples.
class DataStats : public Statistics {
 public:
  explicit DataStats(unsigned sample_size) : Statistics(sample_size) {}
  ~DataStats() override;
};

// Samples of 0 or 1.
class BooleanStats : public Statistics {
 public:
  explicit BooleanStats(unsigned sample_size) : Statistics(sample_size) {}
  ~BooleanStats() override;
};

// Microseconds between consecutive Trip calls; the first only starts.
class TimeStats : public Statistics {
 public:
  explicit TimeStats(unsigned sample_size) : Statistics(sample_size) {}
  ~TimeStats() override;
  void Trip();

 private:
  bool started_ = false;
  Stopwatch stopwatch_;
};

// Pulses per second (1000000 / microseconds between consecutive Pulse calls,
// truncated); the first only starts.
class FrequencyStats : public Statistics {
 public:
  explicit FrequencyStats(unsigned sample_size) : Statistics(sample_size) {}
  ~FrequencyStats() override;
  void Pulse();

 private:
  bool started_ = false;
  Stopwatch stopwatch_;
};

}  // namespace tavik::core
