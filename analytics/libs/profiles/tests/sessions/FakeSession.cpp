// A session manager library of the tests' own, opened by the profile manager
// under the name libscena-sessions.so. It records every call and answers as
// the test tells it through the FakeSession* functions, which the test finds
// by opening the same library.
//
// Programs that load it (the service host in its tests) are told through a
// control file named by SCENA_FAKE_SESSION_CONTROL instead, read at every
// call: a line "control N" makes Control answer N, a line "hold-start" holds
// Start until the line is gone. Every call is then also appended to the file
// named as the control file plus ".log".
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "analytics/ReferenceCounting.h"

namespace {

std::mutex g_mutex;
std::string g_log;     // Guarded by g_mutex.
std::string g_config;  // Guarded by g_mutex.
int g_controlResult = 0;
int g_sessions = 0;

// The control file's lines, empty without one.
std::string ControlText() {
  const char* path = std::getenv("SCENA_FAKE_SESSION_CONTROL");
  if (path == nullptr || *path == '\0')
    return {};
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return "\n" + text.str() + "\n";
}

bool Controlled(const std::string& line) {
  return ControlText().find("\n" + line + "\n") != std::string::npos;
}

// Appends to the control file's log, when there is a control file.
void RecordToFile(const std::string& call) {
  const char* path = std::getenv("SCENA_FAKE_SESSION_CONTROL");
  if (path != nullptr && *path != '\0')
    std::ofstream(std::string(path) + ".log", std::ios::app) << call << "\n" << std::flush;
}

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log += call + "\n";
  RecordToFile(call);
}

int ControlResult() {
  const std::string text = ControlText();
  const auto at = text.find("\ncontrol ");
  if (at == std::string::npos)
    return g_controlResult;
  return std::atoi(text.c_str() + at + 9);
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
    while (Controlled("hold-start"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RecordToFile("Started");
    return analytics::A_OK;
  }
  analytics::RESULT Stop() override {
    Record("Stop");
    return analytics::A_OK;
  }
  analytics::RESULT Control(int code, void*, size_t) override {
    Record("Control " + std::to_string(code));
    return ControlResult();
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
