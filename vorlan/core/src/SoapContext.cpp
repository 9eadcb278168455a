#include "tavik/vorlan/SoapContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "json/reader.h"
#include "soapH.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/UpdateService.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

extern int kSoapEnv, kSoapEnc, kXsi, kXsd, kWsa, kWsaw;

namespace tavik::vorlan {

namespace {

constexpr int kReplyTableRecords = 64;

[[noreturn]] void ProgrammingError(const std::string& text) {
  tavik::core::Logger::GetLogger("SoapContext")->Fatal("%s", text.c_str());
  std::fprintf(stderr, "SoapContext::%s\n", text.c_str());
  std::abort();
}

// Identifier and URI of every record of the host's table; the first wins.
const std::unordered_map<std::string, const Namespace*>& Lookup() {
  static const std::unordered_map<std::string, const Namespace*> table = [] {
    std::unordered_map<std::string, const Namespace*> t;
    for (const Namespace* n = namespaces; n->id; ++n) {
      t.emplace(n->id, n);
      if (n->ns)
        t.emplace(n->ns, n);
    }
    return t;
  }();
  return table;
}

const Namespace* Find(const std::string& text) {
  const auto it = Lookup().find(text);
  return it == Lookup().end() ? nullptr : it->second;
}

}  // namespace

SoapContext::SoapContext(struct soap* soap) : soap_(soap) {}

SoapContext::SoapContext(struct soap* soap, const char* namespaceId) : soap_(soap) {
  if (namespaceId)
    SetNamespace(namespaceId);
}

SoapContext::SoapContext(struct soap* soap, const std::set<std::string>& namespaceIds)
    : soap_(soap) {
  SetNamespaces(namespaceIds);
}

SoapContext::~SoapContext() = default;

StreamManager* SoapContext::getStreamManager() const {
  if (streamManager_ == nullptr) {
    VorlanEnv* env = getEnv();
    streamManager_ = env ? env->TrySummonImpAs<StreamManager>() : nullptr;
    if (streamManager_ == nullptr)
      throw osa::Exception("Invalid type registered for imp" +
                           TypeInfo::Of<StreamManager>().ToString());
  }
  return streamManager_;
}

VorlanEnv* SoapContext::getEnv() const {
  return VorlanEnv::Get();
}

DeviceDescription& SoapContext::getDeviceDescription() const {
  return getEnv()->SummonImpAs<DeviceDescription>();
}

settings::TavikSettingsClient* SoapContext::getTavikSettingsClient() const {
  VorlanEnv* env = getEnv();
  return env ? env->GetTavikSettingsClient() : nullptr;
}

Namespace* SoapContext::GetMap(const std::string& name) const {
  return SoapData(soap_).GetNamespaceMap(name);
}

UpdateService& SoapContext::getUpdateService() const {
  return getEnv()->SummonImpAs<UpdateService>();
}

std::string SoapContext::getSchemeAndHost() const {
  SoapData data(soap_);
  const std::string host = data.GetXHost();
  const bool https = data.IsHttps();
  const std::string key = https ? "[Webserver/HTTPS]Port" : "[Webserver/HTTP]Port";
  const int defaultPort = https ? 443 : 80;
  std::string result = std::string(https ? "https" : "http") + "://" + host;
  const auto close = host.find(']');
  const bool hasPort =
      !host.empty() && host[0] == '['
          ? close != std::string::npos && host.find(':', close) != std::string::npos
          : host.find(':') != std::string::npos;
  if (hasPort)
    return result;
  try {
    VorlanEnv* env = getEnv();
    if (!env)
      throw std::runtime_error("no environment");
    auto& networking = env->SummonImpAs<imp::ProviderImp<interfaces::INetworkingV2Provider>>();
    const std::string request = "{\"settings\":[\"" + key + "\"]}";
    const std::string answer = networking.GetProvider()->Get(request);
    std::istringstream in(answer);
    json::Object object;
    json::Reader::Read(object, in);
    const unsigned port = tavik::core::JsonUtils::AsUnsigned(
        static_cast<const json::Number&>(std::as_const(object)[key]));
    if (port != 0 && port != static_cast<unsigned>(defaultPort)) {
      result += ":" + std::to_string(port);
    }
  } catch (...) {
    tavik::core::Logger::GetLogger("SoapContext")
        ->Warning("getSchemeAndHost can't get %s port: using default %d", https ? "HTTPS" : "HTTP",
                  defaultPort);
  }
  return result;
}

char* SoapContext::new_string(const char* text) const {
  return text ? soap_strdup(soap_, text) : nullptr;
}

char* SoapContext::new_string(const std::string& text) const {
  return soap_strdup(soap_, text.c_str());
}

unsigned char* SoapContext::new_data(const std::string& bytes, int& length) const {
  length = static_cast<int>(bytes.size());
  auto* p = static_cast<unsigned char*>(soap_malloc(soap_, bytes.size() ? bytes.size() : 1));
  if (p && !bytes.empty())
    std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

void* SoapContext::AllocInit(unsigned size) const {
  void* p = soap_malloc(soap_, size ? size : 1);
  if (p)
    std::memset(p, 0, size ? size : 1);
  return p;
}

void* SoapContext::Realloc(void* block, unsigned oldSize, unsigned newSize) const {
  if (newSize <= oldSize)
    return block;
  void* p = AllocInit(newSize);
  if (p && block) {
    std::memcpy(p, block, oldSize);
    soap_dealloc(soap_, block);
  }
  return p;
}

void* SoapContext::MemDup(const void* data, unsigned size) const {
  void* p = soap_malloc(soap_, size ? size : 1);
  if (p && data && size)
    std::memcpy(p, data, size);
  return p;
}

soap_dom_element* SoapContext::CreateNew(soap_dom_element** out) const {
  return CreateNewArray(out, 1u);
}

soap_dom_attribute* SoapContext::CreateNew(soap_dom_attribute** out) const {
  return CreateNewArray(out, 1u);
}

soap_dom_element* SoapContext::CreateNewArray(soap_dom_element** out, unsigned count) const {
  soap_dom_element* a = soap_new_xsd__anyType(soap_, static_cast<int>(count));
  for (unsigned i = 0; a && i < count; ++i)
    a[i].soap = soap_;
  if (out)
    *out = a;
  return a;
}

soap_dom_attribute* SoapContext::CreateNewArray(soap_dom_attribute** out, unsigned count) const {
  soap_dom_attribute* a = soap_new_xsd__anyAttribute(soap_, static_cast<int>(count));
  for (unsigned i = 0; a && i < count; ++i)
    a[i].soap = soap_;
  if (out)
    *out = a;
  return a;
}

soap_dom_element* SoapContext::CreateNewArray(soap_dom_element** out, int* size,
                                              unsigned count) const {
  *size = static_cast<int>(count);
  return CreateNewArray(out, count);
}

soap_dom_attribute* SoapContext::CreateNewArray(soap_dom_attribute** out, int* size,
                                                unsigned count) const {
  *size = static_cast<int>(count);
  return CreateNewArray(out, count);
}

// DOM nodes are C++ objects of the runtime: a grown array is a new array
// whose entries take over the old ones' fields.
soap_dom_element* SoapContext::AppendToArray(soap_dom_element** array, int* size,
                                             unsigned count) const {
  if (*size <= 0 || !*array)
    return CreateNewArray(array, size, count);
  soap_dom_element* old = *array;
  soap_dom_element* grown = CreateNewArray(array, static_cast<unsigned>(*size) + count);
  for (int i = 0; grown && i < *size; ++i)
    std::memcpy(static_cast<void*>(&grown[i]), &old[i], sizeof(soap_dom_element));
  *size += static_cast<int>(count);
  return grown;
}

soap_dom_attribute* SoapContext::AppendToArray(soap_dom_attribute** array, int* size,
                                               unsigned count) const {
  if (*size <= 0 || !*array)
    return CreateNewArray(array, size, count);
  soap_dom_attribute* old = *array;
  soap_dom_attribute* grown = CreateNewArray(array, static_cast<unsigned>(*size) + count);
  for (int i = 0; grown && i < *size; ++i)
    std::memcpy(static_cast<void*>(&grown[i]), &old[i], sizeof(soap_dom_attribute));
  *size += static_cast<int>(count);
  return grown;
}

void SoapContext::CopyArray(char*** array, int* size, const std::vector<std::string>& texts) const {
  *size = static_cast<int>(texts.size());
  *array = static_cast<char**>(AllocInit(static_cast<unsigned>(texts.size() * sizeof(char*))));
  for (size_t i = 0; *array && i < texts.size(); ++i)
    (*array)[i] = new_string(texts[i]);
}

double SoapContext::ParseDecimal(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value))
    return 0;
  return value;
}

