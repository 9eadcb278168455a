#pragma once

#include <climits>
#include <memory>
#include <string>

#include "castrel/events/ISystemLog.h"
#include "castrel/events/RegistrationMessage.h"
#include "castrel/events/UpnpSsdp.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/osa/Thread.h"
#include "tavik/osa/tMsgQueue.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

class CastrelEventsEnv;
class IRegistrationStateMachine;
class UpnpRootDeviceMgr;

// Feeds a message handler from a queue of 500 on the thread that runs it,
// and hands it a time-out whenever the wait it asked for ran out.
// SendMsg and Stop are thread-safe; Run runs on one thread.
template <class T>
class MessageThread : public tavik::osa::Runnable {
 public:
  static constexpr unsigned short kCapacity = 500;
  struct WireMessage {
    T message;
    bool stop = false;
  };

  // `handler` (not owned) must outlive the thread.
  explicit MessageThread(IMessageHandler<T>* handler)
      : handler_(handler), queue_("MessageThreadQ", kCapacity) {}
  ~MessageThread() override = default;

  // Throws tavik::osa::Exception "Message Queue Is Full".
  void SendMsg(const T& message) { queue_.SendMsg(WireMessage{message, false}); }
  // Asks Run to return after the messages queued before; throws as SendMsg.
  void Stop() override { queue_.SendMsg(WireMessage{T(), true}); }

  void Run() override {
    tavik::osa::TimeSpan wait = tavik::osa::TimeSpan::Zero();
    for (;;) {
      unsigned timeout = UINT_MAX;
      if (!(wait == tavik::osa::TimeSpan::Forever())) {
        const long long ms = wait.WholeMilliseconds();
        timeout = ms <= 0 ? 0U : (ms >= UINT_MAX ? UINT_MAX - 1 : static_cast<unsigned>(ms));
      }
      WireMessage element;
      if (!queue_.TryGetMsg(element, timeout)) {
        wait = handler_->Handle(nullptr);
      } else if (element.stop) {
        handler_->ShutDown();
        return;
      } else {
        wait = handler_->Handle(&element.message);
      }
    }
  }

 private:
  IMessageHandler<T>* handler_;
  tavik::osa::tMsgQueue<WireMessage> queue_;
};

// What the registration's message sources ask of it.
class IRegistrationController {
 public:
  virtual ~IRegistrationController() = default;
  virtual void NewSmLocator(const std::string& url) = 0;
  virtual void DeviceDescriptionChanged() = 0;
  virtual void ForceRegister(const std::string& address) = 0;
  virtual void ResetSecurity() = 0;
  virtual void ResetSynced() = 0;
};

// Listens for the VMS system manager locator's announcements on
// 239.255.255.250:2901 and reports each new locator URL once.
// Receive runs on the SSDP server's receiving thread.
class SmLocatorWatcher : public IUpnpSubscriber {
 public:
  static constexpr const char* kAddress = "239.255.255.250:2901";
  static constexpr const char* kLocatorUrn =
      "urn:schemas-vantrel-com:service:SystemManagerLocator:1";
  // `controller` (not owned) must outlive the watcher. `address` is for
  // tests; the SSDP server's exceptions pass.
  explicit SmLocatorWatcher(IRegistrationController* controller,
                            const std::string& address = kAddress);
  ~SmLocatorWatcher() override;
  // Takes every request (returns true).
  bool Receive(tavik::inet::UpnpRequest& request) override;
  bool Receive(tavik::inet::UpnpResponse& response) override;

 private:
  tavik::core::Logger* logger_;
  std::unique_ptr<UpnpDiscServer> server_;
  unsigned subscription_ = 0;
  IRegistrationController* controller_;
  std::string last_url_;
};

// The bus service "com.vantrel.castrel.smRegistration". Its construction
// replays the stored forced address ("Address") to the controller.
class SmRegistrationProvider : public tavik::interfaces::ISmRegistrationProvider {
 public:
  SmRegistrationProvider(IRegistrationController* controller, CastrelEventsEnv* env);
  ~SmRegistrationProvider() override;
  bool IsRegistered() override;
  bool IsSynced() override;
  void ResetSecurity() override;
  void ResetSynced() override;
  // Also stores the address under "Address".
  void ForceRegister(const std::string& address) override;

 private:
  IRegistrationController* controller_;
  std::unique_ptr<tavik::interfaces::InterfaceServer> server_;
  tavik::settings::TavikSettingsClient* settings_;
};

class SystemManagerUpnpImpl;

// Registers the camera with the VMS system manager and keeps it registered:
// the registration state machine on its own thread, fed by the locator
// watcher, the bus service, the environment's system log and the host.
// Build it after the first announcement; deleting it says good-bye to the
// manager (after the messages queued before) and returns.
class __attribute__((visibility("default"))) SystemManagerUpnp {
 public:
  SystemManagerUpnp(CastrelEventsEnv* env, UpnpRootDeviceMgr* root_device_mgr);
  virtual ~SystemManagerUpnp();
  SystemManagerUpnp(const SystemManagerUpnp&) = delete;
  SystemManagerUpnp& operator=(const SystemManagerUpnp&) = delete;
  void DeviceDescriptionChanged();

 private:
  std::unique_ptr<SystemManagerUpnpImpl> impl_;
};

// The queueing side of the registration. The ISystemLog operations never
// throw: with the queue full the message is dropped with a WARNING.
class SystemManagerUpnpImpl : public IRegistrationController, public ISystemLog {
 public:
  SystemManagerUpnpImpl(CastrelEventsEnv* env, UpnpRootDeviceMgr* root_device_mgr);
  // For tests: the given machine (owned) instead of one made on `env`.
  SystemManagerUpnpImpl(CastrelEventsEnv* env, IRegistrationStateMachine* machine,
                        const std::string& locator_address);
  ~SystemManagerUpnpImpl() override;

  void NewSmLocator(const std::string& url) override;
  void DeviceDescriptionChanged() override;
  void ForceRegister(const std::string& address) override;
  void ResetSecurity() override;
  void ResetSynced() override;
  void LogVideoLoss(bool lost) override;
  void LogAlarm(bool active) override;
  void LogMotionAlarm(bool active) override;
  void LogAnalyticAlarm(bool active) override;

 private:
  void Start(const std::string& locator_address);
  void Queue(const RegistrationMessage& message);
  void QueueLog(const RegistrationMessage& message) noexcept;

  CastrelEventsEnv* env_;
  tavik::core::Logger* logger_;
  std::unique_ptr<IRegistrationStateMachine> machine_;
  std::unique_ptr<MessageThread<RegistrationMessage>> message_thread_;
  std::unique_ptr<tavik::osa::Thread> thread_;
  std::unique_ptr<SmLocatorWatcher> watcher_;
  std::unique_ptr<SmRegistrationProvider> provider_;
};

}  // namespace castrel::events
