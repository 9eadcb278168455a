#include "castrel/events/UpnpSsdp.h"

#include <atomic>
#include <cstring>
#include <list>
#include <sstream>
#include <stdexcept>

#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/MulticastServer.h"
#include "tavik/inet/UdpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/TimeSpan.h"

namespace castrel::events {
namespace {

using tavik::inet::UpnpRequest;
using tavik::inet::UpnpResponse;

constexpr const char* kGroup = "239.255.255.250";
constexpr std::size_t kClassifiedLength = 127;

std::atomic<unsigned> next_subscriber_id{1};

template <class Message>
std::string Wire(const Message& message) {
  std::ostringstream out;
  tavik::inet::HttpFormatter().Format(out, message);
  return out.str();
}

}  // namespace

UpnpDiscServer::UpnpDiscServer(const _ipaddr_t& group)
    : logger_(tavik::core::Logger::GetLogger("UpnpDiscServer")) {
  server_ = std::make_unique<tavik::osa::MulticastServer>(
      "0.0.0.0", group.port, 4096, 0, 10, tavik::osa::TimeSpan::FromSeconds(1),
      tavik::osa::TimeSpan::FromSeconds(30));
  const char* address = group.GetAddr() != nullptr ? group.GetAddr() : "";
  // The sending socket only sends: on a port of its own and outside the
  // group, so that no datagram for the server queues up in it unread.
  client_ = std::make_unique<tavik::osa::UdpSocket>("0.0.0.0", 0, 1);
  try {
    server_->AddMembership(address);
  } catch (const std::exception&) {
    logger_->Error("_server->AddMembership failed for %s, rethrowing exception", address);
    client_.reset();
    throw std::runtime_error(std::string("cannot join ") + address);
  }
  server_->AddOnErrorDelegate(tavik::core::CreateDelegate(this, &UpnpDiscServer::OnStartError));
  server_->AddOnStartDelegate(tavik::core::CreateDelegate(this, &UpnpDiscServer::OnStart));
  server_->Start(this, 32768, 0);
}

UpnpDiscServer::~UpnpDiscServer() {
  try {
    server_->Stop();
    client_.reset();
    server_->RemoveOnStartDelegate(this);
    server_->RemoveOnErrorDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

void UpnpDiscServer::OnStart() const {
  logger_->Information("UpnpDiscoveryServer successfully started");
}

void UpnpDiscServer::OnStartError() const {
  logger_->Error("UpnpDiscoveryServer failed to start");
}

void UpnpDiscServer::SendText(const std::string& text, const _ipaddr_t& destination) {
  if (client_ == nullptr) {
    throw tavik::osa::Exception("Client socket not initialized.");
  }
  const char* address = destination.GetAddr() != nullptr ? destination.GetAddr() : "";
  for (int copy = 0; copy < 2; ++copy) {
    client_->SendTo(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<unsigned>(text.size()), address, destination.GetPort());
  }
}

void UpnpDiscServer::Send(const UpnpRequest& request) {
  SendText(Wire(request), request.GetDest());
}

void UpnpDiscServer::Send(const UpnpResponse& response) {
  SendText(Wire(response), response.GetDest());
}

unsigned UpnpDiscServer::Subscribe(IUpnpSubscriber* subscriber) {
  tavik::osa::MutexAutoLock lock(&lock_);
  const unsigned id = next_subscriber_id++;
  subscribers_[id] = subscriber;
  return id;
}

void UpnpDiscServer::Unsubscribe(unsigned id) {
  tavik::osa::MutexAutoLock lock(&lock_);
  if (subscribers_.erase(id) == 0) {
    throw tavik::osa::Exception("Invalid ID");
  }
}

void UpnpDiscServer::OfferDatagram(const std::string& text,
                                   const tavik::osa::UdpSocket::Info& info,
                                   const std::vector<IUpnpSubscriber*>& subscribers) {
  std::istringstream in(text);
  tavik::inet::HttpParser parser;
  if (text.compare(0, 8, "HTTP/1.1") == 0) {
    UpnpResponse response;
    parser.Parse(in, response);
    response.SetDest(info.destination);
    response.SetSource(info.source);
    for (IUpnpSubscriber* subscriber : subscribers) {
      if (subscriber->Receive(response)) {
        break;
      }
    }
  } else {
    UpnpRequest request;
    parser.Parse(in, request);
    request.SetDest(info.destination);
    request.SetSource(info.source);
    for (IUpnpSubscriber* subscriber : subscribers) {
      if (subscriber->Receive(request)) {
        break;
      }
    }
  }
}

void UpnpDiscServer::AcceptBuffer(const unsigned char* data, int length,
                                  tavik::osa::UdpSocket::Info& info) {
  if (length < 16) {
    return;
  }
  try {
    const std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    // Under the lock for the whole dispatch: nobody leaves in the middle.
    tavik::osa::MutexAutoLock lock(&lock_);
    std::vector<IUpnpSubscriber*> subscribers;
    for (auto& [id, subscriber] : subscribers_) {
      subscribers.push_back(subscriber);
    }
    OfferDatagram(text, info, subscribers);
  } catch (const std::exception& e) {
    logger_->Warning("AcceptBuffer Error: %s", e.what());
  } catch (...) {
    logger_->Warning("AcceptBuffer Error: %s", "unknown");
  }
}

UpnpNotifier::UpnpNotifier(const std::vector<NotifyPort>& ports, IUpnpSender* sender)
    : logger_(tavik::core::Logger::GetLogger("UpnpNotifier")), ports_(ports), sender_(sender) {}

void UpnpNotifier::AdvertiseDevice(const std::string& url, const UpnpRootDevice& root) const {
  tavik::osa::MutexAutoLock lock(&root.GetLock());
  const UpnpDevice& top = root.GetRootDevice();
  std::list<const UpnpDevice*> devices;
  root.GetDeviceList(devices);
  for (const NotifyPort& port : ports_) {
    const std::string destination = std::string(kGroup) + ":" + port.sendPort;
    logger_->Trace("Advertising Device: %s on to %s", url.c_str(), destination.c_str());
    UpnpRequest base;
    base.SetMethod(UpnpRequest::kNotify);
    base.SetDest(_ipaddr_t(destination.c_str()));
    base.SetHost((std::string(kGroup) + ":" + port.hostPort).c_str());
    base.SetCatchControl("max-age=1800");
    base.SetServer("castrel-events");
    base.SetLocation(url.c_str());
    base.SetNTS("ssdp:alive");
    auto send = [&](const std::string& nt, const std::string& usn) {
      UpnpRequest message(base);
      message.SetNT(nt.c_str());
      message.SetUSN(usn.c_str());
      sender_->Send(message);
    };
    send("upnp:rootdevice", top.UDN + "::upnp:rootdevice");
    for (const UpnpDevice* device : devices) {
      send(device->UDN, device->UDN);
      send(device->deviceType, device->UDN + "::" + device->deviceType);
      for (const UpnpService& service : device->services) {
        send(service.serviceType, device->UDN + "::" + service.serviceType);
      }
    }
  }
}

void UpnpNotifier::DeviceByeBye(const std::string& url, const UpnpRootDevice& root) const {
  tavik::osa::MutexAutoLock lock(&root.GetLock());
  const UpnpDevice& top = root.GetRootDevice();
  std::list<const UpnpDevice*> devices;
  root.GetDeviceList(devices);
  for (const NotifyPort& port : ports_) {
    const std::string destination = std::string(kGroup) + ":" + port.sendPort;
    logger_->Trace("Sending DeviceByeBye message for device: %s to %s", url.c_str(),
                   destination.c_str());
    UpnpRequest base;
    base.SetMethod(UpnpRequest::kNotify);
    base.SetDest(_ipaddr_t(destination.c_str()));
    base.SetHost((std::string(kGroup) + ":" + port.hostPort).c_str());
    base.SetNTS("ssdp:byebye");
    base.SetHeader("PRAGMA", "");
    auto send = [&](const std::string& nt, const std::string& usn) {
      UpnpRequest message(base);
      message.SetNT(nt.c_str());
      message.SetUSN(usn.c_str());
      sender_->Send(message);
    };
    send("upnp:rootdevice", top.UDN);
    for (const UpnpDevice* device : devices) {
      send(device->UDN, device->UDN);
      for (const UpnpService& service : device->services) {
        send(service.serviceType, device->UDN + "::" + service.serviceType);
      }
    }
  }
}

UpnpSearchResponder::DelayedSender::MsgInfo::MsgInfo() : due(std::chrono::steady_clock::now()) {}

UpnpSearchResponder::DelayedSender::DelayedSender(tavik::core::Logger* logger, IUpnpSender* sender)
    : logger_(logger), sender_(sender) {}

UpnpSearchResponder::DelayedSender::~DelayedSender() = default;

void UpnpSearchResponder::DelayedSender::SendOne(const UpnpResponse& response) {
  const _ipaddr_t destination = response.GetDest();
  logger_->Trace("Sending delayed response to searchDest = %s:%i",
                 destination.GetAddr() != nullptr ? destination.GetAddr() : "",
                 static_cast<int>(destination.GetPort()));
  try {
    sender_->Send(response);
  } catch (const std::exception& e) {
    logger_->Error("Sending a search answer failed: %s", e.what());
  } catch (...) {
    logger_->Error("Sending a search answer failed: %s", "unknown");
  }
}

void UpnpSearchResponder::DelayedSender::queueResponse(unsigned delay_ms,
                                                       const UpnpResponse& response) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.size() >= kMaxQueued) {
    logger_->Warning("m-search delayed response queue full");
    SendOne(queue_.begin()->response);
    queue_.erase(queue_.begin());
  }
  MsgInfo info;
  info.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  info.response = response;
  queue_.insert(std::move(info));
  wake_.notify_all();
}

void UpnpSearchResponder::DelayedSender::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    while (!queue_.empty() && queue_.begin()->due <= now) {
      SendOne(queue_.begin()->response);
      queue_.erase(queue_.begin());
    }
    logger_->Trace("%d responses still in delayed send queue", static_cast<int>(queue_.size()));
    if (queue_.empty()) {
      wake_.wait(lock);
    } else {
      // A copy: while the lock is released, a full queue may drop that entry.
      const auto due = queue_.begin()->due;
      wake_.wait_until(lock, due);
    }
  }
}