std::string SoapContext::WriteDecimal(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed);
  out.precision(6);
  out << value;
  std::string s = out.str();
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  if (s == "-0")
    s = "0";
  return s;
}

void SoapContext::SetNamespaces(const std::map<std::string, std::string>& identifierToUri) const {
  if (!soap_->namespaces)
    return;
  Namespace* table;
  if (soap_->namespaces == namespaces) {
    // The reply's own table, in the request's memory.
    table = static_cast<Namespace*>(AllocInit(kReplyTableRecords * sizeof(Namespace)));
    const bool soap12 = soap_->version == 2;
    for (int pos : {kSoapEnv, kSoapEnc}) {
      table[pos].id = namespaces[pos].id;
      table[pos].ns = soap12 ? namespaces[pos].in : namespaces[pos].ns;
    }
    for (int pos : {kXsi, kXsd, kWsa})
      table[pos] = namespaces[pos];
    if (soap_->header && soap_->header->wsaw__Action)
      table[kWsaw] = namespaces[kWsaw];
  } else {
    table = const_cast<Namespace*>(soap_->namespaces);
  }
  for (const auto& [id, uri] : identifierToUri) {
    bool present = false;
    int i = -1;
    for (int r = 0; r < kReplyTableRecords && !present; ++r) {
      if (!table[r].id) {
        if (i < 0)
          i = r;
        continue;
      }
      const char* ns = table[r].ns ? table[r].ns : "";
      present =
          id == table[r].id || id == ns || (!uri.empty() && (uri == table[r].id || uri == ns));
    }
    if (present)
      continue;
    if (i < 0)
      i = kReplyTableRecords;
    if (kReplyTableRecords - i < 2)
      ProgrammingError("SetNamespaces - tempNs is too small");
    if (uri.empty()) {
      const Namespace* host = Find(id);
      if (!host)
        ProgrammingError("SetNamespaces - invalid namespace " + id);
      table[i].id = host->id;
      table[i].ns = host->ns;
    } else {
      const Namespace* byId = Find(id);
      const Namespace* byUri = Find(uri);
      if (!byId && !byUri && id != uri) {
        table[i].id = new_string(id);
        table[i].ns = new_string(uri);
      } else if (byId && byId == byUri) {
        table[i].id = byId->id;
        table[i].ns = byId->ns;
      } else {
        ProgrammingError("SetNamespaces - invalid id/namespace pair (" + id + ", " + uri + ")");
      }
    }
  }
  soap_set_namespaces(soap_, table);
}

