#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/osa/Thread.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/IPropertyEventsHandler.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

class SubscriptionManagerImp;

// The camera's monitoring state topics: processor usage
// ("tns1:Monitoring/ProcessorUsage", the 15-minute load average), the link
// of eth0 ("tns1:Monitoring/LinkStatus", from the networking provider), the
// last reboot and the last clock synchronisation
// ("tns1:Monitoring/OperatingTime/LastReboot" and ".../LastClockSynchronization",
// the latter asked of the local time daemon's control protocol).
//
// The thread "MonitoringEventsImp" samples the four once per minute of the
// environment's clock (tested every 500 ms) and publishes one list per cycle
// of what appeared (Initialized), changed (Changed) or went (Deleted). New
// subscriptions get the current values as Initialized messages.
//
// Settings, read once, from the group "MonitoringEventsImp" when it exists:
// "LoadAvgFile" (/proc/loadavg), "UptimeFile" (/proc/uptime), "NTPPort" (123).
//
// Thread-safe: the last values are written by the thread and read by
// GetPropertyEvents under mutex_. A cycle's list goes to the subscription
// manager with no lock of this object held, and only after the values are
// stored and the first cycle is marked ended, so that a subscription waiting
// for it in GetPropertyEvents (under the manager's lock) never blocks the
// hand-over.
class MonitoringEventsImp : public IVorlanService,
                            public IPropertyEventsHandler,
                            public osa::Runnable {
 public:
  // Registers the topics and the handler and starts the thread; errors of
  // the settings client, the registrations and the thread pass on.
  explicit MonitoringEventsImp(VorlanEnv* env);
  // Waits for the first cycle, stops and joins the thread: within about a
  // second once the first cycle has ended.
  ~MonitoringEventsImp() override;
  MonitoringEventsImp(const MonitoringEventsImp&) = delete;
  MonitoringEventsImp& operator=(const MonitoringEventsImp&) = delete;

  // Waits for the end of the first cycle; then one Initialized message per
  // known value, all with one time: processor usage, the link (when its
  // speed is not 0), the last reboot, and always the clock synchronisation.
  std::vector<Message> GetPropertyEvents() override;
  void Run() override;
  // Asks the thread to end after its current sleep.
  void Stop() override;

  // Waits until the end of the first cycle when none has ended yet, else
  // until the end of the next one (its list handed over). Returns at once
  // once stopped.
  void __Refresh();

 private:
  struct Link {
    bool auto_negotiation = false;
    int speed = 0;  // Mbit/s; 0 = no link information
    bool full_duplex = false;
  };

  void Cycle(std::vector<Message>& out);
  void SampleLoad(std::vector<Message>& out);
  void SampleLink(std::vector<Message>& out);
  void SampleReboot(std::vector<Message>& out);
  void SampleClockSync(std::vector<Message>& out);
  Link ReadLink() const;
  Message LoadMessage(const VorlanTime& time, const std::string& value) const;
  Message LinkMessage(const VorlanTime& time, const Link& link) const;
  Message StatusMessage(const char* topic, const VorlanTime& time, const std::string& value) const;

  core::Logger* logger_;
  VorlanEnv* env_;
  SubscriptionManagerImp* subscriptions_;
  std::string load_avg_path_ = "/proc/loadavg";
  std::string uptime_path_ = "/proc/uptime";
  int ntp_port_ = 123;
  std::string tt_namespace_;

  std::mutex mutex_;
  std::condition_variable condition_;
  // The published values. Written by the thread under mutex_.
  std::string last_load_;
  std::string last_reboot_;
  std::string last_clock_sync_;
  Link link_;
  bool started_ = false;    // Guarded by mutex_: a cycle has ended.
  bool stopped_ = false;    // Guarded by mutex_.
  unsigned cycles_ = 0;     // Guarded by mutex_: cycles whose list was handed over.
  VorlanTime cycle_start_;  // The thread's own.
  std::unique_ptr<osa::Thread> thread_;
};

}  // namespace tavik::vorlan::onvif::eventing
