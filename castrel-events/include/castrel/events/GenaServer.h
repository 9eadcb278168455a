#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "castrel/events/GenaDeliveryWorkers.h"
#include "castrel/events/GenaEventSource.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/ITcpSocketAccept.h"
#include "tavik/inet/Url.h"
#include "tavik/osa/TimeSpan.h"

namespace tavik::core {
class Logger;
}

namespace tavik::osa {
class TcpServer;
class TcpSocket;
}  // namespace tavik::osa

namespace castrel::events {

class CastrelEventsEnv;

// A 16-byte identifier (subscription IDs); compared bytewise.
struct _uuid_t {
  explicit _uuid_t(signed char random = 0);
  explicit _uuid_t(const unsigned char bytes[16]);
  bool operator<(const _uuid_t& other) const;
  bool operator==(const _uuid_t& other) const;
  bool operator!=(const _uuid_t& other) const { return !(*this == other); }
  static _uuid_t min() { return _uuid_t(); }
  static _uuid_t empty() { return _uuid_t(); }
  bool IsEmpty() const { return *this == _uuid_t(); }
  // 2: 8-4-4-4-12 lower-case digits; 3: 32 digits; else the grouped form in
  // braces.
  std::string ToString(int format) const;

  unsigned char bytes[16];
};

// One NOTIFY ready to go: the callbacks to try in order and the request.
struct GenaDelivery {
  std::vector<tavik::inet::Url> callbacks;
  std::string body;
  std::map<std::string, std::string> headers;
  // Not sent before this time; the later deliveries of the same SID wait
  // too, so the order of its SEQ stays. Other subscriptions' go on.
  std::chrono::steady_clock::time_point not_before{};
};

// One GENA subscription: its SID, the SEQ of its next NOTIFY, its lifetime,
// its source and its callback URLs.
//
// Used under the subscription manager's table lock only.
class Subscription {
 public:
  Subscription();
  virtual ~Subscription() = default;
  Subscription(const Subscription&) = default;
  Subscription& operator=(const Subscription&) = default;

  // The monotonic clock of lifetimes, in microseconds; tests set their own
  // (null restores the system's) before any subscription exists.
  using NowFunction = std::int64_t (*)();
  static void SetClockForTesting(NowFunction now);

  const _uuid_t& GetID() const { return id_; }
  void SetTimeout(tavik::osa::TimeSpan timeout) { timeout_ = timeout; }
  void ResetTimeout();
  bool HasTimedOut() const;
  void SetEventSource(const GenaEventSource* source) { source_ = source; }
  const GenaEventSource* GetEventSource() const { return source_; }
  void AddCallback(const tavik::inet::Url& url) { callbacks_.push_back(url); }
  // The address the subscription came from (the front's X-Forwarded-For).
  void SetClient(const std::string& client) { client_ = client; }
  const std::string& GetClient() const { return client_; }
  const std::list<tavik::inet::Url>& GetCallbacks() const { return callbacks_; }
  std::string GetFirstCallbackUrl() const;
  int GetEventKey() const { return event_key_; }

  // The NOTIFY of these variables, using up one SEQ.
  GenaDelivery CreateNotifyMessage(const EventSourceIdentifier& identifier,
                                   const GenaEventSource::Variables& variables) const;
  // The NOTIFY of the source's current state; none when the subscription
  // has no source or the source sends no initial state (logged).
  bool CreateInitialNotify(GenaDelivery& out) const;

  // Tries the callbacks in order until one takes the request; each failure
  // is logged. Callbacks are reached over TCP at numeric addresses only.
  static void SendNotify(const GenaDelivery& delivery);
  // Connects (1 s), writes, closes; throws the socket layer's exceptions.
  static void StreamRequest(const tavik::inet::Url& callback, const std::string& wire);

 private:
  tavik::core::Logger* logger_;
  _uuid_t id_;
  mutable int event_key_ = 0;
  tavik::osa::TimeSpan timeout_;
  const GenaEventSource* source_ = nullptr;
  std::int64_t start_us_;
  std::list<tavik::inet::Url> callbacks_;
  std::string client_;
};

// The subscription table, the event sources and the NOTIFY delivery.
//
// Requests come from the GENA server's thread, events from the sources'
// threads. NOTIFYs are built under the table lock (so SEQ follows the order
// of events) and handed to one delivery thread, which passes them on in that
// order without the lock to the delivery workers: no firing thread waits on
// a subscriber, and no subscriber on another. The queue holds at most
// kMaxQueued messages; when full the oldest is dropped with a WARNING.
class SubscriptionManager {
 public:
  static constexpr std::size_t kMaxSubscriptions = 256;
  // Of those, one client address holds at most this many (503 beyond).
  static constexpr std::size_t kMaxSubscriptionsPerClient = 64;
  // A CALLBACK names at most this many URLs, each "http://" with a numeric
  // host (412 otherwise).
  static constexpr std::size_t kMaxCallbacks = 4;
  // NOTIFYs of different subscriptions go out side by side on this many
  // threads; one subscription keeps at most kMaxPendingPerSubscription
  // waiting.
  static constexpr std::size_t kDeliveryThreads = 8;
  static constexpr std::size_t kMaxPendingPerSubscription = 100;
  static constexpr std::size_t kMaxQueued = 1000;
  static constexpr std::chrono::milliseconds kInitialNotifyDelay{200};