void UpnpSearchResponder::DelayedSender::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

std::size_t UpnpSearchResponder::DelayedSender::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

UpnpSearchResponder::UpnpSearchResponder(IUpnpSender* sender)
    : logger_(tavik::core::Logger::GetLogger("UpnpSearchResponder")),
      sender_(sender),
      delayed_(std::make_unique<DelayedSender>(logger_, sender)) {
  thread_ = std::make_unique<tavik::osa::Thread>("UpnpSearchDelayedSender", delayed_.get(), 32768,
                                                 0);
  thread_->Run();
}

UpnpSearchResponder::~UpnpSearchResponder() {
  try {
    delayed_->Stop();
    thread_->Join();
  } catch (...) {
    // A destructor never throws.
  }
}

void UpnpSearchResponder::Queue(const UpnpResponse& base, const std::string& st,
                                const std::string& usn, unsigned delay_ms) {
  UpnpResponse answer(base);
  answer.SetST(st.c_str());
  answer.SetUSN(usn.c_str());
  delayed_->queueResponse(delay_ms, answer);
}

void UpnpSearchResponder::RespondRootDevice(const UpnpResponse& base, const UpnpRootDevice& root,
                                            const std::string& target, unsigned delay_ms) {
  Queue(base, target, root.GetRootDevice().UDN + "::upnp:rootdevice", delay_ms);
}

