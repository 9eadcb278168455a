// Switches the web service's motion detection on, as its configuration
// services do: the motion detection manager first asks the camera's video
// analytics service on its local socket whether the behaviour has room.
//
//   scena-api-md-switch
//
// Prints "enabled" and exits 0, or "fault: TEXT" and exits 1. The manager
// keeps its settings in memory (motion detection off at the start), so the
// only peer asked is the analytics service.
#include <cstdio>
#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/VorlanEnv.h"

int main() {
  tavik::vorlan::VorlanEnv env(tavik::core::IniFile(), nullptr);
  try {
    tavik::vorlan::MotionDetectionManager manager(&env, nullptr);
    manager.SetEnabled(true);
    std::puts(manager.GetConfiguration().enabled ? "enabled" : "not enabled");
    return 0;
  } catch (const tavik::vorlan::ClientFaultException& e) {
    std::printf("fault: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}
