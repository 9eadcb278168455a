#pragma once

// Wire-form checks of the bus interface bindings against a private bus
// daemon. This is the common ground of every wire test: the sample values,
// the fixture with its two connections, and the checks of what an outside
// server sees of a proxy's calls and what an outside listener sees of a
// server's signals. CatalogueWireTable.h builds its per-member tables on it.
//
// Tests written on the plain tables here (InterfaceTable) transcribe their
// interface's members, argument and reply signatures, one-way calls and
// signals, and check them four ways:
//   - an outside caller (wire_peer.py) calls every method of the binding's
//     server with values made from the signature; the provider must receive
//     them and the reply must have the table's signature;
//   - the binding's proxy calls an outside server (bus_peer.py), which records
//     each call's signature and no-reply flag and answers with sample values;
//   - the provider's events leave the server as signals of the table's form;
//   - signals of the table's form fire the proxy's events.
// Sample values depend only on a value's type code and its position k in the
// message, the same here and in wire_peer.py, so the tables carry no values.

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestBus.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/msgbus/MsgBusUtil.h"

namespace tavik::interfaces::wiretest {

using Json = nlohmann::json;

// Sample value of the type at position k.
inline bool B(int k) {
  return k % 2 == 0;
}
inline int I(int k) {
  return -(k + 1);
}
inline unsigned U(int k) {
  return 3000000000u + static_cast<unsigned>(k);
}
inline double D(int k) {
  return k + 0.25;
}
inline std::string S(int k) {
  return "s " + std::to_string(k);
}
inline std::deque<bool> AB(int k) {
  return {true, false, k % 2 == 1};
}
inline std::vector<unsigned> AU(int k) {
  return {static_cast<unsigned>(k), 4000000000u};
}
inline std::vector<double> AD(int k) {
  return {k + 0.5, -1.0};
}
inline std::vector<std::string> AS(int k) {
  return {"a" + std::to_string(k), ""};
}

inline std::vector<int> AI(int k) {
  return {-k, 7};
}

// "sabu" -> "s", "ab", "u".
inline std::vector<std::string> SplitSignature(const std::string& sig) {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < sig.size(); ++i)
    codes.push_back(sig[i] == 'a' ? sig.substr(i++, 2) : sig.substr(i, 1));
  return codes;
}

// The sample of the value of type `code` at position k: distinct per
// position, so that two arguments of one type that trade places show; signed
// ones negative and unsigned ones above the signed range.
inline Json SampleValue(const std::string& code, int k) {
  if (code == "b")
    return B(k);
  if (code == "i")
    return I(k);
  if (code == "u")
    return U(k);
  if (code == "d")
    return D(k);
  if (code == "s")
    return S(k);
  if (code == "ab")
    return AB(k);
  if (code == "ai")
    return AI(k);
  if (code == "au")
    return AU(k);
  if (code == "ad")
    return AD(k);
  if (code == "as")
    return AS(k);
  ADD_FAILURE() << "no sample for type " << code;
  return nullptr;
}

// The sample values of a whole signature, as the JSON the peers print.
inline Json Sample(const std::string& sig) {
  Json values = Json::array();
  int k = 0;
  for (const std::string& code : SplitSignature(sig))
    values.push_back(SampleValue(code, k++));
  return values;
}

// One row of an interface's method table; `reply` is null for a one-way call.
struct MethodRow {
  const char* member;
  const char* in;
  const char* reply;
};

struct SignalRow {
  const char* member;
  const char* signature;
};

struct InterfaceTable {
  const char* bus_name;
  const char* path;
  std::vector<MethodRow> methods;
  std::vector<SignalRow> signals;
};

// A value as it travels: scalars and arrays as one JSON value each. Records
// add an overload of their own (found by argument-dependent lookup) that
// appends their fields.
template <class T>
void AppendWire(Json& values, const T& value) {
  values.push_back(Json(value));
}

