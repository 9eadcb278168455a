#pragma once

#include "tavik/msgbus/MsgBus.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The one bus connection that every implementation object shares: a private
// connection to the system bus with its own watcher and listen threads.
// Construction throws when the bus cannot be reached.
//
// Thread-safe (the connection serialises its own use).
class MsgBusImp : public IVorlanService {
 public:
  explicit MsgBusImp(VorlanEnv* env);
  ~MsgBusImp() override;

  // The shared connection, creating the imp on first use. Throws as
  // VorlanEnv::SummonImpAs.
  static msgbus::IMsgBus& GetMsgBus(VorlanEnv* env);
  // As GetMsgBus; null instead of throwing.
  static msgbus::IMsgBus* TryGetMsgBus(VorlanEnv* env);

 private:
  core::Logger* logger_;
  msgbus::MsgBus bus_;
};

}  // namespace tavik::vorlan::imp
