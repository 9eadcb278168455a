// The overlay text object on a private dbus-daemon: what reaches the
// simulated providers' recorder of "com.vantrel.video.metaData" (calls,
// arguments and order, on a stepped clock), and what the pipeline host's own
// metadata service takes from it.
#include "tavik/vorlan/imp/MetaDataImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CastrelMetadataUserDataImpl.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/interfaces/IMetaDataProvider.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::imp {
namespace {

using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

std::atomic<std::time_t> now{0};

class MetaDataImpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
  }
  void SetUp() override {
    env_ = std::make_unique<VorlanEnv>(core::IniFile(), nullptr);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &MsgBusImp::GetMsgBus(env_.get());
    now = 1000000;
  }
  void TearDown() override { env_.reset(); }

  // The object on the environment's connection with the stepped clock.
  std::unique_ptr<MetaDataImp> Make() {
    return std::make_unique<MetaDataImp>(
        env_.get(), interfaces::IMetaDataProvider::CreateClient(bus_), [] { return now.load(); });
  }
  // The recorder's calls, after everything this connection sent before.
  std::vector<std::string> Calls() {
    std::vector<std::string> texts = SimulatedProviders::CallTexts(bus_);
    SimulatedProviders::ClearCalls(bus_);
    return texts;
  }

  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
};

const char* const kRecorder = R"({"metaData": true})";

TEST_F(MetaDataImpTest, KeptTextRepeatsEverySixtySeconds) {
  SimulatedProviders recorder(kRecorder);
  auto meta = Make();
  const struct {
    const char* what;
    std::time_t clock;
    bool set;  // SetText with x, y, time, text; else Ping
    std::uint32_t x, y, time;
    const char* text;
    std::vector<std::string> calls;
    const char* kept;
    std::time_t last_sent;
  } kSteps[] = {
      {"no text yet", 1000000, false, 0, 0, 0, "", {}, "", 0},
      {"kept text sent at once",
       1000000,
       true,
       10,
       20,
       0,
       "abc",
       {R"(SetText [10,20,0,"abc"])"},
       "abc",
       1000000},
      {"59 s later", 1000059, false, 0, 0, 0, "", {}, "abc", 1000000},
      {"60 s later", 1000060, false, 0, 0, 0, "", {R"(SetText [10,20,0,"abc"])"}, "abc", 1000060},
      {"the wait restarted", 1000119, false, 0, 0, 0, "", {}, "abc", 1000060},
      {"more than 60 s",
       1000500,
       false,
       0,
       0,
       0,
       "",
       {R"(SetText [10,20,0,"abc"])"},
       "abc",
       1000500},
      {"a time-limited text is sent once",
       1000510,
       true,
       1,
       2,
       5,
       "limited",
       {R"(SetText [1,2,5,"limited"])"},
       "",
       1000500},
      {"and drops the kept one", 1002000, false, 0, 0, 0, "", {}, "", 1000500},
      {"a new kept text",
       1002000,
       true,
       3,
       4,
       0,
       "back",
       {R"(SetText [3,4,0,"back"])"},
       "back",
       1002000},
      {"clock set back", 1001000, false, 0, 0, 0, "", {}, "back", 1002000},
      {"still not past the last send", 1002059, false, 0, 0, 0, "", {}, "back", 1002000},
      {"60 s past the last send again",
       1002060,
       false,
       0,
       0,
       0,
       "",
       {R"(SetText [3,4,0,"back"])"},
       "back",
       1002060},
      {"an empty text clears and is sent",
       1002100,
       true,
       5,
       6,
       0,
       "",
       {R"(SetText [5,6,0,""])"},
       "",
       1002060},
      {"nothing kept", 1009999, false, 0, 0, 0, "", {}, "", 1002060},
      {"the largest values",
       1010000,
       true,
       4294967295u,
       4294967295u,
       4294967295u,
       "é\"\\",
       {R"(SetText [4294967295,4294967295,4294967295,"é\"\\"])"},
       "",
       1002060},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    now = s.clock;
    if (s.set)
      meta->SetText(s.x, s.y, s.time, s.text);
    else
      meta->Ping();
    EXPECT_EQ(Calls(), s.calls);
    EXPECT_EQ(meta->GetText(), s.kept);
    EXPECT_EQ(meta->GetLastSent(), s.last_sent);
  }
  // The position stays with the text last kept.
  EXPECT_EQ(meta->GetX(), 3u);
  EXPECT_EQ(meta->GetY(), 4u);
}

TEST_F(MetaDataImpTest, FailedSendsPassThrough) {
  // The interface's own operation, which nothing serves: every send fails.
  MetaDataImp meta(env_.get(), new interfaces::IMetaDataProvider(), [] { return now.load(); });
  EXPECT_ANY_THROW(meta.SetText(1, 2, 0, "kept"));
  EXPECT_EQ(meta.GetText(), "kept");  // taken before the send
  EXPECT_EQ(meta.GetLastSent(), 1000000);
  now = 1000100;
  EXPECT_ANY_THROW(meta.Ping());
  EXPECT_EQ(meta.GetLastSent(), 1000000);
}

