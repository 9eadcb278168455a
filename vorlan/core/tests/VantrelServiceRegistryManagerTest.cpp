#include "tavik/vorlan/VantrelServiceRegistryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

constexpr const char* kServices = R"(<?xml version="1.0"?>
<services xmlns:x="urn:other">
  <service name="VideoOutput" serviceId="urn:vantrel:serviceId:video" url="/vapix/video"
           ns="http://www.vantrel.com/vapix/ws/video" deviceType="urn:vantrel:device:Video:1"
           scpdUrl="/video.xml" eventUrl="" extra="ignored"/>
  <group>
    <x:service name="VideoAnalytics" serviceId="urn:vantrel:serviceId:va" url="/vapix/va"
               ns="http://www.vantrel.com/vapix/ws/va" deviceType="urn:vantrel:device:Video:1"/>
  </group>
  <service name="Io" serviceId="urn:vantrel:serviceId:io" url="/vapix/io"
           ns="http://www.vantrel.com/vapix/ws/io" eventUrl="/io/events"/>
  <service name="Shared" serviceId="urn:vantrel:serviceId:shared" url="/vapix/s"
           ns="http://www.vantrel.com/vapix/ws/video" deviceType="A-first"/>
</services>
)";

// Counts the registry's state-change reports.
struct StateChanges {
  void OnChange() { ++count; }
  std::atomic<int> count{0};
};

class VantrelServiceRegistryManagerTest : public ::testing::Test {
 protected:
  VantrelServiceRegistryManagerTest()
      : env_(core::IniFile(), nullptr),
        registry_(&env_, core::CreateDelegate(&changes_, &StateChanges::OnChange)) {}

  void MergeAnalytics(const char* group, const char* value) {
    core::IniFile ini;
    ini.SetValue(group, "Enabled", value);
    env_.GetTavikSettingsClient()->MergeSettings(ini);
  }

  VorlanEnv env_;
  StateChanges changes_;
  VantrelServiceRegistryManager registry_;
};

TEST_F(VantrelServiceRegistryManagerTest, EmptyRegistryWritesEmptyDeviceTypes) {
  EXPECT_EQ(registry_.SerializeServices(), "{ \"deviceTypes\" : [] }");
}

TEST_F(VantrelServiceRegistryManagerTest, WritesDeviceTypesInByteOrderAndServicesInFileOrder) {
  registry_.Init(kServices);
  const std::string video =
      R"({ "serviceId" : "urn:vantrel:serviceId:video", "ns" : "http://www.vantrel.com/vapix/ws/video", )"
      R"("url" : "/vapix/video", "eventUrl" : "", "scpdUrl" : "/video.xml", "enabled" : true })";
  const std::string va =
      R"({ "serviceId" : "urn:vantrel:serviceId:va", "ns" : "http://www.vantrel.com/vapix/ws/va", )"
      R"("url" : "/vapix/va", "eventUrl" : "", "scpdUrl" : "", "enabled" : false })";
  const std::string io =
      R"({ "serviceId" : "urn:vantrel:serviceId:io", "ns" : "http://www.vantrel.com/vapix/ws/io", )"
      R"("url" : "/vapix/io", "eventUrl" : "/io/events", "scpdUrl" : "", "enabled" : true })";
  const std::string shared =
      R"({ "serviceId" : "urn:vantrel:serviceId:shared", "ns" : "http://www.vantrel.com/vapix/ws/video", )"
      R"("url" : "/vapix/s", "eventUrl" : "", "scpdUrl" : "", "enabled" : true })";
  EXPECT_EQ(registry_.SerializeServices(),
            R"({ "deviceTypes" : [ { "deviceType" : "A-first", "services" : [ )" + shared +
                R"( ] }, { "deviceType" : "Undefined", "services" : [ )" + io +
                R"( ] }, { "deviceType" : "urn:vantrel:device:Video:1", "services" : [ )" + video +
                ", " + va + " ] } ] }");
  EXPECT_EQ(registry_.SerializeServicesByDeviceType("Undefined"),
            "{ \"services\" : [ " + io + " ] }");
}

