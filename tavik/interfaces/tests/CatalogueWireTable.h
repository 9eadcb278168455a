#pragma once

// Table-driven wire checks of the catalogue's generated bindings against a
// private bus daemon and outside peers (bus_peer.py), built on the common
// wire-test ground of WireTestSupport.h (samples, fixture, the outside
// server's and the outside listener's checks).
//
// A test transcribes its interface's member and signal tables: each row names
// the provider operation (a member pointer, so that the call and its C++
// types come from the binding itself), its constness, the signature of the
// call's arguments and that of the reply (kOneWay when there is none); each
// signal row names its event accessor and its signature. The values on the
// wire are made from the signature alone (Sample), so a row only carries
// values where a sample would not do (a record count, say).
//
// CheckTable then checks, for the binding:
//   - every base body throws "unimplemented", and each operation's constness;
//   - the proxy without a server: calls with reply fail with the bus error,
//     one-way calls return;
//   - the proxy against an outside server: each call's destination, path,
//     interface, signature, values and no-reply flag, and the result and
//     out-parameters read from the outside server's reply;
//   - the server of a provider that overrides nothing, called by an outside
//     caller: every member reads the whole signature and answers the error
//     "unimplemented"; the proxy's calls with reply fail with that text;
//   - signals: the provider's events leave the server in the table's form,
//     reach every proxy once, and signals sent by an outside program fire the
//     proxies' events; a destroyed server sends nothing more.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "TestBus.h"
#include "WireTestSupport.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Event.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/msgbus/MsgBusUtil.h"

namespace tavik::interfaces::wire_table {

using wiretest::AppendWire;
using wiretest::Json;
using wiretest::Sample;
using wiretest::SplitSignature;
using wiretest::ThrownText;

// The signature without its last value ("" for one value).
inline std::string DropLast(const std::string& sig) {
  auto codes = SplitSignature(sig);
  codes.pop_back();
  std::string out;
  for (const auto& c : codes)
    out += c;
  return out;
}

// ---------------------------------------------------------------------------
// Tables

enum Constness { kMutable, kConst };
inline constexpr const char* kOneWay = nullptr;

template <class P>
struct MethodRow {
  std::string member;
  Constness constness;  // as the table gives it
  std::string in;       // signature of the call's arguments
  const char* reply;    // signature of the reply; kOneWay: no reply
  Json in_values;       // null: Sample(in)
  Json reply_values;    // null: Sample(reply)
  Constness declared;   // as the binding declares it
  // Calls the operation on `p` with the given argument values; returns the
  // result and then the out-parameters, as they travel.
  std::function<Json(P& p, const Json& in)> invoke;

  Json InValues() const { return in_values.is_null() ? Sample(in) : in_values; }
  Json ReplyValues() const {
    if (reply == kOneWay)
      return Json::array();
    return reply_values.is_null() ? Sample(reply) : reply_values;
  }
};

// Collects what events deliver, in order: [member, values] per firing.
// Thread-safe. Must outlive the events it listens to.
class EventLog {
 public:
  template <class... A>
  class Probe {
   public:
    Probe(EventLog* log, std::string member) : log_(log), member_(std::move(member)) {}
    void On(const A&... args) {
      Json values = Json::array();
      (AppendWire(values, args), ...);
      log_->Add(member_, std::move(values));
    }

   private:
    EventLog* log_;
    std::string member_;
  };

  template <class... A>
  Probe<A...>* NewProbe(const std::string& member) {
    auto probe = std::make_shared<Probe<A...>>(this, member);
    std::lock_guard<std::mutex> lock(mutex_);
    probes_.push_back(probe);
    return probe.get();
  }

  std::vector<Json> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  void Add(const std::string& member, Json values) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Json::array({member, std::move(values)}));
  }

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<void>> probes_;  // Guarded by mutex_.
  std::vector<Json> entries_;                  // Guarded by mutex_.
};

template <class P>
struct SignalRow {
  std::string member;
  std::string signature;
  // Fires the provider's event with the given values.
  std::function<void(P& p, const Json& values)> fire;
  // Subscribes `log` to the provider's event.
  std::function<void(P& p, EventLog& log)> listen;
};

template <class P>
struct Table {
  const char* bus_name;
  const char* path;
  std::vector<MethodRow<P>> methods;
  std::vector<SignalRow<P>> signals;
};

