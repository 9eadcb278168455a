// Request bytes (HTTP and envelope) through the runtime's serve steps, the
// dispatcher, the test service, the device network operations (whose network
// daemon, security service and protocol follow-ups answer here in the
// process), the device user, certificate
// and 802.1X operations (over a certificate store in a fresh directory, whose
// key generator always fails), the
// event service and the PTZ service (over a lens whose zoom answers in the
// process), the media service's profile operations (on profiles that
// reference no stream, so no stream configuration is asked), the media
// operations that ask no stream either (the metadata list, the refused
// OSD, audio output and decoder operations, a change without its
// configuration) and the stream and extension operations as far as they go
// before the RTSP server or the stream configuration would be asked, the device
// capabilities (over a relay provider in the process), the diagnostic
// archive and backup operations (whose scripts are stand-ins here that fail
// at once, so that no program of the machine runs; the restore's working
// file is removed at exit) and the VMS's configuration, registration and
// update services (over a registration service in the process) and the
// audio services (over an audio configuration without front end).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/DeviceDescription.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/dc/CapabilitiesImp.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/CertificatesImp.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/onvif/ProtocolFollowUps.h"
#include "tavik/vorlan/onvif/PtzManager.h"
#include "tavik/vorlan/testing/TestService.h"

#define VORLAN_EXTRA_NAMESPACES VORLAN_TEST_SERVICE_NAMESPACE
#include "namespaces.inc"

namespace {

using namespace tavik;

// Every key the network operations read, with lists to convert.
class Networking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[NIC/eth0]MAC":"001122334455","[NIC/eth0]MTU":1500,"[IPv4]Enabled":true,)"
           R"("[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":"192.0.2.5",)"
           R"("[IPv4/Manual]Netmask":24,"[IPv6]Enabled":true,"[IPv6/Stateless]AcceptRA":true,)"
           R"("[IPv6/Stateless]Addresses":["2001:db8::5"],"[IPv6/Manual]Addresses":["2001:db8::1/48"],)"
           R"("[IPv6/Stateful]Enabled":true,"[IPv6/Stateful]UseAddress":true,)"
           R"("[IPv6/Stateful]Addresses":["2001:db8::9"],"[NIC/eth0]EUI64":"211:22ff:fe33:4455",)"
           R"("[Hostname]Name":"cam","[Hostname]Domain":"example.com","[DNS]Enabled":true,)"
           R"("[DNS/Manual]Enabled":true,"[DNS/Manual]Servers":["192.0.2.53","ns.example"],)"
           R"("[DNS/Manual]Search":["a.example"],"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,)"
           R"("[NTP/Manual]Servers":["192.0.2.123","ntp.example"],"success":true,)"
           R"("[Webserver/HTTP]Enabled":true,"[Webserver/HTTP]Port":80,)"
           R"("[Webserver/HTTPS]Enabled":false,"[Webserver/HTTPS]Port":443,"[RTSP]Enabled":true,)"
           R"("[RTSP]Port":554,"[IPv4/Manual]Gateways":["192.0.2.1"],)"
           R"("[IPv6/Manual]Gateways":["2001:db8::1"],)"
           R"("[IPTables/Allow]IPv4List":["192.0.2.7/32","192.0.2.8"],)"
           R"("[IPTables/Deny]IPv4List":["0.0.0.0/0"],"[IPTables/Allow]IPv6List":[],)"
           R"("[IPTables/Deny]IPv6List":["::/0"]})";
  }
  std::string Set(const std::string&) override {
    return R"({"success":false,"errors":[{"key":"[NIC/eth0]MTU","code":3}]})";
  }
};

class Security : public interfaces::ISecurityProvider {
 public:
  std::vector<std::string> GetAllowedPermissions(const std::string&) override {
    return {"{669136e6-db83-47f3-ba13-92553225a528}", "{f520d9af-ab36-440b-a536-94cae3c0c2ff}",
            "{8df9502b-e1fe-4207-9780-636ca26d4737}"};
  }
  std::string GetUsers() override {
    return R"({ "Users" : [ { "Name" : "zed", "Group" : 4 }, { "Name" : "amy", "Group" : 1 } ] })";
  }
  int AddUsers(const std::string&) override { return 4; }
  int ModifyUsers(const std::string&) override { return 0; }
  int DeleteUsers(const std::vector<std::string>&) override { return 11; }
};

// The VMS registration service, in the process.
class SmRegistration : public interfaces::ISmRegistrationProvider {
 public:
  bool IsRegistered() override { return true; }
  bool IsSynced() override { return false; }
  void ResetSecurity() override {}
  void ResetSynced() override {}
  void ForceRegister(const std::string&) override {}
};

// A protocol change's follow-ups: a certification path to assign and an
// RTSP server that takes every port, in the process.
class FollowUps : public vorlan::onvif::ProtocolFollowUps {
 public:
  std::string LegacyPathId() override { return "path"; }
  bool SetTls(const std::string&) override { return true; }
  void UpdateRtspPort() override {}
};

