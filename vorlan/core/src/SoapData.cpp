#include "tavik/vorlan/SoapData.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/vorlan/SoapContext.h"

extern int kWsa, kWsaw;

namespace tavik::vorlan {

namespace {

struct NamespaceMap {
  NamespaceMap* next;
  const char* name;
  Namespace* table;
};

const char* NamespaceUri(const struct soap* soap, int position) {
  const Namespace* table = soap->namespaces;
  return table && position >= 0 ? table[position].ns : nullptr;
}

const char* VendorAddressingUri(const struct soap* soap) {
  for (const Namespace* n = soap->namespaces; n && n->id; ++n) {
    if (std::strcmp(n->id, "vxwsa") == 0)
      return n->ns ? n->ns : "";
  }
  return "";
}

const char* LocalName(const char* name) {
  if (!name)
    return "";
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// The runtime keeps parsed texts in the context's memory as const; the
// header's fields point at them.
char* Text(const soap_dom_element* e) {
  return const_cast<char*>(e->text);
}

bool Is(const soap_dom_element* e, const char* ns, const char* local) {
  return e->nstr && ns && *ns && std::strcmp(e->nstr, ns) == 0 &&
         std::strcmp(LocalName(e->name), local) == 0;
}

}  // namespace

struct SoapData::Record {
  VorlanEnv* env = nullptr;
  NamespaceMap* maps = nullptr;
  std::shared_ptr<tavik::osa::TcpSocket> socket;
  char* token = nullptr;
  char* xhost = nullptr;
  char* wsaTo = nullptr;
  char* faultTo = nullptr;
  char* subscriptionId = nullptr;
  bool https = false;
  bool remote = false;
  bool wsse = false;
  bool has_input = false;
  std::string input;
  std::size_t input_taken = 0;
};

SoapData::SoapData(struct soap* soap)
    : soap_(soap), record_(soap ? static_cast<Record*>(soap->user) : nullptr) {}

SoapData::~SoapData() = default;

SoapData::Record* SoapData::Ensure() const {
  if (!record_) {
    record_ = new Record();
    soap_->user = record_;
  }
  return record_;
}

void SoapData::Init(VorlanEnv* env, tavik::osa::TcpSocket* socket) const {
  if (env || socket) {
    Record* r = Ensure();
    r->env = env;
    // A shared owner that cannot be made deletes the socket and throws.
    r->socket = socket ? std::shared_ptr<tavik::osa::TcpSocket>(socket) : nullptr;
  } else if (record_) {
    record_->env = nullptr;
    record_->socket.reset();
  }
}

void SoapData::SetInput(std::string input) const {
  Record* r = Ensure();
  r->input = std::move(input);
  r->input_taken = 0;
  r->has_input = true;
}

bool SoapData::TakeInput(char* buffer, std::size_t size, std::size_t* taken) const {
  if (!record_ || !record_->has_input)
    return false;
  const std::size_t n = std::min(size, record_->input.size() - record_->input_taken);
  std::memcpy(buffer, record_->input.data() + record_->input_taken, n);
  record_->input_taken += n;
  *taken = n;
  return true;
}

VorlanEnv* SoapData::GetEnv() const {
  return record_ ? record_->env : nullptr;
}

void SoapData::SaveGatrolToken(const char* token) const {
  Ensure()->token = soap_strdup(soap_, token);
}

char* SoapData::GetGatrolToken() const {
  return record_ ? record_->token : nullptr;
}

void SoapData::SaveXHost(const char* host) const {
  Record* r = Ensure();
  const std::string value = host ? host : "";
  if (tavik::osa::NetworkUtils::IpAddressFamily(value) == AF_INET6) {
    r->xhost = soap_strdup(soap_, ("[" + value + "]").c_str());
  } else {
    r->xhost = soap_strdup(soap_, value.c_str());
  }
  r->remote = true;
}

const char* SoapData::GetXHost() const {
  if (record_ && record_->xhost)
    return record_->xhost;
  std::string address;
  try {
    address = tavik::osa::NetworkUtils::GetIpAddress();
  } catch (const std::exception&) {
    address = "127.0.0.1";
    tavik::core::Logger::GetLogger("SoapData")
        ->Warning("GetXHost can't get IP address; using %s", address.c_str());
  }
  char* copy = soap_strdup(soap_, address.c_str());
  if (record_)
    record_->xhost = copy;
  return copy;
}

char* SoapData::GetXHostNoPort() const {
  std::string host = GetXHost();
  std::string::size_type colon = std::string::npos;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close != std::string::npos)
      colon = host.find(':', close);
  } else {
    colon = host.find(':');
  }
  if (colon != std::string::npos)
    host.resize(colon);
  return soap_strdup(soap_, host.c_str());
}

bool SoapData::IsRemoteRequest() const {
  return record_ && record_->remote;
}

void SoapData::SaveHttps(bool https) const {
  if (https) {
    Ensure()->https = true;
  } else if (record_) {
    record_->https = false;
  }
}

