#pragma once

// Wire-form checks of the bus interface bindings. Each test transcribes its
// interface's table (members, argument and reply signatures, one-way calls,
// signals) and checks it four ways against a private bus daemon:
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

inline std::vector<std::string> SplitSignature(const std::string& sig) {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < sig.size(); ++i)
    codes.push_back(sig[i] == 'a' ? sig.substr(i++, 2) : sig.substr(i, 1));
  return codes;
}

// The sample values of a whole signature, as the JSON the peers print.
inline Json Sample(const std::string& sig) {
  Json values = Json::array();
  int k = 0;
  for (const std::string& code : SplitSignature(sig)) {
    if (code == "b")
      values.push_back(B(k));
    else if (code == "i")
      values.push_back(I(k));
    else if (code == "u")
      values.push_back(U(k));
    else if (code == "d")
      values.push_back(D(k));
    else if (code == "s")
      values.push_back(S(k));
    else if (code == "ab")
      values.push_back(AB(k));
    else if (code == "au")
      values.push_back(AU(k));
    else if (code == "ad")
      values.push_back(AD(k));
    else if (code == "as")
      values.push_back(AS(k));
    else
      ADD_FAILURE() << "no sample for type " << code;
    ++k;
  }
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
    for (const MethodRow& m : table.methods) {
      if (m.reply != nullptr)
        replies[m.member] = Json::array({m.reply, Sample(m.reply)});
    }
    auto peer = tavik::testing::StartPeerServer(
        daemon_.address(), table.bus_name, static_cast<int>(table.methods.size()), replies.dump());
    calls();
    for (const MethodRow& m : table.methods) {
      SCOPED_TRACE(std::string(table.bus_name) + "::" + m.member);
      const std::string line = peer->ReadLine();
      ASSERT_FALSE(line.empty()) << "the outside server saw no call";
      const Json seen = Json::parse(line);
      EXPECT_EQ(seen["type"], "method_call");
      EXPECT_EQ(seen["member"], m.member);
      EXPECT_EQ(seen["destination"], table.bus_name);
      EXPECT_EQ(seen["interface"], table.bus_name);
      EXPECT_EQ(seen["path"], table.path);
      EXPECT_EQ(seen["signature"], m.in);
      EXPECT_EQ(seen["values"], Sample(m.in));
      EXPECT_EQ(seen["no_reply"], m.reply == nullptr);
    }
  }

  // Runs `fire`, which must fire every event of the provider in the order of
  // the table's signals with sample values, and checks the signals that leave.
  void ExpectSignalsLeave(const InterfaceTable& table, const std::function<void()>& fire) {
    auto peer = tavik::testing::StartPeerServer(daemon_.address(), "com.vantrel.test.listener",
                                                static_cast<int>(table.signals.size()), "{}");
    fire();
    for (const SignalRow& s : table.signals) {
      SCOPED_TRACE(std::string(table.bus_name) + " signal " + s.member);
      const std::string line = peer->ReadLine();
      ASSERT_FALSE(line.empty()) << "no signal seen";
      const Json seen = Json::parse(line);
      EXPECT_EQ(seen["type"], "signal");
      EXPECT_EQ(seen["member"], s.member);
      EXPECT_EQ(seen["interface"], table.bus_name);
      EXPECT_EQ(seen["path"], table.path);
      EXPECT_EQ(seen["destination"], "");
      EXPECT_EQ(seen["signature"], s.signature);
      EXPECT_EQ(seen["values"], Sample(s.signature));
    }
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

inline std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace tavik::interfaces::wiretest
