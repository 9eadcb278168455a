#include "tavik/vorlan/onvif/eventing/NotifyAsync.h"

#include <netdb.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/uuid.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"

namespace tavik::vorlan::onvif::eventing {

namespace {

constexpr char kNotifyAction[] = "http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify";

osa::Exception NullParameter(const char* name) {
  return osa::Exception(std::string("Parameter ") + name + " was NULL");
}

std::string NewMessageId() {
  unsigned char bytes[16];
  uuid_create(bytes);
  char text[37];
  uuid_sprintf(text, UUID_FORMAT_DASHED, bytes);
  return std::string("urn:uuid:") + text;
}

char* Dup(struct soap* soap, const char* text) {
  return text ? soap_strdup(soap, text) : nullptr;
}

soap_dom_attribute* DuplicateAttributes(struct soap* soap, const soap_dom_attribute* source) {
  soap_dom_attribute* first = nullptr;
  soap_dom_attribute** tail = &first;
  for (const soap_dom_attribute* a = source; a; a = a->next) {
    if (!a->name)
      continue;
    auto* copy = soap_new_xsd__anyAttribute(soap);
    if (!copy)
      throw std::bad_alloc();
    copy->name = Dup(soap, a->name);
    copy->nstr = Dup(soap, a->nstr);
    copy->text = Dup(soap, a->text);
    *tail = copy;
    tail = &copy->next;
  }
  return first;
}

// The address as the log shows it: without the user and password a client
// may have put into it.
std::string ForLog(const std::string& address) {
  const std::size_t start = address.find("://");
  if (start == std::string::npos)
    return address;
  const std::size_t host = start + 3;
  const std::size_t end = address.find_first_of("/?#", host);
  const std::size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
  if (at == std::string::npos || at < host)
    return address;
  return address.substr(0, host) + address.substr(at + 1);
}

// A copy of `source` and its descendants (names, namespaces, texts and
// attributes), its parent set to `parent`.
void CopyElement(struct soap* soap, const soap_dom_element& source, soap_dom_element* copy,
                 soap_dom_element* parent) {
  copy->soap = soap;
  copy->prnt = parent;
  copy->name = Dup(soap, source.name);
  copy->nstr = Dup(soap, source.nstr);
  copy->text = Dup(soap, source.text);
  copy->atts = DuplicateAttributes(soap, source.atts);
  soap_dom_element** tail = &copy->elts;
  for (const soap_dom_element* child = source.elts; child; child = child->next) {
    auto* c = soap_new_xsd__anyType(soap);
    if (!c)
      throw std::bad_alloc();
    CopyElement(soap, *child, c, copy);
    *tail = c;
    tail = &c->next;
  }
}

// The consumer's address with its host replaced by a numeric address, so
// that the connection never goes to a local socket named like the host.
// Empty when the address cannot be read or its host does not resolve.
std::string ResolveAddress(const std::string& address, std::string* problem) {
  try {
    inet::Url url(address);
    if (url.GetScheme() != "http") {
      *problem = "unsupported scheme";
      return {};
    }
    std::string host = url.GetHost();
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    if (host.empty()) {
      *problem = "no host";
      return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0 || !found) {
      *problem = gai_strerror(error);
      return {};
    }
    char numeric[NI_MAXHOST];
    const int named = getnameinfo(found->ai_addr, found->ai_addrlen, numeric, sizeof numeric,
                                  nullptr, 0, NI_NUMERICHOST);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    if (named != 0) {
      *problem = gai_strerror(named);
      return {};
    }
    // A scoped link-local address keeps no zone here: the runtime's
    // endpoint reader would take "%" as part of the path.
    std::string literal = numeric;
    if (const auto zone = literal.find('%'); zone != std::string::npos)
      literal.erase(zone);
    url.SetHost(v6 ? "[" + literal + "]" : literal);
    if (url.GetPort() == 0)
      url.SetPort(80);
    return url.ToString();
  } catch (const std::exception& e) {
    *problem = e.what();
    return {};
  }
}

}  // namespace

class NotifyAsync::Impl {
 public:
  // The Subscribe operation hands the reference over while a publisher may
  // already deliver a batch: both work in the copy's memory.
  std::mutex mutex;
  struct soap* copy = nullptr;
  std::unique_ptr<SoapContext> context;
  wsa5__EndpointReferenceType* subscription = nullptr;
  _wsnt__Notify* notify = nullptr;
  int capacity = 0;
  SOAP_ENV__Header* header = nullptr;
  std::string address;
  core::Logger* logger = core::Logger::GetLogger("NotifyAsync");
};

NotifyAsync::NotifyAsync(struct soap* request, const wsa5__EndpointReferenceType* consumer)
    : impl_(std::make_unique<Impl>()) {
  if (!request)
    throw NullParameter("soap");
  impl_->copy = SoapData(request).Duplicate();
  if (!impl_->copy)
    throw std::bad_alloc();
  try {
    struct soap* soap = impl_->copy;
    impl_->context = std::make_unique<SoapContext>(soap);
    if (!consumer)
      throw NullParameter("consumerReference");
    const wsa5__EndpointReferenceType* kept = Duplicate(soap, consumer);
    auto* header = soap_new_SOAP_ENV__Header(soap);
    if (!header)
      throw std::bad_alloc();
    header->wsa5__Action = soap_strdup(soap, kNotifyAction);
    if (const SOAP_ENV__Header* reply = soap->header) {
      header->wsa5__RelatesTo = reply->wsa5__RelatesTo;
      header->wsa5__To = reply->wsa5__To;
    }
    header->wsa5__ReferenceParameters = kept->ReferenceParameters;
    impl_->header = header;
    if (!kept->Address)
      throw NullParameter("consumerReference->Address");
    impl_->address = kept->Address;
    impl_->notify = soap_new__wsnt__Notify(soap);
    if (!impl_->notify)
      throw std::bad_alloc();
  } catch (...) {
    impl_->context.reset();
    imp::SoapIO::Destroy(impl_->copy, false);
    throw;
  }
}

NotifyAsync::~NotifyAsync() {
  impl_->subscription = nullptr;
  impl_->notify = nullptr;
  impl_->context.reset();
  imp::SoapIO::Destroy(impl_->copy, false);
}

void NotifyAsync::SetSubscriptionEndpoint(const wsa5__EndpointReferenceType* reference) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->subscription = Duplicate(impl_->copy, reference);
}

