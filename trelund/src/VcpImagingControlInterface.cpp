#include "tavik/trelund/VcpImagingControlInterface.h"

#include <boost/lexical_cast.hpp>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/osa/Exception.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"

namespace tavik::trelund {
namespace {

constexpr vcp2_address kImageControl = 6;
// Shown for the error id when the transport failed and no record exists.
constexpr int kNoErrorRecord = -1;

const char* const kModeList[] = {"Manual", "Auto", ""};
const char* const kDayNightModeList[] = {"Auto", "Manual", ""};
const char* const kSwitchList[] = {"Off", "On", ""};
const char* const kLoopEnableList[] = {"False", "True", ""};
const char* const kBooleanList[] = {"false", "true", ""};
const char* const kTransitionList[] = {"0", "1", "2", ""};
const char* const kExposurePriorityList[] = {"noise", "balanced", "framerate", ""};
const char* const kFlickerList[] = {"Off", "Manual", "Auto", ""};
const char* const kFilterList[] = {"night", "day", ""};

// The manual white balance set read back after a chart square, by wire number.
const char* const kManualKeys[] = {"RedRedGain",   "RedGreenGain",   "RedBlueGain",
                                   "GreenRedGain", "GreenGreenGain", "GreenBlueGain",
                                   "BlueRedGain",  "BlueGreenGain",  "BlueBlueGain",
                                   "RedOffset",    "GreenOffset",    "BlueOffset"};
constexpr std::uint16_t kFirstManual = 516;

const char* const kSquareKeys[] = {"DarkSkinSquare", "BluishGreenSquare", "WhiteSquare",
                                   "BlackSquare", "WhiteOnlySquare"};
constexpr std::uint16_t kFirstSquare = 762;

int TakeErrorId(vcp2_error_imgctrl_0006_error*& record) {
  const int id = record != nullptr ? record->id : kNoErrorRecord;
  std::free(record);
  record = nullptr;
  return id;
}

std::string Print17(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", 17, value);
  return text;
}

}  // namespace

int roundToInt(double x) {
  if (std::isnan(x)) {
    return 0;
  }
  const double shifted = x > 0 ? x + 0.5 : x - 0.5;
  if (shifted >= static_cast<double>(INT_MAX)) {
    return INT_MAX;
  }
  if (shifted <= static_cast<double>(INT_MIN)) {
    return INT_MIN;
  }
  return static_cast<int>(shifted);
}

VcpImagingControlInterface::VcpImagingControlInterface(ImagingSettings& settings, void* transport)
    : wakeup_(nullptr, 1, 1),
      settings_(settings),
      logger_(tavik::core::Logger::GetLogger("VcpImagingControlInterface")),
      transport_(transport) {
  thread_ = std::make_unique<tavik::osa::Thread>("VcpImagingThread", this, 16000, 0);
  thread_->Run();
}

VcpImagingControlInterface::~VcpImagingControlInterface() {
  if (thread_) {
    Stop();
    try {
      thread_->Join();
    } catch (...) {
    }
    logger_->Trace("thread died normally");
    thread_.reset();
  }
}

void VcpImagingControlInterface::Run() {
  while (running_) {
    (void)wakeup_.TryLock(5000);
  }
}

void VcpImagingControlInterface::Stop() {
  running_ = false;
  try {
    wakeup_.Release();
  } catch (const tavik::osa::LockException&) {
    // Already signalled: the worker wakes anyway.
  }
}

bool VcpImagingControlInterface::convertToInt(const SettingAttrib& row, const std::string& value,
                                              int& out) {
  int v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("convertToInt(%s, %s) given a non-int", row.GetDescriptor().c_str(),
                   value.c_str());
    return false;
  }
  out = v;
  return true;
}

bool VcpImagingControlInterface::convertFloatToInt(const SettingAttrib& row,
                                                   const std::string& value, int& out) {
  double v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("convertFloatToInt(%s, %s) given a non-float", row.GetDescriptor().c_str(),
                   value.c_str());
    return false;
  }
  out = roundToInt(v);
  return true;
}

bool VcpImagingControlInterface::convertFloatToIntx1000(const SettingAttrib& row,
                                                        const std::string& value, int& out) {
  double v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("convertFloatToInt(%s, %s) given a non-float", row.GetDescriptor().c_str(),
                   value.c_str());
    return false;
  }
  out = roundToInt(v * 1000.0);
  return true;
}

bool VcpImagingControlInterface::convertToQBits(const SettingAttrib&, const std::string& value,
                                                unsigned q, int& out) {
  double v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("convertToQBits given a non-float");
    return false;
  }
  out = roundToInt(std::ldexp(v, static_cast<int>(q)));
  return true;
}

bool VcpImagingControlInterface::scaleToRange(const SettingAttrib& row, const std::string& value,
                                              int in_min, int in_max, int out_min, int out_max,
                                              int& out) {
  int v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("scaleToRange(%s, %s) given a non-int", row.GetDescriptor().c_str(),
                   value.c_str());
    return false;
  }
  if (in_min == in_max && out_min == out_max) {
    out = v;
    return true;
  }
  out = roundToInt(out_min + static_cast<double>(out_max - out_min) * (v - in_min) /
                                 static_cast<double>(in_max - in_min));
  return true;
}

