// scena-runprofile <profile>: runs one analytics profile through the session
// manager until SIGINT or SIGUSR2 (which the recording and replaying media
// sources raise when they are done).
//
// Exit codes: 0 run and stopped; 1 usage; 2 profile not read; 3 session
// manager not loaded; 4, 5 an entry point missing; 6 no session; 7 the
// session refused the profile.
#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Termination.h"
#include "analytics/Interface.h"
#include "analytics/SharedLibrary.h"
#include "sessionmanager/SessionManager.h"

namespace {

// Brackets the whole program's use of libxml2.
class LibXml2 {
 public:
  LibXml2() {
    std::cout << "LibXml2::LibXml2()---------------------" << std::endl;
    xmlCheckVersion(20900);
  }
  ~LibXml2() {
    std::cout << "Cleanup parser----------" << std::endl;
    xmlCleanupParser();
  }
};
LibXml2 theLibXml2;

// The file's bytes up to the first zero byte; "" when it cannot be read.
std::string ReadProfile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return std::string();
  }
  const std::streamoff size = in.tellg();
  if (size <= 0) {
    return std::string();
  }
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  in.seekg(0);
  in.read(buffer.data(), size);
  return std::string(buffer.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Usage: " << argv[0] << " <profile>" << std::endl
              << "Input: " << std::endl
              << "    profile: the path to the profile to run" << std::endl;
    return 1;
  }
  const std::string profile = ReadProfile(argv[1]);
  if (profile.empty()) {
    std::cerr << "ERROR: Failed to load profile: " << argv[1] << std::endl;
    return 2;
  }

  analytics::SharedLibrary library;
  if (library.Open(std::string(sessionmanager::kSessionManagerDll) +
                       analytics::SharedLibrary::GetFileExtension(),
                   0) != 0) {
    std::cerr << "ERROR: " << library.Error() << std::endl;
    return 3;
  }
  auto initialize = reinterpret_cast<SM_INITDEINIT>(library.GetSymbol("InitializeSessionManager"));
  if (initialize == nullptr) {
    library.Close();
    return 4;
  }
  initialize();
  auto createSession = reinterpret_cast<CREATE_SESSION>(library.GetSymbol("CreateSession"));
  if (createSession == nullptr) {
    library.Close();
    return 5;
  }
  analytics::ISession* session = nullptr;
  createSession(&session);
  if (session == nullptr) {
    std::cerr << "ERROR: Failed to query Interface for ISession." << std::endl;
    return 6;
  }

  int code = 0;
  if (session->SetConfiguration(profile) != analytics::A_OK) {
    std::cerr << std::endl
              << "ERROR: session->SetConfiguration() returned an error" << std::endl
              << std::endl
              << std::endl;
    code = 7;
  } else {
    // The handlers go in before the sources start: a source that is done at
    // once raises its signal before the wait begins.
    analytics_test::Termination termination;
    session->Start();
    termination.Wait();
    session->Stop();
  }
  session->Release();
  if (auto deinitialize =
          reinterpret_cast<SM_INITDEINIT>(library.GetSymbol("DeinitializeSessionManager"))) {
    deinitialize();
  }
  return code;
}
