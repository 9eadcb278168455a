#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IAudioLineOutProvider.h"
#include "tavik/interfaces/IAudioProvider.h"

namespace tavik::interfaces {

// Line-out records travel as their fields, a sequence as its count first.
static void AppendWire(wire_table::Json& values, const IAudioLineOutProvider::ConnectResult& r) {
  values.push_back(r.status);
  values.push_back(r.streamId);
}
static void AppendWire(wire_table::Json& values,
                       const std::vector<IAudioLineOutProvider::QueryResult>& results) {
  values.push_back(static_cast<int>(results.size()));
  for (const auto& r : results) {
    values.push_back(r.status);
    values.push_back(r.channelId);
  }
}

namespace wire_table {
namespace {

constexpr const char* kLineOut = "com.vantrel.audio.lineout";
constexpr const char* kLineOutPath = "/com/vantrel/audio/lineout";

TEST_F(CatalogueWireTest, AudioMatchesItsTable) {
  using P = IAudioProvider;
  CheckTable(Table<P>{
      "com.vantrel.audio",
      "/com/vantrel/audio",
      {
          Method("EnableEchoCancellation", &P::EnableEchoCancellation, kMutable, "b", kOneWay),
          Method("GetAudioInputCount", &P::GetAudioInputCount, kConst, "", "i"),
          Method("GetAudioOutputCount", &P::GetAudioOutputCount, kConst, "", "i"),
      },
      {Signal("ConfigurationChange", &P::OnConfigurationChange, "b")}});
}

Table<IAudioLineOutProvider> LineOutTable() {
  using P = IAudioLineOutProvider;
  return {kLineOut,
          kLineOutPath,
          {
              Method("Connect", &P::Connect, kMutable, "sii", "si"),
              Method("Disconnect", &P::Disconnect, kMutable, "i", "s"),
              Method("Query", &P::Query, kMutable, "", "isisi", Json(),
                     Json::parse(R"([2, "Available", 0, "Inuse", 1])")),
              Method("KeepAlive", &P::KeepAlive, kMutable, "i", "s"),
          },
          {}};
}

// The proxy only: the provider is a pure interface, with no base bodies.
TEST_F(CatalogueWireTest, AudioLineOutMatchesItsTable) {
  CheckTable(LineOutTable());
  // No record: the count 0 alone.
  ExpectProxyWireForm(
      Table<IAudioLineOutProvider>{kLineOut,
                                   kLineOutPath,
                                   {Method("Query", &IAudioLineOutProvider::Query, kMutable, "",
                                           "i", Json(), Json::parse("[0]"))},
                                   {}});
}

// One output channel (0) and one stream at a time, answered with the status
// texts of the interface.
class LineOut : public IAudioLineOutProvider {
 public:
  ConnectResult Connect(const std::string& url, int timeout, int channel) override {
    ConnectResult r;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Json::array({url, timeout, channel}));
    if (channel != 0) {
      r.status = "Bad ChannelId";
      return r;
    }
    r.status = "Ok";
    r.streamId = stream_ = 17;
    return r;
  }
  std::string Disconnect(int stream) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_ == 0 || stream != stream_)
      return "Bad StreamId";
    stream_ = 0;
    return "Ok";
  }
  std::vector<QueryResult> Query() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QueryResult> out;
    if (!listed_)
      return out;
    QueryResult r;
    r.status = stream_ ? "Inuse" : "Available";
    r.channelId = 0;
    out.push_back(r);
    out.push_back(r);
    out.back().channelId = 1;
    return out;
  }
  std::string KeepAlive(int stream) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_ != 0 && stream == stream_ ? "Ok" : "Bad StreamId";
  }
  void List(bool listed) {
    std::lock_guard<std::mutex> lock(mutex_);
    listed_ = listed;
  }
  std::vector<Json> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  int stream_ = 0;           // Guarded by mutex_.
  bool listed_ = false;      // Guarded by mutex_.
  std::vector<Json> calls_;  // Guarded by mutex_.
};

TEST_F(CatalogueWireTest, AudioLineOutServerAnswersInStatusTexts) {
  LineOut impl;
  std::unique_ptr<InterfaceServer> server(
      IAudioLineOutProvider::CreateServer(server_bus_.get(), &impl));
  const struct {
    const char* member;
    const char* in;
    const char* values;
    const char* reply;
    const char* reply_values;
  } kCases[] = {
      {"Query", "", "[]", "i", "[0]"},
      {"Connect", "sii", R"(["rtsp://a/b", 30, 1])", "si", R"(["Bad ChannelId", 0])"},
      {"Connect", "sii", R"(["rtsp://a/b", -1, 0])", "si", R"(["Ok", 17])"},
      {"KeepAlive", "i", "[16]", "s", R"(["Bad StreamId"])"},
      {"KeepAlive", "i", "[17]", "s", R"(["Ok"])"},
      {"Disconnect", "i", "[3]", "s", R"(["Bad StreamId"])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.values);
    const Json reply =
        PeerCall(kLineOut, kLineOutPath, kLineOut, c.member, c.in, Json::parse(c.values));
    EXPECT_EQ(reply.value("signature", "(error)"), c.reply) << reply.dump();
    EXPECT_EQ(reply["values"], Json::parse(c.reply_values));
  }
  EXPECT_EQ(impl.Calls(), (std::vector<Json>{Json::parse(R"(["rtsp://a/b", 30, 1])"),
                                             Json::parse(R"(["rtsp://a/b", -1, 0])")}));

  // Through the proxy: two records come back in the order they travelled.
  impl.List(true);
  std::unique_ptr<IAudioLineOutProvider> proxy(
      IAudioLineOutProvider::CreateClient(client_bus_.get()));
  const auto channels = proxy->Query();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].status, "Inuse");
  EXPECT_EQ(channels[0].channelId, 0);
  EXPECT_EQ(channels[1].channelId, 1);
  EXPECT_EQ(proxy->Disconnect(17), "Ok");
  EXPECT_EQ(proxy->Connect("rtsp://x", 5, 1).status, "Bad ChannelId");
  const IAudioLineOutProvider::ConnectResult empty;
  EXPECT_EQ(empty.status, "");
  EXPECT_EQ(empty.streamId, 0);
}

}  // namespace
}  // namespace wire_table
}  // namespace tavik::interfaces
