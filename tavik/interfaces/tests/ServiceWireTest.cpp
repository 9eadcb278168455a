#include <gtest/gtest.h>

#include <memory>

#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IReloadProvider.h"
#include "tavik/interfaces/ISmRegistrationProvider.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"

namespace tavik::interfaces {
namespace {

using namespace wiretest;  // NOLINT: sample helpers and tables
using tavik::core::CreateDelegate;

const InterfaceTable kReload{"com.vantrel.web.reload",
                             "/com/vantrel/web/reload",
                             {
                                 {"ReloadWebServer", "", "b"},
                             },
                             {}};

const InterfaceTable kSmRegistration{"com.vantrel.castrel.smRegistration",
                                     "/com/vantrel/castrel/smRegistration",
                                     {
                                         {"IsRegistered", "", "b"},
                                         {"IsSynced", "", "b"},
                                         {"ResetSecurity", "", nullptr},
                                         {"ResetSynced", "", nullptr},
                                         {"ForceRegister", "s", nullptr},
                                     },
                                     {}};

const InterfaceTable kVantrelServices{"com.vantrel.vantrelServices",
                                      "/com/vantrel/vantrelServices",
                                      {
                                          {"GetAllServices", "", "s"},
                                          {"GetServicesByDeviceType", "s", "s"},
                                      },
                                      {
                                          {"StateChange", ""},
                                      }};

const InterfaceTable kNetworkingV2{"com.vantrel.networkingV2",
                                   "/com/vantrel/networkingV2",
                                   {
                                       {"Get", "s", "s"},
                                       {"Set", "s", "s"},
                                   },
                                   {
                                       {"IPv4AddressChange", "s"},
                                       {"MTUChange", "u"},
                                       {"HostnameChange", "s"},
                                       {"IPv6AddressAdded", "s"},
                                       {"IPv6AddressRemoved", "s"},
                                       {"NTPConfigChanged", "u"},
                                       {"LighttpdConfigChanged", "u"},
                                   }};

class FakeReload : public IReloadProvider {
 public:
  bool ReloadWebServer() override {
    log.Add("ReloadWebServer");
    return B(0);
  }
  CallLog log;
};

class FakeSmRegistration : public ISmRegistrationProvider {
 public:
  bool IsRegistered() override {
    log.Add("IsRegistered");
    return B(0);
  }
  bool IsSynced() override {
    log.Add("IsSynced");
    return B(0);
  }
  void ResetSecurity() override { log.Add("ResetSecurity"); }
  void ResetSynced() override { log.Add("ResetSynced"); }
  void ForceRegister(const std::string& address) override { log.Add("ForceRegister", address); }
  CallLog log;
};

class FakeVantrelServices : public IVantrelServicesProvider {
 public:
  std::string GetAllServices() const override {
    log.Add("GetAllServices");
    return S(0);
  }
  std::string GetServicesByDeviceType(const std::string& type) const override {
    log.Add("GetServicesByDeviceType", type);
    return S(0);
  }
  void FireAll() { on_state_change_.FireEvent(); }
  mutable CallLog log;
};

// Overrides Get only.
class FakeNetworkingV2 : public INetworkingV2Provider {
 public:
  std::string Get(const std::string& request) override {
    log.Add("Get", request);
    return S(0);
  }
  void FireAll() {
    on_i_pv4_address_change_.FireEvent(S(0));
    on_mtu_change_.FireEvent(U(0));
    on_hostname_change_.FireEvent(S(0));
    on_i_pv6_address_added_.FireEvent(S(0));
    on_i_pv6_address_removed_.FireEvent(S(0));
    on_ntp_config_changed_.FireEvent(U(0));
    on_lighttpd_config_changed_.FireEvent(U(0));
  }
  CallLog log;
};

class FullNetworkingV2 : public FakeNetworkingV2 {
 public:
  std::string Set(const std::string& request) override {
    log.Add("Set", request);
    return S(0);
  }
};

using ServiceWireTest = WireTest;

TEST_F(ServiceWireTest, ReloadServerAnswersTheTable) {
  FakeReload reload;
  std::unique_ptr<InterfaceServer> server(
      IReloadProvider::CreateServer(server_bus_.get(), &reload));
  ExpectServerAnswers(kReload, reload.log);
}

TEST_F(ServiceWireTest, ReloadProxySendsTheTable) {
  std::unique_ptr<IReloadProvider> reload(IReloadProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kReload, [&] { EXPECT_EQ(reload->ReloadWebServer(), B(0)); });
}

TEST_F(ServiceWireTest, SmRegistrationServerAnswersTheTable) {
  FakeSmRegistration registration;
  std::unique_ptr<InterfaceServer> server(
      ISmRegistrationProvider::CreateServer(server_bus_.get(), &registration));
  ExpectServerAnswers(kSmRegistration, registration.log);
}

TEST_F(ServiceWireTest, SmRegistrationProxySendsTheTable) {
  std::unique_ptr<ISmRegistrationProvider> registration(
      ISmRegistrationProvider::CreateClient(client_bus_.get()));
  ExpectProxySends(kSmRegistration, [&] {
    EXPECT_EQ(registration->IsRegistered(), B(0));
    EXPECT_EQ(registration->IsSynced(), B(0));
    registration->ResetSecurity();
    registration->ResetSynced();
    registration->ForceRegister(S(0));
  });
}

TEST_F(ServiceWireTest, ForceRegisterWithoutAddressSendsOneEmptyString) {
  FakeSmRegistration provider;
  std::unique_ptr<InterfaceServer> server(
      ISmRegistrationProvider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<ISmRegistrationProvider> registration(
      ISmRegistrationProvider::CreateClient(client_bus_.get()));
  registration->ForceRegister("");
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return provider.log.Count("ForceRegister") == 1; }));
  EXPECT_EQ(provider.log.Last("ForceRegister"), Json::parse(R"([""])"));
}