void UpnpSearchResponder::RespondAll(const UpnpRootDevice& root, const UpnpResponse& base,
                                     unsigned delay_ms) {
  tavik::osa::MutexAutoLock lock(&root.GetLock());
  RespondRootDevice(base, root, "upnp:rootdevice", delay_ms);
  std::list<const UpnpDevice*> devices;
  root.GetDeviceList(devices);
  for (const UpnpDevice* device : devices) {
    Queue(base, device->UDN, device->UDN, delay_ms);
    Queue(base, device->deviceType, device->UDN + "::" + device->deviceType, delay_ms);
    for (const UpnpService& service : device->services) {
      Queue(base, service.serviceType, device->UDN + "::" + service.serviceType, delay_ms);
    }
  }
}

bool UpnpSearchResponder::RespondToSearch(const std::string& url, const UpnpRootDevice& root,
                                          const std::string& target, const _ipaddr_t& searcher,
                                          unsigned delay_ms) {
  try {
    logger_->Trace("Search Response: searchTarget = %s : searchDest = %s:%i : delay = %dms",
                   target.c_str(), searcher.GetAddr() != nullptr ? searcher.GetAddr() : "",
                   static_cast<int>(searcher.GetPort()), static_cast<int>(delay_ms));
    UpnpResponse base;
    base.SetCode(200);
    base.SetDest(searcher);
    base.SetCatchControl("max-age=1800");
    base.SetServer("castrel-events");
    base.SetHeader("PRAGMA", "");
    base.SetLocation(url.c_str());
    std::string classified = target;
    if (target.size() > kClassifiedLength) {
      logger_->Warning("ST header is %u bytes, truncating to %u bytes. Original: '%s'",
                       static_cast<unsigned>(target.size()),
                       static_cast<unsigned>(kClassifiedLength), target.c_str());
      classified = target.substr(0, kClassifiedLength);
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : classified) {
      if (c == ':') {
        if (!part.empty()) {
          parts.push_back(part);
        }
        part.clear();
      } else {
        part += c;
      }
    }
    if (!part.empty()) {
      parts.push_back(part);
    }
    if (parts.empty()) {
      return false;
    }
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    std::list<const UpnpDevice*> devices;
    const std::string& kind = parts[0];
    if (kind == "ssdp") {
      RespondAll(root, base, delay_ms);
      return true;
    }
    if (kind == "upnp") {
      RespondRootDevice(base, root, target, delay_ms);
      return true;
    }
    if (kind == "uuid") {
      if (root.GetRootDevice().UDN == target) {
        RespondRootDevice(base, root, target, delay_ms);
      }
      root.GetDeviceList(devices);
      for (const UpnpDevice* device : devices) {
        if (device->UDN == target) {
          Queue(base, target, device->UDN, delay_ms);
        }
      }
      return true;
    }
    if (kind == "urn") {
      if (parts.size() < 3) {
        return false;
      }
      root.GetRootDevice();
      root.GetDeviceList(devices);
      for (const UpnpDevice* device : devices) {
        if (parts[2] == "service") {
          for (const UpnpService& service : device->services) {
            if (service.serviceType == target) {
              Queue(base, target, device->UDN + "::" + service.serviceType, delay_ms);
            }
          }
        } else if (device->deviceType == target) {
          Queue(base, target, device->UDN + "::" + target, delay_ms);
        }
      }
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    logger_->Error("Error UpnpRootDeviceMgr::SearchResponse: %s", e.what());
  } catch (...) {
    logger_->Error("Error UpnpRootDeviceMgr::SearchResponse: %s", "unknown");
  }
  return false;
}

}  // namespace castrel::events
