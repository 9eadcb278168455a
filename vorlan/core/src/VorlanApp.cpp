#include "tavik/vorlan/VorlanApp.h"

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>

#include <exception>
#include <memory>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/interfaces/IReloadProvider.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Daemon.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/IJob.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/MetaDataImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/WSDiscoveryServer.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"
#include "vmark/core/Status.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kLoggingGroup = "Applications/vorlan";
constexpr const char* kDefaultServicesFile = "/var/www/VantrelServices.xml";
constexpr unsigned kTickMicroseconds = 500000;

// The environment the signal handler wakes; set while the main loop runs.
VorlanEnv* volatile signal_env = nullptr;

void OnSignal(int) {
  if (VorlanEnv* env = signal_env)
    env->TerminateMainLoop();
}

// Reloads the front web server on the main loop.
class LighttpdReloadJob : public imp::IJob {
 public:
  explicit LighttpdReloadJob(core::Logger* logger) : logger_(logger) {}
  bool Execute() override {
    logger_->Information("handling com.vantrel.web.reload request");
    logger_->Information("restarting lighttpd");
    // Argument words and an explicit redirection: nothing reaches the shell
    // as one quoted word.
    osa::Process("systemctl")
        .AddArgument("reload")
        .AddArgument("lighttpd.service")
        .DiscardOutput()
        .Run();
    return false;
  }
  std::string ToString() override { return "reload lighttpd and restart pemberk"; }

 private:
  core::Logger* logger_;
};

// Runs one step of a tick; a failing step is logged and the loop goes on.
template <class F>
void Step(core::Logger* logger, const char* name, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    logger->Error("Main loop step %s failed: %s", name, e.what());
  } catch (...) {
    logger->Error("Main loop step %s failed: %s", name, "unknown error");
  }
}

// vmark_core_init for the object's lifetime.
class IpcCore {
 public:
  IpcCore() {
    if (vmark_core_init() != 0)
      throw osa::Exception("vmark_core_init failed");
  }
  ~IpcCore() { vmark_core_deinit(); }
  IpcCore(const IpcCore&) = delete;
  IpcCore& operator=(const IpcCore&) = delete;
};

}  // namespace

class VorlanApp::VorlanAppImpl : public osa::Daemon, public interfaces::IReloadProvider {
 public:
  explicit VorlanAppImpl(bool daemonise);
  ~VorlanAppImpl() override;

  bool ReloadWebServer() override;
  void LoadCastrelServiceDescriptions();
  // Replaces any server held before with a new, started one.
  void StartWSDiscoveryServer();
  void Run();

 private:
  void Tick();
  // "RequestTimeout" (seconds) of the service's settings; 0 when unset.
  unsigned RequestTimeout();

  core::Logger* logger_;
  settings::TavikSettingsClient settings_client_;
  settings::LogManager log_manager_;
  VorlanEnv env_;
  std::unique_ptr<IpcCore> ipc_core_;
  // The reload endpoint; its server goes first, so that no bus call reaches
  // this object while it is being destroyed.
  std::unique_ptr<msgbus::MsgBus> reload_bus_;
  std::unique_ptr<interfaces::InterfaceServer> reload_server_;
  // Goes before the environment: it uses the discovery manager and the
  // restart object.
  std::unique_ptr<onvif::WSDiscoveryServer> ws_discovery_server_;
};

VorlanApp::VorlanAppImpl::VorlanAppImpl(bool daemonise)
    : osa::Daemon(daemonise),
      logger_(core::Logger::GetLogger("VorlanApp")),
      settings_client_(settings::TavikSettingsClient::kMultiThreaded),
      log_manager_(&settings_client_, kLoggingGroup),
      env_(&settings_client_) {
  ipc_core_ = std::make_unique<IpcCore>();
  reload_bus_ = std::make_unique<msgbus::MsgBus>();
  reload_bus_->StartServer();
  reload_server_.reset(interfaces::IReloadProvider::CreateServer(reload_bus_.get(), this));
  env_.SpawnAutomaticImps();
  // The one imp not made through the service registry.
  auto registry = std::make_unique<VantrelServiceRegistryManager>(&env_);
  env_.AddImp(TypeInfo::Of<VantrelServiceRegistryManager>(), registry.get());
  registry.release();
}

