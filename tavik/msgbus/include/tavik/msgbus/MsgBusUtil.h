#pragma once

#include <memory>

#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"
#include "tavik/msgbus/MsgBusRemoteMethod.h"
#include "tavik/msgbus/MsgBusSignal.h"

namespace tavik::msgbus::MsgBusUtil {

// Client-side helpers. Arguments and results are any type with the message
// operators (basic types, records, sequences of records); time-outs are in
// milliseconds. Every function may be called from any thread, also from a
// handler.

// A call without a result: sent with the no-reply flag; the caller never
// learns whether it succeeded.
void CallMethod(IMsgBus* bus, const MsgBusObjectSelector& selector, const char* member);

template <class A>
void CallMethod(IMsgBus* bus, const MsgBusObjectSelector& selector, const char* member,
                const A& a) {
  MsgBusRemoteMethod call(selector, member);
  call << a;
  bus->SendMsg(call);
}

template <class A, class B>
void CallMethod(IMsgBus* bus, const MsgBusObjectSelector& selector, const char* member, const A& a,
                const B& b) {
  MsgBusRemoteMethod call(selector, member);
  call << a << b;
  bus->SendMsg(call);
}

template <class A, class B, class C>
void CallMethod(IMsgBus* bus, const MsgBusObjectSelector& selector, const char* member, const A& a,
                const B& b, const C& c) {
  MsgBusRemoteMethod call(selector, member);
  call << a << b << c;
  bus->SendMsg(call);
}

// Sends a prepared call and reads R from the reply. Failures of the call pass
// on unchanged with `result` untouched; a reply that does not fit throws the
// reader's type-check exception (a record may then be partly written).
template <class R>
void CallMethodWithReturn(R& result, IMsgBus* bus, const MsgBusMsg& call, int timeoutMs) {
  MsgBusMsg* raw_reply = nullptr;
  bus->SendMsgWaitForReply(call, raw_reply, timeoutMs);
  std::unique_ptr<MsgBusMsg> reply(raw_reply);
  MsgBusMsgArgumentReader reader(*reply);
  reader >> result;
}

template <class R>
void CallMethodWithReturn(R& result, IMsgBus* bus, const MsgBusObjectSelector& selector,
                          const char* member, int timeoutMs) {
  MsgBusRemoteMethod call(selector, member);
  CallMethodWithReturn(result, bus, static_cast<const MsgBusMsg&>(call), timeoutMs);
}

template <class R, class A>
void CallMethodWithReturn(R& result, IMsgBus* bus, const MsgBusObjectSelector& selector,
                          const char* member, const A& a, int timeoutMs) {
  MsgBusRemoteMethod call(selector, member);
  call << a;
  CallMethodWithReturn(result, bus, static_cast<const MsgBusMsg&>(call), timeoutMs);
}

// Emits a signal (no destination). The interface comes before the path.
void SendSignal(IMsgBus* bus, const char* interface, const char* path, const char* member);

template <class A>
void SendSignal(IMsgBus* bus, const char* interface, const char* path, const char* member,
                const A& a) {
  MsgBusSignal signal(path, interface, member);
  signal << a;
  bus->SendMsg(signal);
}

template <class A, class B>
void SendSignal(IMsgBus* bus, const char* interface, const char* path, const char* member,
                const A& a, const B& b) {
  MsgBusSignal signal(path, interface, member);
  signal << a << b;
  bus->SendMsg(signal);
}

}  // namespace tavik::msgbus::MsgBusUtil
