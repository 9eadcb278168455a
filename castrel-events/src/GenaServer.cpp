#include "castrel/events/GenaServer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/GenaSources.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/uuid.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpServer.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"

namespace castrel::events {
namespace {

using tavik::inet::HttpRequest;
using tavik::inet::HttpResponse;

std::atomic<Subscription::NowFunction> test_clock{nullptr};

std::int64_t MonotonicMicroseconds() {
  if (const Subscription::NowFunction now = test_clock.load()) {
    return now();
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* Header(const HttpRequest& request, const char* name) {
  return request.GetHeader(name);
}

}  // namespace

_uuid_t::_uuid_t(signed char random) {
  std::memset(bytes, 0, sizeof bytes);
  if (random != 0) {
    uuid_create(bytes);
  }
}

_uuid_t::_uuid_t(const unsigned char in[16]) {
  std::memcpy(bytes, in, sizeof bytes);
}

bool _uuid_t::operator<(const _uuid_t& other) const {
  return std::memcmp(bytes, other.bytes, sizeof bytes) < 0;
}

bool _uuid_t::operator==(const _uuid_t& other) const {
  return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

std::string _uuid_t::ToString(int format) const {
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    if (format != 3 && (i == 4 || i == 6 || i == 8 || i == 10)) {
      hex += '-';
    }
    hex += two;
  }
  if (format == 2 || format == 3) {
    return hex;
  }
  return "{" + hex + "}";
}

Subscription::Subscription()
    : logger_(tavik::core::Logger::GetLogger("Subscription")),
      id_(1),
      timeout_(tavik::osa::TimeSpan::Forever()),
      start_us_(MonotonicMicroseconds()) {}

void Subscription::SetClockForTesting(NowFunction now) {
  test_clock = now;
}

void Subscription::ResetTimeout() {
  start_us_ = MonotonicMicroseconds();
}

bool Subscription::HasTimedOut() const {
  if (timeout_.AsMicroseconds() == tavik::osa::TimeSpan::Forever().AsMicroseconds()) {
    return false;
  }
  return start_us_ + timeout_.AsMicroseconds() < MonotonicMicroseconds();
}

std::string Subscription::GetFirstCallbackUrl() const {
  return callbacks_.empty() ? std::string() : callbacks_.front().ToString();
}

GenaDelivery Subscription::CreateNotifyMessage(const EventSourceIdentifier& identifier,
                                               const GenaEventSource::Variables& variables) const {
  std::string body = "<?xml version=\"1.0\"?>\n";
  body += "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\" osid=\"\" status=\"0\" "
          "isCombined=\"0\" requireAck=\"0\" eventURI=\"" +
          identifier.GetEventUri() + "\" serviceType=\"" + identifier.GetServiceType() +
          "\" deviceType=\"" + identifier.GetDeviceType() + "\">";
  for (const auto& [name, value] : variables) {
    body += "<e:property><" + name + ">" + value + "</" + name + "></e:property>\n";
  }
  body += "</e:propertyset>\n";
  GenaDelivery delivery;
  delivery.callbacks.assign(callbacks_.begin(), callbacks_.end());
  delivery.headers["CONTENT-TYPE"] = "text/xml";
  delivery.headers["NT"] = "upnp:event";
  delivery.headers["NTS"] = "upnp:propchange";
  delivery.headers["SID"] = "uuid:" + id_.ToString(2);
  delivery.headers["CONTENT-LENGTH"] = std::to_string(body.size());
  delivery.headers["SEQ"] = std::to_string(event_key_);
  ++event_key_;
  delivery.body = std::move(body);
  return delivery;
}

bool Subscription::CreateInitialNotify(GenaDelivery& out) const {
  if (source_ == nullptr) {
    logger_->Warning("No EventSource set, not sending initial NOTIFY");
    return false;
  }
  if (!source_->ShouldReturnInitialStateOnSubscribe()) {
    logger_->Debug("Skipping initial NOTIFY");
    return false;
  }
  out = CreateNotifyMessage(source_->GetEventSourceIdentifier(), source_->GetState());
  return true;
}

void Subscription::StreamRequest(const tavik::inet::Url& callback, const std::string& wire) {
  const std::string& host = callback.GetHost();
  std::string address = host;
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  // The socket layer takes any other text for a local socket name: a
  // subscriber must not make the camera write into those.
  if (tavik::osa::NetworkUtils::IpAddressFamily(address) == 0) {
    throw tavik::osa::Exception("Connection refused: callback host is not a numeric address: " + host);
  }
  const int port = callback.GetPort() != 0 ? callback.GetPort() : 80;
  tavik::osa::TcpSocket socket;
  socket.Connect(address.c_str(), static_cast<uint16_t>(port), 1);
  socket.SendAll(wire.data(), static_cast<unsigned>(wire.size()));
}

void Subscription::SendNotify(const GenaDelivery& delivery) {
  auto* logger = tavik::core::Logger::GetLogger("Subscription");
  for (const tavik::inet::Url& callback : delivery.callbacks) {
    const std::string url = callback.ToString();
    try {
      HttpRequest request;
      request.SetProtocol("HTTP/1.1");
      request.SetMethodName("NOTIFY");
      for (const auto& [name, value] : delivery.headers) {
        request.SetHeader(name, value);
      }
      request.SetUrl(callback);
      if (callback.GetPath().empty()) {
        // A request line needs a path.
        tavik::inet::Url rooted(callback);
        rooted.SetPath("/");
        request.SetUrl(rooted);
      }
      // HOST names the port only when the URL does.
      std::string host = callback.GetHost();
      if (callback.GetPort() != 0) {
        host += ":" + std::to_string(callback.GetPort());
      }
      request.SetHeader("HOST", host);
      std::ostringstream wire;
      tavik::inet::HttpFormatter().Format(wire, request);
      logger->Trace("Sending NOTIFY for %s", url.c_str());
      StreamRequest(callback, wire.str() + delivery.body);
      return;
    } catch (const std::exception& e) {
      logger->Error("Failed to send GENA notify to callback '%s': %s", url.c_str(), e.what());
    } catch (...) {
      logger->Error("Failed to send GENA notify to callback '%s': %s", url.c_str(),
                    "unknown error");
    }
  }
}

SubscriptionManager::SubscriptionManager(CastrelEventsEnv* env,
                                         std::vector<std::unique_ptr<GenaEventSource>> sources)
    : logger_(tavik::core::Logger::GetLogger("SubscriptionManager")),
      sources_(std::move(sources)) {
  if (env != nullptr && sources_.empty()) {
    GenaEventSourceFactory::CreateAllClients(sources_, env);
  } else if (env == nullptr && sources_.empty()) {
    logger_->Error("Not creating any Gena Event sources!");
  }
  for (auto& source : sources_) {
    source->OnEventFire().AddDelegate(
        tavik::core::CreateDelegate(this, &SubscriptionManager::OnEvent));
  }
  workers_ = std::make_unique<GenaDeliveryWorkers>(kDeliveryThreads, kMaxPendingPerSubscription,
                                                   &Subscription::SendNotify);
  delivery_ = std::thread([this] { DeliveryLoop(); });
}

SubscriptionManager::~SubscriptionManager() {
  for (auto& source : sources_) {
    source->OnEventFire().RemoveDelegate(this);
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  delivery_.join();
  workers_.reset();
  sources_.clear();
}

void SubscriptionManager::Enqueue(GenaDelivery delivery) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (queue_.size() >= kMaxQueued) {
      logger_->Warning("NOTIFY queue full, dropping the oldest message (%s)",
                       queue_.front().headers["SID"].c_str());
      queue_.pop_front();
    }
    queue_.push_back(std::move(delivery));
  }
  queue_changed_.notify_all();
}

void SubscriptionManager::DeliveryLoop() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  for (;;) {
    queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    // The first message that is due and has no earlier message of its own
    // subscription still waiting: one subscription's wait holds only its own
    // NOTIFYs, so each SEQ order stays and nobody else waits.
    const auto now = std::chrono::steady_clock::now();
    auto next = queue_.end();
    auto wake = std::chrono::steady_clock::time_point::max();
    std::set<std::string> waiting;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      const std::string& sid = it->headers["SID"];
      if (waiting.count(sid) != 0) {
        continue;
      }
      if (it->not_before > now) {
        waiting.insert(sid);
        wake = std::min(wake, it->not_before);
        continue;
      }
      next = it;
      break;
    }
    if (next == queue_.end()) {
      // Any change of the queue looks again: a newcomer may be due at once.
      queue_changed_.wait_until(lock, wake);
      continue;
    }
    GenaDelivery delivery = std::move(*next);
    queue_.erase(next);
    sending_ = true;
    lock.unlock();
    workers_->Post(std::move(delivery));
    lock.lock();
    sending_ = false;
    queue_changed_.notify_all();
  }
}

