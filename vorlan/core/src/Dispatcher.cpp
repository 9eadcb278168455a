#include "tavik/vorlan/Dispatcher.h"

#include <cstring>

#include "soapH.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/uuid.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

const std::string kRequestSuffix = "Request";
const std::string kResponseSuffix = "Response";

std::vector<PathRule> Exact(std::initializer_list<const char*> paths) {
  std::vector<PathRule> rules;
  for (const char* p : paths)
    rules.push_back({p, true});
  return rules;
}

std::vector<PathRule> Control(const std::string& key) {
  return {{"/control/" + key + "-", false}};
}

std::map<std::string, DispatchEntry> BuildTable() {
  std::map<std::string, DispatchEntry> table;
  const auto device = Exact({"/onvif/services", "/onvif/device_service"});
  table["Device"].paths = device;
  table["DeviceIO"].paths = device;
  table["Event"].paths = Exact({"/onvif/eventing_service"});
  table["Imaging"].paths = Exact({"/onvif/imaging_service"});
  table["Media"].paths = Exact({"/onvif/media_service"});
  table["PTZ"].paths = Exact({"/onvif/ptz_service"});
  table["Recording"].paths = Exact({"/onvif/recording_control_service"});
  table["Replay"].paths = Exact({"/onvif/replay_service"});
  table["Search"].paths = Exact({"/onvif/recording_search_service"});
  table["tas"].paths = Exact({"/onvif/security_service"});
  table["vxio"].paths = device;
  table["vxm"].paths = Exact({"/onvif/media_service"});
  table["wsnt"].paths = Exact({"/onvif/eventing_service"});
  for (const char* key :
       {"AlarmArrayConfiguration", "AudioConfiguration", "AudioInputRtsp", "AudioOutput",
        "CameraConfiguration", "DeviceCapability", "MetaData", "MotionDetection",
        "PositioningControl", "RekstorRegistration", "RelayArrayConfiguration", "SnmpConfiguration",
        "SoftwareUpdate", "StreamConfiguration", "StreamControl", "StreamDiscovery",
        "VantrelConfiguration", "VideoOutput", "WindowBlankingConfiguration"}) {
    table[key].paths = Control(key);
  }
  return table;
}

bool PathMatches(const std::vector<PathRule>& rules, const char* path) {
  // The query is no part of the path: subscription addresses carry "?id=".
  std::string p = path ? path : "";
  if (const auto query = p.find('?'); query != std::string::npos)
    p.erase(query);
  for (const PathRule& r : rules) {
    if (r.exact ? p == r.path : p.compare(0, r.path.size(), r.path) == 0)
      return true;
  }
  return false;
}

char* NewString(struct soap* soap, const std::string& s) {
  return soap_strdup(soap, s.c_str());
}

void RewriteHeader(struct soap* soap) {
  SOAP_ENV__Header* h = soap->header;
  if (!h)
    return;
  SoapData(soap).SaveSoapHeader();
  for (char** action : {&h->wsa5__Action, &h->wsaw__Action}) {
    if (*action && tavik::core::StringUtil::EndsWith(*action, kRequestSuffix)) {
      std::string a = *action;
      a.replace(a.size() - kRequestSuffix.size(), kRequestSuffix.size(), kResponseSuffix);
      *action = NewString(soap, a);
    }
  }
  h->wsa5__RelatesTo = nullptr;
  if (h->wsa5__MessageID) {
    h->wsa5__RelatesTo = soap_new_wsa5__RelatesToType(soap);
    h->wsa5__RelatesTo->__item = h->wsa5__MessageID;
    unsigned char u[16];
    uuid_create(u);
    char buf[40];
    uuid_sprintf(buf,
                 "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-"
                 "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                 u);
    h->wsa5__MessageID = NewString(soap, std::string("urn:uuid:") + buf);
  }
  h->wsa5__To = h->wsa5__ReplyTo && h->wsa5__ReplyTo->Address ? h->wsa5__ReplyTo->Address : nullptr;
  h->wsa5__ReferenceParameters = nullptr;
  h->vxwsa__SubscriptionId = nullptr;
  h->wsa5__From = nullptr;
  h->wsa5__ReplyTo = nullptr;
  h->wsa5__FaultTo = nullptr;
  h->__size = 0;
  h->__any = nullptr;
}

// The identifier of the namespace bound to `prefix` here, null when none.
const char* ResolveKey(struct soap* soap, const std::string& prefix) {
  const Namespace* table = soap->local_namespaces ? soap->local_namespaces : soap->namespaces;
  for (const soap_nlist* n = soap->nlist; n; n = n->next) {
    if (prefix != n->id || n->index < 0 || !table)
      continue;
    const char* id = table[n->index].id;
    if (id)
      return *id ? id : nullptr;
  }
  return nullptr;
}

int Fail(struct soap* soap, int error) {
  soap->error = error;
  return error;
}

}  // namespace

std::map<std::string, DispatchEntry>& SoapDispatchTable() {
  static std::map<std::string, DispatchEntry> table = BuildTable();
  return table;
}

bool RegisterSoapOperation(const char* key, const char* operation, SoapHandler handler) {
  auto it = SoapDispatchTable().find(key);
  if (it == SoapDispatchTable().end())
    return false;
  it->second.operations[operation] = handler;
  return true;
}

bool RegisterSoapService(const std::string& key, std::vector<PathRule> paths) {
  return SoapDispatchTable().emplace(key, DispatchEntry{std::move(paths), {}}).second;
}

}  // namespace tavik::vorlan

extern "C" int soap_serve_request(struct soap* soap) {
  using namespace tavik::vorlan;
  SoapData data(soap);
  const bool remote = data.IsRemoteRequest();
  RewriteHeader(soap);

  soap_peek_element(soap);
  const std::vector<std::string> parts = tavik::core::StringUtil::Split(soap->tag, ':');
  std::string prefix, operation;
  if (parts.size() == 1) {
    operation = parts[0];
  } else if (parts.size() == 2) {
    prefix = parts[0];
    operation = parts[1];
  } else {
    return Fail(soap, SOAP_NAMESPACE);
  }
  const char* key = ResolveKey(soap, prefix);
  if (!key)
    return Fail(soap, SOAP_NAMESPACE);
  auto& table = SoapDispatchTable();
  auto entry = table.find(key);
  if (entry == table.end())
    return Fail(soap, SOAP_NO_METHOD);
  if (remote && !PathMatches(entry->second.paths, soap->path))
    return Fail(soap, SOAP_NAMESPACE);
  auto op = entry->second.operations.find(operation);
  if (op == entry->second.operations.end())
    return Fail(soap, SOAP_NO_METHOD);
  if (VorlanEnv* env = data.GetEnv())
    env->LogApi(std::string(key) + ":" + operation);
  const int status = op->second(soap);
  return status == kAnswerLater ? SOAP_OK : status;
}
