#pragma once

// Test support of the recording information and search objects: inside
// scripts/isolate, the settings server, the IPC broker program and the fake
// pipeline's generated recording targets (the recorder and the catalogue)
// behind one web service environment; log lines are kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BrokerPeerTest.h"
#include "FakeRecorder.h"
#include "PeerProcesses.h"
#include "SettingsServerProcess.h"
#include "TestBus.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/SoapIO.h"

namespace tavik::vorlan::test {

class SearchNetworking : public interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"127.0.0.1","[RTSP]Port":554})";
  }
  std::string Set(const std::string&) override { return R"({"success":true})"; }
};

class SearchFixture : public ::testing::Test {
 public:
  static VorlanEnv* Env() { return env_; }

 protected:
  using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

  static void SetUpTestSuite() { SetUpSuite(true); }

  // With `fake_catalogue` false the test serves "recording_information" itself.
  static void SetUpSuite(bool fake_catalogue) {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/recording-search";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/defaults/test.ini") << "[ONVIF/Media/Profile#bare]\nName = bare\n"
                                                 "Fixed = true\n";
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    settings_server_ = new tavik::testing::ChildProcess(
        {TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(tavik::testing::WaitUntil(tavik::testing::SettingsServerProcess::Answers));
    broker_ = new vmark::test::BrokerProcess();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    journal_ = new vmark::test::Journal();
    pipeline_ = new FakePipeline(*journal_, fake_catalogue);
    ASSERT_TRUE(pipeline_->Registered());
    if (fake_catalogue) {
      ASSERT_TRUE(Query::Registered("recording_information", "recording_information"));
    }
    client_ = new settings::TavikSettingsClient(settings::TavikSettingsClient::kMultiThreaded);
    env_ = new VorlanEnv(client_);
    networking_ = new SearchNetworking();
    osa::NetworkUtils::SetProvider(networking_);
    env_->AddImp(TypeInfo::Of<NetworkingImp>(), new NetworkingImp(new SearchNetworking()));
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&log_, false);
  }
  static void TearDownTestSuite() {
    core::Logger::RemoveAppender(&log_);
    delete env_;
    osa::NetworkUtils::SetProvider(nullptr);
    delete networking_;
    delete client_;
    delete pipeline_;
    delete journal_;
    delete broker_;
    delete settings_server_;
  }

  void SetUp() override {
    Baseline(*journal_);
    journal_->ClearFailures();
    client_->EraseGroups(settings::GroupNameCollection{RecordingControlImp::kGroup});
    journal_->Take();
    log_.Clear();
  }

  static void Store(const std::string& key, const std::string& value) {
    core::IniFile ini;
    ini.SetValue(RecordingControlImp::kGroup, key, value);
    client_->MergeSettings(ini);
  }

  static int Logged(const std::string& text) {
    int n = 0;
    for (int i = 0; i < log_.GetMessageCount(); ++i)
      n += log_.GetMessage(i).find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // A request context of no connection.
  struct Request {
    Request() : soap(soap_new()) {
      soap_set_namespaces(soap, namespaces);
      SoapData(soap).Init(env_, nullptr);
      ctx = std::make_unique<SoapContext>(soap);
    }
    ~Request() {
      ctx.reset();
      imp::SoapIO::Destroy(soap, true);
    }
    struct soap* soap;
    std::unique_ptr<SoapContext> ctx;
  };

  struct Query : vmark::test::BrokerPeerTest {
    using BrokerPeerTest::Registered;
  };

  static inline tavik::testing::ChildProcess* settings_server_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline vmark::test::Journal* journal_ = nullptr;
  static inline FakePipeline* pipeline_ = nullptr;
  static inline settings::TavikSettingsClient* client_ = nullptr;
  static inline VorlanEnv* env_ = nullptr;
  static inline SearchNetworking* networking_ = nullptr;
  static inline core::MemoryAppender log_;
};

}  // namespace tavik::vorlan::test