void SubscriptionManager::Flush() {
  {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    queue_changed_.wait(lock, [this] { return stopping_ || (queue_.empty() && !sending_); });
  }
  workers_->WaitIdle();
}

std::size_t SubscriptionManager::GetSubscriptionCount() const {
  std::lock_guard<std::mutex> lock(table_mutex_);
  return table_.size();
}

_uuid_t SubscriptionManager::HandleRequest(const std::string& client,
                                           const HttpRequest& request, HttpResponse& response) {
  response.SetProtocol("HTTP/1.0");
  const unsigned method = request.GetMethod();
  if (method == HttpRequest::kSubscribe) {
    if (Header(request, "SID") == nullptr) {
      const char* forwarded = Header(request, "X-Forwarded-For");
      return Subscribe(request, forwarded != nullptr ? forwarded : client, response);
    }
    ReSubscribe(request, response);
    return _uuid_t();
  }
  if (method == HttpRequest::kUnsubscribe) {
    Unsubscribe(request, response);
    return _uuid_t();
  }
  throw tavik::osa::Exception("Unsupported HTTP method \"" + request.GetMethodName() + "\"");
}

_uuid_t SubscriptionManager::Subscribe(const HttpRequest& request, const std::string& client,
                                       HttpResponse& response) {
  logger_->Information("Handling Subscribe, path: %s", request.GetPath().c_str());
  PruneExpiredSubscriptions();
  _uuid_t result;
  int status = 200;
  if (Header(request, "SID") != nullptr) {
    logger_->Warning("SID header should not be set for SUBSCRIBE");
    status = 412;
  } else {
    Subscription subscription;
    status = ConfigureSubscription(subscription, client, request);
    if (status == 200) {
      const std::string path = request.GetPath();
      subscription.SetEventSource(TryGetEventSourceForPath(path.c_str()));
      if (subscription.GetEventSource() == nullptr) {
        logger_->Warning("No events will be sent out for url %s", path.c_str());
      }
      std::lock_guard<std::mutex> lock(table_mutex_);
      subscription.SetClient(client);
      std::size_t from_client = 0;
      for (const auto& [id, held] : table_)
        from_client += held.GetClient() == client ? 1 : 0;
      if (from_client >= kMaxSubscriptionsPerClient) {
        logger_->Warning("Client %s holds the maximum of %d subscriptions", client.c_str(),
                         static_cast<int>(kMaxSubscriptionsPerClient));
        status = 503;
      } else if (table_.size() < kMaxSubscriptions) {
        result = subscription.GetID();
        subscription.SetTimeout(tavik::osa::TimeSpan::FromMinutes(15.0));
        response.SetHeader("SID", "uuid:" + result.ToString(2));
        response.SetHeader("TIMEOUT", "Second-900");
        logger_->Debug("Subscription ID for subscription is 'uuid:%s'",
                       result.ToString(2).c_str());
        logger_->Debug("Adding new subscription %s", subscription.GetFirstCallbackUrl().c_str());
        table_.emplace(result, subscription);
      } else {
        logger_->Warning("Reached maximum number of subscribers %d",
                         static_cast<int>(kMaxSubscriptions));
        status = 503;
      }
    }
  }
  response.SetCode(status);
  return result;
}