// What providers and event subscribers received, per member. Thread-safe.
class CallLog {
 public:
  template <class... A>
  void Add(const std::string& member, const A&... args) {
    Json values = Json::array();
    (AppendWire(values, args), ...);
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[member].push_back(std::move(values));
  }
  std::size_t Count(const std::string& member) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(member);
    return it == calls_.end() ? 0 : it->second.size();
  }
  // The arguments of the last call of `member` (null when there was none).
  Json Last(const std::string& member) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(member);
    return it == calls_.end() ? Json() : it->second.back();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Json>> calls_;  // Guarded by mutex_.
};

// Collects an event's arguments into a CallLog under the signal's name.
template <class... A>
class EventProbe {
 public:
  EventProbe(CallLog& log, std::string member) : log_(log), member_(std::move(member)) {}
  void On(const A&... args) { log_.Add(member_, args...); }

 private:
  CallLog& log_;
  std::string member_;
};

inline std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

inline std::string WirePeerScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/tavik/interfaces/tests/wire_peer.py";
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.address().c_str(), 1);
    server_bus_ = std::make_unique<tavik::msgbus::MsgBus>();
    client_bus_ = std::make_unique<tavik::msgbus::MsgBus>();
    server_bus_->StartServer();
    client_bus_->StartServer();
  }
  void TearDown() override {
    server_bus_.reset();
    client_bus_.reset();
  }

  // An outside caller calls every method of the table on the interface's
  // server. The provider must log each call under its member with exactly the
  // values sent, and answer with the sample values of the reply signature.
  void ExpectServerAnswers(const InterfaceTable& table, const CallLog& log) {
    Json calls = Json::array();
    for (const MethodRow& m : table.methods) {
      calls.push_back({{"dest", table.bus_name},
                       {"path", table.path},
                       {"interface", table.bus_name},
                       {"member", m.member},
                       {"in", m.in},
                       {"no_reply", m.reply == nullptr}});
    }
    tavik::testing::ChildProcess peer(
        {TAVIK_PYTHON, WirePeerScript(), "calls", daemon_.address(), calls.dump()});
    for (const MethodRow& m : table.methods) {
      SCOPED_TRACE(std::string(table.bus_name) + "::" + m.member);
      const std::string line = peer.ReadLine();
      ASSERT_FALSE(line.empty()) << "the outside caller gave no answer";
      const Json seen = Json::parse(line);
      EXPECT_EQ(seen["member"], m.member);
      EXPECT_EQ(seen["sent"], Sample(m.in));
      if (m.reply != nullptr) {
        EXPECT_EQ(seen.value("signature", "(no reply)"), m.reply) << seen.dump();
        EXPECT_EQ(seen["values"], Sample(m.reply));
      }
      ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log.Count(m.member) > 0; }))
          << "the provider was not called";
      EXPECT_EQ(log.Last(m.member), Sample(m.in));
    }
  }

  // Runs `calls`, which must call every method of the table through a proxy
  // in table order with the sample values of its signature, while an outside
  // server records what arrives and answers with sample values.
  void ExpectProxySends(const InterfaceTable& table, const std::function<void()>& calls) {
    Json replies = Json::object();
    std::vector<ExpectedCall> expected;
    for (const MethodRow& m : table.methods) {
      if (m.reply != nullptr)
        replies[m.member] = Json::array({m.reply, Sample(m.reply)});
      expected.push_back({m.member, m.in, Sample(m.in), m.reply == nullptr});
    }
    auto peer = tavik::testing::StartPeerServer(
        daemon_.address(), table.bus_name, static_cast<int>(table.methods.size()), replies.dump());
    calls();
    ExpectCallsSeen(*peer, table.bus_name, table.path, expected);
  }

  // A method call as an outside server (bus_peer.py "serve") must see it.
  struct ExpectedCall {
    std::string member;
    std::string in;  // signature
    Json values;
    bool no_reply;
  };

  // Reads one line per expected call from the outside server serving
  // `bus_name` and checks each call's whole form, in order.
  void ExpectCallsSeen(tavik::testing::ChildProcess& peer, const char* bus_name, const char* path,
                       const std::vector<ExpectedCall>& expected) {
    for (const ExpectedCall& m : expected) {
      SCOPED_TRACE(std::string(bus_name) + "::" + m.member + " as the outside server saw it");
      const std::string line = peer.ReadLine();
      ASSERT_FALSE(line.empty()) << "the outside server saw no call";
      const Json seen = Json::parse(line);
      EXPECT_EQ(seen["type"], "method_call");
      EXPECT_EQ(seen["member"], m.member);
      EXPECT_EQ(seen["destination"], bus_name);
      EXPECT_EQ(seen["interface"], bus_name);
      EXPECT_EQ(seen["path"], path);
      EXPECT_EQ(seen["signature"], m.in);
      EXPECT_EQ(seen["values"], m.values);
      EXPECT_EQ(seen["no_reply"], m.no_reply);
    }
  }

  // Runs `fire`, which must fire every event of the provider in the order of
  // the table's signals with sample values, and checks the signals that leave.
  void ExpectSignalsLeave(const InterfaceTable& table, const std::function<void()>& fire) {
    std::vector<SignalRow> signals(table.signals.begin(), table.signals.end());
    ExpectSignalsLeave(table.bus_name, table.path, signals, fire);
  }

  // As above, for signals given apart from a table. An outside listener must
  // see each signal once, in order, with no destination, on the interface's
  // path and interface, with the sample values of its signature.
  void ExpectSignalsLeave(const char* bus_name, const char* path,
                          const std::vector<SignalRow>& signals,
                          const std::function<void()>& fire) {
    auto peer = tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.test.listener",
                                                static_cast<int>(signals.size()), "{}");
    fire();
    for (const SignalRow& s : signals) {
      SCOPED_TRACE(std::string(bus_name) + " signal " + s.member +
                   " as an outside listener saw it");
      const std::string line = peer->ReadLine();
      ASSERT_FALSE(line.empty()) << "no signal seen";
      const Json seen = Json::parse(line);
      EXPECT_EQ(seen["type"], "signal");
      EXPECT_EQ(seen["member"], s.member);
      EXPECT_EQ(seen["interface"], bus_name);
      EXPECT_EQ(seen["path"], path);
      EXPECT_EQ(seen["destination"], "");
      EXPECT_EQ(seen["signature"], s.signature);
      EXPECT_EQ(seen["values"], Sample(s.signature));
    }
  }

  // A destroyed server withdrew its subscriptions: after `destroy` and
  // `fire` (which fires the provider's events), the next signal an outside
  // listener sees is a marker sent after the firings.
  void ExpectNoSignalsAfter(const std::function<void()>& destroy,
                            const std::function<void()>& fire) {
    auto listener =
        tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.test.listener", 1, "{}");
    destroy();
    fire();
    tavik::msgbus::MsgBusUtil::SendSignal(server_bus_.get(), "com.vantrel.test.marker",
                                          "/com/vantrel/test/marker", "Marker");
    const std::string line = listener->ReadLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(Json::parse(line)["member"], "Marker");
  }

  // An outside program emits every signal of the table with sample values;
  // the proxy's events must log each once under the signal's name.
  void ExpectEventsFire(const InterfaceTable& table, const CallLog& log) {
    Json signals = Json::array();
    for (const SignalRow& s : table.signals) {
      signals.push_back({{"path", table.path},
                         {"interface", table.bus_name},
                         {"member", s.member},
                         {"signature", s.signature}});
    }
    tavik::testing::ChildProcess peer(
        {TAVIK_PYTHON, WirePeerScript(), "emit", daemon_.address(), signals.dump()});
    ASSERT_EQ(peer.ReadLine(), "sent");
    for (const SignalRow& s : table.signals) {
      SCOPED_TRACE(std::string(table.bus_name) + " signal " + s.member);
      ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log.Count(s.member) > 0; }))
          << "the event did not fire";
      EXPECT_EQ(log.Last(s.member), Sample(s.signature));
    }
  }

  tavik::testing::PrivateBusDaemon& daemon_ = tavik::testing::SharedBusDaemon();
  std::unique_ptr<tavik::msgbus::MsgBus> server_bus_;
  std::unique_ptr<tavik::msgbus::MsgBus> client_bus_;
};

}  // namespace tavik::interfaces::wiretest