TEST_F(ServiceWireTest, VantrelServicesServerAnswersTheTableAndSignals) {
  FakeVantrelServices services;
  std::unique_ptr<InterfaceServer> server(
      IVantrelServicesProvider::CreateServer(server_bus_.get(), &services));
  ExpectServerAnswers(kVantrelServices, services.log);
  ExpectSignalsLeave(kVantrelServices, [&] { services.FireAll(); });
}

TEST_F(ServiceWireTest, VantrelServicesProxySendsTheTableAndFiresEvents) {
  CallLog first_log, second_log;
  EventProbe<> first(first_log, "StateChange"), second(second_log, "StateChange");
  std::unique_ptr<IVantrelServicesProvider> services(
      IVantrelServicesProvider::CreateClient(client_bus_.get()));
  std::unique_ptr<IVantrelServicesProvider> other(
      IVantrelServicesProvider::CreateClient(client_bus_.get()));
  services->OnStateChange().AddDelegate(CreateDelegate(&first, &EventProbe<>::On));
  other->OnStateChange().AddDelegate(CreateDelegate(&second, &EventProbe<>::On));
  ExpectProxySends(kVantrelServices, [&] {
    EXPECT_EQ(services->GetAllServices(), S(0));
    EXPECT_EQ(services->GetServicesByDeviceType(S(0)), S(0));
  });
  ExpectEventsFire(kVantrelServices, first_log);
  // Every proxy of the process fires once per signal.
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return second_log.Count("StateChange") == 1; }));
  EXPECT_EQ(first_log.Count("StateChange"), 1u);
}

TEST_F(ServiceWireTest, NetworkingV2ServerAnswersTheTableAndSignals) {
  FullNetworkingV2 networking;
  std::unique_ptr<InterfaceServer> server(
      INetworkingV2Provider::CreateServer(server_bus_.get(), &networking));
  ExpectServerAnswers(kNetworkingV2, networking.log);
  ExpectSignalsLeave(kNetworkingV2, [&] { networking.FireAll(); });
}

TEST_F(ServiceWireTest, NetworkingV2ProxySendsTheTableAndFiresEvents) {
  CallLog events;
  EventProbe<std::string> ipv4(events, "IPv4AddressChange");
  EventProbe<unsigned> mtu(events, "MTUChange");
  EventProbe<std::string> hostname(events, "HostnameChange");
  EventProbe<std::string> added(events, "IPv6AddressAdded");
  EventProbe<std::string> removed(events, "IPv6AddressRemoved");
  EventProbe<unsigned> ntp(events, "NTPConfigChanged");
  EventProbe<unsigned> lighttpd(events, "LighttpdConfigChanged");
  std::unique_ptr<INetworkingV2Provider> networking(
      INetworkingV2Provider::CreateClient(client_bus_.get()));
  using Text = EventProbe<std::string>;
  using Number = EventProbe<unsigned>;
  networking->OnIPv4AddressChange().AddDelegate(CreateDelegate(&ipv4, &Text::On));
  networking->OnMTUChange().AddDelegate(CreateDelegate(&mtu, &Number::On));
  networking->OnHostnameChange().AddDelegate(CreateDelegate(&hostname, &Text::On));
  networking->OnIPv6AddressAdded().AddDelegate(CreateDelegate(&added, &Text::On));
  networking->OnIPv6AddressRemoved().AddDelegate(CreateDelegate(&removed, &Text::On));
  networking->OnNTPConfigChanged().AddDelegate(CreateDelegate(&ntp, &Number::On));
  networking->OnLighttpdConfigChanged().AddDelegate(CreateDelegate(&lighttpd, &Number::On));
  ExpectProxySends(kNetworkingV2, [&] {
    EXPECT_EQ(networking->Get(S(0)), S(0));
    EXPECT_EQ(networking->Set(S(0)), S(0));
  });
  ExpectEventsFire(kNetworkingV2, events);
}

TEST_F(ServiceWireTest, NetworkingV2SetNotOverriddenIsUnimplemented) {
  FakeNetworkingV2 provider;
  std::unique_ptr<InterfaceServer> server(
      INetworkingV2Provider::CreateServer(server_bus_.get(), &provider));
  std::unique_ptr<INetworkingV2Provider> networking(
      INetworkingV2Provider::CreateClient(client_bus_.get()));
  EXPECT_EQ(networking->Get("{}"), S(0));
  EXPECT_EQ(ThrownText([&] { networking->Set("{}"); }),
            "DBUS call com.vantrel.networkingV2::Set failed: unimplemented");
}

}  // namespace
}  // namespace tavik::interfaces