VorlanApp::VorlanAppImpl::~VorlanAppImpl() {
  reload_server_.reset();
  reload_bus_.reset();
  logger_->Debug("Shutting down WSDiscoveryServer");
  ws_discovery_server_.reset();
  logger_ = nullptr;
  ipc_core_.reset();
  // The environment, log manager and settings client go in reverse order of
  // their construction; then the bases.
}

bool VorlanApp::VorlanAppImpl::ReloadWebServer() {
  imp::JobQueueManager& jobs = imp::JobQueueManager::SummonFrom(&env_);
  if (jobs.HasPendingJobs(imp::JobQueueManager::MainLoop))
    return true;
  jobs.RegisterJob(new LighttpdReloadJob(logger_), imp::JobQueueManager::MainLoop);
  jobs.EnableQueue(imp::JobQueueManager::MainLoop);
  return true;
}

void VorlanApp::VorlanAppImpl::StartWSDiscoveryServer() {
  ws_discovery_server_.reset();
  ws_discovery_server_ = std::make_unique<onvif::WSDiscoveryServer>(&env_);
  ws_discovery_server_->Start();
}

void VorlanApp::VorlanAppImpl::LoadCastrelServiceDescriptions() {
  std::string path;
  try {
    path = settings_client_.GetValue("[Applications/vorlan]ServicesFile");
  } catch (const std::exception&) {
    path.clear();
  }
  if (path.empty())
    path = kDefaultServicesFile;
  VantrelServiceRegistryManager::SummonFrom(&env_).InitFromFile(path);
  logger_->Debug("Successfully loaded castrel services file '%s'", path.c_str());
}

unsigned VorlanApp::VorlanAppImpl::RequestTimeout() {
  try {
    const std::string text = settings_client_.GetValue("[Applications/vorlan]RequestTimeout");
    if (!text.empty() && text.size() < 6 &&
        text.find_first_not_of("0123456789") == std::string::npos)
      return static_cast<unsigned>(std::stoul(text));
  } catch (const std::exception&) {
  }
  return 0;  // the transport's own
}

void VorlanApp::VorlanAppImpl::Run() {
  auto& soap_io = env_.SummonImpAs<imp::SoapIO>();
  try {
    soap_io.CreateServer("vorlan-server", 0);
  } catch (...) {
    sd_notify(0, "ERRNO=5");
    throw osa::Exception("Can't create gsoap server");
  }
  StartWSDiscoveryServer();
  LoadCastrelServiceDescriptions();
  soap_io.SetRequestTimeout(RequestTimeout());
  try {
    soap_io.StartServer(100);
  } catch (...) {
    sd_notify(0, "ERRNO=5");
    throw osa::Exception("Can't start gsoap server");
  }

  signal_env = &env_;
  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction old_int = {}, old_term = {};
  sigaction(SIGINT, &action, &old_int);
  sigaction(SIGTERM, &action, &old_term);

  logger_->Information("Releasing daemon parent");
  ReleaseParent();
  sd_notify(0, "READY=1");

  bool woken = false;
  while (!woken) {
    Tick();
    woken = env_.SleepMainLoop(kTickMicroseconds);
  }

  signal_env = nullptr;
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

void VorlanApp::VorlanAppImpl::Tick() {
  Step(logger_, "reap", [] {
    int status = 0;
    waitpid(-1, &status, WNOHANG);
  });
  Step(logger_, "expire", [this] {
    // Only a manager that exists: the tick never makes one.
    if (auto* manager = env_.FindImpAs<onvif::eventing::SubscriptionManagerImp>())
      manager->Expire();
  });
  Step(logger_, "ptz-timeout", [this] {
    if (auto* positioning = imp::PositioningImp::TrySummonFrom(&env_))
      positioning->ProcessTimeout();
  });
  Step(logger_, "jobs", [this] {
    imp::JobQueueManager::SummonFrom(&env_).ExecutePendingJobs(imp::JobQueueManager::MainLoop);
  });
  Step(logger_, "metadata", [this] { imp::MetaDataImp::Ping(&env_); });
  Step(logger_, "search-cleanup", [this] {
    // Only a search object that exists: the tick never makes one.
    if (auto* search = env_.FindImpAs<onvif::search::RecordingSearchImp>())
      search->cleanUpOldJobs();
  });
}

VorlanApp::VorlanApp(bool daemonise) : impl_(new VorlanAppImpl(daemonise)) {}

VorlanApp::~VorlanApp() {
  delete impl_;
}

void VorlanApp::Run() {
  impl_->Run();
}

}  // namespace tavik::vorlan