// The certificate store's directory, removed at exit (no certificate is ever
// stored in it: a path needs stored certificates).
char store[] = "/tmp/vorlan-soap-dispatch-XXXXXX";
// The PTZ service's zoom: 1.5x of 20x, taking every command.
class Zoom : public interfaces::IZoomProvider {
 public:
  void SetMagnificationThousandthsX(unsigned, int) override {}
  unsigned GetMagnificationThousandthsX() const override { return 1500; }
  unsigned GetMaxMagnificationThousandthsX() const override { return 20000; }
  void ZoomRelative(int, int) override {}
};

// The device capabilities' relays.
class Relays : public interfaces::IRelayV3Provider {
 public:
  unsigned GetTotalRelayCount() const override { return 2; }
};

// The audio configuration without a front end (its commands fail at once):
// line-in off, no audio device; enabling line-in fails on the RTP
// configuration, which is not here.
class Audio : public vorlan::imp::AudioConfigurationImp {
 public:
  explicit Audio(vorlan::VorlanEnv* env) : AudioConfigurationImp(env, Detached{}) {}
  bool IsLineInEnabled() const override { return false; }
};

// The maintenance scripts the operations find on PATH, each "exit 1".
char scripts[] = "/tmp/vorlan-soap-dispatch-scripts-XXXXXX";
const char* const kScripts[] = {"bugreport.sh", "checkpoint.sh", "restore.sh"};

void FailingScripts() {
  if (!mkdtemp(scripts))
    return;
  for (const char* name : kScripts) {
    const std::string path = std::string(scripts) + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 1\n";
    chmod(path.c_str(), 0755);
  }
  // The working folder goes at exit only when this run made it.
  static const bool made_backup_folder = access("/tmp/backup", F_OK) != 0;
  const char* path = getenv("PATH");
  setenv("PATH", (std::string(scripts) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  std::atexit([] {
    for (const char* name : kScripts)
      unlink((std::string(scripts) + "/" + name).c_str());
    rmdir(scripts);
    if (made_backup_folder) {
      unlink("/tmp/backup/backupfile");
      rmdir("/tmp/backup");
    }
  });
}

bool Setup() {
  tavik::vorlan::testing::RegisterTestService();
  FailingScripts();
  core::IniFile settings;
  if (mkdtemp(store)) {
    settings.SetValue("Networking/Certificates", "CertsDirectory", store);
    std::atexit([] { rmdir(store); });
  }
  // The model a firmware update must name; no update service is here, so an
  // update that passes the check still starts nothing.
  settings.SetValue("Device/ReadOnly", "ModelName", "Fuzz-Model");
  auto* env = new vorlan::VorlanEnv(settings, nullptr);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::INetworkingV2Provider>>(),
              new vorlan::imp::ProviderImp<interfaces::INetworkingV2Provider>(new Networking()));
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::ISecurityProvider>>(),
              new vorlan::imp::ProviderImp<interfaces::ISecurityProvider>(new Security()));
  env->AddImp(
      vorlan::TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::ISmRegistrationProvider>>(),
      new vorlan::imp::ProviderImp<interfaces::ISmRegistrationProvider>(new SmRegistration()));
  env->AddImp(vorlan::TypeInfo::Of<vorlan::DeviceDescription>(),
              new vorlan::DeviceDescription(env));
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::CertificatesImp>(),
              new vorlan::imp::CertificatesImp(env, "/bin/false"));
  // The PTZ service, with the media profile its requests name.
  core::IniFile profiles;
  profiles.SetValue("ONVIF/Media/Profile#0", "Name", "Fuzz");
  env->GetTavikSettingsClient()->MergeSettings(profiles);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::LensImp>(),
              new vorlan::imp::LensImp(nullptr, nullptr, new Zoom()));
  env->AddImp(vorlan::TypeInfo::Of<vorlan::onvif::PtzManager>(),
              new vorlan::onvif::PtzManager(env));
  env->AddImp(
      vorlan::TypeInfo::Of<vorlan::dc::CapabilitiesImp>(),
      new vorlan::dc::CapabilitiesImp(env, nullptr, new Relays(), nullptr, nullptr, nullptr));
  vorlan::onvif::ProtocolFollowUps::Replace(new FollowUps());
  // The VMS's audio services, over the audio stand-in; the line-out channel
  // exists, and no line-out provider is here.
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::AudioConfigurationImp>(), new Audio(env));
  env->GetTavikSettingsClient()->SetValue("[Audio/Channels/Output#0]AudioAvailable", "true");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  // The first byte chooses a forwarded or a local request.
  if (size == 0)
    return 0;
  const bool remote = data[0] & 1;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
  int error = 0;
  tavik::vorlan::testing::ServeOne(request, remote ? "camera:80" : nullptr, &error);
  return 0;
}