int NotifyAsync::SendTimeout(long long microseconds) {
  if (microseconds <= 0)
    return 0;
  if (microseconds <= 2147483648LL)
    return static_cast<int>(-microseconds);
  const long long seconds = microseconds / 1000000;
  return seconds > INT_MAX ? INT_MAX : static_cast<int>(seconds);
}

void NotifyAsync::OnMessageList(const std::vector<Message>& messages, const VorlanTime& /*now*/,
                                const VorlanTime& /*termination*/) {
  if (messages.empty())
    return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  struct soap* soap = impl_->copy;
  const int n = static_cast<int>(messages.size());
  _wsnt__Notify* notify = impl_->notify;
  if (n > impl_->capacity) {
    notify->NotificationMessage = soap_new_wsnt__NotificationMessageHolderType(soap, n);
    if (!notify->NotificationMessage)
      throw std::bad_alloc();
    impl_->capacity = n;
  }
  notify->__sizeNotificationMessage = n;
  for (int i = 0; i < n; ++i) {
    wsnt__NotificationMessageHolderType* holder = &notify->NotificationMessage[i];
    soap_default_wsnt__NotificationMessageHolderType(soap, holder);
    messages[static_cast<std::size_t>(i)].ToNotificationMessage(*impl_->context, holder);
    holder->SubscriptionReference = impl_->subscription;
  }
  std::string problem;
  const std::string endpoint = ResolveAddress(impl_->address, &problem);
  if (endpoint.empty()) {
    impl_->logger->Warning("Notify to %s dropped: %s", ForLog(impl_->address).c_str(),
                           problem.c_str());
    return;
  }
  soap->header = impl_->header;
  impl_->header->wsa5__MessageID = soap_strdup(soap, NewMessageId().c_str());
  long long us = 500000;
  if (SubscriptionManagerImp* manager =
          SubscriptionManagerImp::TrySummonFrom(SoapData(soap).GetEnv()))
    us = manager->GetNotifyConnectTimeout().ToMicroseconds();
  soap->send_timeout = SendTimeout(us);
  soap->encodingStyle = nullptr;
  soap_serializeheader(soap);
  soap_serialize__wsnt__Notify(soap, notify);
  auto body = [&]() {
    return soap_envelope_begin_out(soap) || soap_putheader(soap) || soap_body_begin_out(soap) ||
           soap_put__wsnt__Notify(soap, notify, "wsnt:Notify", "") || soap_body_end_out(soap) ||
           soap_envelope_end_out(soap);
  };
  if (soap_begin_count(soap) || ((soap->mode & SOAP_IO_LENGTH) && body()) || soap_end_count(soap)) {
    soap_closesock(soap);
    return;
  }
  if (soap_connect(soap, endpoint.c_str(), nullptr) == SOAP_OK) {
    if (body() || soap_end_send(soap))
      impl_->logger->Warning("Notify to %s not sent: error %d", ForLog(impl_->address).c_str(),
                             soap->error);
  }
  soap_closesock(soap);
}

wsa5__EndpointReferenceType* NotifyAsync::Duplicate(struct soap* soap,
                                                    const wsa5__EndpointReferenceType* source) {
  if (!source)
    return nullptr;
  auto* copy = soap_new_wsa5__EndpointReferenceType(soap);
  if (!copy)
    throw std::bad_alloc();
  copy->Address = Dup(soap, source->Address);
  copy->ReferenceParameters = Duplicate(soap, source->ReferenceParameters);
  return copy;
}

wsa5__ReferenceParametersType* NotifyAsync::Duplicate(struct soap* soap,
                                                      const wsa5__ReferenceParametersType* source) {
  if (!source)
    return nullptr;
  auto* copy = soap_new_wsa5__ReferenceParametersType(soap);
  if (!copy)
    throw std::bad_alloc();
  copy->vxwsa__SubscriptionId = Dup(soap, source->vxwsa__SubscriptionId);
  if (source->__size > 0 && source->__any) {
    copy->__any = soap_new_xsd__anyType(soap, source->__size);
    if (!copy->__any)
      throw std::bad_alloc();
    copy->__size = source->__size;
    for (int i = 0; i < source->__size; ++i)
      CopyElement(soap, source->__any[i], &copy->__any[i], nullptr);
  }
  return copy;
}

}  // namespace tavik::vorlan::onvif::eventing
