// The audio line-out holder: its provider reached over a private dbus-daemon
// (inside scripts/isolate), and the environments that cannot give one.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAudioLineOutProvider.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioLineOutImp.h"

namespace tavik::vorlan {
namespace {

using imp::AudioLineOutImp;
using interfaces::IAudioLineOutProvider;

// A line-out with one playing channel; counts its destruction.
class FakeLineOut : public IAudioLineOutProvider {
 public:
  explicit FakeLineOut(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~FakeLineOut() override {
    if (destroyed_ != nullptr)
      ++*destroyed_;
  }
  ConnectResult Connect(const std::string&, int, int) override { return {}; }
  std::string Disconnect(int) override { return "OK"; }
  std::vector<QueryResult> Query() override {
    QueryResult playing;
    playing.status = "PLAYING";
    playing.channelId = 7;
    return {playing};
  }
  std::string KeepAlive(int) override { return "OK"; }

 private:
  int* destroyed_;
};

class OtherService : public IVorlanService {};

TEST(AudioLineOutTest, OwnsTheGivenProvider) {
  int destroyed = 0;
  { AudioLineOutImp holder(new FakeLineOut(&destroyed)); }
  EXPECT_EQ(destroyed, 1);
}

TEST(AudioLineOutTest, NoProviderWhereNoHolderCanBeHad) {
  const struct {
    const char* name;
    SpawnFunction spawn;  // null: no registry at all
  } kCases[] = {
      {"no registry", nullptr},
      {"creation fails",
       [](VorlanEnv*) -> IVorlanService* { throw std::runtime_error("no bus today"); }},
      {"another type registered", [](VorlanEnv*) -> IVorlanService* { return new OtherService; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ServiceRegistry registry;
    VorlanEnv env(core::IniFile(), nullptr);
    if (c.spawn != nullptr) {
      registry.RegisterImp(TypeInfo::Of<AudioLineOutImp>(), c.spawn);
      env.ReplaceServiceRegistry(&registry);
    }
    EXPECT_EQ(AudioLineOutImp::TryGetAudioLineOutProvider(&env), nullptr);
  }
  EXPECT_EQ(AudioLineOutImp::TryGetAudioLineOutProvider(nullptr), nullptr);
}

TEST(AudioLineOutTest, ReachesTheLineOutServiceOnTheBus) {
  tavik::testing::SharedBusDaemon();
  FakeLineOut line_out;
  auto server_bus = std::make_unique<msgbus::MsgBus>();
  server_bus->StartServer();
  std::unique_ptr<interfaces::InterfaceServer> server(
      IAudioLineOutProvider::CreateServer(server_bus.get(), &line_out));
  {
    settings::TavikSettingsClient settings(settings::TavikSettingsClient::kLocal, core::IniFile());
    VorlanEnv env(&settings);
    IAudioLineOutProvider* provider = AudioLineOutImp::TryGetAudioLineOutProvider(&env);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider, AudioLineOutImp::TryGetAudioLineOutProvider(&env));
    const auto channels = provider->Query();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].status, "PLAYING");
    EXPECT_EQ(channels[0].channelId, 7);
    EXPECT_EQ(provider->KeepAlive(3), "OK");
  }
  server.reset();
}

}  // namespace
}  // namespace tavik::vorlan