  // Takes the sources; with an environment and none given, creates the
  // camera's (GenaEventSourceFactory).
  SubscriptionManager(CastrelEventsEnv* env,
                      std::vector<std::unique_ptr<GenaEventSource>> sources = {});
  ~SubscriptionManager();
  SubscriptionManager(const SubscriptionManager&) = delete;
  SubscriptionManager& operator=(const SubscriptionManager&) = delete;

  // The SID of a subscription just added, else the empty value. Throws
  // tavik::osa::Exception for another method and std::invalid_argument for a
  // callback URL that does not parse.
  _uuid_t HandleRequest(const std::string& client, const tavik::inet::HttpRequest& request,
                        tavik::inet::HttpResponse& response);
  _uuid_t Subscribe(const tavik::inet::HttpRequest& request, const std::string& client,
                    tavik::inet::HttpResponse& response);
  void ReSubscribe(const tavik::inet::HttpRequest& request, tavik::inet::HttpResponse& response);
  void Unsubscribe(const tavik::inet::HttpRequest& request, tavik::inet::HttpResponse& response);
  int ConfigureSubscription(Subscription& subscription, const std::string& client,
                            const tavik::inet::HttpRequest& request);
  static int ParseSID(_uuid_t& id, const char* text);
  void PruneExpiredSubscriptions();
  void OnEvent(const GenaEventSource* source, GenaEventSource::Variables variables);
  void SendInitialNotify(const _uuid_t& id);
  const GenaEventSource* TryGetEventSourceForPath(const char* path) const;
  std::size_t GetSubscriptionCount() const;
  // Waits until every queued NOTIFY was tried (tests).
  void Flush();
  // How long a new subscription's initial NOTIFY waits (tests); call before
  // the first subscription.
  void SetInitialNotifyDelay(std::chrono::milliseconds delay) { initial_notify_delay_ = delay; }

 private:
  void PruneLocked();
  void Enqueue(GenaDelivery delivery);
  void DeliveryLoop();

  tavik::core::Logger* logger_;
  std::vector<std::unique_ptr<GenaEventSource>> sources_;
  std::map<_uuid_t, Subscription> table_;  // Guarded by table_mutex_.
  mutable std::mutex table_mutex_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<GenaDelivery> queue_;  // Guarded by queue_mutex_.
  bool sending_ = false;            // Guarded by queue_mutex_.
  bool stopping_ = false;           // Guarded by queue_mutex_.
  std::unique_ptr<GenaDeliveryWorkers> workers_;
  std::thread delivery_;
  std::chrono::milliseconds initial_notify_delay_ = kInitialNotifyDelay;
};

// The GENA requests of the front on the local socket "gena-server": one
// request per connection, read under a whole-request deadline, answered
// "HTTP/1.0 <code> <reason>" with no body; no answer for a request that does
// not parse or another method. The initial NOTIFY of a new subscription is
// queued after the answer went out and the connection closed.
class GenaServer : public tavik::osa::ITcpSocketAccept {
 public:
  static constexpr const char* kSocketName = "gena-server";
  static constexpr int kRequestSeconds = 5;
  static constexpr std::size_t kMaxRequest = 64 * 1024;

  explicit GenaServer(CastrelEventsEnv* env,
                      std::vector<std::unique_ptr<GenaEventSource>> sources = {},
                      const char* socket_name = kSocketName);
  ~GenaServer() override;

  void AcceptSocket(tavik::osa::TcpSocket* socket) override;
  SubscriptionManager& GetSubscriptionManager() { return *manager_; }

  // The answer to one request text as the socket would carry it; "" when
  // there is none. Throws nothing.
  std::string HandleText(const std::string& client, const std::string& text, _uuid_t& added);

 private:
  CastrelEventsEnv* env_;
  std::unique_ptr<tavik::osa::TcpServer> server_;
  std::unique_ptr<SubscriptionManager> manager_;
  tavik::core::Logger* logger_;
};

}  // namespace castrel::events
