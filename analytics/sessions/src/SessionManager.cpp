#include "sessionmanager/SessionManager.h"

#include "Factory.h"
#include "analytics/Settings.h"

#define SESSIONMANAGER_EXPORT __attribute__((visibility("default")))

namespace {

// Decided once, when the library is loaded (which loads the analytics
// settings if nobody has).
const bool singleSessionMode = analytics::Settings::MaxSessions() == 1;

analytics::Mutex theOnlyFactoryMutex(true);
// Guarded by theOnlyFactoryMutex.
analytics::AutoRef<analytics::IFactory> theOnlyFactory;

// Under theOnlyFactoryMutex.
void MakeFactory() {
  if (!theOnlyFactory.IsEmpty()) {
    return;
  }
  if (singleSessionMode) {
    theOnlyFactory = new sessionmanager::SingleSessionFactory();
  } else {
    theOnlyFactory = new sessionmanager::Factory();
  }
}

}  // namespace

extern "C" {

SESSIONMANAGER_EXPORT analytics::RESULT CreateSessionFactory(analytics::IFactory** factory) {
  if (factory == nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  try {
    analytics::AutoLock<analytics::Mutex> lock(theOnlyFactoryMutex, true);
    MakeFactory();
    void* result = nullptr;
    const analytics::RESULT code =
        theOnlyFactory->QueryInterface(analytics::IFactory::Guid(), &result);
    if (code == analytics::A_OK) {
      *factory = static_cast<analytics::IFactory*>(result);
    }
    return code;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

SESSIONMANAGER_EXPORT analytics::RESULT CreateSession(analytics::ISession** session) {
  if (session == nullptr) {
    return analytics::F_INVALID_ARGS;
  }
  try {
    analytics::IFactory* factory = nullptr;
    analytics::RESULT code = CreateSessionFactory(&factory);
    if (code != analytics::A_OK) {
      return code;
    }
    analytics::AutoRef<analytics::IFactory> held(factory);
    analytics::Interface* object = nullptr;
    code = factory->CreateObject(&object, std::string());
    if (object != nullptr) {
      void* result = nullptr;
      code = object->QueryInterface(analytics::ISession::Guid(), &result);
      if (code == analytics::A_OK) {
        *session = static_cast<analytics::ISession*>(result);
      }
      object->Release();
    }
    return code;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

SESSIONMANAGER_EXPORT analytics::RESULT InitializeSessionManager() {
  try {
    analytics::AutoLock<analytics::Mutex> lock(theOnlyFactoryMutex, true);
    MakeFactory();
    return analytics::A_OK;
  } catch (...) {
    return analytics::F_MEMORY;
  }
}

SESSIONMANAGER_EXPORT analytics::RESULT DeinitializeSessionManager() {
  try {
    analytics::AutoLock<analytics::Mutex> lock(theOnlyFactoryMutex, true);
    theOnlyFactory.Clear();
    return analytics::A_OK;
  } catch (...) {
    return analytics::F_FAILED;
  }
}

}  // extern "C"
