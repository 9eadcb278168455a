#include "tavik/vorlan/VorlanEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "vmark/core/Logging.h"

namespace tavik::vorlan {

namespace {
constexpr const char* kStatsGroup = "Applications/vorlan/stats";
constexpr unsigned kCallsPerWrite = 100;

// The value's leading decimal digits; 0 without any, saturating on overflow.
unsigned long LeadingDigits(const std::string& text) {
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    const unsigned long digit = static_cast<unsigned long>(c - '0');
    if (value > (ULONG_MAX - digit) / 10)
      return ULONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}
}  // namespace

std::atomic<VorlanEnv*> VorlanEnv::_instance{nullptr};

namespace {
std::atomic<osa::ITimeSource* (*)()> g_clock_factory{nullptr};
}  // namespace

void VorlanEnv::SetClockFactory(osa::ITimeSource* (*factory)()) {
  g_clock_factory = factory;
}

VorlanEnv::VorlanEnv(settings::TavikSettingsClient* settings_client)
    : logger_(core::Logger::GetLogger("VorlanEnv")) {
  if (settings_client == nullptr)
    throw osa::Exception("Parameter %s was NULL", "pSettingsClient");
  settings_client_ = settings_client;
  registry_ = ServiceRegistry::getInst();
  osa::ITimeSource* (*factory)() = g_clock_factory;
  time_source_ = factory != nullptr ? factory() : nullptr;
  if (time_source_ == nullptr)
    time_source_ = new osa::SystemTimeSource();
  try {
    Construct();
  } catch (...) {
    delete time_source_;
    throw;
  }
}

VorlanEnv::VorlanEnv(const core::IniFile& local_settings, osa::ITimeSource* time_source)
    : logger_(core::Logger::GetLogger("VorlanEnv")) {
  time_source_ = time_source != nullptr ? time_source : new osa::SystemTimeSource();
  try {
    settings_client_ =
        new settings::TavikSettingsClient(settings::TavikSettingsClient::kLocal, local_settings);
    owns_client_ = true;
    Construct();
  } catch (...) {
    if (owns_client_)
      delete settings_client_;
    delete time_source_;
    throw;
  }
}

void VorlanEnv::Construct() {
  topicSet = std::make_unique<onvif::eventing::TopicSet>();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw "LoopManager pipe() failed";
  loop_read_fd_ = fds[0];
  loop_write_fd_ = fds[1];
  const int flags = fcntl(loop_write_fd_, F_GETFL);
  if (flags < 0 || fcntl(loop_write_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(loop_read_fd_);
    close(loop_write_fd_);
    throw "LoopManager fcntl() failed";
  }
  VorlanEnv* expected = nullptr;
  if (!_instance.compare_exchange_strong(expected, this)) {
    close(loop_read_fd_);
    close(loop_write_fd_);
    throw osa::Exception("VorlanEnv singleton already exists");
  }
  vmark_core_logging_init("Vorlan-vmark", &ipc_logging_);
}

VorlanEnv::~VorlanEnv() {
  try {
    WriteApiLogToTavikSettings();
    std::list<std::pair<TypeInfo, IVorlanService*>> creation_list;
    {
      // After a spawn in progress: its imp is recorded, then deleted below.
      std::lock_guard<std::recursive_mutex> spawning(imp_mutex_);
      std::lock_guard<std::mutex> lock(table_mutex_);
      disposing_ = true;
      imps_.clear();
      creation_list.swap(creation_list_);
    }
    // Imps are deleted outside the lock: their destructors may stop threads
    // that are still finishing a summon.
    for (auto it = creation_list.rbegin(); it != creation_list.rend(); ++it) {
      logger_->Information("Disposing of imp %s", it->first.ToString().c_str());
      delete it->second;
    }
    if (owns_client_)
      delete settings_client_;
    settings_client_ = nullptr;
    delete time_source_;
    time_source_ = nullptr;
    vmark_core_logging_deinit(ipc_logging_);
    ipc_logging_ = nullptr;
  } catch (...) {
  }
  registry_ = nullptr;
  _instance.store(nullptr);
  close(loop_read_fd_);
  close(loop_write_fd_);
}

VorlanEnv* VorlanEnv::Get() {
  VorlanEnv* env = _instance.load();
  if (env == nullptr) {
    std::fputs("Calling VorlanEnv::Get() on uninitialized object\n", stderr);
    std::abort();
  }
  return env;
}

void VorlanEnv::ReplaceServiceRegistry(ServiceRegistry* registry) {
  std::lock_guard<std::recursive_mutex> spawning(imp_mutex_);
  if (registry_ == nullptr)
    registry_ = registry;
}

// An imp already made is handed out without waiting for a spawn that runs on
// another thread: that spawn may be waiting for what the caller holds (a
// producer's lock under which it writes a message with the service's XML
// writer, while the imp being made waits for that lock).
IVorlanService* VorlanEnv::LookUpImp(const TypeInfo& type, bool& disposing) const {
  std::lock_guard<std::mutex> lock(table_mutex_);
  disposing = disposing_;
  const auto found = imps_.find(type);
  return found != imps_.end() ? found->second : nullptr;
}

IVorlanService* VorlanEnv::TrySummonImp(const TypeInfo& type) {
  bool disposing = false;
  if (IVorlanService* made = LookUpImp(type, disposing))
    return made;
  if (disposing)
    return nullptr;
  std::lock_guard<std::recursive_mutex> spawning(imp_mutex_);
  // Made or disposing meanwhile?
  if (IVorlanService* made = LookUpImp(type, disposing))
    return made;
  if (disposing)
    return nullptr;
  IVorlanService* imp = TrySpawnImp(type);
  if (imp == nullptr)
    return nullptr;
  try {
    AddImp(type, imp);
  } catch (const std::exception& e) {
    // A spawn function recorded its own type: keep the first imp.
    logger_->Error("%s", e.what());
    delete imp;
    return LookUpImp(type, disposing);
  }
  return imp;
}

IVorlanService* VorlanEnv::FindImp(const TypeInfo& type) const {
  bool disposing = false;
  return LookUpImp(type, disposing);
}

IVorlanService* VorlanEnv::SummonImp(const TypeInfo& type) {
  IVorlanService* imp = TrySummonImp(type);
  if (imp == nullptr)
    throw osa::Exception("No imp with type " + type.ToString() + " was found");
  return imp;
}

IVorlanService* VorlanEnv::TrySpawnImp(const TypeInfo& type) {
  std::lock_guard<std::recursive_mutex> spawning(imp_mutex_);
  const std::string name = type.ToString();
  {
    std::lock_guard<std::mutex> lock(table_mutex_);
    if (disposing_)
      return nullptr;
  }
  if (registry_ == nullptr) {
    logger_->Warning("Need to spawn imp %s but no ServiceRegistry is available", name.c_str());
    return nullptr;
  }
  SpawnFunction spawn = registry_->GetSpawnFunction(type);
  if (spawn == nullptr) {
    logger_->Warning("Imp %s is unknown to ServiceRegistry", name.c_str());
    return nullptr;
  }
  for (const TypeInfo& spawning : spawn_stack_) {
    if (spawning == type) {
      logger_->Error("Circular imp dependency detected!");
      logger_->Error("Spawn stack: ");
      for (const TypeInfo& entry : spawn_stack_)
        logger_->Error(" --> %s", entry.ToString().c_str());
      logger_->Error(" --> %s", name.c_str());
      return nullptr;
    }
  }
  spawn_stack_.push_back(type);
  logger_->Information("Attempting to spawn imp %s", name.c_str());
  IVorlanService* imp = nullptr;
  try {
    imp = spawn(this);
    logger_->Information("Successfully spawned imp %s", name.c_str());
  } catch (const std::exception& e) {
    logger_->Error("Failed to spawn imp %s: %s", name.c_str(), e.what());
  } catch (...) {
    logger_->Error("Failed to spawn imp %s: %s", name.c_str(), "unknown error");
  }
  spawn_stack_.pop_back();
  return imp;
}

void VorlanEnv::AddImp(const TypeInfo& type, IVorlanService* imp) {
  std::lock_guard<std::mutex> lock(table_mutex_);
  const std::string name = type.ToString();
  if (imps_.count(type) != 0)
    throw osa::Exception("An imp named " + name + " has already been registered");
  if (disposing_)
    throw osa::Exception("Imp " + name + " recorded while the environment is disposing");
  logger_->Debug("Spawned imp: %s", name.c_str());
  imps_[type] = imp;
  creation_list_.emplace_back(type, imp);
}

void VorlanEnv::SpawnAutomaticImps() {
  std::list<TypeInfo> names;
  {
    std::lock_guard<std::recursive_mutex> spawning(imp_mutex_);
    if (registry_ == nullptr)
      return;
    registry_->GetAutomaticImpNames(names);
  }
  for (const TypeInfo& type : names)
    TrySummonImp(type);
}

std::string VorlanEnv::GetDeviceModelName() const {
  return settings_client_->GetValue("[Device/ReadOnly]ModelName");
}

void VorlanEnv::TerminateMainLoop() const {
  const uint32_t word = 1;
  // A full pipe already wakes the loop; the failed write changes nothing.
  (void)!write(loop_write_fd_, &word, sizeof(word));
}

bool VorlanEnv::SleepMainLoop(unsigned timeout_us) const {
  struct pollfd fd = {loop_read_fd_, POLLIN, 0};
  struct timespec limit;
  limit.tv_sec = timeout_us / 1000000;
  limit.tv_nsec = static_cast<long>(timeout_us % 1000000) * 1000;
  const int rc = ppoll(&fd, 1, timeout_us == 0 ? nullptr : &limit, nullptr);
  return rc > 0 && (fd.revents & POLLIN) != 0;
}

void VorlanEnv::LogApi(const std::string& key) {
  std::lock_guard<std::mutex> lock(api_mutex_);
  if (api_counters_.empty()) {
    core::IniFile stored;
    settings_client_->GetSettings(kStatsGroup, stored);
    if (stored.HasGroup(kStatsGroup)) {
      const core::IniFile& view = stored;
      for (const auto& [name, value] : view[kStatsGroup])
        api_counters_[name] = LeadingDigits(value);
    }
  }
  ++api_counters_[key];
  if (++calls_since_write_ >= kCallsPerWrite) {
    calls_since_write_ = 0;
    WriteCountersLocked();
  }
}

void VorlanEnv::WriteApiLogToTavikSettings() const {
  std::lock_guard<std::mutex> lock(api_mutex_);
  WriteCountersLocked();
}

void VorlanEnv::WriteCountersLocked() const {
  if (api_counters_.empty())
    return;
  core::IniFile ini;
  for (const auto& [name, count] : api_counters_) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%lu", count);
    ini.SetValue(kStatsGroup, name, buffer);
  }
  settings_client_->MergeSettings(ini);
}

VorlanTime VorlanEnv::Now() const {
  const osa::TimeStruct now = time_source_->Now();
  return VorlanTime() + Duration::FromSeconds(now.GetSeconds() + now.GetMicroseconds() / 1000000.0);
}

}  // namespace tavik::vorlan
