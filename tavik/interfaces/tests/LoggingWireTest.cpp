#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/IMcploggingProvider.h"
#include "tavik/interfaces/INetworking_scriptProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

constexpr const char* kMcplogging = "com.vantrel.application.mcplogging";
constexpr const char* kMcploggingPath = "/com/vantrel/application/mcplogging";

TEST_F(CatalogueWireTest, McploggingMatchesItsTable) {
  using P = IMcploggingProvider;
  CheckTable(Table<P>{
      kMcplogging,
      kMcploggingPath,
      {
          Method("GetLoggingSettings", &P::GetLoggingSettings, kMutable, "u", "bssubb"),
          Method("SetLoggingSettings", &P::SetLoggingSettings, kMutable, "ussubb", kOneWay),
          Method("RestoreLoggingDefaults", &P::RestoreLoggingDefaults, kMutable, "u", kOneWay),
      },
      {Signal("ReReadLogRcFile", &P::OnReReadLogRcFile, "")}});
}

TEST_F(CatalogueWireTest, Networking_scriptMatchesItsTable) {
  using P = INetworking_scriptProvider;
  CheckTable(Table<P>{"com.vantrel.networking_script",
                      "/com/vantrel/networking_script",
                      {},
                      {Signal("OSIPAddressChanged", &P::OnOSIPAddressChanged, "s")}});
}

TEST_F(CatalogueWireTest, Networking_scriptCarriesAnEmptyAddress) {
  using P = INetworking_scriptProvider;
  EventLog log;
  std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
  Signal("OSIPAddressChanged", &P::OnOSIPAddressChanged, "s").listen(*proxy, log);
  tavik::testing::RunPeer({"emit", daemon_.address(), "/com/vantrel/networking_script",
                           "com.vantrel.networking_script", "OSIPAddressChanged", "s", R"([""])"});
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log.Size() >= 1; }));
  EXPECT_EQ(log.Entries(), std::vector<Json>{Json::parse(R"(["OSIPAddressChanged", [""]])")});
}

TEST_F(CatalogueWireTest, McploggingRepliesUnsetOutParametersAsDefaults) {
  class ResultOnly : public IMcploggingProvider {
   public:
    bool GetLoggingSettings(unsigned int, std::string&, std::string&, unsigned int&, bool&,
                            bool&) override {
      return true;
    }
  } impl;
  std::unique_ptr<InterfaceServer> server(
      IMcploggingProvider::CreateServer(server_bus_.get(), &impl));
  const Json reply = PeerCall(kMcplogging, kMcploggingPath, kMcplogging, "GetLoggingSettings", "u",
                              Json::array({7}));
  EXPECT_EQ(reply.value("signature", "(error)"), "bssubb") << reply.dump();
  EXPECT_EQ(reply["values"], Json::parse(R"([true, "", "", 0, false, false])"));
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
