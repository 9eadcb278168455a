#pragma once

#include <string>

#include "soapStub.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {

class SoapContext;

namespace onvif {

class IFocusManager;

// Translates between the camera's imaging settings (the settings groups
// "Imaging/...") and the ONVIF imaging records of the one video source "0",
// and hands focus requests to the environment's focus manager. Brightness,
// contrast and saturation go through the video properties handler, which
// stores and announces them at once; every other value is written into a
// copy of the groups and merged in one step when the whole request has been
// converted. Only the keys that the request's conversions wrote are merged,
// so values that other writers store meanwhile in the same groups stay.
//
// One helper serves one request on the SOAP connection thread. Records are
// allocated zero-filled in the request memory of the context (absent
// elements stay null). Faults are thrown as IFaultException; failures of the
// focus manager reach the caller.
class ImagingHelper {
 public:
  // The text of the exception a set conversion throws for a value outside
  // its range; it stops the request.
  static constexpr const char* kOutOfRange = "val out of range.";

  // Loads the groups (a failure is logged; the values then read missing).
  explicit ImagingHelper(SoapContext* context);
  ~ImagingHelper();
  ImagingHelper(const ImagingHelper&) = delete;
  ImagingHelper& operator=(const ImagingHelper&) = delete;

  // NoSource for a token other than "0" (also a null one).
  bool GetImagingSettings(const char* token, tt__ImagingSettings20** out) const;
  // The first-version record; the token is not checked.
  bool GetImagingSettings(const char* token, tt__ImagingSettings** out) const;
  bool GetOptions(const char* token, tt__ImagingOptions20** out) const;
  // NoSource, then SettingsInvalid when ValidateSettings refuses. False
  // without settings, when a value was out of range or the merge failed.
  bool SetImagingSettings(const char* token, const tt__ImagingSettings20* settings);
  // False when a present element breaks its range; NaN breaks every range.
  bool ValidateSettings(const tt__ImagingSettings20* settings) const;
  // NoSource, then NoImagingForSource without a focus manager.
  void FocusMove(const char* token, const tt__FocusMove* move) const;
  tt__MoveOptions20* GetMoveOptions(const char* token, tt__MoveOptions20** out) const;
  void FocusStop(const char* token) const;
  // True when the focus status was filled.
  bool GetImagingStatus(const char* token, tt__ImagingStatus20** out) const;

  bool Load();
  // Merges the keys the conversions wrote; false (logged) on failure.
  bool Save() const;

  // Read conversions: the element's value; tavik::osa::Exception when its
  // group or key is missing or its number malformed.
  tt__BacklightCompensationMode ToBacklightCompensationMode() const;
  float ToBacklightCompensationLevel() const;
  float ToBrightness() const;
  float ToColorSaturation() const;
  float ToContrast() const;
  tt__ExposureMode ToExposureMode() const;
  tt__ExposurePriority ToExposurePriority() const;
  float ToExposureMaxExposureTime() const;
  // 0 when the number cannot be read (the group must exist).
  float ToExposureMaxGain() const;
  float ToExposureExposureTime() const;
  float ToExposureGain() const;
  tt__IrCutFilterMode ToIrCutFilterMode() const;
  float ToSharpness() const;

  // Set conversions: true when converted or skipped (the setting does not
  // exist here, the element is absent); false for a value out of range.
  bool FromBacklightCompensationMode(tt__BacklightCompensationMode mode);
  bool FromBacklightCompensationLevel(const float* level);
  bool FromBrightness(float value);
  bool FromColorSaturation(float value);
  bool FromContrast(float value);
  bool FromExposureMode(tt__ExposureMode mode);
  bool FromExposurePriority(const tt__ExposurePriority* priority);
  bool FromExposureMaxExposureTime(const float* us);
  bool FromExposureMaxGain(const float* gain);
  bool FromExposureExposureTime(const float* us);
  bool FromExposureGain(const float* gain);
  bool FromIrCutFilterMode(tt__IrCutFilterMode mode);
  bool FromSharpness(float value);
  // Accepted and ignored.
  bool FromExposureMinExposureTime(const float*) const { return true; }
  bool FromExposureMinGain(const float*) const { return true; }
  bool FromExposureMinIris(const float*) const { return true; }
  bool FromExposureMaxIris(const float*) const { return true; }
  bool FromExposureIris(const float*) const { return true; }

  tt__FloatRange* ToFloatRange(float min, float max) const;
  tt__BacklightCompensationOptions20* ToBacklightCompensationOptions() const;
  tt__FloatRange* ToBrightnessOptions() const;
  tt__FloatRange* ToColorSaturationOptions() const;
  tt__FloatRange* ToContrastOptions() const;
  tt__ExposureOptions20* ToExposureOptions() const;
  tt__IrCutFilterMode* ToIrCutFilterModes(int* count) const;
  tt__FloatRange* ToSharpnessOptions() const;

 private:
  using PropType = VideoPropertiesHandlerImp::VideoProperties::propType;

  void CheckSource(const char* token) const;
  IFocusManager& Focus(const char* token) const;
  float ToProperty(PropType type) const;
  bool FromProperty(PropType type, float value);
  // A fresh copy of one of the groups read on every use.
  core::IniFile Fetch(const std::string& group) const;
  // Writes into the copy and notes the key for Save.
  void Write(const std::string& group, const std::string& key, const std::string& value);
  void WriteDouble(const std::string& group, const std::string& key, double value);
  // The set step's exception rule for the conversion `name`.
  template <class Body>
  bool Convert(const char* name, Body&& body);

  core::Logger* logger_;
  SoapContext* context_;
  core::IniFile settings_;
  // The keys the set conversions wrote, as written; what Save merges.
  core::IniFile changes_;
  IFocusManager* focus_manager_;
};

}  // namespace onvif
}  // namespace tavik::vorlan
