// image-sensor-sim: serves the IPC interface image_sensor under "image_sensor"
// for the one simulated image sensor, whose size and border come from the
// sensor description (TAVIK_SENSOR_INI, see tavik/platform/SensorDescription.h;
// the built-in default without it). Sensor indexes beyond the last get
// status 1. Reports readiness over the systemd notify protocol and runs until
// SIGINT or SIGTERM.

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "tavik/platform/SensorDescription.h"
#include "vmark/interfaces/image_sensor_target.h"

namespace {

class SimulatedSensors : public VmarkApiImageSensorTargetImplBase {
 public:
  explicit SimulatedSensors(const tavik::platform::SensorDescription& sensor)
      : VmarkApiImageSensorTargetImplBase(nullptr), sensor_(sensor) {}

  vmark_core_status getCount(unsigned int* count) override {
    *count = 1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getDimensions(unsigned int index, unsigned int* width,
                                  unsigned int* height) override {
    if (index != 0)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    *width = sensor_.width;
    *height = sensor_.height;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status getBorder(unsigned int index, int* x0, int* y0, int* dx1, int* dy1) override {
    if (index != 0)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
    *x0 = sensor_.x0;
    *y0 = sensor_.y0;
    *dx1 = sensor_.dx1;
    *dy1 = sensor_.dy1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }

 private:
  const tavik::platform::SensorDescription sensor_;
};

}  // namespace

int main() {
  // Blocked before any thread exists, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  tavik::platform::SensorDescription sensor;
  try {
    sensor = tavik::platform::SensorDescription::FromEnvironment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image-sensor-sim: %s\n", e.what());
    return 1;
  }
  std::unique_ptr<VmarkApiImageSensorTargetRun> runner;
  try {
    runner = std::make_unique<VmarkApiImageSensorTargetRun>(
        "image_sensor", nullptr, std::make_shared<SimulatedSensors>(sensor));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "image-sensor-sim: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "image-sensor-sim: image_sensor/image_sensor serves 1 sensor, %ux%u, border "
               "x0 %d y0 %d dx1 %d dy1 %d, %u mHz\n",
               sensor.width, sensor.height, sensor.x0, sensor.y0, sensor.dx1, sensor.dy1,
               sensor.frame_rate_milli_hz);
  sd_notify(0, "READY=1");

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  sd_notify(0, "STOPPING=1");
  runner.reset();
  return 0;
}
