// Every member of every interface of the catalogue through the function
// bindings, against python3-dbus peers: what the client functions send, the
// slot a call reaches in a provider and its reply, the signals the emitters
// send and what the listeners receive. The expected forms are the tables of
// CatalogueTables.h; the bindings are called through CbusThunks.h.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "CatalogueTables.h"
#include "CbusThunks.h"

namespace tavik::cbus {
namespace {

using namespace tavik::interfaces::wiretest;  // NOLINT: sample helpers and tables
using testing::AllThunks;
using testing::Catalogue;
using testing::CatalogueEntry;
using testing::FindMember;
using testing::FindThunks;
using testing::InterfaceThunks;
using testing::LogCapture;
using testing::LoopThread;
using testing::MemberThunks;

// Libtavik-cbus keeps providers and listeners for the life of the process:
// each test runs in a process of its own, as CTest runs them.
class CatalogueTest : public WireTest, public ::testing::WithParamInterface<CatalogueEntry> {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
    thunks_ = FindThunks(GetParam().table.bus_name);
    ASSERT_NE(thunks_, nullptr) << "no function binding of " << GetParam().table.bus_name;
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
    WireTest::TearDown();
  }

  const MemberThunks& Member(const char* member) {
    const MemberThunks* m = FindMember(*thunks_, member);
    if (m == nullptr) {
      ADD_FAILURE() << GetParam().table.bus_name << " has no member " << member;
      static const MemberThunks kNone{"", nullptr, nullptr, nullptr};
      return kNone;
    }
    return *m;
  }

  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
  const InterfaceThunks* thunks_ = nullptr;
};

TEST_P(CatalogueTest, HasExactlyTheMembersOfTheTable) {
  const InterfaceTable& table = GetParam().table;
  EXPECT_EQ(thunks_->members.size(), table.methods.size() + table.signals.size());
  for (const MethodRow& m : table.methods)
    EXPECT_NE(Member(m.member).call, nullptr) << m.member << " has no client call";
  for (const SignalRow& s : table.signals)
    EXPECT_NE(Member(s.member).notify, nullptr) << s.member << " has no emitter";
  // Signal-only interfaces have no provider.
  EXPECT_EQ(thunks_->register_provider != nullptr, !table.methods.empty());
}

TEST_P(CatalogueTest, ClientFunctionsSendTheTable) {
  const InterfaceTable& table = GetParam().table;
  if (table.methods.empty())
    GTEST_SKIP() << "no methods";
  ExpectProxySends(table, [&] {
    for (const MethodRow& m : table.methods) {
      SCOPED_TRACE(m.member);
      const MemberThunks& thunk = Member(m.member);
      if (thunk.call == nullptr)
        continue;
      Json results;
      EXPECT_EQ(loop_->Run([&] { return thunk.call(&bus_, results); }), 1);
      EXPECT_EQ(results, m.reply ? Sample(m.reply) : Json::array());
    }
  });
  EXPECT_TRUE(log_.Lines().empty()) << log_.Lines().front();
}

TEST_P(CatalogueTest, ProviderServesEachSlot) {
  const InterfaceTable& table = GetParam().table;
  if (table.methods.empty())
    GTEST_SKIP() << "no methods";
  ASSERT_NE(thunks_->register_provider, nullptr);
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] { return thunks_->register_provider(&bus_, &calls); }), 1);
  ExpectServerAnswers(table, calls);
  for (std::size_t slot = 0; slot < table.methods.size(); ++slot) {
    SCOPED_TRACE(table.methods[slot].member);
    EXPECT_EQ(calls.Last(std::string("slot ") + table.methods[slot].member),
              Json::array({slot + 1}));
  }
  EXPECT_TRUE(log_.Lines().empty()) << log_.Lines().front();
}

TEST_P(CatalogueTest, EmittersAndListenersCarryTheTable) {
  const InterfaceTable& table = GetParam().table;
  if (table.signals.empty())
    GTEST_SKIP() << "no signals";
  ExpectSignalsLeave(table, [&] {
    for (const SignalRow& s : table.signals) {
      const MemberThunks& thunk = Member(s.member);
      if (thunk.notify != nullptr) {
        EXPECT_EQ(loop_->Run([&] { return thunk.notify(&bus_); }), 1) << s.member;
      }
    }
  });
  CallLog events;
  for (const SignalRow& s : table.signals) {
    const MemberThunks& thunk = Member(s.member);
    if (thunk.listen != nullptr) {
      EXPECT_EQ(loop_->Run([&] { return thunk.listen(&bus_, &events); }), 1) << s.member;
    }
  }
  ExpectEventsFire(table, events);
}

