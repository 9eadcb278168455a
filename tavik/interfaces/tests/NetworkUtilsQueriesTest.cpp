#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {
namespace {

using tavik::interfaces::INetworkingV2Provider;
using tavik::interfaces::InterfaceServer;
using tavik::interfaces::wiretest::ThrownText;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A networking provider that answers every Get with a fixed text and keeps
// the requests. Thread-safe.
class FakeNetworking : public INetworkingV2Provider {
 public:
  explicit FakeNetworking(std::string reply) : reply_(std::move(reply)) {}
  std::string Get(const std::string& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    return reply_;
  }
  void SetReply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = reply;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::string reply_;                  // Guarded by mutex_.
  std::vector<std::string> requests_;  // Guarded by mutex_.
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : ",") + p;
  return out;
}

// The queries against a fake networking provider served on a private bus,
// reached through a client proxy put in the slot.
class NetworkUtilsQueriesTest : public tavik::interfaces::wiretest::WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    server_.reset(INetworkingV2Provider::CreateServer(server_bus_.get(), &fake_));
    proxy_.reset(INetworkingV2Provider::CreateClient(client_bus_.get()));
    NetworkUtils::SetProvider(proxy_.get());
  }
  void TearDown() override {
    NetworkUtils::SetProvider(nullptr);
    proxy_.reset();
    server_.reset();
    WireTest::TearDown();
  }

  FakeNetworking fake_{"{}"};
  std::unique_ptr<InterfaceServer> server_;
  std::unique_ptr<INetworkingV2Provider> proxy_;
};

TEST_F(NetworkUtilsQueriesTest, EachQueryAsksForItsOneSetting) {
  fake_.SetReply(R"({"[IPv4/Actual]Address":"192.0.2.7","[NIC/eth0]EUI64":"02:00:5e:ff:fe:00:53:01",
                    "[IPv6/Actual]Addresses":["fe80::1","2001:db8::5"]})");
  EXPECT_EQ(NetworkUtils::GetIpAddress(), "192.0.2.7");
  EXPECT_THAT(NetworkUtils::GetIpv6Addresses(), ElementsAre("fe80::1", "2001:db8::5"));
  EXPECT_EQ(NetworkUtils::GetEui64(), "02:00:5e:ff:fe:00:53:01");
  EXPECT_THAT(fake_.Requests(), ElementsAre(R"({"settings":["[IPv4/Actual]Address"]})",
                                            R"({"settings":["[IPv6/Actual]Addresses"]})",
                                            R"({"settings":["[NIC/eth0]EUI64"]})"));
}

TEST_F(NetworkUtilsQueriesTest, RepliesAreReadOrRefused) {
  constexpr const char* kIpFailure = "Failed to determine our IP address";
  constexpr const char* kHardwareFailure = "Failed to determine our hardware address";
  const struct {
    const char* reply;
    const char* ipv4;  // result or thrown text of each query
    const char* ipv6;  // addresses joined by ","
    const char* eui64;
  } kCases[] = {
      {"{}", "", "", ""},
      {R"({"[IPv4/Actual]Address":5,"[IPv6/Actual]Addresses":"x","[NIC/eth0]EUI64":null})", "", "",
       ""},
      {R"({"[IPv6/Actual]Addresses":[]})", "", "", ""},
      {R"({"[IPv6/Actual]Addresses":["fe80::1",3]})", "", kIpFailure, ""},
      {"", kIpFailure, kIpFailure, kHardwareFailure},
      {R"(["192.0.2.1"])", kIpFailure, kIpFailure, kHardwareFailure},
      {R"({"[IPv4/Actual]Address":"192.0.2.1")", kIpFailure, kIpFailure, kHardwareFailure},
      {"not json", kIpFailure, kIpFailure, kHardwareFailure},
  };
  auto outcome = [](const std::function<std::string()>& query) {
    try {
      return query();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply);
    fake_.SetReply(c.reply);
    EXPECT_EQ(outcome([] { return NetworkUtils::GetIpAddress(); }), c.ipv4);
    EXPECT_EQ(outcome([] { return Join(NetworkUtils::GetIpv6Addresses()); }), c.ipv6);
    EXPECT_EQ(outcome([] { return NetworkUtils::GetEui64(); }), c.eui64);
  }
}

TEST_F(NetworkUtilsQueriesTest, BusFailuresReachTheCallerUnchanged) {
  server_.reset();
  EXPECT_THAT(ThrownText([] { NetworkUtils::GetIpAddress(); }),
              StartsWith("DBUS call com.vantrel.networkingV2::Get failed: "));
  INetworkingV2Provider nothing;
  server_.reset(INetworkingV2Provider::CreateServer(server_bus_.get(), &nothing));
  EXPECT_EQ(ThrownText([] { NetworkUtils::GetEui64(); }),
            "DBUS call com.vantrel.networkingV2::Get failed: unimplemented");
  server_.reset();  // before `nothing` goes
}

TEST_F(NetworkUtilsQueriesTest, AProviderOfTheProgramsOwnNeedsNoBus) {
  FakeNetworking local(R"({"[IPv4/Actual]Address":"198.51.100.4"})");
  NetworkUtils::SetProvider(&local);
  EXPECT_EQ(NetworkUtils::GetProvider(), &local);
  EXPECT_EQ(NetworkUtils::GetIpAddress(), "198.51.100.4");
  EXPECT_EQ(local.Requests().size(), 1u);
  EXPECT_TRUE(fake_.Requests().empty());
}

// The default provider keeps its bus connection until the process ends, so
// it is made in a child run of this executable (DISABLED_ below) on the bus
// daemon of this test; the child prints what its query returned.
TEST_F(NetworkUtilsQueriesTest, DefaultProviderAsksOverTheSystemBus) {
  fake_.SetReply(R"({"[IPv4/Actual]Address":"203.0.113.9"})");
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  tavik::testing::ChildProcess child(
      {self, "--gtest_also_run_disabled_tests",
       "--gtest_filter=NetworkUtilsQueriesChild.DISABLED_QueriesThroughTheDefaultProvider"});
  std::string line;
  do {
    line = child.ReadLine();
  } while (!line.empty() && line.rfind("result ", 0) != 0);
  EXPECT_EQ(line, "result 203.0.113.9 same-provider");
  EXPECT_EQ(fake_.Requests().size(), 1u);
}

TEST(NetworkUtilsQueriesChild, DISABLED_QueriesThroughTheDefaultProvider) {
  NetworkUtils::SetProvider(nullptr);
  INetworkingV2Provider* provider = NetworkUtils::GetProvider();
  std::string result;
  try {
    result = NetworkUtils::GetIpAddress();
  } catch (const std::exception& e) {
    result = e.what();
  }
  std::printf("result %s %s\n", result.c_str(),
              NetworkUtils::GetProvider() == provider ? "same-provider" : "new-provider");
  std::fflush(stdout);
  // The connection stays open by design; leave before anything tears down
  // under its threads.
  _exit(0);
}

}  // namespace
}  // namespace tavik::osa
