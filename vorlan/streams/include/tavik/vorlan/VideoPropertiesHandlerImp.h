#pragma once

#include <cstdint>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core
namespace tavik::msgbus {
class IMsgBus;
}  // namespace tavik::msgbus

namespace tavik::vorlan {

class VorlanEnv;

// Reads and changes the picture adjustments brightness, contrast, hue and
// saturation as percentages (0 to 100, 50 the default). Registered under this
// type; the library's implementation is imp::BasicVideoPropertiesHandler.
class VideoPropertiesHandlerImp : public IVorlanService {
 public:
  // Up to four properties, each a mode (1: at its default) and a value.
  class VideoProperties {
   public:
    enum propType { kBrightness = 0, kContrast = 1, kHue = 2, kSaturation = 3 };
    VideoProperties() = default;
    VideoProperties(const VideoProperties& other);
    VideoProperties& operator=(const VideoProperties& other) = default;
    // True when present; then writes mode and value through the non-null
    // pointers. Nothing is written for an absent property.
    bool getProperty(propType property, int* mode, int* value) const;
    void setProperty(propType property, int mode, int value);

   private:
    uint32_t mask_ = 0;
    int mode_[4] = {0, 0, 0, 0};
    int value_[4] = {0, 0, 0, 0};
  };

  VideoPropertiesHandlerImp();
  ~VideoPropertiesHandlerImp() override;

  virtual VideoProperties GetVideoProperties() const = 0;
  virtual void SetVideoProperties(const VideoProperties& properties) const = 0;
  virtual void ResetVideoProperties() const = 0;

 protected:
  core::Logger* logger_;
};

namespace imp {

// Keeps the properties as signed offsets (-128 to 127, 0 the default) in the
// settings group "Imaging/General/Auto" and signals each change on the bus
// ("ImagingSettingsChanged" of "com.vantrel.imaging.imagingSettings").
// Exceptions of the settings client and the bus reach the caller.
class BasicVideoPropertiesHandler : public VideoPropertiesHandlerImp {
 public:
  static constexpr const char* kGroup = "Imaging/General/Auto";

  // Looks the environment's bus up once; without one logs "Missing MsgBus"
  // and sends no signals.
  explicit BasicVideoPropertiesHandler(VorlanEnv* env);
  ~BasicVideoPropertiesHandler() override;

  VideoProperties GetVideoProperties() const override;
  // Writes the present properties (mode 1 as 50); nothing at all when none is
  // present.
  void SetVideoProperties(const VideoProperties& properties) const override;
  void ResetVideoProperties() const override;

  // The stored offset of `key` as a percentage; 50 for 0, missing, unreadable
  // or out-of-range offsets.
  static int ReadPropertyFromIni(const core::IniFile& ini, const std::string& key);
  // The percentage as an offset into the group of `ini`, clamped to the range.
  static void WritePropertyToIni(core::IniFile& ini, const std::string& key, int percentage);
  void SendDbusSignal() const;

 private:
  void Store(const core::IniFile& ini) const;

  VorlanEnv* env_;
  msgbus::IMsgBus* bus_;
};

}  // namespace imp
}  // namespace tavik::vorlan
