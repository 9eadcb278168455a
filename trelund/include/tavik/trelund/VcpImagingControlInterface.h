#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"
#include "tavik/trelund/ImagingSettings.h"

namespace tavik::core {
class Logger;
}

namespace tavik::trelund {

// Rounds halves away from zero; saturates at the int range; NaN gives 0.
int roundToInt(double x);

// A Macbeth-chart square "x1_y1_x2_y2" (tenths of a percent of the image).
// False unless it has exactly four parts; throws boost::bad_lexical_cast when
// a part is not a 16-bit decimal number (a minus sign wraps it).
bool ParseMacbethSquare(const std::string& value, std::uint16_t corners[4]);

// Turns setting texts into image-control parameters (peripheral address 6,
// instance 0) and writes them; the Macbeth-chart squares run a one-shot
// white balance and read the manual gains back into the settings.
class VcpImagingControlInterface : public tavik::osa::Runnable, public ISettingFunc {
 public:
  struct vcp2_response_payload_get_param {
    std::uint16_t echo_param = 0;
    std::uint32_t current_val = 0;
    std::uint32_t default_val = 0;
    std::uint32_t min_val = 0;
    std::uint32_t max_val = 0;
    std::uint8_t q_bits = 0;
  };

  VcpImagingControlInterface(ImagingSettings& settings, void* transport);
  ~VcpImagingControlInterface() override;
  VcpImagingControlInterface(const VcpImagingControlInterface&) = delete;
  VcpImagingControlInterface& operator=(const VcpImagingControlInterface&) = delete;

  void Run() override;
  void Stop() override;
  int SetValueFunc(std::uint16_t parameter, const std::string& value) override;

  int setParam(const SettingAttrib& row, int value);
  int setParam(const SettingAttrib& row, std::uint16_t wire, int value);
  int getParam(const SettingAttrib& row, vcp2_response_payload_get_param* out);

  bool convertToInt(const SettingAttrib& row, const std::string& value, int& out);
  bool convertFloatToInt(const SettingAttrib& row, const std::string& value, int& out);
  bool convertFloatToIntx1000(const SettingAttrib& row, const std::string& value, int& out);
  bool convertToQBits(const SettingAttrib& row, const std::string& value, unsigned q, int& out);
  bool scaleToRange(const SettingAttrib& row, const std::string& value, int in_min, int in_max,
                    int out_min, int out_max, int& out);
  bool scaleToRangeAndQBits(const SettingAttrib& row, const std::string& value, double in_min,
                            double in_max, double out_min, double out_max, unsigned q, int& out);
  bool choose(const SettingAttrib& row, const std::string& value, const char* const* list,
              int& out);
  void whiteBalanceMacbethSquare(SettingAttrib& row, std::uint16_t upper_left_x,
                                 std::uint16_t upper_left_y, std::uint16_t lower_right_x,
                                 std::uint16_t lower_right_y);

 private:
  int exposureMode(const SettingAttrib& row, const std::string& value);
  int gainRow(const SettingAttrib& row, const std::string& value);
  int macbethSquare(SettingAttrib& row, const std::string& value);

  volatile bool running_ = true;
  tavik::osa::Semaphore wakeup_;
  ImagingSettings& settings_;
  tavik::core::Logger* logger_;
  void* transport_;
  std::unique_ptr<tavik::osa::Thread> thread_;
};

}  // namespace tavik::trelund