int SubscriptionManager::ConfigureSubscription(Subscription& subscription,
                                               const std::string& client,
                                               const HttpRequest& request) {
  auto* logger = tavik::core::Logger::GetLogger("GenaServer");
  const char* nt = Header(request, "NT");
  if (nt == nullptr || std::string(nt) != "upnp:event") {
    logger->Information("Subscribe failed: missing or incorrect NT header");
    return 412;
  }
  const bool source_ip = Header(request, "VANTREL-USE-SOURCE-IP") != nullptr;
  const char* callback = Header(request, "CALLBACK");
  if (callback == nullptr) {
    logger->Information("Subscribe failed: missing or incorrect CALLBACK header");
    return 412;
  }
  const std::string text = callback;
  std::size_t at = 0;
  std::size_t count = 0;
  for (;;) {
    const auto open = text.find('<', at);
    if (open == std::string::npos) {
      break;
    }
    const auto close = text.find('>', open + 1);
    if (close == std::string::npos) {
      break;
    }
    const std::string given = text.substr(open + 1, close - open - 1);
    at = close + 1;
    if (++count > kMaxCallbacks) {
      logger->Information("Subscribe failed: more than %d callback urls",
                          static_cast<int>(kMaxCallbacks));
      return 412;
    }
    // Delivery reaches numeric addresses over HTTP only: anything else
    // would never be notified.
    try {
      tavik::inet::Url url(given);
      if (source_ip) {
        url.SetHost(client);
      }
      std::string host = url.GetHost();
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
      std::string scheme = url.GetScheme();
      for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      if (scheme != "http" || tavik::osa::NetworkUtils::IpAddressFamily(host) == 0) {
        logger->Information("Subscribe failed: callback '%s' is no http URL with a numeric host",
                            given.c_str());
        return 412;
      }
      subscription.AddCallback(url);
    } catch (const std::exception&) {
      logger->Information("Subscribe failed: callback '%s' is no URL", given.c_str());
      return 412;
    }
  }
  if (count == 0) {
    logger->Warning("Failed to find any callback urls in header '%s'", text.c_str());
    return 412;
  }
  return 200;
}

