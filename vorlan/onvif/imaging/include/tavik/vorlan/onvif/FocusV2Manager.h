#pragma once

#include <memory>

#include "tavik/vorlan/onvif/IFocusManager.h"

namespace tavik::core {
class Logger;
}
namespace tavik::interfaces {
class IFocusV2Provider;
}

namespace tavik::vorlan {

class VorlanEnv;

namespace onvif {

// The focus manager over the second focus bus interface
// ("com.vantrel.lens.focusV2"), registered as the environment's IFocusManager.
// The focus mode is the setting "[Imaging/Focus]Mode" ("Auto" or "Manual");
// positions and translations are the provider's own units, the speed is
// always 1. The provider's range (minimum and maximum position and
// translation) is asked once each, on first use, and kept for the manager's
// life; a query that failed is asked again next time.
//
// Not thread-safe: the SOAP connection thread only.
class FocusV2Manager : public IFocusManager {
 public:
  // Over the bus client of the environment's message bus, with a call
  // time-out of 15000 ms. Throws when the bus cannot be had.
  explicit FocusV2Manager(VorlanEnv* env);
  // Over `provider` (owned) instead of the bus client.
  FocusV2Manager(VorlanEnv* env, interfaces::IFocusV2Provider* provider);
  ~FocusV2Manager() override;

  void Move(const tt__FocusMove* move) override;
  void Stop() override;
  tt__FocusStatus20* GetStatus(SoapContext* context) override;
  tt__FocusOptions20* GetOptions(SoapContext* context) override;
  tt__MoveOptions20* GetMoveOptions(SoapContext* context) override;
  tt__FocusConfiguration20* GetSettingsV2(SoapContext* context) override;
  tt__FocusConfiguration* GetSettings(SoapContext* context) override;
  void SetSettings(const tt__FocusConfiguration20* configuration) override;

  class FocusV2ManagerImpl;

 private:
  core::Logger* logger_;
  std::unique_ptr<FocusV2ManagerImpl> impl_;
};

}  // namespace onvif
}  // namespace tavik::vorlan
