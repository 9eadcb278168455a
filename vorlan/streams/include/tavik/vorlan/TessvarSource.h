#pragma once

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/IFrameSource.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

// The camera platform's frame source, filled from the capability settings
// ("Device/Capabilities/Video", "Analytics/DynamicFrameSize"). Keys that do
// not parse are skipped with a warning; loading never fails.
//
// Not thread-safe: UpdateCapabilities runs once before any reader.
class TessvarSource : public IFrameSource {
 public:
  struct SensorInfo {
    int fpks = 0;
    int binX = 1;
    int binY = 1;
    int sensorX = 0;
    int sensorY = 0;
    int alt = 0;
    core::IniFile settings;  // extra pipeline settings of this mode
  };
  struct FrameRateInfo {
    int width = 0;
    int height = 0;
    int frameRate = 0;  // highest fpks of its modes
    std::vector<SensorInfo> sensorModes;
    int typeMask = 0;           // bit 0 quick-view, bit 1 analytics candidate
    unsigned encoderMask = 0;  // bit 0 JPEG, 1 MPEG-4, 2 H.264, 3 MJPEG
  };

  static constexpr const char* kGroup = "Device/Capabilities/Video";

  TessvarSource();
  ~TessvarSource() override;

  using IFrameSource::GetSourceSettings;

  int GetWidth(int id) const override;
  int GetHeight(int id) const override;
  int GetNextId(int id) const override;
  int FindSettingId(int width, int height) const override;
  int FindSettingId(const StreamDescription& stream) const override;
  int GetMaxFrameRateForStream(const StreamDescription& stream) const override;
  int GetFrameRateMilliHz(int id) const override;
  bool DoesEncoderSupportResolution(StreamDescription::tEncodingType type, int id) const override;
  int findPreferedTypeId(eFrameType type, int width, int height) const override;
  bool AreResolutionsCompatible(int width, int height, int other_width,
                                int other_height) const override;
  void GetMaxCompatibleResolution(int width, int height, int& out_width,
                                  int& out_height) const override;
  void GetClosestResolution16x9(int width, int& out_width, int& out_height) const override;
  void GetClosestResolution4x3(int width, int& out_width, int& out_height) const override;
  void GetSourceSettings(const StreamCollection& streams, int& sensor_x, int& sensor_y,
                         int& bin_x, int& bin_y, core::IniFile* settings) const override;
  bool GetSensorSize(int width, int height, int& sensor_x, int& sensor_y) const override;
  bool FindAnalyticsFrameSize(const StreamCollection& streams, int& width,
                              int& height) const override;
  void UpdateCapabilities(const core::IniFile& capabilities) override;
  int GetSensorFramerateMilliHz(int fpks, const StreamCollection& streams) const override;

  // Appends an entry of that size and type mask: no modes, no encodings.
  void CreateEntry(int width, int height, int type_mask);
  const std::vector<FrameRateInfo>& entries() const { return entries_; }

 private:
  void HandleSpecial(const std::string& key, const core::IniFile& capabilities,
                     core::IniFile& mode_settings, int special_mask) const;
  static void SetSensorSettings(const SensorInfo& mode, int& sensor_x, int& sensor_y, int& bin_x,
                                int& bin_y, core::IniFile* settings);
  void ReadResolutionKey(const std::string& key, const std::string& value,
                         const core::IniFile& capabilities);
  FrameRateInfo* Find(int width, int height);
  const FrameRateInfo* Find(int width, int height) const;
  // The entry of `width` compatible with the aspect (of those, the one
  // nearest the exact aspect); without one, the largest compatible entry;
  // 0 by 0 when the table has none of the aspect.
  void GetClosestResolution(int width, int aspect_x, int aspect_y, int& out_width,
                            int& out_height) const;
  bool ValidId(int id) const { return id >= 0 && id < static_cast<int>(entries_.size()); }

  core::Logger* logger_;
  bool dynamicFrameSize_ = true;
  int limitFrameRate_ = 30000;
  std::vector<FrameRateInfo> entries_;
};

}  // namespace tavik::vorlan
