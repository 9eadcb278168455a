#pragma once

#include "tavik/vorlan/IVorlanService.h"

struct tt__FocusMove;
struct tt__FocusStatus20;
struct tt__FocusOptions20;
struct tt__MoveOptions20;
struct tt__FocusConfiguration20;
struct tt__FocusConfiguration;

namespace tavik::vorlan {

class SoapContext;

namespace onvif {

// The focus parts of the imaging service: the focus mode, range, status and
// moves. Registered under this type; the environment has none when the focus
// cannot be reached. Records are allocated zero-filled in the request memory
// of `context`. Faults are thrown as IFaultException; failed bus queries as
// tavik::osa::Exception.
//
// Called on the SOAP connection thread only.
class IFocusManager : public IVorlanService {
 public:
  ~IFocusManager() override = default;

  virtual void Move(const tt__FocusMove* move) = 0;
  virtual void Stop() = 0;
  virtual tt__FocusStatus20* GetStatus(SoapContext* context) = 0;
  virtual tt__FocusOptions20* GetOptions(SoapContext* context) = 0;
  virtual tt__MoveOptions20* GetMoveOptions(SoapContext* context) = 0;
  virtual tt__FocusConfiguration20* GetSettingsV2(SoapContext* context) = 0;
  virtual tt__FocusConfiguration* GetSettings(SoapContext* context) = 0;
  // Nothing for a null configuration.
  virtual void SetSettings(const tt__FocusConfiguration20* configuration) = 0;
};

}  // namespace onvif
}  // namespace tavik::vorlan