// `t` reduced to its member `member`, called with `in_values` and answered
// with `reply_values` (null: the samples), and without signals: for the
// values that samples do not cover (empty texts and sequences, say).
template <class P>
Table<P> OneRow(Table<P> t, const std::string& member, Json in_values, Json reply_values = Json()) {
  std::vector<MethodRow<P>> rows;
  for (auto& m : t.methods) {
    if (m.member == member) {
      m.in_values = std::move(in_values);
      m.reply_values = std::move(reply_values);
      rows.push_back(std::move(m));
      break;
    }
  }
  EXPECT_EQ(rows.size(), 1u) << "no member " << member;
  t.methods = std::move(rows);
  t.signals.clear();
  return t;
}

namespace detail {

template <class A>
inline constexpr bool kIsOut =
    std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class R, class... A, class F, std::size_t... I>
Json Invoke(const Json& in, F& call, std::index_sequence<I...>) {
  std::tuple<std::decay_t<A>...> slots;
  [[maybe_unused]] std::size_t next = 0;
  (
      [&] {
        if constexpr (!kIsOut<A>)
          std::get<I>(slots) = in.at(next++).template get<std::decay_t<A>>();
      }(),
      ...);
  Json out = Json::array();
  if constexpr (std::is_void_v<R>)
    std::apply(call, slots);
  else
    AppendWire(out, std::apply(call, slots));
  (
      [&] {
        if constexpr (kIsOut<A>)
          AppendWire(out, std::get<I>(slots));
      }(),
      ...);
  return out;
}

template <class C, class R, class... A, class Op>
MethodRow<C> MakeRow(const char* member, Op op, Constness declared, Constness constness,
                     const char* in, const char* reply, Json in_values, Json reply_values) {
  MethodRow<C> row{member,   constness, in, reply, std::move(in_values), std::move(reply_values),
                   declared, nullptr};
  row.invoke = [op](C& p, const Json& values) {
    auto call = [&](auto&... args) -> R { return (p.*op)(args...); };
    return Invoke<R, A...>(values, call, std::index_sequence_for<A...>{});
  };
  return row;
}

}  // namespace detail

// One row of a member table.
template <class C, class R, class... A>
MethodRow<C> Method(const char* member, R (C::*op)(A...), Constness constness, const char* in,
                    const char* reply, Json in_values = Json(), Json reply_values = Json()) {
  return detail::MakeRow<C, R, A...>(member, op, kMutable, constness, in, reply,
                                     std::move(in_values), std::move(reply_values));
}
template <class C, class R, class... A>
MethodRow<C> Method(const char* member, R (C::*op)(A...) const, Constness constness, const char* in,
                    const char* reply, Json in_values = Json(), Json reply_values = Json()) {
  return detail::MakeRow<C, R, A...>(member, op, kConst, constness, in, reply, std::move(in_values),
                                     std::move(reply_values));
}

// One row of a signal table, by the provider's event accessor. The provider
// fires its events through the event classes themselves, as an
// implementation does.
template <class C>
SignalRow<C> Signal(const char* member, tavik::core::IEvent0& (C::*on)(), const char* sig) {
  return {member, sig,
          [on](C& p, const Json&) { dynamic_cast<tavik::core::Event0&>((p.*on)()).FireEvent(); },
          [on, member = std::string(member)](C& p, EventLog& log) {
            auto* probe = log.NewProbe<>(member);
            (p.*on)().AddDelegate(tavik::core::CreateDelegate(probe, &EventLog::Probe<>::On));
          }};
}
template <class C, class A>
SignalRow<C> Signal(const char* member, tavik::core::IEvent1<A>& (C::*on)(), const char* sig) {
  return {member, sig,
          [on](C& p, const Json& v) {
            dynamic_cast<tavik::core::Event1<A>&>((p.*on)()).FireEvent(v.at(0).get<A>());
          },
          [on, member = std::string(member)](C& p, EventLog& log) {
            auto* probe = log.NewProbe<A>(member);
            (p.*on)().AddDelegate(tavik::core::CreateDelegate(probe, &EventLog::Probe<A>::On));
          }};
}
template <class C, class A, class B>
SignalRow<C> Signal(const char* member, tavik::core::IEvent2<A, B>& (C::*on)(), const char* sig) {
  return {member, sig,
          [on](C& p, const Json& v) {
            dynamic_cast<tavik::core::Event2<A, B>&>((p.*on)()).FireEvent(v.at(0).get<A>(),
                                                                          v.at(1).get<B>());
          },
          [on, member = std::string(member)](C& p, EventLog& log) {
            auto* probe = log.NewProbe<A, B>(member);
            (p.*on)().AddDelegate(tavik::core::CreateDelegate(probe, &EventLog::Probe<A, B>::On));
          }};
}