int SubscriptionManager::ParseSID(_uuid_t& id, const char* text) {
  return uuid_scanf(text,
                    "uuid:%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-"
                    "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                    id.bytes);
}

void SubscriptionManager::ReSubscribe(const HttpRequest& request, HttpResponse& response) {
  logger_->Information("Handling Resubscribe, path: %s", request.GetPath().c_str());
  if (Header(request, "NT") != nullptr || Header(request, "CALLBACK") != nullptr) {
    response.SetCode(412);
    return;
  }
  const char* sid = Header(request, "SID");
  if (sid == nullptr) {
    response.SetCode(400);
    return;
  }
  logger_->Debug("Handling Resubscribe for subscription id: %s", sid);
  _uuid_t id;
  ParseSID(id, sid);
  std::lock_guard<std::mutex> lock(table_mutex_);
  const auto it = table_.find(id);
  if (it == table_.end()) {
    response.SetCode(412);
    return;
  }
  response.SetCode(200);
  response.SetHeader("SID", sid);
  response.SetHeader("TIMEOUT", "Second-900");
  it->second.SetTimeout(tavik::osa::TimeSpan::FromMinutes(15.0));
  it->second.ResetTimeout();
  logger_->Debug("ReSubscribe subscription %s", it->second.GetFirstCallbackUrl().c_str());
}

void SubscriptionManager::Unsubscribe(const HttpRequest& request, HttpResponse& response) {
  logger_->Information("Handling Unsubscribe, path: %s", request.GetPath().c_str());
  if (Header(request, "NT") != nullptr || Header(request, "CALLBACK") != nullptr) {
    logger_->Warning("UNSUBSCRIBE should not contain NT or CALLBACK headers");
    response.SetCode(412);
    return;
  }
  const char* sid = Header(request, "SID");
  if (sid == nullptr) {
    logger_->Warning("UNSUBSCRIBE missing SID header");
    response.SetCode(400);
    return;
  }
  logger_->Debug("Handling Unsubscribe for subscription id: %s", sid);
  _uuid_t id;
  ParseSID(id, sid);
  std::lock_guard<std::mutex> lock(table_mutex_);
  const auto it = table_.find(id);
  if (it == table_.end()) {
    logger_->Warning("UNSUBSCRIBE invalid sid %s", sid);
    response.SetCode(412);
    return;
  }
  logger_->Debug("Unsubscribe subscription %s", it->second.GetFirstCallbackUrl().c_str());
  table_.erase(it);
  response.SetCode(200);
}

void SubscriptionManager::PruneLocked() {
  for (auto it = table_.begin(); it != table_.end();) {
    if (it->second.HasTimedOut()) {
      logger_->Debug("Removing timed out subscription %s",
                     it->second.GetFirstCallbackUrl().c_str());
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
}

void SubscriptionManager::PruneExpiredSubscriptions() {
  std::lock_guard<std::mutex> lock(table_mutex_);
  PruneLocked();
}

void SubscriptionManager::OnEvent(const GenaEventSource* source,
                                  GenaEventSource::Variables variables) {
  std::lock_guard<std::mutex> lock(table_mutex_);
  PruneLocked();
  for (auto& [id, subscription] : table_) {
    if (source != nullptr && subscription.GetEventSource() == source) {
      Enqueue(subscription.CreateNotifyMessage(source->GetEventSourceIdentifier(), variables));
    }
  }
}

void SubscriptionManager::SendInitialNotify(const _uuid_t& id) {
  std::lock_guard<std::mutex> lock(table_mutex_);
  const auto it = table_.find(id);
  if (it == table_.end()) {
    logger_->Error("Subscription uuid:%s went away before SendInitialNotify",
                   id.ToString(2).c_str());
    return;
  }
  GenaDelivery delivery;
  if (it->second.CreateInitialNotify(delivery)) {
    // The SUBSCRIBE answer reaches the subscriber through the front web
    // server; a NOTIFY that overtakes it names a SID the subscriber does not
    // know yet and is refused, so the initial one waits a little.
    delivery.not_before = std::chrono::steady_clock::now() + initial_notify_delay_;
    Enqueue(std::move(delivery));
  }
}

const GenaEventSource* SubscriptionManager::TryGetEventSourceForPath(const char* path) const {
  if (path == nullptr) {
    return nullptr;
  }
  for (const auto& source : sources_) {
    if (source->GetEventSourceIdentifier().GetEventSubUrl() == path) {
      return source.get();
    }
  }
  return nullptr;
}

GenaServer::GenaServer(CastrelEventsEnv* env,
                       std::vector<std::unique_ptr<GenaEventSource>> sources,
                       const char* socket_name)
    : env_(env),
      server_(std::make_unique<tavik::osa::TcpServer>(socket_name, 0)),
      manager_(std::make_unique<SubscriptionManager>(env, std::move(sources))),
      logger_(tavik::core::Logger::GetLogger("GenaServer")) {
  const int fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    logger_->Error("Failed to initialize random number generator");
  } else {
    unsigned seed = 0;
    if (::read(fd, &seed, sizeof seed) == static_cast<ssize_t>(sizeof seed)) {
      srandom(seed);
    }
    ::close(fd);
  }
  server_->Start(this, 16);
}

GenaServer::~GenaServer() {
  try {
    server_->Stop();
    tavik::core::Logger::GetLogger("GenaServer::~GenaServer")->Information("Server Stopped");
  } catch (...) {
    // Stopped already.
  }
  manager_.reset();
  server_.reset();
}

std::string GenaServer::HandleText(const std::string& client, const std::string& text,
                                   _uuid_t& added) {
  added = _uuid_t();
  HttpRequest request;
  try {
    std::istringstream in(text);
    tavik::inet::HttpParser().Parse(in, request);
  } catch (...) {
    return "";
  }
  HttpResponse response;
  try {
    added = manager_->HandleRequest(client, request, response);
  } catch (const std::exception& e) {
    logger_->Error("GenaServer::HandleRequest caught exception, what() = %s", e.what());
    return "";
  } catch (...) {
    logger_->Error("GenaServer::HandleRequest caught exception, what() = %s", "unknown");
    return "";
  }
  std::ostringstream wire;
  tavik::inet::HttpFormatter().Format(wire, response);
  return wire.str();
}

void GenaServer::AcceptSocket(tavik::osa::TcpSocket* raw) {
  std::unique_ptr<tavik::osa::TcpSocket> socket(raw);
  std::string client;
  try {
    client = socket->GetRemoteAddress();
  } catch (...) {
    logger_->Error("Failed to get remote address");
  }
  logger_->Trace("Connection from %s", client.c_str());
  // The whole request within kRequestSeconds: a stalled local client cannot
  // hold the server.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRequestSeconds);
  try {
    for (;;) {
      const auto end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        HttpRequest head;
        try {
          std::istringstream in(text.substr(0, end + 4));
          tavik::inet::HttpParser().Parse(in, head);
          if (const char* value = head.GetHeader("Content-Length")) {
            length = std::strtoul(value, nullptr, 10);
          }
        } catch (...) {
          break;  // it will not parse: no answer
        }
        if (text.size() >= end + 4 + length || length > kMaxRequest) {
          break;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || text.size() > kMaxRequest) {
        return;  // too slow or too large: no answer
      }
      char buffer[4096];
      const int n = socket->Recv(buffer, sizeof buffer, static_cast<unsigned>(left.count()));
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const std::exception&) {
    return;
  }
  _uuid_t added;
  const std::string answer = HandleText(client, text, added);
  if (answer.empty()) {
    return;
  }
  try {
    socket->SendAll(answer.data(), static_cast<unsigned>(answer.size()));
  } catch (...) {
    return;
  }
  socket.reset();
  if (!added.IsEmpty()) {
    try {
      manager_->SendInitialNotify(added);
    } catch (...) {
      logger_->Error("Failed to send initial state for subscription");
    }
  }
}

}  // namespace castrel::events
