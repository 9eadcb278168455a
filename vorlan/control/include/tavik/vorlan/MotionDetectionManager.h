#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/Delegate.h"
#include "tavik/core/Event.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/RegionMap.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan {

class StreamCollection;
class VorlanEnv;

// One motion-detection region.
struct Region {
  std::string name;
  int sensitivity = 0;
  double threshold = 0.0;  // percent of the region's grid cells
  int alarmEnabled = 0;
};

// Regions (region i paints grid label '1' + i), the grid and the two flags.
class MotionDetectionConfiguration {
 public:
  explicit MotionDetectionConfiguration(unsigned count);
  // Throws as RegionMap(rows, columns).
  MotionDetectionConfiguration(unsigned count, int rows, int columns, bool enabled);
  MotionDetectionConfiguration(const MotionDetectionConfiguration& other);
  MotionDetectionConfiguration& operator=(MotionDetectionConfiguration other);
  ~MotionDetectionConfiguration();
  void swap(MotionDetectionConfiguration& other) noexcept;

  // Default regions and every cell "0"; dimensions and flags kept.
  void Clear();

  std::vector<Region> regions;
  RegionMap map;
  bool enabled = false;
  bool silence = false;
};

// The web service's motion-detection configuration object: loads and saves
// "Video/MotionDetection*", keeps the grid at one cell per 16 x 16 pixels of
// the primary stream, and asks the analytics server on "sorvik-server"
// whether motion detection still has resources before switching it on.
//
// Thread rules: the configuration is guarded by mutex_ (the SOAP thread
// replaces it, the stream-saving thread resizes it); mutex_ is held while the
// settings are written but never during the availability query or while
// listeners run. Listeners are called under the event's own lock and must
// not add or remove listeners.
class MotionDetectionManager
    : public IVorlanService,
      public imp::StreamConfigurationImp::IStreamConfigurationChangeSubscriber {
 public:
  static constexpr int kCellPixels = 16;
  static constexpr const char* kAnalyticsSocket = "sorvik-server";
  static constexpr const char* kAnalyticsNamespace =
      "urn:schemas-vantrel-com:service:VideoAnalytics:2";
  static constexpr const char* kMotionDetectionType =
      "urn:vantrel-com:AlgorithmId:MotionDetection:1";
  static constexpr unsigned kReceiveBufferSize = 4096;

  // Loads the settings, follows the environment's stream configuration
  // (applying its current primary size at once) and subscribes to it.
  explicit MotionDetectionManager(VorlanEnv* env);
  // As above over `streams`; null follows no stream configuration.
  MotionDetectionManager(VorlanEnv* env, imp::StreamConfigurationImp* streams);
  ~MotionDetectionManager() override;
  MotionDetectionManager(const MotionDetectionManager&) = delete;
  MotionDetectionManager& operator=(const MotionDetectionManager&) = delete;

  // The environment's object (made on first use); throws as SummonImpAs.
  static MotionDetectionManager& Get(VorlanEnv* env);

  static unsigned MaxRegions() { return 3; }

  // Takes ownership of the delegate.
  void AddListener(core::IVoidDelegate1<bool>* delegate);
  void RemoveListener(void* target);
  // Whether motion detection is switched on.
  bool IsEnabled() const;

  // A copy of the configuration; with `resizes`, also the count of grid
  // resizes so far, for SetConfig.
  MotionDetectionConfiguration GetConfiguration() const;
  MotionDetectionConfiguration GetConfiguration(std::uint64_t* resizes) const;

  void LoadSettings();
  void LoadFromIni(const core::IniFile& ini);
  void SaveToIni(core::IniFile& ini) const;
  void SaveConfig() const;

  void StreamConfigurationChange(const StreamCollection& streams) override;

  void SetSilence(bool silence);
  void SetEnabled(bool enabled);
  void SetConfig(const MotionDetectionConfiguration& configuration);
  // As SetConfig for a configuration built on the grid read with
  // `resizes`: when the stream has resized the grid since, the configuration
  // takes the new size with every cell "0", as if it had come first.
  void SetConfig(const MotionDetectionConfiguration& configuration, std::uint64_t resizes);
  void ResetConfiguration();
  // Client fault "Not enough resources available for MotionDetection" when
  // `enabled` and CanEnable is false.
  void ReserveResources(bool enabled) const;
  bool CanEnable() const;
  // The analytics server's availability of the motion-detection behaviour;
  // client fault "Internal error calculating resources for MotionDetection"
  // on any failure.
  int GetAvailability() const;

  // Reply parsing of the availability query (throws osa::Exception).
  // The "<profileId>...</profileId>" text of a GetActiveProfile reply.
  static std::string ExtractProfileId(const std::string& reply);
  // The availability of the motion-detection hidden behaviour in an HTTP
  // reply to GetBehaviorAvailability.
  static int ParseAvailabilityReply(const std::string& reply);
  // The framed request of one body.
  static std::string FrameRequest(const std::string& body);
  static std::string EnvelopeHead();

 private:
  static void LoadFromIniInto(MotionDetectionConfiguration& configuration, const core::IniFile& ini,
                              const core::Logger* logger);
  static void SaveToIniFrom(const MotionDetectionConfiguration& configuration, core::IniFile& ini);
  void SaveLocked() const;
  std::string Exchange(const std::string& request) const;

  core::Logger* logger_;
  settings::TavikSettingsClient* settings_;
  imp::StreamConfigurationImp* streams_;  // not owned; null when not followed
  mutable std::mutex mutex_;
  MotionDetectionConfiguration configuration_;  // Guarded by mutex_.
  std::uint64_t resizes_ = 0;                   // Guarded by mutex_.
  core::Event1<bool> listeners_;
  std::string active_profile_request_;
};

}  // namespace tavik::vorlan