bool VcpImagingControlInterface::scaleToRangeAndQBits(const SettingAttrib&,
                                                      const std::string& value, double in_min,
                                                      double in_max, double out_min, double out_max,
                                                      unsigned q, int& out) {
  double v = 0;
  if (!tavik::core::StringUtil::TryParse(value, v)) {
    logger_->Error("scaleToRangeAndQBits given a non-float");
    return false;
  }
  out = roundToInt(std::ldexp(out_min + (v - in_min) / (in_max - in_min) * (out_max - out_min),
                              static_cast<int>(q)));
  return true;
}

bool VcpImagingControlInterface::choose(const SettingAttrib& row, const std::string& value,
                                        const char* const* list, int& out) {
  std::string words;
  for (int i = 0; list[i][0] != '\0'; ++i) {
    if (value == list[i]) {
      out = i;
      return true;
    }
    if (i > 0) {
      words += ' ';
    }
    words += list[i];
    words += ' ';
  }
  logger_->Error("choose(%s, %s) unable to match any choices (%s)", row.GetDescriptor().c_str(),
                 value.c_str(), words.c_str());
  return false;
}

int VcpImagingControlInterface::setParam(const SettingAttrib& row, int value) {
  return setParam(row, WireNumber(row.parameter), value);
}

int VcpImagingControlInterface::setParam(const SettingAttrib& row, std::uint16_t wire, int value) {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  const int result =
      vcp2trans_imgctrl_0006_set_param(transport_, kImageControl, &error, wire, value, 0);
  if (result == 0) {
    logger_->Trace("%s(%s to %d)", "setParam", row.GetDescriptor().c_str(), value);
  } else {
    const int id = TakeErrorId(error);
    logger_->Notice("FAILED %s(%s to %d) ret == %d (error_id %d)", "setParam",
                    row.GetDescriptor().c_str(), value, result, id);
  }
  std::free(error);
  return result;
}

int VcpImagingControlInterface::getParam(const SettingAttrib& row,
                                         vcp2_response_payload_get_param* out) {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  const std::uint16_t wire = WireNumber(row.parameter);
  std::int32_t cur = 0, def = 0, min = 0, max = 0;
  const int result =
      vcp2trans_imgctrl_0006_get_param(transport_, kImageControl, &error, wire, 0, &out->echo_param,
                                       &cur, &def, &min, &max, &out->q_bits);
  out->current_val = static_cast<std::uint32_t>(cur);
  out->default_val = static_cast<std::uint32_t>(def);
  out->min_val = static_cast<std::uint32_t>(min);
  out->max_val = static_cast<std::uint32_t>(max);
  if (result == 0) {
    logger_->Trace("%s retrieved param %d (should be %d), cur %x, def %x, min %x, max %x, q %d",
                   "getParam", out->echo_param, wire, out->current_val, out->default_val,
                   out->min_val, out->max_val, out->q_bits);
  } else {
    const int id = TakeErrorId(error);
    logger_->Notice(
        "FAILED %s retrieved param %d (should be %d), cur %x, def %x, min %x, max %x, q %d, "
        "ret=%d (error_id %d)",
        "getParam", out->echo_param, wire, out->current_val, out->default_val, out->min_val,
        out->max_val, out->q_bits, result, id);
  }
  std::free(error);
  return result;
}

int VcpImagingControlInterface::exposureMode(const SettingAttrib& row, const std::string& value) {
  int mode = 0;
  if (!choose(row, value, kModeList, mode)) {
    return 0;
  }
  const bool manual = mode == 0;
  SettingAttrib gain(nullptr, manual ? "Imaging/Exposure/Manual" : "Imaging/Exposure/Auto",
                     manual ? "Gain" : "MaxGain", 802, "EXP_MAX_GAIN", "0.0", false);
  const std::string& text =
      manual ? settings_.GetExposureManualModeGain() : settings_.GetExposureAutoModeGain();
  int out = 0;
  if (!convertFloatToInt(gain, text, out)) {
    return 0;
  }
  return setParam(gain, out);
}

int VcpImagingControlInterface::gainRow(const SettingAttrib& row, const std::string& value) {
  const bool manual_row = row.group == "Imaging/Exposure/Manual";
  if (manual_row != settings_.GetExposureManualMode()) {
    return 0;
  }
  int out = 0;
  if (!convertFloatToInt(row, value, out)) {
    return 0;
  }
  return setParam(row, out);
}

bool ParseMacbethSquare(const std::string& value, std::uint16_t corners[4]) {
  std::vector<std::string> parts(1);
  for (char c : value) {
    if (c == '_') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    // Only a sign and decimal digits reach the conversion: anything else
    // fails as the conversion itself would, without its byte arithmetic on
    // characters outside ASCII.
    const std::string& part = parts[i];
    const std::size_t digits = !part.empty() && (part[0] == '-' || part[0] == '+') ? 1 : 0;
    if (part.size() == digits ||
        part.find_first_not_of("0123456789", digits) != std::string::npos) {
      throw boost::bad_lexical_cast(typeid(std::string), typeid(std::uint16_t));
    }
    corners[i] = boost::lexical_cast<std::uint16_t>(part);
  }
  return true;
}

