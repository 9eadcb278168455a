#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "CastrelMetadataUserDataImpl.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/metadata/MetadataSender.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

using Bytes = std::vector<unsigned char>;
using tavik::testing::SharedBusDaemon;

class MapConfiguration : public IPluginConfiguration {
 public:
  explicit MapConfiguration(std::map<std::string, std::string> values)
      : values_(std::move(values)) {}
  std::string GetPluginModule() const override { return "pemberk-rtsp"; }
  std::string GetPluginType() const override { return "VideoRtspSink"; }
  std::string GetPluginName() const override { return "view_video"; }
  std::string GetStringOrDefault(const char* key, const char* default_value) const override {
    auto it = values_.find(key);
    return it == values_.end() ? default_value : it->second;
  }
  int GetIntOrDefault(const char* key, int default_value) const override {
    auto it = values_.find(key);
    return it == values_.end() ? default_value : std::stoi(it->second);
  }
  void GetKeys(std::vector<std::string>& keys) const override {
    for (const auto& [k, v] : values_)
      keys.push_back(k);
  }

 private:
  std::map<std::string, std::string> values_;
};

std::size_t Find(const Bytes& haystack, const Bytes& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
    bus_ = std::make_unique<msgbus::MsgBus>();
    bus_->StartServer();
    client_bus_ = std::make_unique<msgbus::MsgBus>();
    client_bus_->StartServer();
    channel_ = ::testing::TempDir() + "userdata-" + std::to_string(getpid()) + ".sock";
  }
  void TearDown() override {
    bus_.reset();
    client_bus_.reset();
  }

  std::unique_ptr<CastrelMetadataUserDataImpl> Make(bool motion, bool drawings) {
    core::IniFile ini;
    if (drawings)
      ini.SetValue("Analytics/Vantrel", "Enabled", "true");
    settings::TavikSettingsClient client(settings::TavikSettingsClient::kLocal, ini);
    MapConfiguration config(
        {{"user.data.fifo", channel_}, {"enable.motion.data", motion ? "1" : "0"}});
    return std::make_unique<CastrelMetadataUserDataImpl>(config, client, bus_.get(), nullptr);
  }

  // A caller on its own bus connection, as a client of the camera calls.
  void SetText(unsigned x, unsigned y, unsigned seconds, const std::string& text) {
    std::unique_ptr<interfaces::IMetaDataProvider> proxy(
        interfaces::IMetaDataProvider::CreateClient(client_bus_.get()));
    proxy->SetText(x, y, seconds, text);
  }

  // Sends records from a process of its own, as the analytics do.
  void SendFromAnotherProcess(const std::vector<std::pair<int, Bytes>>& records) {
    const pid_t child = fork();
    if (child == 0) {
      metadata::MetadataSender sender(channel_);
      for (auto [type, bytes] : records) {
        sender.SendMetadata(static_cast<metadata::MetadataFormat::ePackageTypes>(type),
                            osa::TimeStruct(1700000000, 0), bytes.data(),
                            static_cast<unsigned short>(bytes.size()), 0);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  tavik::testing::PrivateBusDaemon& daemon_ = SharedBusDaemon();
  std::unique_ptr<msgbus::MsgBus> bus_;
  std::unique_ptr<msgbus::MsgBus> client_bus_;
  std::string channel_;
};

const Bytes kTextHeader = {0x00, 0x00, 0x05, 0xD2};

// The bus call is one-way: the next blocks show the text once the service has
// taken it. The first block built by `impl` that satisfies `done`, or the last
// one after 5 s.
template <class Done>
Bytes BlockWhen(CastrelMetadataUserDataImpl& impl, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  Bytes block;
  for (;;) {
    block.clear();
    impl.AddMetadata(block);
    if (done(block) || std::chrono::steady_clock::now() > deadline)
      return block;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool HasText(const Bytes& block) {
  return Find(block, kTextHeader) != std::string::npos;
}

TEST_F(MetadataTest, TextSetOverTheBusShowsUntilItExpires) {
  auto impl = Make(false, false);
  Bytes block;
  impl->AddMetadata(block);
  EXPECT_TRUE(block.empty());

  SetText(7, 9, 1, "abc");
  EXPECT_EQ(BlockWhen(*impl, HasText),
            (Bytes{0x00, 0x00, 0x05, 0xD2, 0, 0, 0, 5, 7, 9, 'a', 'b', 'c'}));
  // Gone once its second has passed.
  EXPECT_TRUE(BlockWhen(*impl, [](const Bytes& b) { return !HasText(b); }).empty());
}

TEST_F(MetadataTest, TextDurationsZeroAndNegative) {
  auto impl = Make(false, false);
  SetText(1, 2, 4294967295u, "never");  // -1 s
  SetText(1, 2, 0, "stays");
  // Calls arrive in order: once "stays" shows, "never" was taken and never shown.
  const Bytes shown = BlockWhen(*impl, HasText);
  EXPECT_NE(Find(shown, Bytes{'s', 't', 'a', 'y', 's'}), std::string::npos);
  SetText(1, 2, 0, "");
  EXPECT_TRUE(BlockWhen(*impl, [](const Bytes& b) { return !HasText(b); }).empty());
}

TEST_F(MetadataTest, LatestMotionAndDrawingRecordsRepeatInEveryBlock) {
  auto impl = Make(true, true);
  SendFromAnotherProcess({{5, {1, 1, 1}}, {3, {9}}, {5, {2, 2}}, {4, {0xD0, 0, 0xD1}}});
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Bytes block;
    impl->AddAnalyticsMetadata(block);
    // The second motion record replaced the first; motion comes before drawing.
    EXPECT_EQ(block, (Bytes{0, 0,    0x02, 0xF8, 0, 0, 0, 2,    2, 2,   0,
                            0, 0x05, 0xB4, 0,    0, 0, 3, 0xD0, 0, 0xD1}));
  }
  // A newer drawing replaces the held one.
  SendFromAnotherProcess({{4, {0xEE}}});
  Bytes block;
  impl->AddAnalyticsMetadata(block);
  EXPECT_EQ(block, (Bytes{0, 0, 0x02, 0xF8, 0, 0, 0, 2, 2, 2, 0, 0, 0x05, 0xB4, 0, 0, 0, 1, 0xEE}));
}

TEST_F(MetadataTest, ChannelUnusedWhileMotionAndDrawingsAreOff) {
  auto impl = Make(false, false);
  SendFromAnotherProcess({{5, {1}}, {4, {2}}});
  Bytes block;
  impl->AddAnalyticsMetadata(block);
  EXPECT_TRUE(block.empty());
}

TEST_F(MetadataTest, ServiceLivesFromTheFirstInstanceToTheLast) {
  EXPECT_EQ(CastrelMetadataUserDataImpl::Service(), nullptr);
  auto first = Make(false, false);
  channel_ += "2";
  auto second = Make(false, false);
  EXPECT_NE(CastrelMetadataUserDataImpl::Service(), nullptr);
  first.reset();
  SetText(0, 0, 0, "still served");
  EXPECT_TRUE(HasText(BlockWhen(*second, HasText)));
  second.reset();
  EXPECT_EQ(CastrelMetadataUserDataImpl::Service(), nullptr);
}

TEST_F(MetadataTest, WithoutABusThePartIsNotBuilt) {
  core::IniFile ini;
  settings::TavikSettingsClient client(settings::TavikSettingsClient::kLocal, ini);
  MapConfiguration config({{"user.data.fifo", channel_}});
  EXPECT_ANY_THROW(CastrelMetadataUserDataImpl(config, client, nullptr, nullptr));
}

}  // namespace
}  // namespace tavik::pemberk