bool SoapData::IsHttps() const {
  return record_ && record_->https;
}

void SoapData::SaveSoapHeader() const {
  SOAP_ENV__Header* h = soap_->header;
  if (!h) {
    if (record_) {
      record_->wsaTo = record_->faultTo = record_->subscriptionId = nullptr;
      record_->wsse = false;
    }
    return;
  }
  const char* wsa = NamespaceUri(soap_, kWsa);
  const char* wsaw = NamespaceUri(soap_, kWsaw);
  const char* vxwsa = VendorAddressingUri(soap_);
  for (int i = 0; h->__any && i < h->__size; ++i) {
    soap_dom_element* e = &h->__any[i];
    if (Is(e, wsa, "To")) {
      h->wsa5__To = Text(e);
    } else if (Is(e, wsa, "FaultTo")) {
      // Children other than the address and the subscription identifier are
      // not kept: the reply never repeats a FaultTo.
      wsa5__EndpointReferenceType* epr = soap_new_wsa5__EndpointReferenceType(soap_);
      for (soap_dom_element* c = e->elts; c; c = c->next) {
        if (Is(c, wsa, "Address")) {
          epr->Address = Text(c);
        } else if (Is(c, wsa, "ReferenceParameters")) {
          epr->ReferenceParameters = soap_new_wsa5__ReferenceParametersType(soap_);
          for (soap_dom_element* p = c->elts; p; p = p->next) {
            if (Is(p, vxwsa, "SubscriptionId"))
              epr->ReferenceParameters->vxwsa__SubscriptionId = Text(p);
          }
        } else if (Is(c, wsa, "Metadata")) {
          epr->Metadata = soap_new_wsa5__MetadataType(soap_);
        }
      }
      h->wsa5__FaultTo = epr->Address ? epr : nullptr;
    } else if (Is(e, wsa, "MessageID")) {
      h->wsa5__MessageID = Text(e);
    } else if (Is(e, wsa, "RelatesTo")) {
      h->wsa5__RelatesTo = soap_new_wsa5__RelatesToType(soap_);
      h->wsa5__RelatesTo->__item = Text(e);
    } else if (Is(e, wsa, "Action")) {
      h->wsa5__Action = Text(e);
    } else if (Is(e, wsaw, "Action")) {
      h->wsaw__Action = Text(e);
    } else if (Is(e, vxwsa, "SubscriptionId")) {
      h->vxwsa__SubscriptionId = Text(e);
    }
  }
  if (h->wsa5__To) {
    Ensure()->wsaTo = h->wsa5__To;
  } else if (record_) {
    record_->wsaTo = nullptr;
  }
  if (h->wsa5__FaultTo && h->wsa5__FaultTo->Address) {
    Ensure()->faultTo = h->wsa5__FaultTo->Address;
  } else if (record_) {
    record_->faultTo = nullptr;
  }
  if (h->__size > 0 && h->__any) {
    bool wsse = false;
    for (int i = 0; i < h->__size; ++i) {
      wsse = wsse || std::strcmp(LocalName(h->__any[i].name), "Security") == 0;
    }
    Ensure()->wsse = wsse;
  } else if (record_) {
    record_->wsse = false;
  }
  char* id = h->vxwsa__SubscriptionId;
  if (!id && h->wsa5__ReferenceParameters)
    id = h->wsa5__ReferenceParameters->vxwsa__SubscriptionId;
  if (id) {
    Ensure()->subscriptionId = id;
  } else if (record_) {
    record_->subscriptionId = nullptr;
  }
}

bool SoapData::IsWsse() const {
  return record_ && record_->wsse;
}

char* SoapData::GetWsaTo() const {
  return record_ ? record_->wsaTo : nullptr;
}

char* SoapData::GetSubscriptionId() const {
  return record_ ? record_->subscriptionId : nullptr;
}

void SoapData::SetWsaFaultTo() const {
  SOAP_ENV__Header* h = soap_->header;
  if (!h)
    return;
  if (record_ && record_->faultTo && h->wsa5__To)
    h->wsa5__To = record_->faultTo;
  static const char kFaultAction[] = "http://www.w3.org/2005/08/addressing/soap/fault";
  if (h->wsa5__Action)
    h->wsa5__Action = soap_strdup(soap_, kFaultAction);
  if (h->wsaw__Action)
    h->wsaw__Action = soap_strdup(soap_, kFaultAction);
}

