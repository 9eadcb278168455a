// The key status event through the event service: a pull point receives it
// when a generation ends. Inside scripts/isolate, with the IPC broker
// program and a metadata stream target of this test, so that the event also
// reaches the metadata stream at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "PeerProcesses.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using Impl = CertificatesImp::Impl;
using onvif::eventing::Message;

class MetadataRecorder : public VmarkApiOnvifMetadataStreamerTargetImplBase {
 public:
  MetadataRecorder() : VmarkApiOnvifMetadataStreamerTargetImplBase(nullptr) {}
  vmark_core_status sendOnvifMetadataXml(const char* metadata) override {
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(metadata);
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

// The messages a pull answers, as their XML.
class Events : public onvif::eventing::IMessageListConsumer {
 public:
  explicit Events(std::vector<std::string>* out) : out_(out) {}
  void OnMessageList(const std::vector<Message>& messages, const VorlanTime&,
                     const VorlanTime&) override {
    for (const auto& m : messages)
      out_->push_back(m.ToXml());
  }

 private:
  std::vector<std::string>* out_;
};

bool Isolated() {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  return isolated != nullptr && std::string(isolated) == "1";
}

bool TargetListed() {
  void* broker = nullptr;
  if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
    return false;
  const bool found = tavik::testing::WaitUntil([&] {
    char** categories = nullptr;
    char** identifiers = nullptr;
    unsigned char** enabled = nullptr;
    if (vmark_api_broker_get_targets_send(broker, "broker", "onvif_metadata_streamer", &categories,
                                          &identifiers, &enabled) != 0)
      return false;
    const bool listed = identifiers != nullptr && identifiers[0] != nullptr;
    vmark_core_free_string_array(categories);
    vmark_core_free_string_array(identifiers);
    _vmark_core_free_array(enabled);
    return listed;
  });
  vmark_api_broker_initiator_deinit(broker);
  return found;
}

TEST(KeyStatusEventTest, APullPointReceivesTheEndOfEachGeneration) {
  if (!Isolated())
    GTEST_SKIP() << "needs scripts/isolate";
  vmark::test::BrokerProcess broker;
  ASSERT_TRUE(broker.Start(VMARK_BROKER_PROGRAM));
  auto metadata = std::make_shared<MetadataRecorder>();
  VmarkApiOnvifMetadataStreamerTargetRun target("onvif_metadata_streamer", nullptr, metadata);
  ASSERT_TRUE(TargetListed());

  TempDir dir;
  core::IniFile settings;
  settings.SetValue("Networking/Certificates", "CertsDirectory", dir / "store");
  auto env = MakeEnv("cam", settings);
  env->ReplaceServiceRegistry(ServiceRegistry::getInst());
  auto& manager = onvif::eventing::SubscriptionManagerImp::SummonFrom(env.get());
  Duration duration(-1.0);
  const std::string pull =
      manager.CreatePullPointSubscription(std::make_unique<onvif::eventing::Filter>(), duration);
  auto impl = std::make_unique<Impl>(env.get(), VORLAN_KEYGEN_PROGRAM);

  const struct {
    unsigned bits;
    const char* status;
  } cases[] = {{1024, "ok"}, {32, "corrupt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    std::string id;
    impl->CreateKey("", true, c.bits, true, id);
    std::vector<std::string> events;
    manager.PullMessagesAsync(pull, 10, Duration::FromSeconds(0), new Events(&events), nullptr);
    ASSERT_EQ(events.size(), 1u);
    for (const std::string& part : std::vector<std::string>{
             ">tns1:Advancedsecurity/Keystore/KeyStatus</wsnt:Topic>",
             "<tt:Source><tt:SimpleItem Name=\"KeyID\" Value=\"" + id + "\"",
             "<tt:SimpleItem Name=\"OldStatus\" Value=\"generating\"",
             "<tt:SimpleItem Name=\"NewStatus\" Value=\"" + std::string(c.status) + "\""})
      EXPECT_NE(events[0].find(part), std::string::npos) << part << "\n" << events[0];
  }
  // The topic is described in the event properties' topic set.
  EXPECT_TRUE(
      env->topicSet->Matches(onvif::eventing::WsTopic(Impl::kKeyStatusTopic, false, nullptr)));
  EXPECT_TRUE(tavik::testing::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(metadata->mutex);
    return metadata->texts.size() == 2;
  }));
  impl.reset();
}

}  // namespace
}  // namespace tavik::vorlan::imp
