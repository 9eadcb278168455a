#include "castrel/events/UpnpRootDeviceMgr.h"

#include <fstream>
#include <sstream>

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/GenaServer.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/random.h"
#include "tavik/osa/Exception.h"

namespace castrel::events {

class UpnpRootDeviceMgr::UpnpRootDeviceMgrImpl {
 public:
  UpnpRootDeviceMgrImpl(const DeviceXmlFile& files, const std::vector<NotifyPort>& ports,
                        CastrelEventsEnv* env, IUpnpSender* sender)
      : logger(tavik::core::Logger::GetLogger("UpnpRootDeviceMgr")),
        env(env),
        root(env != nullptr ? env->GetServicesProvider() : nullptr),
        description_url(files.descriptionUrl),
        output_path(files.outputPath),
        notifier(ports, sender),
        responder(sender) {
    if (env != nullptr) {
      gena = std::make_unique<GenaServer>(env);
    }
    InitRootDevice(files.inputPath);
  }

  ~UpnpRootDeviceMgrImpl() {
    try {
      DeviceByeBye();
    } catch (const std::exception& e) {
      logger->Error("Error destroying UpnpRootDeviceMgrImpl: %s", e.what());
    } catch (...) {
      logger->Error("Error destroying UpnpRootDeviceMgrImpl: %s", "(unknown)");
    }
    gena.reset();
  }

  void InitRootDevice(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      throw tavik::osa::Exception("Failed to open file " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    root.GenerateFromXml(description_url, text.str());
  }

  std::string GetDeviceUrl() const { return CastrelEventsEnv::GetDeviceUrl(description_url); }
  void DeviceByeBye() const { notifier.DeviceByeBye(GetDeviceUrl(), root); }

  tavik::core::Logger* logger;
  CastrelEventsEnv* env;
  UpnpRootDevice root;
  std::string description_url;
  std::string output_path;
  UpnpNotifier notifier;
  UpnpSearchResponder responder;
  std::unique_ptr<GenaServer> gena;
};

UpnpRootDeviceMgr::UpnpRootDeviceMgr(const DeviceXmlFile& files,
                                     const std::vector<NotifyPort>& ports, CastrelEventsEnv* env,
                                     IUpnpSender* sender)
    : impl_(std::make_unique<UpnpRootDeviceMgrImpl>(files, ports, env, sender)) {}

UpnpRootDeviceMgr::UpnpRootDeviceMgr(const DeviceXmlFile& files,
                                     const std::vector<NotifyPort>& ports,
                                     tavik::settings::TavikSettingsClient* /*settings*/,
                                     IUpnpSender* sender)
    : impl_(std::make_unique<UpnpRootDeviceMgrImpl>(files, ports, nullptr, sender)) {}

UpnpRootDeviceMgr::~UpnpRootDeviceMgr() = default;

bool UpnpRootDeviceMgr::Receive(tavik::inet::UpnpRequest& request) {
  if (request.GetMethod() != tavik::inet::UpnpRequest::kMSearch) {
    return false;
  }
  try {
    impl_->logger->Trace("UpnpRequest Received: M-SEARCH");
    const char* st = request.GetST();
    const std::string target = st != nullptr ? st : "";
    const int mx = request.GetMX();
    const bool accepted = (target == "ssdp:all" || target == "upnp:rootdevice" ||
                           target.rfind("uuid:", 0) == 0 || target.rfind("urn:", 0) == 0) &&
                          mx >= 1 && mx <= 120;
    if (!accepted) {
      return false;
    }
    const int delay = randint(0, mx * 1000);
    impl_->logger->Trace("setting random delay of: %dms", delay);
    return impl_->responder.RespondToSearch(impl_->GetDeviceUrl(), impl_->root, target,
                                            request.GetSource(), static_cast<unsigned>(delay));
  } catch (const std::exception& e) {
    impl_->logger->Error("UpnpRootDeviceMgr::Receive caught exception: %s", e.what());
  } catch (...) {
    impl_->logger->Error("UpnpRootDeviceMgr::Receive caught exception: %s", "unknown");
  }
  return false;
}

bool UpnpRootDeviceMgr::Receive(tavik::inet::UpnpResponse& /*response*/) {
  impl_->logger->Trace("UpnpResponse Received: Advertiser does nothing with responses.");
  return false;
}

UpnpRootDevice& UpnpRootDeviceMgr::GetRootDevice() {
  return impl_->root;
}

void UpnpRootDeviceMgr::SerializeDeviceDescription() const {
  impl_->root.SerializeToXml(impl_->output_path);
}

void UpnpRootDeviceMgr::ForceAdvertise(bool serialise) const {
  if (serialise) {
    SerializeDeviceDescription();
  }
  impl_->notifier.AdvertiseDevice(impl_->GetDeviceUrl(), impl_->root);
}

UpnpSearchResponder& UpnpRootDeviceMgr::GetSearchResponder() {
  return impl_->responder;
}

GenaServer* UpnpRootDeviceMgr::GetGenaServer() {
  return impl_->gena.get();
}

}  // namespace castrel::events
