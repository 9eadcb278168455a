#pragma once

#include <string>

namespace regionrules {

// The tuning of a rule plug-in, from "Parameters.xml" in its home folder:
// the band width beside a line (percent), the time an object must stay
// before it counts (ms) and the time after which an unseen track is dropped
// (ms). Out-of-range values take their defaults.
//
// One instance per plug-in library (this code is linked into each), created
// once even when first used from two threads at the same time; read-only
// afterwards.
class Parameters {
 public:
  static constexpr int kDefaultTolerantDistant = 5;
  static constexpr int kDefaultTolerantTime = 1000;
  static constexpr int kDefaultTtl = 300000;

  // The library's instance, loaded at the first call from the home folder of
  // `pluginId`; later calls ignore the id.
  static const Parameters& Instance(const std::string& pluginId);
  // Reads one file (for tests); the defaults when it does not parse.
  static Parameters Load(const std::string& path);

  int TolerantDistantInPercent() const { return m_tolerantDistantInPercent; }
  int TolerantTimeInMilliseconds() const { return m_tolerantTimeInMilliseconds; }
  int TtlInMilliseconds() const { return m_ttlInMilliseconds; }

 private:
  int m_tolerantDistantInPercent = kDefaultTolerantDistant;
  int m_tolerantTimeInMilliseconds = kDefaultTolerantTime;
  int m_ttlInMilliseconds = kDefaultTtl;
};

}  // namespace regionrules