void SoapContext::SetNamespaces(const std::set<std::string>& identifiers) const {
  std::map<std::string, std::string> pairs;
  for (const auto& id : identifiers)
    pairs[id] = "";
  SetNamespaces(pairs);
}

void SoapContext::SetNamespace(const std::string& identifier) const {
  SetNamespaces(std::map<std::string, std::string>{{identifier, ""}});
}

void SoapContext::SetNamespace(const std::string& identifier, const std::string& uri) const {
  SetNamespaces(std::map<std::string, std::string>{{identifier, uri}});
}

namespace onvif {

OnvifSoapContext::OnvifSoapContext(struct soap* soap, const std::string& namespaceId)
    : SoapContext(soap) {
  SetNamespaces(std::set<std::string>{namespaceId, "tt", "ter"});
}

OnvifSoapContext::OnvifSoapContext(struct soap* soap, const std::set<std::string>& namespaceIds)
    : SoapContext(soap) {
  std::set<std::string> ids = namespaceIds;
  ids.insert("tt");
  ids.insert("ter");
  SetNamespaces(ids);
}

OnvifSoapContext::OnvifSoapContext(struct soap* soap, const std::set<std::string>& namespaceIds,
                                   const std::string& permission)
    : SoapContext(soap) {
  SetNamespace("ter");
  if (!HasPermission(permission))
    throw Fault::Generate(Fault::NotAuthorized);
  std::set<std::string> ids = namespaceIds;
  ids.insert("tt");
  SetNamespaces(ids);
}

OnvifSoapContext::OnvifSoapContext(struct soap* soap, const std::string& namespaceId,
                                   const std::string& permission)
    : OnvifSoapContext(soap, std::set<std::string>{namespaceId}, permission) {}

OnvifSoapContext::~OnvifSoapContext() = default;

bool OnvifSoapContext::HasPermission(const std::string& permission) const {
  if (!soap_->proxy_from || !*soap_->proxy_from)
    return true;
  const char* token = SoapData(soap_).GetGatrolToken();
  std::vector<std::string> allowed;
  try {
    VorlanEnv* env = getEnv();
    if (!env)
      throw std::runtime_error("no environment");
    auto& security = env->SummonImpAs<imp::ProviderImp<interfaces::ISecurityProvider>>();
    allowed = security.GetProvider()->GetAllowedPermissions(token ? token : "NO_TOKEN");
  } catch (...) {
    tavik::core::Logger::GetLogger("OnvifSoapContext")->Error("No security provider");
  }
  for (const auto& p : allowed) {
    if (p == permission)
      return true;
  }
  return false;
}

}  // namespace onvif
}  // namespace tavik::vorlan
