#pragma once

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tavik/inet/IUdpBufferAccept.h"
#include "tavik/inet/IpAddr.h"
#include "tavik/inet/UpnpRequest.h"
#include "tavik/inet/UpnpResponse.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
class Logger;
}

namespace tavik::osa {
class MulticastServer;
class UdpSocket;
}  // namespace tavik::osa

namespace castrel::events {

class UpnpRootDevice;

// Puts SSDP messages on the wire.
class IUpnpSender {
 public:
  virtual ~IUpnpSender() = default;
  virtual void Send(const tavik::inet::UpnpRequest& request) = 0;
  virtual void Send(const tavik::inet::UpnpResponse& response) = 0;
};

// Is offered each SSDP datagram a server receives; true ends the dispatch of
// that datagram.
class IUpnpSubscriber {
 public:
  IUpnpSubscriber() = default;
  IUpnpSubscriber(const IUpnpSubscriber&) {}
  IUpnpSubscriber& operator=(const IUpnpSubscriber&) { return *this; }
  virtual ~IUpnpSubscriber() = default;
  virtual bool Receive(tavik::inet::UpnpRequest& request) = 0;
  virtual bool Receive(tavik::inet::UpnpResponse& response) = 0;
};

// One SSDP endpoint: joins the multicast group on its port, offers every
// datagram to the subscribers in the order they subscribed, and sends each
// message twice through a socket of its own (on a free port, outside the
// group: it is never read).
//
// Datagrams are dispatched on the thread "MulticastSocketThread" under the
// server's lock, which Subscribe and Unsubscribe take too; Send takes no
// lock. The subscribers are not owned and must be unsubscribed before the
// server goes.
class UpnpDiscServer : public IUpnpSender, public tavik::osa::IUdpBufferAccept {
 public:
  // Throws the socket layer's exception when the sending socket cannot be
  // bound, and std::runtime_error when the group cannot be joined.
  explicit UpnpDiscServer(const _ipaddr_t& group);
  ~UpnpDiscServer() override;

  void Send(const tavik::inet::UpnpRequest& request) override;
  void Send(const tavik::inet::UpnpResponse& response) override;
  // Ids come from one counter of the process, from 1.
  virtual unsigned Subscribe(IUpnpSubscriber* subscriber);
  // Throws tavik::osa::Exception "Invalid ID".
  virtual void Unsubscribe(unsigned id);
  void AcceptBuffer(const unsigned char* data, int length,
                    tavik::osa::UdpSocket::Info& info) override;

  void OnStart() const;
  void OnStartError() const;

  // Parses one datagram (a response when it begins "HTTP/1.1", else a
  // request), stamps its addresses and offers it to the subscribers in
  // order until one takes it. Throws what parsing and the subscribers throw.
  static void OfferDatagram(const std::string& text, const tavik::osa::UdpSocket::Info& info,
                            const std::vector<IUpnpSubscriber*>& subscribers);

 private:
  void SendText(const std::string& text, const _ipaddr_t& destination);

  std::map<unsigned, IUpnpSubscriber*> subscribers_;  // Guarded by lock_.
  tavik::osa::Mutex lock_;
  std::unique_ptr<tavik::osa::UdpSocket> client_;
  std::unique_ptr<tavik::osa::MulticastServer> server_;
  tavik::core::Logger* logger_;
};

// One announcement channel: messages go to 239.255.255.250 on sendPort,
// HOST names hostPort.
struct NotifyPort {
  std::string sendPort;
  std::string hostPort;
};

// Builds the ssdp:alive and ssdp:byebye NOTIFY messages of the whole device
// tree, per notify port, and hands them to the sender. Runs on the caller's
// thread under the model's lock.
class UpnpNotifier {
 public:
  UpnpNotifier(const std::vector<NotifyPort>& ports, IUpnpSender* sender);

  // 1 + 2 x devices + services messages per port.
  void AdvertiseDevice(const std::string& url, const UpnpRootDevice& root) const;
  // 1 + devices + services messages per port.
  void DeviceByeBye(const std::string& url, const UpnpRootDevice& root) const;

 private:
  tavik::core::Logger* logger_;
  std::vector<NotifyPort> ports_;
  IUpnpSender* sender_;
};

// Answers accepted M-SEARCH requests: one response per matching root device,
// device, UDN or service, each sent by a worker thread after the delay. Due
// times are on the monotonic clock, so a step of the wall clock never holds
// answers back.
class UpnpSearchResponder {
 public:
  class DelayedSender : public tavik::osa::Runnable {
   public:
    static constexpr std::size_t kMaxQueued = 100;

    struct MsgInfo {
      MsgInfo();
      std::chrono::steady_clock::time_point due;
      tavik::inet::UpnpResponse response;
      bool operator<(const MsgInfo& other) const { return due < other.due; }
    };

    DelayedSender(tavik::core::Logger* logger, IUpnpSender* sender);
    ~DelayedSender() override;

    // Queues a copy due after `delay_ms`; with the queue full the earliest
    // answer goes out at once on the caller's thread.
    void queueResponse(unsigned delay_ms, const tavik::inet::UpnpResponse& response);
    void Run() override;
    void Stop() override;
    std::size_t Queued() const;

   private:
    void SendOne(const tavik::inet::UpnpResponse& response);

    bool stop_ = false;  // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::multiset<MsgInfo> queue_;  // Guarded by mutex_; equal due times in arrival order.
    tavik::core::Logger* logger_;
    IUpnpSender* sender_;
  };

  explicit UpnpSearchResponder(IUpnpSender* sender);
  ~UpnpSearchResponder();
  UpnpSearchResponder(const UpnpSearchResponder&) = delete;
  UpnpSearchResponder& operator=(const UpnpSearchResponder&) = delete;

  // True when the target was recognised, also when nothing matched.
  bool RespondToSearch(const std::string& url, const UpnpRootDevice& root,
                       const std::string& target, const _ipaddr_t& searcher, unsigned delay_ms);
  void RespondAll(const UpnpRootDevice& root, const tavik::inet::UpnpResponse& base,
                  unsigned delay_ms);
  void RespondRootDevice(const tavik::inet::UpnpResponse& base, const UpnpRootDevice& root,
                         const std::string& target, unsigned delay_ms);
  DelayedSender& GetDelayedSender() { return *delayed_; }

 private:
  void Queue(const tavik::inet::UpnpResponse& base, const std::string& st, const std::string& usn,
             unsigned delay_ms);

  tavik::core::Logger* logger_;
  IUpnpSender* sender_;
  std::unique_ptr<DelayedSender> delayed_;
  std::unique_ptr<tavik::osa::Thread> thread_;
};

}  // namespace castrel::events
