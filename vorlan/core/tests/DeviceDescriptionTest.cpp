// The device description object against the real settings server (inside
// scripts/isolate: the server's socket is the fixed one), reached as the
// operations reach it, through the request context.
#include "tavik/vorlan/DeviceDescription.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "SettingsServerProcess.h"
#include "soapH.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {
namespace {

class DeviceDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("TAVIK_ISOLATED"))
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(server_.Start());
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    client_->SetValue("[Device/ReadOnly]HardwareFamily", "Q7");
    client_->SetValue("[Device/ReadOnly]ModelName", "Dome 7");
    client_->SetValue("[Device/ReadOnly]ModelNumber", "D7-100");
    client_->SetValue("[Networking/Discovery/Upnp]DeviceUrl",
                      "http://192.0.2.99:49152/description.xml");
    env_ = std::make_unique<VorlanEnv>(client_.get());
    soap_ = soap_new();
    SoapData data(soap_);
    data.SaveXHost("10.0.0.7:8080");
    data.SaveHttps(false);
  }
  void TearDown() override {
    if (soap_) {
      soap_destroy(soap_);
      soap_end(soap_);
      soap_free(soap_);
    }
    env_.reset();
    client_.reset();
  }

  testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM, "/tmp/devdesc-settings"};
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
  soap* soap_ = nullptr;
};

TEST_F(DeviceDescriptionTest, ValuesComeFromTheirGroupsAndMissingKeysAreEmpty) {
  const DeviceDescription& d = SoapContext(soap_).getDeviceDescription();
  EXPECT_EQ(d.getHardwareFamily(), "Q7");
  EXPECT_EQ(d.getModelName(), "Dome 7");
  EXPECT_EQ(d.getModelNumber(), "D7-100");
  EXPECT_EQ(d.getCameraUdn(), "");
  EXPECT_EQ(d.getValue("Device/ReadOnly", "NoSuchKey"), "");
  // The context hands out the one object of the environment.
  EXPECT_EQ(&SoapContext(soap_).getDeviceDescription(), &d);
}

TEST_F(DeviceDescriptionTest, AGroupIsReadOnceAndLaterChangesAreNotSeen) {
  const DeviceDescription& d = SoapContext(soap_).getDeviceDescription();
  EXPECT_EQ(d.getModelName(), "Dome 7");
  EXPECT_EQ(d.getCameraUdn(), "");
  client_->SetValue("[Device/ReadOnly]ModelNumber", "D7-200");
  client_->SetValue("[Device/ReadOnly]ModelName", "Dome 8");
  client_->SetValue("[Device/ReadOnly/Udn]Camera", "uuid:1234");
  ASSERT_EQ(client_->GetValue("[Device/ReadOnly]ModelNumber"), "D7-200");
  // The model number was never asked before the change, but its group was.
  EXPECT_EQ(d.getModelNumber(), "D7-100");
  EXPECT_EQ(d.getModelName(), "Dome 7");
  // A group that was empty when first read stays empty.
  EXPECT_EQ(d.getCameraUdn(), "");
}

TEST_F(DeviceDescriptionTest, DeviceUrlTakesTheRequestsSchemeAndHostAndTheStoredPath) {
  const DeviceDescription& d = SoapContext(soap_).getDeviceDescription();
  {
    SoapContext context(soap_);
    EXPECT_EQ(d.getDeviceUrl(&context), "http://10.0.0.7:8080/description.xml");
  }
  SoapData data(soap_);
  data.SaveXHost("[2001:db8::5]:8443");
  data.SaveHttps(true);
  SoapContext context(soap_);
  EXPECT_EQ(d.getDeviceUrl(&context), "https://[2001:db8::5]:8443/description.xml");
}

TEST(DeviceDescriptionNoUrl, AMissingDeviceUrlIsAnInvalidUri) {
  if (!getenv("TAVIK_ISOLATED"))
    GTEST_SKIP() << "needs scripts/isolate";
  testing::SettingsServerProcess server{TAVIK_SETTINGS_SERVER_PROGRAM, "/tmp/devdesc-empty"};
  ASSERT_TRUE(server.Start());
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kMultiThreaded);
  VorlanEnv env(&client);
  soap* s = soap_new();
  SoapData(s).SaveXHost("10.0.0.7:80");
  SoapContext context(s);
  EXPECT_THROW(context.getDeviceDescription().getDeviceUrl(&context), std::invalid_argument);
  EXPECT_EQ(context.getDeviceDescription().getModelName(), "");
  soap_free(s);
}

}  // namespace
}  // namespace tavik::vorlan
