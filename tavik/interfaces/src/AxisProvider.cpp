#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/msgbus/IMessageHandler.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MessageHandler.h"
#include "tavik/msgbus/MessageHandlerCollection.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusMsgArgumentReader.h"
#include "tavik/msgbus/MsgBusObjectSelector.h"
#include "tavik/msgbus/MsgBusUtil.h"
#include "tavik/osa/Exception.h"

namespace tavik::interfaces {

IAxisProvider::~IAxisProvider() = default;

void IAxisProvider::SetVelocity(int /*velocity*/, int /*value*/) {}
int IAxisProvider::GetVelocity() const {
  return 0;
}
void IAxisProvider::SetPositionLimits(int /*first_limit*/, int /*second_limit*/) {}
void IAxisProvider::ClearPositionLimits() {}
void IAxisProvider::DisablePositionLimitsForSecs(unsigned int /*seconds*/) {}

namespace {

using tavik::core::CreateDelegate;
using tavik::msgbus::CreateHandler;
using tavik::msgbus::MessageKind;
using tavik::msgbus::MsgBusUtil::CallMethod;
using tavik::msgbus::MsgBusUtil::CallMethodWithReturn;

// The axis name becomes the last element of a bus name and of an object path;
// the bus library aborts the process on names it considers malformed, so the
// name is checked here first.
std::string CheckedAxisName(const char* name) {
  if (name == nullptr)
    throw tavik::osa::Exception("axis name missing");
  const std::string text(name);
  bool valid = !text.empty() && !(text[0] >= '0' && text[0] <= '9');
  for (char c : text) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    valid = valid && word;
  }
  if (!valid)
    throw tavik::osa::Exception("invalid axis name '%s'", text.c_str());
  return text;
}

std::string BusName(const std::string& axis) {
  return "com.vantrel.motion." + axis;
}
std::string ObjectPath(const std::string& axis) {
  return "/com/vantrel/motion/" + axis;
}

// Client proxy: every operation is one bus call to "com.vantrel.motion.<name>".
class DbusAxisProvider : public IAxisProvider {
 public:
  DbusAxisProvider(tavik::msgbus::IMsgBus* bus, const std::string& axis)
      : bus_(bus), selector_(BusName(axis), ObjectPath(axis), BusName(axis)) {}
  ~DbusAxisProvider() override { bus_ = nullptr; }

  void SetPosition(int position, int priority) override {
    CallMethod(bus_, selector_, "SetPosition", position, priority);
  }
  void SetPositionAtSpeed(int position, double speed, int priority) override {
    CallMethod(bus_, selector_, "SetPositionAtSpeed", position, speed, priority);
  }
  int GetPosition() const override { return Get<int>("GetPosition"); }
  void SetRelativeVelocity(double velocity, int priority) override {
    CallMethod(bus_, selector_, "SetRelativeVelocity", velocity, priority);
  }
  double GetRelativeVelocity() const override { return Get<double>("GetRelativeVelocity"); }
  void SetVelocity(int velocity, int value) override {
    CallMethod(bus_, selector_, "SetVelocity", velocity, value);
  }
  int GetVelocity() const override { return Get<int>("GetVelocity"); }
  int GetMinPosition() const override { return Get<int>("GetMinPosition"); }
  int GetMaxPosition() const override { return Get<int>("GetMaxPosition"); }
  void SetPositionLimits(int first_limit, int second_limit) override {
    CallMethod(bus_, selector_, "SetPositionLimits", first_limit, second_limit);
  }
  void ClearPositionLimits() override { CallMethod(bus_, selector_, "ClearPositionLimits"); }
  void DisablePositionLimitsForSecs(unsigned int seconds) override {
    CallMethod(bus_, selector_, "DisablePositionLimitsForSecs", seconds);
  }
  void Cancel() override { CallMethod(bus_, selector_, "Cancel"); }

