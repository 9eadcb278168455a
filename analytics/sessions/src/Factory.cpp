#include "Factory.h"

#include <cstdio>

namespace sessionmanager {
namespace {

constexpr const char* kCreated = "Factory::Factory() - IFactory implementation by sessionmanager\n";
constexpr const char* kDestroyed =
    "Factory::~Factory() - IFactory implementation by sessionmanager\n";

}  // namespace

Factory::Factory() { std::fputs(kCreated, stdout); }

Factory::~Factory() { std::fputs(kDestroyed, stdout); }

analytics::RESULT Factory::SupportedModules(analytics::ManifestArray&) {
  return analytics::F_NOT_IMPLEMENTED;
}

analytics::RESULT Factory::GetDefaultConfiguration(std::string&, const std::string&) {
  return analytics::F_NOT_IMPLEMENTED;
}

analytics::RESULT Factory::CreateObject(analytics::Interface** object, const std::string&) {
  if (object == nullptr || *object != nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  try {
    analytics::AutoRef<Session> session(new Session());
    void* result = nullptr;
    const analytics::RESULT code = session->QueryInterface(analytics::Interface::Guid(), &result);
    if (code == analytics::A_OK) {
      *object = static_cast<analytics::Interface*>(result);
    }
    return code;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

SingleSessionFactory::SingleSessionFactory() { std::fputs(kCreated, stdout); }

SingleSessionFactory::~SingleSessionFactory() {
  if (m_session != nullptr) {
    m_session->Release();
    m_session = nullptr;
  }
  std::fputs(kDestroyed, stdout);
}

analytics::RESULT SingleSessionFactory::SupportedModules(analytics::ManifestArray&) {
  return analytics::F_NOT_IMPLEMENTED;
}

analytics::RESULT SingleSessionFactory::GetDefaultConfiguration(std::string&,
                                                                const std::string&) {
  return analytics::F_NOT_IMPLEMENTED;
}

analytics::RESULT SingleSessionFactory::CreateObject(analytics::Interface** object,
                                                     const std::string&) {
  if (object == nullptr || *object != nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  try {
    analytics::AutoLock<analytics::Mutex> lock(m_sessionMutex, true);
    if (m_session == nullptr) {
      m_session = new Session();
    }
    void* result = nullptr;
    const analytics::RESULT code =
        m_session->QueryInterface(analytics::Interface::Guid(), &result);
    if (code == analytics::A_OK) {
      *object = static_cast<analytics::Interface*>(result);
    }
    return code;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

}  // namespace sessionmanager
