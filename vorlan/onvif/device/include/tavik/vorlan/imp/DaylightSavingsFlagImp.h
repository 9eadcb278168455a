#pragma once

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {
class VorlanEnv;
}

namespace tavik::vorlan::imp {

// The daylight-saving flag of the date and time operations. Until a client
// sets it, it follows the system's own daylight state; a client's value is
// kept in memory only, until the web service restarts, and changes neither
// the system zone nor the clock.
//
// One per environment, made at start-up. Used on the SOAP request thread;
// no lock.
class DaylightSavingsFlagImp : public IVorlanService {
 public:
  explicit DaylightSavingsFlagImp(VorlanEnv* env);

  void SetDaylightSavingsFlag(bool value);
  // The client's value, else whether daylight time is in force now in the C
  // library's zone (read again with tzset).
  bool GetDaylightSavingsFlag() const;

  // The environment's object, made now when it does not exist yet; throws
  // the "Action Failed" fault when none can be had.
  static DaylightSavingsFlagImp& Get(VorlanEnv* env);
  static void SetDaylightSavingsFlag(VorlanEnv* env, bool value);
  static bool GetDaylightSavingsFlag(VorlanEnv* env);

 private:
  const core::Logger* logger_;
  bool set_by_client_ = false;
  bool value_ = false;
};

}  // namespace tavik::vorlan::imp