TEST_F(VantrelServiceRegistryManagerTest, UnknownDeviceTypeIsAnError) {
  registry_.Init(kServices);
  try {
    registry_.SerializeServicesByDeviceType("undefined");
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_STREQ(e.what(), "Device type 'undefined' not found");
  }
}

TEST_F(VantrelServiceRegistryManagerTest, FirstMissingRequiredAttributeStopsLoading) {
  const struct {
    const char* attributes;
    const char* missing;
  } kCases[] = {
      {R"(serviceId="" url="" ns="")", "name"},
      {R"(name="n" url="/u" ns="urn:n")", "serviceId"},
      {R"(name="n" serviceId="s" ns="urn:n")", "url"},
      {R"(name="n" serviceId="s" url="/u" ns="")", "ns"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attributes);
    VantrelServiceRegistryManager registry(&env_, core::CreateDelegate(&changes_, &StateChanges::OnChange));
    const std::string xml = std::string(R"(<s><service name="a" serviceId="a" url="/a" ns="urn:a"/>)") +
                            "<service " + c.attributes +
                            R"(/><service name="b" serviceId="b" url="/b" ns="urn:b"/></s>)";
    try {
      registry.Init(xml);
      ADD_FAILURE() << "no exception";
    } catch (const osa::Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Missing required attribute '") + c.missing + "'");
    }
    ASSERT_EQ(registry.GetServices().size(), 1u);
    EXPECT_EQ(registry.GetServices().at("Undefined").size(), 1u);
  }
}

TEST_F(VantrelServiceRegistryManagerTest, MalformedXmlKeepsTheServicesBeforeIt) {
  registry_.Init(R"(<s><service name="a" serviceId="a" url="/a" ns="urn:a"/><service name=)");
  EXPECT_NE(registry_.TryGetServiceByNamespace("urn:a"), nullptr);
  registry_.Init("");
  registry_.Init("not xml at all");
  EXPECT_EQ(registry_.GetServices().at("Undefined").size(), 1u);
}

TEST_F(VantrelServiceRegistryManagerTest, NamespaceLookupStripsTheRequestOnly) {
  registry_.Init(kServices);
  const VantrelService* io = registry_.TryGetServiceByNamespace(" \n http://www.vantrel.com/vapix/ws/io\t ");
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->GetId(), "urn:vantrel:serviceId:io");
  EXPECT_EQ(registry_.TryGetServiceByNamespace("HTTP://www.vantrel.com/vapix/ws/io"), nullptr);
  // Two services share this namespace: the one of the device type sorting first wins.
  const VantrelService* shared =
      registry_.TryGetServiceByNamespace("http://www.vantrel.com/vapix/ws/video");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetId(), "urn:vantrel:serviceId:shared");
}

TEST_F(VantrelServiceRegistryManagerTest, ServicesWithoutSourcesAreEnabledAndFree) {
  registry_.Init(
      R"(<s><service name="AudioInput" serviceId="a" url="/a" ns="urn:a"/>)"
      R"(<service name="audiooutput" serviceId="b" url="/b" ns="urn:b"/></s>)");
  for (const char* ns : {"urn:a", "urn:b"}) {
    const VantrelService* service = registry_.TryGetServiceByNamespace(ns);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->IsEnabled());
    EXPECT_EQ(service->GetCost().GetDebugString(), "ipipe = 0 dsp = 0 bw = 0 cpu = 0 coproc = 0");
  }
}

TEST_F(VantrelServiceRegistryManagerTest, FileIsLoadedOrReportedMissing) {
  const std::string dir = ::testing::TempDir() + "/vorlan-registry";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/VantrelServices.xml") << kServices;
  registry_.InitFromFile(dir + "/VantrelServices.xml");
  EXPECT_EQ(registry_.GetServices().size(), 3u);
  try {
    registry_.InitFromFile(dir + "/missing.xml");
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "File '" + dir + "/missing.xml' does not exist");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavik::vorlan