// ---------------------------------------------------------------------------
// Checks

class CatalogueWireTest : public wiretest::WireTest {
 protected:
  // An outside caller's call; the peer's answer as JSON.
  Json PeerCall(const char* dest, const char* path, const char* interface,
                const std::string& member, const std::string& sig, const Json& values) {
    const std::string line = tavik::testing::RunPeer(
        {"call", daemon_.address(), dest, path, interface, member, sig, values.dump()});
    if (line.empty())
      return Json{{"error", "(no answer from the outside caller)"}};
    return Json::parse(line);
  }
  // Waits until no connection owns `name` (an outside peer that ended may
  // hold it for a moment longer).
  void WaitNameFree(const char* name) {
    const bool free = tavik::testing::WaitUntil([&] {
      const Json owned = PeerCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", "s", Json::array({name}));
      return owned.value("values", Json::array()) == Json::array({false});
    });
    ASSERT_TRUE(free) << name << " stays owned";
  }

  template <class P>
  Json PeerCall(const Table<P>& t, const std::string& member, const std::string& sig,
                const Json& values) {
    return PeerCall(t.bus_name, t.path, t.bus_name, member, sig, values);
  }

  // Every check below; the ones that need a provider object are left out for
  // a pure provider.
  template <class P>
  void CheckTable(const Table<P>& t) {
    ExpectProxyWireForm(t);
    if constexpr (!std::is_abstract_v<P>) {
      ExpectBaseBodies(t);
      ExpectServerOfBareProvider(t);
      ExpectSignals(t);
    }
  }

  template <class P>
  void ExpectBaseBodies(const Table<P>& t) {
    P bare;
    for (const auto& m : t.methods) {
      SCOPED_TRACE("base body of " + m.member);
      EXPECT_EQ(m.declared, m.constness) << "constness differs from the table";
      EXPECT_EQ(ThrownText([&] { m.invoke(bare, m.InValues()); }), "unimplemented");
    }
  }

  template <class P>
  void ExpectProxyWireForm(const Table<P>& t) {
    std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
    const std::string prefix = std::string("DBUS call ") + t.bus_name + "::";
    for (const auto& m : t.methods) {
      SCOPED_TRACE("proxy without server: " + m.member);
      const std::string thrown = ThrownText([&] { m.invoke(*proxy, m.InValues()); });
      if (m.reply == kOneWay)
        EXPECT_EQ(thrown, "(nothing thrown)");
      else
        EXPECT_EQ(thrown.rfind(prefix + m.member + " failed: ", 0), 0u) << thrown;
    }
    if (t.methods.empty())
      return;

    Json replies = Json::object();
    for (const auto& m : t.methods) {
      if (m.reply != kOneWay)
        replies[m.member] = Json::array({m.reply, m.ReplyValues()});
    }
    auto peer = tavik::testing::StartPeerServer(daemon_.address(), t.bus_name,
                                                static_cast<int>(t.methods.size()), replies.dump());
    for (const auto& m : t.methods) {
      SCOPED_TRACE("proxy call of " + m.member);
      Json got;
      const std::string thrown = ThrownText([&] { got = m.invoke(*proxy, m.InValues()); });
      EXPECT_EQ(thrown, "(nothing thrown)");
      EXPECT_EQ(got, m.ReplyValues()) << "result and out-parameters as read from the reply";
    }
    std::vector<ExpectedCall> expected;
    for (const auto& m : t.methods)
      expected.push_back({m.member, m.in, m.InValues(), m.reply == kOneWay});
    ExpectCallsSeen(*peer, t.bus_name, t.path, expected);
    peer.reset();
    WaitNameFree(t.bus_name);
  }