void SoapData::SaveNamespaces(const char* name, const Namespace* table) const {
  Record* r = Ensure();
  auto* map = static_cast<NamespaceMap*>(soap_malloc(soap_, sizeof(NamespaceMap)));
  if (!map)
    return;
  map->next = r->maps;
  map->name = soap_strdup(soap_, name ? name : "");
  map->table = const_cast<Namespace*>(table);
  r->maps = map;
  if (table)
    return;
  size_t count = 0;
  for (const soap_nlist* n = soap_->nlist; n; n = n->next)
    count += n->id[0] != '\0';
  auto* t = static_cast<Namespace*>(soap_malloc(soap_, (count + 1) * sizeof(Namespace)));
  if (!t)
    return;
  std::memset(t, 0, (count + 1) * sizeof(Namespace));
  size_t i = 0;
  for (const soap_nlist* n = soap_->nlist; n && i < count; n = n->next) {
    if (n->id[0] == '\0')
      continue;
    const char* uri = n->ns;
    if (n->index >= 0 && soap_->local_namespaces)
      uri = soap_->local_namespaces[n->index].ns;
    t[i].id = soap_strdup(soap_, n->id);
    t[i].ns = soap_strdup(soap_, uri);
    ++i;
  }
  map->table = t;
}

Namespace* SoapData::GetNamespaceMap(const std::string& name) const {
  for (NamespaceMap* m = record_ ? record_->maps : nullptr; m; m = m->next) {
    if (name == m->name)
      return m->table;
  }
  return nullptr;
}

tavik::osa::TcpSocket* SoapData::GetSocket() const {
  return record_ ? record_->socket.get() : nullptr;
}

void SoapData::NewSocket(const char* host, int port) const {
  Record* r = Ensure();
  auto socket = std::make_shared<tavik::osa::TcpSocket>();
  r->socket = socket;
  socket->Connect(host, static_cast<uint16_t>(port), 5);
}

void SoapData::DeleteSocket() const {
  if (record_)
    record_->socket.reset();
}

struct soap* SoapData::Duplicate() const {
  struct soap* copy = soap_copy(soap_);
  if (!copy)
    return nullptr;
  // Nothing of the source's memory may stay referenced by the copy.
  copy->user = nullptr;
  copy->header = nullptr;
  copy->fault = nullptr;
  soap_set_namespaces(copy, namespaces);

  SoapData target(copy);
  Record* r = target.Ensure();
  auto dup = [copy](const char* s) { return s ? soap_strdup(copy, s) : nullptr; };
  if (record_) {
    r->env = record_->env;
    r->socket = record_->socket;
    r->https = record_->https;
    r->remote = record_->remote;
    r->wsse = record_->wsse;
    r->token = dup(record_->token);
    r->xhost = dup(record_->xhost);
    r->wsaTo = dup(record_->wsaTo);
    r->faultTo = dup(record_->faultTo);
    r->subscriptionId = dup(record_->subscriptionId);
    // Same order as the source: oldest first onto the new list.
    std::vector<const NamespaceMap*> maps;
    for (const NamespaceMap* m = record_->maps; m; m = m->next)
      maps.insert(maps.begin(), m);
    for (const NamespaceMap* m : maps) {
      size_t n = 0;
      while (m->table && m->table[n].id)
        ++n;
      auto* t = static_cast<Namespace*>(soap_malloc(copy, (n + 1) * sizeof(Namespace)));
      if (!t)
        continue;
      std::memset(t, 0, (n + 1) * sizeof(Namespace));
      for (size_t i = 0; i < n; ++i) {
        t[i].id = dup(m->table[i].id);
        t[i].ns = dup(m->table[i].ns);
      }
      target.SaveNamespaces(m->name, t);
    }
  }
  copy->version = soap_->version;
  if (const SOAP_ENV__Header* h = soap_->header) {
    SOAP_ENV__Header* nh = soap_new_SOAP_ENV__Header(copy);
    nh->wsa5__MessageID = dup(h->wsa5__MessageID);
    nh->wsa5__To = dup(h->wsa5__To);
    nh->wsa5__Action = dup(h->wsa5__Action);
    nh->wsaw__Action = dup(h->wsaw__Action);
    if (h->wsa5__RelatesTo) {
      nh->wsa5__RelatesTo = soap_new_wsa5__RelatesToType(copy);
      nh->wsa5__RelatesTo->__item = dup(h->wsa5__RelatesTo->__item);
    }
    copy->header = nh;
  }
  if (soap_->namespaces && soap_->namespaces != namespaces) {
    std::map<std::string, std::string> pairs;
    for (const Namespace* n = soap_->namespaces; n->id; ++n)
      pairs[n->id] = n->ns ? n->ns : "";
    SoapContext(copy).SetNamespaces(pairs);
  }
  return copy;
}

void SoapData::Destroy() const {
  if (!record_)
    return;
  delete record_;
  record_ = nullptr;
  soap_->user = nullptr;
}

}  // namespace tavik::vorlan

extern "C" {
void tavik_vorlan_soapdata_save_namespaces(struct soap* soap, const char* name) {
  tavik::vorlan::SoapData(soap).SaveNamespaces(name, nullptr);
}
void tavik_vorlan_soapdata_save_soap_header(struct soap* soap) {
  tavik::vorlan::SoapData(soap).SaveSoapHeader();
}
int tavik_vorlan_soapdata_is_remote_request(struct soap* soap) {
  return tavik::vorlan::SoapData(soap).IsRemoteRequest() ? 1 : 0;
}
}