 private:
  template <class R>
  R Get(const char* member) const {
    R result{};
    CallMethodWithReturn(result, bus_, selector_, member, kReplyTimeoutMs);
    return result;
  }

  tavik::msgbus::IMsgBus* bus_;
  tavik::msgbus::MsgBusObjectSelector selector_;
};

// Serves SetPositionAtSpeed, whose three arguments exceed the generic
// handlers: reads int32, double, int32 and sends no reply.
class SetPositionAtSpeedHandler : public tavik::msgbus::IMessageHandler {
 public:
  explicit SetPositionAtSpeedHandler(IAxisProvider* provider) : provider_(provider) {}
  void HandleMessage(tavik::msgbus::IMsgBus& /*bus*/,
                     const tavik::msgbus::MsgBusMsg& msg) override {
    int position = 0;
    double speed = 0.0;
    int priority = 0;
    tavik::msgbus::MsgBusMsgArgumentReader reader(msg);
    reader >> position >> speed >> priority;
    provider_->SetPositionAtSpeed(position, speed, priority);
  }

 private:
  IAxisProvider* provider_;
};

// Server: claims "com.vantrel.motion.<name>" and serves the provider on the
// listen thread of its connection.
class AxisServer : public InterfaceServer {
 public:
  AxisServer(tavik::msgbus::IMsgBus* bus, IAxisProvider* provider, const std::string& axis)
      : InterfaceServer(bus, BusName(axis)), provider_(provider), handlers_(bus) {
    const std::string iface = BusName(axis);
    auto add = [&](const char* member, tavik::msgbus::IMessageHandler* handler) {
      handlers_.AddHandler(iface, member, handler, MessageKind::kMethodCall);
    };
    using P = IAxisProvider;
    add("SetPosition", CreateHandler(CreateDelegate(provider_, &P::SetPosition)));
    add("SetPositionAtSpeed", new SetPositionAtSpeedHandler(provider_));
    add("GetPosition", CreateHandler(CreateDelegate(provider_, &P::GetPosition)));
    add("SetRelativeVelocity", CreateHandler(CreateDelegate(provider_, &P::SetRelativeVelocity)));
    add("GetRelativeVelocity", CreateHandler(CreateDelegate(provider_, &P::GetRelativeVelocity)));
    add("SetVelocity", CreateHandler(CreateDelegate(provider_, &P::SetVelocity)));
    add("GetVelocity", CreateHandler(CreateDelegate(provider_, &P::GetVelocity)));
    add("GetMinPosition", CreateHandler(CreateDelegate(provider_, &P::GetMinPosition)));
    add("GetMaxPosition", CreateHandler(CreateDelegate(provider_, &P::GetMaxPosition)));
    add("SetPositionLimits", CreateHandler(CreateDelegate(provider_, &P::SetPositionLimits)));
    add("ClearPositionLimits", CreateHandler(CreateDelegate(provider_, &P::ClearPositionLimits)));
    add("DisablePositionLimitsForSecs",
        CreateHandler(CreateDelegate(provider_, &P::DisablePositionLimitsForSecs)));
    add("Cancel", CreateHandler(CreateDelegate(provider_, &P::Cancel)));
  }
  ~AxisServer() override {
    // Handlers go before the provider pointer: unregistering waits for a call
    // being served, and none arrives afterwards.
    handlers_.Clear();
    provider_ = nullptr;
  }

 private:
  IAxisProvider* provider_;
  tavik::msgbus::MessageHandlerCollection handlers_;
};

}  // namespace

IAxisProvider* IAxisProvider::CreateClient(tavik::msgbus::IMsgBus* bus, const char* name) {
  return new DbusAxisProvider(bus, CheckedAxisName(name));
}

InterfaceServer* IAxisProvider::CreateServer(tavik::msgbus::IMsgBus* bus, IAxisProvider* provider,
                                             const char* name) {
  return new AxisServer(bus, provider, CheckedAxisName(name));
}

}  // namespace tavik::interfaces