TEST_F(MetaDataImpTest, WithoutAProviderNothingIsSentOrKept) {
  core::MemoryAppender log;
  core::Logger::AddAppender(&log, false);
  MetaDataImp meta(env_.get(), nullptr);
  for (int ping = 0; ping < 2; ++ping) {
    try {
      ping ? meta.Ping() : meta.SetText(1, 2, 0, "abc");
      ADD_FAILURE() << "no fault";
    } catch (const IFaultException& e) {
      EXPECT_FALSE(e.IsSenderFault());
      EXPECT_STREQ(e.what(), "No MetaDataProvider to handle request");
    }
  }
  core::Logger::RemoveAppender(&log);
  EXPECT_EQ(meta.GetText(), "");
  ASSERT_EQ(log.GetMessageCount(), 2);
  EXPECT_EQ(log.GetMessage(1), "No MetaDataProvider to handle request");
}

TEST_F(MetaDataImpTest, StaticEntryPointsUseTheRegisteredObject) {
  SimulatedProviders recorder(kRecorder);
  MetaDataImp::SetText(env_.get(), 7, 8, 0, "tick");
  MetaDataImp* meta = MetaDataImp::TrySummonFrom(env_.get());
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->GetText(), "tick");
  meta->SetLastSent(meta->GetLastSent() - 60);
  MetaDataImp::Ping(env_.get());
  MetaDataImp::Ping(env_.get());  // not due again
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{R"(SetText [7,8,0,"tick"])", R"(SetText [7,8,0,"tick"])"}));
}

TEST_F(MetaDataImpTest, AnotherClassRegisteredForTheType) {
  class Other : public IVorlanService {};
  env_->AddImp(TypeInfo::Of<MetaDataImp>(), new Other());
  EXPECT_EQ(MetaDataImp::TrySummonFrom(env_.get()), nullptr);
  try {
    MetaDataImp::Ping(env_.get());
    ADD_FAILURE() << "no exception";
  } catch (const osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid type registered for imp" + TypeInfo::Of<MetaDataImp>().ToString());
  }
}

// Every call, in the order the sends happened.
class RecordingProvider : public interfaces::IMetaDataProvider {
 public:
  using Call = std::tuple<unsigned, unsigned, unsigned, std::string>;
  void SetText(unsigned x, unsigned y, unsigned time, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(x, y, time, text);
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

TEST_F(MetaDataImpTest, PingsOnAnotherThreadSendWholeTexts) {
  auto* provider = new RecordingProvider();
  MetaDataImp meta(env_.get(), provider, [] { return now.load(); });
  std::atomic<bool> done{false};
  std::thread pinger([&] {
    while (!done)
      meta.Ping();
  });
  constexpr unsigned kTexts = 3000;
  for (unsigned i = 1; i <= kTexts; ++i) {
    meta.SetText(i, i, 0, std::to_string(i));
    now += MetaDataImp::kRepeatSeconds;  // each text falls due at once
  }
  done = true;
  pinger.join();
  // A ping sends one text with its own position, never a mix of two.
  unsigned sets = 0;
  for (const auto& [x, y, time, text] : provider->Calls()) {
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(x, y);
    EXPECT_EQ(std::to_string(x), text);
    sets += 1;
  }
  EXPECT_GE(sets, kTexts);
  EXPECT_EQ(meta.GetText(), std::to_string(kTexts));
}

TEST_F(MetaDataImpTest, ThePipelineHostsServiceTakesTheText) {
  // The streaming module's service, served as the pipeline host serves it.
  pemberk::CastrelMetadataUserDataImpl::MetaDataService service;
  msgbus::MsgBus host_bus;
  host_bus.StartServer();
  std::unique_ptr<interfaces::InterfaceServer> server(
      interfaces::IMetaDataProvider::CreateServer(&host_bus, &service));
  auto meta = Make();
  // The one-way calls arrive in order: wait until the service shows `wanted`.
  auto shows = [&](const std::string& wanted, unsigned wx, unsigned wy) {
    return WaitUntil([&] {
      unsigned x = 0, y = 0;
      std::string text;
      service.GetText(x, y, text);
      return text == wanted && (wanted.empty() || (x == wx && y == wy));
    });
  };
  meta->SetText(11, 12, 0, "overlay");
  EXPECT_TRUE(shows("overlay", 11, 12));
  meta->SetText(0, 0, 0, "");
  EXPECT_TRUE(shows("", 0, 0));
  now += 61;
  meta->Ping();  // nothing kept: the text stays cleared
  meta->SetText(3, 4, 0, "again");
  EXPECT_TRUE(shows("again", 3, 4));
}

}  // namespace
}  // namespace tavik::vorlan::imp
