#pragma once

#include <memory>
#include <string>
#include <vector>

#include "castrel/events/UpnpSsdp.h"

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

class CastrelEventsEnv;
class GenaServer;
class UpnpRootDevice;

// Where the description comes from and goes to.
struct DeviceXmlFile {
  // The description's URL; its host becomes the camera's current address.
  std::string descriptionUrl;
  std::string inputPath;
  std::string outputPath;
};

// Owns the camera's device model and everything that presents it on SSDP:
// generates the model from the input file, answers searches (as a subscriber
// of an SSDP server that is also its sender), announces the tree when asked,
// writes the description, serves GENA subscriptions, and withdraws the tree
// when destroyed.
//
// Receive runs on the SSDP server's receiving thread and only queues
// answers; ForceAdvertise runs on the caller's thread.
class UpnpRootDeviceMgr : public IUpnpSubscriber {
 public:
  // Throws tavik::osa::Exception "Failed to open file <path>" and the model's
  // generation failures.
  UpnpRootDeviceMgr(const DeviceXmlFile& files, const std::vector<NotifyPort>& ports,
                    CastrelEventsEnv* env, IUpnpSender* sender);
  // Without environment: no services from the registry.
  UpnpRootDeviceMgr(const DeviceXmlFile& files, const std::vector<NotifyPort>& ports,
                    tavik::settings::TavikSettingsClient* settings, IUpnpSender* sender);
  // Sends the bye-bye announcements, even when none was ever announced.
  ~UpnpRootDeviceMgr() override;

  bool Receive(tavik::inet::UpnpRequest& request) override;
  bool Receive(tavik::inet::UpnpResponse& response) override;
  UpnpRootDevice& GetRootDevice();
  void SerializeDeviceDescription() const;
  // Writes the description first when `serialise`; throws what the model and
  // the sender throw.
  void ForceAdvertise(bool serialise) const;
  UpnpSearchResponder& GetSearchResponder();
  // The GENA server on the local socket "gena-server" (environment variant
  // only, else null).
  GenaServer* GetGenaServer();

  class UpnpRootDeviceMgrImpl;

 private:
  std::unique_ptr<UpnpRootDeviceMgrImpl> impl_;
};

}  // namespace castrel::events