std::string NameOf(const ::testing::TestParamInfo<CatalogueEntry>& info) {
  std::string name = std::string(info.param.group) + "_" + info.param.table.bus_name;
  for (char& c : name)
    if (c == '.')
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueTest, ::testing::ValuesIn(Catalogue()), NameOf);

// Signals that share a name or a signature across interfaces reach only
// their own interface's listeners.
class SignalIsolationTest : public WireTest {};

TEST_F(SignalIsolationTest, EverySignalReachesOnlyItsOwnListeners) {
  LoopThread loop;
  msgbus_handle* bus = nullptr;
  ASSERT_EQ(loop.Run([&] { return msgbus_connect(&bus); }), 1);
  std::map<std::string, CallLog> logs;
  Json signals = Json::array();
  for (const CatalogueEntry& entry : Catalogue()) {
    const InterfaceThunks* thunks = FindThunks(entry.table.bus_name);
    ASSERT_NE(thunks, nullptr);
    CallLog& log = logs[entry.table.bus_name];
    for (const SignalRow& s : entry.table.signals) {
      const MemberThunks* m = FindMember(*thunks, s.member);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(loop.Run([&] { return m->listen(&bus, &log); }), 1);
      signals.push_back({{"path", entry.table.path},
                         {"interface", entry.table.bus_name},
                         {"member", s.member},
                         {"signature", s.signature}});
    }
  }
  tavik::testing::ChildProcess peer(
      {TAVIK_PYTHON, WirePeerScript(), "emit", daemon_.address(), signals.dump()});
  ASSERT_EQ(peer.ReadLine(), "sent");
  // Signals are handled in the order sent: once the last is in, all are.
  const Json& last = signals.back();
  ASSERT_TRUE(
      tavik::testing::WaitUntil([&] { return logs[last["interface"]].Count(last["member"]) > 0; }));
  for (const Json& s : signals) {
    SCOPED_TRACE(s.dump());
    EXPECT_EQ(logs[s["interface"]].Count(s["member"]), 1u);
  }
  loop.Run([&] { return msgbus_disconnect(&bus); });
}

// Shapes of the catalogue beyond the sample values of the tables.
class CatalogueShapesTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    loop_ = std::make_unique<LoopThread>();
    ASSERT_EQ(loop_->Run([this] { return msgbus_connect(&bus_); }), 1);
  }
  void TearDown() override {
    loop_->Run([this] { return msgbus_disconnect(&bus_); });
    loop_.reset();
    WireTest::TearDown();
  }

  LogCapture log_;
  std::unique_ptr<LoopThread> loop_;
  msgbus_handle* bus_ = nullptr;
};

TEST_F(CatalogueShapesTest, FailedRegistrationNamesTheInterface) {
  const InterfaceThunks* alarm = FindThunks("com.vantrel.hardware.alarmV3");
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] { return alarm->register_provider(&bus_, &calls); }), 1);
  // The name is already ours; the object path is taken.
  EXPECT_EQ(loop_->Run([&] { return alarm->register_provider(&bus_, &calls); }), 0);
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{
                "critical: com.vantrel.hardware.alarmV3 :: could not register vtable"});
}

TEST_F(CatalogueShapesTest, WindowBlankingArraysMayBeEmptyBothWays) {
  const char* const name = "com.vantrel.imaging.windowBlanking";
  const InterfaceThunks* blanking = FindThunks(name);
  {
    auto peer = tavik::testing::StartPeerServer(
        daemon_.address(), name, 1,
        Json({{"GetRegion", {"adau", {Json::array(), Json::array()}}}}).dump());
    Json results;
    EXPECT_EQ(loop_->Run([&] { return FindMember(*blanking, "GetRegion")->call(&bus_, results); }),
              1);
    EXPECT_EQ(results, Json::parse("[[], []]"));
    EXPECT_EQ(Json::parse(peer->ReadLine())["signature"], "s");
  }
  CallLog calls;
  ASSERT_EQ(loop_->Run([&] { return blanking->register_provider(&bus_, &calls); }), 1);
  const Json answer = Json::parse(tavik::testing::RunPeer(
      {"call", daemon_.address(), name, "/com/vantrel/imaging/windowBlanking", name,
       "AddOrUpdateRegion", "sadau", R"(["r", [], []])"}));
  EXPECT_EQ(answer, Json::parse(R"({"signature": "", "values": []})"));
  EXPECT_EQ(calls.Last("AddOrUpdateRegion"), Json::parse(R"(["r", [], []])"));
}

}  // namespace
}  // namespace tavik::cbus