  template <class P>
  void ExpectServerOfBareProvider(const Table<P>& t) {
    P bare;
    std::unique_ptr<InterfaceServer> server(P::CreateServer(server_bus_.get(), &bare));
    for (const auto& m : t.methods) {
      SCOPED_TRACE("outside call of " + m.member);
      // Called with a reply expected even for one-way members: the server's
      // failure then comes back as an error reply.
      const Json full = PeerCall(t, m.member, m.in, m.InValues());
      EXPECT_EQ(full.value("error", ""), "org.freedesktop.DBus.Error.Failed") << full.dump();
      EXPECT_EQ(full.value("message", ""), "unimplemented") << full.dump();
      if (!m.in.empty()) {
        // The server reads the whole signature: one value short fails in
        // the reading, before the provider is called.
        Json shorter = m.InValues();
        shorter.erase(shorter.size() - 1);
        const Json cut = PeerCall(t, m.member, DropLast(m.in), shorter);
        EXPECT_TRUE(cut.contains("error")) << cut.dump();
        EXPECT_NE(cut.value("message", ""), "unimplemented") << cut.dump();
      }
    }
    std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
    for (const auto& m : t.methods) {
      SCOPED_TRACE("proxy call of " + m.member + " against the bare server");
      const std::string thrown = ThrownText([&] { m.invoke(*proxy, m.InValues()); });
      if (m.reply == kOneWay)
        EXPECT_EQ(thrown, "(nothing thrown)");
      else
        EXPECT_EQ(thrown, std::string("DBUS call ") + t.bus_name + "::" + m.member +
                              " failed: unimplemented");
    }

    // A member the interface does not have is left to the bus library.
    const Json unknown = PeerCall(t, "NoSuchMember", "", Json::array());
    EXPECT_EQ(unknown.value("error", ""), "org.freedesktop.DBus.Error.UnknownMethod")
        << unknown.dump();
    // So is a call named like one of the interface's signals.
    for (const auto& s : t.signals) {
      SCOPED_TRACE("outside call named like the signal " + s.member);
      const Json call = PeerCall(t, s.member, s.signature, Sample(s.signature));
      EXPECT_EQ(call.value("error", ""), "org.freedesktop.DBus.Error.UnknownMethod") << call.dump();
    }
  }

  template <class P>
  void ExpectSignals(const Table<P>& t) {
    if (t.signals.empty())
      return;
    P provider;
    EventLog near_log, far_log;  // outlive the proxies that feed them
    std::unique_ptr<InterfaceServer> server(P::CreateServer(server_bus_.get(), &provider));
    std::unique_ptr<P> far_proxy(P::CreateClient(client_bus_.get()));
    std::unique_ptr<P> near_proxy(P::CreateClient(server_bus_.get()));
    for (const auto& s : t.signals) {
      s.listen(*far_proxy, far_log);
      s.listen(*near_proxy, near_log);
    }
    std::vector<Json> expected;
    for (const auto& s : t.signals)
      expected.push_back(Json::array({s.member, Sample(s.signature)}));

    std::vector<wiretest::SignalRow> rows;
    for (const auto& s : t.signals)
      rows.push_back({s.member.c_str(), s.signature.c_str()});
    ExpectSignalsLeave(t.bus_name, t.path, rows, [&] {
      for (const auto& s : t.signals)
        s.fire(provider, Sample(s.signature));
    });
    if (HasFatalFailure())
      return;
    for (EventLog* log : {&far_log, &near_log}) {
      ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log->Size() >= expected.size(); }));
      EXPECT_EQ(log->Entries(), expected) << "events fired by the proxies";
    }

    // Signals of an outside program fire the same events.
    for (const auto& s : t.signals) {
      tavik::testing::RunPeer({"emit", daemon_.address(), t.path, t.bus_name, s.member, s.signature,
                               Sample(s.signature).dump()});
      expected.push_back(Json::array({s.member, Sample(s.signature)}));
    }
    for (EventLog* log : {&far_log, &near_log}) {
      ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log->Size() >= expected.size(); }));
      EXPECT_EQ(log->Entries(), expected) << "events fired by outside signals";
    }

    // A destroyed server withdrew its subscriptions.
    ExpectNoSignalsAfter([&] { server.reset(); },
                         [&] {
                           for (const auto& s : t.signals)
                             s.fire(provider, Sample(s.signature));
                         });
  }
};

}  // namespace tavik::interfaces::wire_table
