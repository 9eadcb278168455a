#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProfileDoc.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/ReferenceCounting.h"

namespace sessionmanager {

// One profile's graph of plug-ins: a media source feeding engines, engines
// feeding rules, rules feeding event sinks. The session holds one reference
// on each module and drives the modules only through their interfaces.
//
// Thread-safe: every operation (and the teardown of the last Release) runs
// under m_lock, and so does every call into a plug-in it makes; a plug-in
// must not call back into the session from such a call.
class Session : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                public analytics::ISession {
  SCENA_BEGIN_INTERFACE_MAP(Session)
  SCENA_INTERFACE_ENTRY(analytics::ISession)
  SCENA_END_INTERFACE_MAP()

 public:
  Session();

  // Builds or rebuilds the graph; 53 for an empty text or a profile that
  // yields no module.
  analytics::RESULT SetConfiguration(const std::string& profile) override;
  analytics::RESULT GetConfiguration(std::string& profile) override;
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  // To every engine, then every rule; 53 while not started.
  analytics::RESULT Control(int cmd, void* params, size_t paramsize) override;

 protected:
  ~Session() override;

 private:
  using Modules = std::vector<analytics::IPlugin*>;

  void UpdateMediaSource(const std::string& newId);
  void UpdateConfiguration();
  void StartSession();
  void StopSession();

  analytics::IPlugin* m_mediaSource = nullptr;
  Modules m_engines;
  Modules m_rules;
  Modules m_sinks;
  bool m_started = false;
  std::unique_ptr<ProfileDoc> m_profileDoc;
  analytics::Mutex m_lock{true};
};

}  // namespace sessionmanager
