#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct soap;
struct Namespace;
struct soap_dom_element;
struct soap_dom_attribute;

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan {
class UpdateService;
}  // namespace tavik::vorlan

namespace tavik::vorlan {

class DeviceDescription;
class StreamManager;
class VorlanEnv;

// An operation's view of its request's runtime context: allocation in the
// request's memory (freed with the request), the namespaces the reply
// declares, decimal texts, and the environment.
class SoapContext {
 public:
  explicit SoapContext(struct soap* soap);
  SoapContext(struct soap* soap, const char* namespaceId);
  SoapContext(struct soap* soap, const std::set<std::string>& namespaceIds);
  virtual ~SoapContext();

  struct soap* getSoap() const {
    return soap_;
  }
  VorlanEnv* getEnv() const;
  settings::TavikSettingsClient* getTavikSettingsClient() const;
  // The environment's stream manager, summoned on first use and kept for
  // this context; osa::Exception "Invalid type registered for imp<type>"
  // when the environment has none.
  StreamManager* getStreamManager() const;
  // The environment's device description object, created on first use;
  // throws "Invalid type registered for imp<name>" when another class holds
  // its type.
  DeviceDescription& getDeviceDescription() const;
  int GetUserPtzPriority() const { return 300; }
  int GetUserTourPriority() const { return 300; }
  Namespace* GetMap(const std::string& name) const;
  // "http[s]://" and the host the client reached, with the web server's
  // port asked from the network configuration service when the host has none.
  std::string getSchemeAndHost() const;
  // The environment's firmware update service, created on first use; throws
  // as VorlanEnv::SummonImpAs.
  UpdateService& getUpdateService() const;

  char* new_string(const char* text) const;
  char* new_string(const std::string& text) const;
  unsigned char* new_data(const std::string& bytes, int& length) const;
  void* AllocInit(unsigned size) const;
  void* Realloc(void* block, unsigned oldSize, unsigned newSize) const;
  void* MemDup(const void* data, unsigned size) const;
  soap_dom_element* CreateNew(soap_dom_element** out) const;
  soap_dom_attribute* CreateNew(soap_dom_attribute** out) const;
  soap_dom_element* CreateNewArray(soap_dom_element** out, unsigned count) const;
  soap_dom_attribute* CreateNewArray(soap_dom_attribute** out, unsigned count) const;
  soap_dom_element* CreateNewArray(soap_dom_element** out, int* size, unsigned count) const;
  soap_dom_attribute* CreateNewArray(soap_dom_attribute** out, int* size, unsigned count) const;
  soap_dom_element* AppendToArray(soap_dom_element** array, int* size, unsigned count) const;
  soap_dom_attribute* AppendToArray(soap_dom_attribute** array, int* size, unsigned count) const;
  void CopyArray(char*** array, int* size, const std::vector<std::string>& texts) const;

  // Locale-independent decimal texts: ParseDecimal gives 0 for a text that
  // holds no number; WriteDecimal never uses an exponent.
  static double ParseDecimal(const std::string& text);
  static std::string WriteDecimal(double value);

  // The namespaces the reply declares, checked against the host's table.
  void SetNamespaces(const std::map<std::string, std::string>& identifierToUri) const;
  void SetNamespaces(const std::set<std::string>& identifiers) const;
  void SetNamespace(const std::string& identifier) const;
  void SetNamespace(const std::string& identifier, const std::string& uri) const;

 protected:
  struct soap* soap_;

 private:
  mutable StreamManager* streamManager_ = nullptr;  // not owned
};

namespace onvif {

// The context of an ONVIF operation: its namespaces come with "tt" and "ter".
class OnvifSoapContext : public SoapContext {
 public:
  OnvifSoapContext(struct soap* soap, const std::string& namespaceId);
  OnvifSoapContext(struct soap* soap, const std::set<std::string>& namespaceIds);
  // Throw the fault NotAuthorized when the user lacks `permission`.
  OnvifSoapContext(struct soap* soap, const std::set<std::string>& namespaceIds,
                   const std::string& permission);
  OnvifSoapContext(struct soap* soap, const std::string& namespaceId,
                   const std::string& permission);
  ~OnvifSoapContext() override;

  // True for a request that did not come through the front web server;
  // else whether the token's user holds `permission`.
  bool HasPermission(const std::string& permission) const;
};

}  // namespace onvif
}  // namespace tavik::vorlan
