// Session manager libraries of the runner's tests, each in a folder of its
// own under the name libscena-sessions.so:
//   FAKE_NO_INIT       without InitializeSessionManager;
//   FAKE_NO_CREATE     without CreateSession;
//   FAKE_NULL_SESSION  CreateSession gives no session;
//   otherwise a session whose Start raises the signal named by FAKE_SIGNAL
//   (a number) in its own process, before the runner waits.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "analytics/ReferenceCounting.h"

namespace {

class FakeSession : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                    public analytics::ISession {
  SCENA_BEGIN_INTERFACE_MAP(FakeSession)
  SCENA_INTERFACE_ENTRY(analytics::ISession)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT SetConfiguration(const std::string&) override { return analytics::A_OK; }
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::A_OK; }
  analytics::RESULT Start() override {
    if (const char* signal = std::getenv("FAKE_SIGNAL")) {
      ::kill(::getpid(), std::atoi(signal));
    }
    return analytics::A_OK;
  }
  analytics::RESULT Stop() override { return analytics::A_OK; }
  analytics::RESULT Control(int, void*, size_t) override { return analytics::A_OK; }
};

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(FAKE_NO_INIT)
FAKE_EXPORT analytics::RESULT InitializeSessionManager() { return analytics::A_OK; }
#endif

#if !defined(FAKE_NO_CREATE)
FAKE_EXPORT analytics::RESULT CreateSession(analytics::ISession** session) {
#if defined(FAKE_NULL_SESSION)
  (void)session;
  return analytics::F_FAILED;
#else
  *session = new FakeSession();
  return analytics::A_OK;
#endif
}
#endif
