#pragma once

#include "Session.h"
#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/ReferenceCounting.h"

namespace sessionmanager {

// Makes a new session on every CreateObject. Thread-safe.
class Factory : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                public analytics::IFactory {
  SCENA_BEGIN_INTERFACE_MAP(Factory)
  SCENA_INTERFACE_ENTRY(analytics::IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  Factory();

  // 52: a session factory lists no modules.
  analytics::RESULT SupportedModules(analytics::ManifestArray& modules) override;
  // 52: sessions have no default configuration.
  analytics::RESULT GetDefaultConfiguration(std::string& configuration,
                                            const std::string& id) override;
  // The id is not looked at; 53 for a null address or one already holding an
  // object.
  analytics::RESULT CreateObject(analytics::Interface** object, const std::string& id) override;

 protected:
  ~Factory() override;
};

// Makes one session at its first CreateObject and hands that same session to
// every caller, each with a reference of its own. Thread-safe: concurrent
// first calls still make one session.
class SingleSessionFactory : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                             public analytics::IFactory {
  SCENA_BEGIN_INTERFACE_MAP(SingleSessionFactory)
  SCENA_INTERFACE_ENTRY(analytics::IFactory)
  SCENA_END_INTERFACE_MAP()

 public:
  SingleSessionFactory();

  analytics::RESULT SupportedModules(analytics::ManifestArray& modules) override;
  analytics::RESULT GetDefaultConfiguration(std::string& configuration,
                                            const std::string& id) override;
  analytics::RESULT CreateObject(analytics::Interface** object, const std::string& id) override;

 protected:
  ~SingleSessionFactory() override;

 private:
  Session* m_session = nullptr;  // Guarded by m_sessionMutex; one reference.
  analytics::Mutex m_sessionMutex{true};
};

}  // namespace sessionmanager