int VcpImagingControlInterface::macbethSquare(SettingAttrib& row, const std::string& value) {
  std::uint16_t corners[4];
  if (!ParseMacbethSquare(value, corners)) {
    return 0;
  }
  for (std::uint16_t corner : corners) {
    if (corner >= 1000) {
      return 0;
    }
  }
  whiteBalanceMacbethSquare(row, corners[0], corners[1], corners[2], corners[3]);
  return 0;
}

void VcpImagingControlInterface::whiteBalanceMacbethSquare(SettingAttrib& row,
                                                           std::uint16_t upper_left_x,
                                                           std::uint16_t upper_left_y,
                                                           std::uint16_t lower_right_x,
                                                           std::uint16_t lower_right_y) {
  const unsigned square = WireNumber(row.parameter) - kFirstSquare;
  if (square > 4) {
    return;
  }
  vcp2_error_imgctrl_0006_error* error = nullptr;
  int result = vcp2trans_imgctrl_0006_white_balance_macbeth_square(
      transport_, kImageControl, &error, 0, static_cast<std::uint8_t>(square), upper_left_x,
      upper_left_y, lower_right_x, lower_right_y);
  if (result != 0) {
    logger_->Error("%s: imgctrl_0006 white_balance_macbeth_square failed id %d",
                   "whiteBalanceMacbethSquare", TakeErrorId(error));
    return;
  }
  for (unsigned i = 0; i < 12; ++i) {
    const std::uint16_t number = static_cast<std::uint16_t>(kFirstManual + i);
    std::uint16_t echo = 0;
    std::int32_t cur = 0, def = 0, min = 0, max = 0;
    std::uint8_t q = 0;
    error = nullptr;
    result = vcp2trans_imgctrl_0006_get_param(transport_, kImageControl, &error, number, 0, &echo,
                                              &cur, &def, &min, &max, &q);
    if (result != 0) {
      logger_->Error("%s: imgctrl_0006 get_param failed param %d err->id %d",
                     "whiteBalanceMacbethSquare", number, TakeErrorId(error));
      continue;
    }
    settings_.SetWhiteBalanceManualValue(kManualKeys[i],
                                         Print17(std::ldexp(static_cast<double>(cur), -q)));
  }
  settings_.ClearMacbethSquareValue(kSquareKeys[square]);
  settings_.MergeSettings();
}

int VcpImagingControlInterface::SetValueFunc(std::uint16_t parameter, const std::string& value) {
  SettingAttrib row;
  (void)settings_.FindRow(parameter, row);
  if (!row.valid) {
    row.parameter = parameter;
  }
  logger_->Information("%s %s val=%s", "SetValueFunc", row.GetDescriptor().c_str(), value.c_str());
  const std::uint16_t wire = WireNumber(parameter);
  int out = 0;
  bool ok = false;
  switch (wire) {
    case 257:
    case 258:
    case 1029:
    case 1030:
      ok = convertToInt(row, value, out);
      break;
    case 259:
    case 260:
    case 261:
    case 262:
    case 263:
    case 264:
    case 265:
      ok = scaleToRange(row, value, -128, 127, -100, 100, out);
      break;
    case 512:
    case 1794:
      ok = choose(row, value, kModeList, out);
      break;
    case 762:
    case 763:
    case 764:
    case 765:
    case 766:
      return macbethSquare(row, value);
    case 768:
      return exposureMode(row, value);
    case 771:
    case 800:
      ok = convertFloatToIntx1000(row, value, out);
      break;
    case 802:
      return gainRow(row, value);
    case 832:
      ok = choose(row, value, kExposurePriorityList, out);
      break;
    case 864:
      ok = choose(row, value, kFlickerList, out);
      break;
    case 1024:
      ok = choose(row, value, kDayNightModeList, out);
      break;
    case 1027:
    case 1028:
      ok = choose(row, value, kTransitionList, out);
      break;
    case 1031:
      ok = choose(row, value, kFilterList, out);
      break;
    case 1536:  // gamma: fixed point with 8 fraction bits, like the clips
    case 1537:
    case 1538:
    case 1795:
    case 1796:
    case 2048:
      ok = convertToQBits(row, value, 8, out);
      break;
    case 1539:
      ok = choose(row, value, kBooleanList, out);
      break;
    case 1792:
    case 1793:
      ok = choose(row, value, kSwitchList, out);
      break;
    case 0xF001:
    case 0xF004:
      ok = choose(row, value, kLoopEnableList, out);
      break;
    default:
      if (wire >= 513 && wire <= 527) {
        ok = convertToQBits(row, value, 16, out);
        break;
      }
      logger_->Error("%s UNKNOWN attrib(%s)", "SetValueFunc", row.GetDescriptor().c_str());
      return 0;
  }
  if (!ok) {
    return 0;
  }
  return setParam(row, out);
}

}  // namespace tavik::trelund
