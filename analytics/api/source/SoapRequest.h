#pragma once

#include <memory>
#include <string>

struct soap;

namespace analytics {
class ProfileManager;
}

namespace analyticsapi {

// One VideoAnalytics operation's work against the process-wide profile
// manager. A service function builds its request on the stack with the
// connection's SOAP context and calls Execute, which runs DoExecute and turns
// what it throws into a SOAP fault on that context:
//   analytics::ClientFault     sender fault, its text
//   analytics::AnalyticsFault  receiver fault, its text
//   other std::exception       receiver fault "An exception occurred", its text as detail
//   anything else              receiver fault "An exception occurred", detail "Unknown exception"
// DoExecute returns 0 on success and -1 when a profile manager call returned
// false: the runtime then sends nothing and closes the connection.
//
// Requests run on the server thread only, one at a time.
class SoapRequest {
 public:
  SoapRequest(const char* name, soap* context);
  virtual ~SoapRequest();
  SoapRequest(const SoapRequest&) = delete;
  SoapRequest& operator=(const SoapRequest&) = delete;

  // DoExecute's result, or the runtime's fault code once a fault is set.
  int Execute();

  // The process-wide profile manager, made on first use. Start makes it
  // before the server runs; Shutdown frees it once the server has stopped.
  static analytics::ProfileManager* GetProfileManager();
  // Frees the profile manager (when there is one); true.
  static bool Shutdown();

  const std::string& Name() const { return m_name; }

 protected:
  virtual int DoExecute() = 0;

  soap* m_soap;
  const std::string m_name;

 private:
  static std::unique_ptr<analytics::ProfileManager> m_profileManager;
};

}  // namespace analyticsapi
