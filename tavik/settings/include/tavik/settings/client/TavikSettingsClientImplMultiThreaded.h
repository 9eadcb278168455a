#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"
#include "tavik/osa/tMsgQueue.h"
#include "tavik/settings/client/RemoteCommand.h"
#include "tavik/settings/client/TavikSettingsClientImpl.h"
#include "tavik/settings/client/TavikSettingsConnection.h"

namespace tavik::settings::client {

// The settings client that programs use: a connection thread "TavikSettings"
// keeps the connection up (reconnecting every second after a loss and
// subscribing again to every group still subscribed), reads everything the
// server sends, runs the subscribed callbacks for change notices and hands
// replies to the caller waiting for them.
//
// Callers on any thread write their requests directly, serialised by
// "sendMutex", a semaphore the connection thread holds whenever the
// connection is down: a caller waits at most the send time-out (10000 ms)
// and then gets tavik::osa::LockException "Semaphore::Lock timeout after
// 10000ms". Requests without reply (merge, overwrite, restore) return once
// written; one request with a reply (get, test-and-merge) is outstanding at a
// time. Failures: "<op> lost connection to tavik-settings-server" when the
// write fails, "<op> failed to communicate with tavik-settings-server" when
// the connection is lost before the reply or the reply is not the expected
// one.
//
// Callbacks run on the connection thread under this client's dispatcher
// lock; they must not wait for a reply from this same client. A callback
// that throws is logged; the other callbacks still run and the connection
// stays up. The destructor sends "quit" and joins the thread.
class TavikSettingsClientImplMultiThreaded : public TavikSettingsClientImpl, public osa::Runnable {
 public:
  static constexpr unsigned kSendTimeoutMs = 10000;

  struct ResponseStatus {
    bool handled = false;
    bool result = false;
  };

  explicit TavikSettingsClientImplMultiThreaded(
      std::unique_ptr<TavikSettingsConnection> connection);
  ~TavikSettingsClientImplMultiThreaded() override;

  void GetSettings(const GroupNameCollection& groups, core::IniFile& out) const override;
  void MergeSettings(const core::IniFile& ini, unsigned flags) override;
  bool TestAndMerge(const core::IniFile& test, const core::IniFile& merge) override;
  void Subscribe(IChangeCallback* callback, const GroupNameCollection& groups) override;
  void OverwriteSettings(const GroupNameCollection& groups, const core::IniFile& ini) override;
  void RestoreToDefaults(const GroupNameCollection& groups) override;

  void Run() override;
  void Stop() override {}

 private:
  bool RunCommand(const char* name, std::unique_ptr<RemoteCommand> command) const;
  void TakeSendMutex(const char* name) const;
  // Writes the request; with sendMutex held. Throws "<name> lost connection
  // to tavik-settings-server" when the write fails.
  void SendRequest(const char* name, RemoteCommand& command) const;
  void ReleaseSendMutex() const;
  void ReadLoop();
  // `released`: whether the thread had given sendMutex out.
  void ConnectionLost(bool released);
  // Sleeps, but returns early once the client is being destroyed.
  void Pause(unsigned ms);

  std::unique_ptr<osa::Thread> _pThread;
  std::atomic<bool> _stop{false};
  std::unique_ptr<TavikSettingsConnection> _pConnection;
  mutable osa::Mutex _requestMutex;
  mutable osa::Semaphore _sendMutex;
  unsigned _sendTimeout = kSendTimeoutMs;
  mutable osa::tMsgQueue<RemoteCommand*> _requestQueue;
  mutable osa::tMsgQueue<ResponseStatus> _responseQueue;
  std::mutex _pauseMutex;
  std::condition_variable _pauseCv;
};

}  // namespace tavik::settings::client
