// A session manager library of the tests' own, opened by the profile manager
// under the name libscena-sessions.so. It records every call and answers as
// the test tells it through the FakeSession* functions, which the test finds
// by opening the same library.
#include <mutex>
#include <string>

#include "analytics/ReferenceCounting.h"

namespace {

std::mutex g_mutex;
std::string g_log;     // Guarded by g_mutex.
std::string g_config;  // Guarded by g_mutex.
int g_controlResult = 0;
int g_sessions = 0;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log += call + "\n";
}

class FakeSession : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                    public analytics::ISession {
  SCENA_BEGIN_INTERFACE_MAP(FakeSession)
  SCENA_INTERFACE_ENTRY(analytics::ISession)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT SetConfiguration(const std::string& configuration) override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_config = configuration;
    }
    Record("SetConfiguration");
    return analytics::A_OK;
  }
  analytics::RESULT GetConfiguration(std::string&) override { return analytics::A_OK; }
  analytics::RESULT Start() override {
    Record("Start");
    return analytics::A_OK;
  }
  analytics::RESULT Stop() override {
    Record("Stop");
    return analytics::A_OK;
  }
  analytics::RESULT Control(int code, void*, size_t) override {
    Record("Control " + std::to_string(code));
    return g_controlResult;
  }

 protected:
  ~FakeSession() override { Record("Destroyed"); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) analytics::RESULT CreateSession(
    analytics::ISession** session) {
  if (session == nullptr)
    return analytics::F_INVALID_ARGS;
  ++g_sessions;
  *session = new FakeSession();
  return analytics::A_OK;
}

// The calls so far, one per line, and forgets them.
extern "C" __attribute__((visibility("default"))) void FakeSessionTakeLog(std::string* log) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *log = g_log;
  g_log.clear();
}

extern "C" __attribute__((visibility("default"))) void FakeSessionLastConfig(std::string* config) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *config = g_config;
}

extern "C" __attribute__((visibility("default"))) void FakeSessionSetControlResult(int result) {
  g_controlResult = result;
}
