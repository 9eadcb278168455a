#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/TypeInfo.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core
namespace tavik::osa {
class ITimeSource;
}  // namespace tavik::osa
namespace tavik::settings {
class TavikSettingsClient;
}  // namespace tavik::settings

namespace tavik::vorlan::onvif::eventing {
class TopicSet;
}  // namespace tavik::vorlan::onvif::eventing

namespace tavik::vorlan {

class ServiceRegistry;
class VorlanTime;

// The web service's process-wide environment: the settings client, the clock,
// the main loop's wake-up pipe, the API call counters and the implementation
// objects ("imps"). An imp is created the first time its type is summoned, by
// the spawn function registered for it, and handed out from then on; imps are
// deleted in reverse order of their creation when the environment goes.
//
// Thread-safe: spawning is serialised by a recursive lock (spawn functions
// summon their dependencies on the same thread), so two threads summoning one
// type get one imp; an imp already made is handed out without waiting for a
// spawn in progress on another thread. Once destruction has begun no summon
// spawns any more.
// TerminateMainLoop may run in a signal handler.
class VorlanEnv {
 public:
  // The production environment over a settings client (not owned); takes the
  // process-wide service registry. Throws "Parameter pSettingsClient was
  // NULL" and "VorlanEnv singleton already exists".
  explicit VorlanEnv(settings::TavikSettingsClient* settings_client);
  // An environment without settings server: a local-file client over
  // `local_settings`, owned; `time_source` (owned) or the wall clock; no
  // service registry.
  VorlanEnv(const core::IniFile& local_settings, osa::ITimeSource* time_source);
  ~VorlanEnv();
  VorlanEnv(const VorlanEnv&) = delete;
  VorlanEnv& operator=(const VorlanEnv&) = delete;

  // The environment; aborts the process when there is none.
  static VorlanEnv* Get();

  // The clock of every environment made later over a settings client: what
  // `factory` returns (owned by the environment); null gives the wall clock.
  // For test programs, before their environment is made.
  static void SetClockFactory(osa::ITimeSource* (*factory)());

  // Sets the registry only when the environment has none.
  void ReplaceServiceRegistry(ServiceRegistry* registry);

  // The imp of the type, created on first use; null when it cannot be made.
  IVorlanService* TrySummonImp(const TypeInfo& type);
  // As TrySummonImp; throws "No imp with type <name> was found" instead.
  IVorlanService* SummonImp(const TypeInfo& type);
  // The imp recorded for the type, or null; never spawns one.
  IVorlanService* FindImp(const TypeInfo& type) const;
  template <class T>
  T* FindImpAs() const {
    return dynamic_cast<T*>(FindImp(TypeInfo::Of<T>()));
  }
  // Runs the spawn function without recording the result; null on failure.
  IVorlanService* TrySpawnImp(const TypeInfo& type);
  // Records an imp made elsewhere; the environment owns it from then on.
  // Throws when the type is already recorded (the imp is then not owned).
  void AddImp(const TypeInfo& type, IVorlanService* imp);
  // Summons every registered type, in ascending type order.
  void SpawnAutomaticImps();

  // The imp of T as T. Throws as SummonImp, or "Invalid type registered for
  // imp<name>" when the recorded object is not a T.
  template <class T>
  T& SummonImpAs() {
    T* imp = dynamic_cast<T*>(SummonImp(TypeInfo::Of<T>()));
    if (imp == nullptr)
      throw osa::Exception("Invalid type registered for imp" + TypeInfo::Of<T>().ToString());
    return *imp;
  }
  // The imp of T as T, or null (no imp, or one of another class).
  template <class T>
  T* TrySummonImpAs() {
    return dynamic_cast<T*>(TrySummonImp(TypeInfo::Of<T>()));
  }

  // "[Device/ReadOnly]ModelName", read on every call; empty when missing.
  std::string GetDeviceModelName() const;

  // Wakes the main loop for good: the pipe is never read, so every later
  // SleepMainLoop returns at once. Async-signal-safe.
  void TerminateMainLoop() const;
  // Waits for the wake-up at most `timeout_us` microseconds (0: no limit).
  // True when woken; false on time-out or an interrupted wait.
  bool SleepMainLoop(unsigned timeout_us) const;

  // Counts one call of an API operation; every 100th call writes the counters
  // to "Applications/vorlan/stats". The first call takes the stored counters
  // over.
  void LogApi(const std::string& key);
  void WriteApiLogToTavikSettings() const;

  settings::TavikSettingsClient* GetTavikSettingsClient() const { return settings_client_; }
  osa::ITimeSource* GetTimeSource() const { return time_source_; }
  // The current time of the environment's clock. Any thread.
  VorlanTime Now() const;

  // The one event topic set of the process, on which every event producer
  // registers its topics. Lives as long as the environment.
  std::unique_ptr<onvif::eventing::TopicSet> topicSet;

 private:
  void Construct();
  void WriteCountersLocked() const;  // Caller holds api_mutex_.
  // The recorded imp of the type or null, and whether disposing has begun.
  IVorlanService* LookUpImp(const TypeInfo& type, bool& disposing) const;

  core::Logger* logger_;
  settings::TavikSettingsClient* settings_client_ = nullptr;
  bool owns_client_ = false;
  ServiceRegistry* registry_ = nullptr;
  osa::ITimeSource* time_source_ = nullptr;

  // Held for a whole spawn; taken before table_mutex_, never while holding it.
  mutable std::recursive_mutex imp_mutex_;
  std::list<TypeInfo> spawn_stack_;  // Guarded by imp_mutex_.
  // Held only to read or change the table of imps.
  mutable std::mutex table_mutex_;
  std::map<TypeInfo, IVorlanService*> imps_;                       // Guarded by table_mutex_.
  std::list<std::pair<TypeInfo, IVorlanService*>> creation_list_;  // Guarded by table_mutex_.
  bool disposing_ = false;                                         // Guarded by table_mutex_.

  mutable std::mutex api_mutex_;
  std::map<std::string, unsigned long> api_counters_;  // Guarded by api_mutex_.
  unsigned calls_since_write_ = 0;                     // Guarded by api_mutex_.

  int loop_read_fd_ = -1;
  int loop_write_fd_ = -1;
  void* ipc_logging_ = nullptr;

  static std::atomic<VorlanEnv*> _instance;
};

}  // namespace tavik::vorlan
