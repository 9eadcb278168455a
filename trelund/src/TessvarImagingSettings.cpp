#include "tavik/trelund/TessvarImagingSettings.h"

#include <boost/lexical_cast.hpp>
#include <cstdlib>

#include "tavik/core/Logger.h"
#include "vcp2/trans/vcp2trans_day_night_0011.h"
#include "vcp2/trans/vcp2trans_linear_actuator_000d.h"

namespace tavik::trelund {
namespace {

constexpr vcp2_address kFocusActuator = 8;
constexpr vcp2_address kDayNight = 14;
constexpr int kNoErrorRecord = -1;

template <typename Record>
int TakeErrorId(Record*& record) {
  const int id = record != nullptr ? record->id : kNoErrorRecord;
  std::free(record);
  record = nullptr;
  return id;
}

const char* const kWatchPatterns[] = {
    "Imaging/General/Auto*",
    "Imaging/Exposure*",
    "Imaging/Exposure/Auto*",
    "Imaging/Exposure/Manual*",
    "Imaging/Exposure/Auto/Mode#Normal*",
    "Imaging/Exposure/Auto/Mode#LowLight*",
    "Imaging/DayNight*",
    "Imaging/DayNight/Auto*",
    "Imaging/DayNight/Manual*",
    "Imaging/WhiteBalance*",
    "Imaging/WhiteBalance/Auto*",
    "Imaging/WhiteBalance/MacbethSquare*",
    "Imaging/BackLightCompensation*",
    "Imaging/BackLightCompensation/On*",
    "Imaging/WideDynamicRange*",
    "Imaging/FlickerCorrection*",
    "Imaging/Focus*",
};

struct Row {
  const char* group;
  const char* key;
  std::uint16_t number;
  const char* name;
  const char* value;
};

const Row kTable[] = {
    {"Imaging/General/Auto", "SharpnessOffset", 261, "GENERAL_SHARPNESS", "0"},
    {"Imaging/General/Auto", "SaturationOffset", 262, "GENERAL_SATURATION", "0"},
    {"Imaging/General/Auto", "ContrastOffset", 260, "GENERAL_CONTRAST", "0"},
    {"Imaging/General/Auto", "BrightnessOffset", 259, "GENERAL_BRIGHTNESS", "0"},
    {"Imaging/General/Auto", "Illuminant", 265, "GENERAL_ILLUMINANT", "255"},
    {"Imaging/General/Auto", "HueOffset", 263, "GENERAL_HUE", "0"},
    {"Imaging/General/Auto", "WDRStrength", 264, "GENERAL_WDR", "0"},
    {"Imaging/Exposure", "Mode", 768, "EXP_MODE", "Auto"},
    {"Imaging/Exposure", "RequestedFramerate", 771, "EXP_REQ_FRAMERATE", "30.0"},
    {"Imaging/Exposure/Auto/Mode#Normal", "MaxExposure.msec", 800, "EXP_MAX_EXPOSURE", "33.3"},
    {"Imaging/Exposure/Auto/Mode#LowLight", "MaxExposure.msec", 0x8320, "EXP_LL_MAX_EXPOSURE",
     "120.0"},
    {"Imaging/Exposure/Auto", "ExposurePriority", 832, "EXP_PRIORITY_TYPE", "noise"},
    {"Imaging/DayNight", "Mode", 1024, "EXP_DN_MODE", "Auto"},
    {"Imaging/DayNight/Auto", "DayToNightTransition", 1027, "EXP_DN_DAY_TO_NIGHT", "1"},
    {"Imaging/DayNight/Auto", "NightToDayTransition", 1028, "EXP_DN_NIGHT_TO_DAY", "1"},
    {"Imaging/DayNight/Auto", "DetectTime.sec", 1029, "EXP_DN_DETECT_TIME", "5"},
    {"Imaging/DayNight/Auto", "HoldTime.sec", 1030, "EXP_DN_HOLD_TIME", "5"},
    {"Imaging/DayNight/Manual", "FilterSetting", 1031, "EXP_DN_FILTER_SETTING", "day"},
    {"Imaging/Exposure/Auto", "MaxGain", 802, "EXP_MAX_GAIN", "28.0"},
    {"Imaging/Exposure/Manual", "Exposure.msec", 0x4320, "EXP_MAX_EXPOSURE", "33.3"},
    {"Imaging/Exposure/Manual", "Gain", 0x8322, "EXP_MAX_GAIN", "28.0"},
    {"Imaging/WhiteBalance", "Mode", 512, "WB_AUTO_MODE", "Auto"},
    {"Imaging/WhiteBalance/Auto", "RedOffset", 513, "WB_AUTO_OFFSET_R", "0.0"},
    {"Imaging/WhiteBalance/Auto", "GreenOffset", 514, "WB_AUTO_OFFSET_G", "0.0"},
    {"Imaging/WhiteBalance/Auto", "BlueOffset", 515, "WB_AUTO_OFFSET_B", "0.0"},
    {"Imaging/WhiteBalance/Manual", "RedRedGain", 516, "WB_MANUAL_GAIN_RR", "1.0"},
    {"Imaging/WhiteBalance/Manual", "RedGreenGain", 517, "WB_MANUAL_GAIN_RG", "1.0"},
    {"Imaging/WhiteBalance/Manual", "RedBlueGain", 518, "WB_MANUAL_GAIN_RB", "1.0"},
    {"Imaging/WhiteBalance/Manual", "GreenRedGain", 519, "WB_MANUAL_GAIN_GR", "1.0"},
    {"Imaging/WhiteBalance/Manual", "GreenGreenGain", 520, "WB_MANUAL_GAIN_GG", "1.0"},
    {"Imaging/WhiteBalance/Manual", "GreenBlueGain", 521, "WB_MANUAL_GAIN_GB", "1.0"},
    {"Imaging/WhiteBalance/Manual", "BlueRedGain", 522, "WB_MANUAL_GAIN_BR", "1.0"},
    {"Imaging/WhiteBalance/Manual", "BlueGreenGain", 523, "WB_MANUAL_GAIN_BG", "1.0"},
    {"Imaging/WhiteBalance/Manual", "BlueBlueGain", 524, "WB_MANUAL_GAIN_BB", "1.0"},
    {"Imaging/WhiteBalance/Manual", "RedOffset", 525, "WB_MANUAL_OFFSET_R", "0.0"},
    {"Imaging/WhiteBalance/Manual", "GreenOffset", 526, "WB_MANUAL_OFFSET_G", "0.0"},
    {"Imaging/WhiteBalance/Manual", "BlueOffset", 527, "WB_MANUAL_OFFSET_B", "0.0"},
    {"Imaging/WhiteBalance/MacbethSquare", "DarkSkinSquare", 762,
     "WB_MACBETH_SQUARE_DARK_SKIN_SQUARE", "0"},
    {"Imaging/WhiteBalance/MacbethSquare", "BluishGreenSquare", 763,
     "WB_MACBETH_SQUARE_BLUISH_GREEN_SQUARE", "0"},
    {"Imaging/WhiteBalance/MacbethSquare", "WhiteSquare", 764, "WB_MACBETH_SQUARE_WHITE_SQUARE",
     "0"},
    {"Imaging/WhiteBalance/MacbethSquare", "BlackSquare", 765, "WB_MACBETH_SQUARE_BLACK_SQUARE",
     "0"},
    {"Imaging/WhiteBalance/MacbethSquare", "WhiteOnlySquare", 766,
     "WB_MACBETH_SQUARE_WHITE_ONLY_SQUARE", "0"},
    {"Imaging/ToneMap/Auto", "Gamma", 1536, "TONE_GAMMA", "2.4"},
    {"Imaging/ToneMap/Auto", "BlackClip.pct", 1537, "TONE_BLACK_CLIP", "0.5"},
    {"Imaging/ToneMap/Auto", "WhiteClip.pct", 1538, "TONE_WHITE_CLIP", "0.5"},
    {"Imaging/ToneMap/Auto", "YccAdjust", 1539, "TONE_YCC_ADJ", "false"},
    {"Imaging", "flipHorizontally", 257, "GENERAL_FLIP_HORZ", "0"},
    {"Imaging", "flipVertically", 258, "GENERAL_FLIP_VERT", "0"},
    {"Imaging/General", "LockColor", 0xF001, "LOOP_ENABLE_WB", "True"},
    {"Imaging/NoiseReduction3D", "Mode", 0xF004, "LOOP_ENABLE_NOISE_T", "True"},
    {"Imaging/FlickerCorrection", "Mode", 864, "EXP_FLICKER_CORRECTION", "Off"},
    {"Imaging/Focus", "Mode", 1794, "FOCUS_MODE_AUTO", "Auto"},
    {"Imaging/Focus/Auto", "TempFocusMode", 1792, "FOCUS_TEMP_REFOCUS", "On"},
    {"Imaging/Focus/Auto", "DNSwitchFocusMode", 1793, "FOCUS_D_N_REFOCUS", "Off"},
    {"Imaging/Focus/Manual/DayNight#Day", "FocusPosition", 1795, "FOCUS_DAY_POSITION", "50"},
    {"Imaging/Focus/Manual/DayNight#Night", "FocusPosition", 1796, "FOCUS_NIGHT_POSITION", "50"},
    {"Imaging/Focus", "ZoomPosition", 2048, "ZOOM_POSITION", "0.0"},
};
static_assert(sizeof kTable / sizeof kTable[0] == 57, "the platform has 57 imaging rows");

}  // namespace

TessvarImagingSettings::TessvarImagingSettings(void* transport)
    : control_(*this, transport), transport_(transport) {
  for (const char* pattern : kWatchPatterns) {
    followed_.insert(pattern);
  }
  client_.GetSettings(followed_, current_);
  client_.Subscribe(this, followed_);
}

TessvarImagingSettings::~TessvarImagingSettings() {
  // No notification may reach a half-destroyed object.
  client_.UnSubscribe(this);
}

void TessvarImagingSettings::setupVcpEntry(const std::string& group, const std::string& key,
                                           std::uint16_t parameter,
                                           const std::string& parameter_name,
                                           const std::string& default_value, bool always_apply) {
  tavik::osa::MutexAutoLock hold(&lock_);
  SettingAttrib& stored = by_name_[NameKey(group, key)];
  stored =
      SettingAttrib(&control_, group, key, parameter, parameter_name, default_value, always_apply);
  by_number_[parameter] = stored;
}

int TessvarImagingSettings::Initialize() {
  for (const Row& row : kTable) {
    setupVcpEntry(row.group, row.key, row.number, row.name, row.value, false);
  }
  return SetAllValues();
}

bool TessvarImagingSettings::getFocusPosition(std::string& position) const {
  vcp2_error_linear_actuator_000d_error* error = nullptr;
  std::uint32_t current = 0, minimum = 0, maximum = 0;
  if (vcp2trans_linear_actuator_000d_get_position(transport_, kFocusActuator, &error, 0, &current,
                                                  &minimum, &maximum) != 0) {
    logger_->Notice("Failed to retrieve focus position (%d): ", TakeErrorId(error));
    return false;
  }
  std::free(error);
  if (maximum == minimum) {
    return false;
  }
  const double percent = static_cast<double>(static_cast<std::uint32_t>(current - minimum)) *
                         100.0 / static_cast<double>(static_cast<std::uint32_t>(maximum - minimum));
  position = boost::lexical_cast<std::string>(percent);
  return true;
}

void TessvarImagingSettings::OnChange(const tavik::settings::GroupNameCollection& groups,
                                      const tavik::core::IniFile& settings) {
  std::string mode;
  if (groups.count("Imaging/Focus") != 0 && settings.TryGetValue(mode, "Imaging/Focus", "Mode") &&
      mode == "Manual") {
    std::string position;
    if (getFocusPosition(position)) {
      vcp2_error_day_night_0011_error* error = nullptr;
      std::uint8_t state = 0;
      if (vcp2trans_day_night_0011_get_state(transport_, kDayNight, &error, 0, &state) != 0) {
        logger_->Notice("Failed to retrieve day/night state (%d): ", TakeErrorId(error));
      } else {
        std::free(error);
        tavik::core::IniFile update;
        update.SetValue(state != 0 ? "Imaging/Focus/Manual/DayNight#Night"
                                   : "Imaging/Focus/Manual/DayNight#Day",
                        "FocusPosition", position);
        client_.MergeSettings(update);
        UpdateSettings(update);
      }
    }
  }
  ImagingSettings::OnChange(groups, settings);
}

}  // namespace tavik::trelund
