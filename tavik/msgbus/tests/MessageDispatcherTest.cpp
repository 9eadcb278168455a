#include "tavik/msgbus/MessageDispatcher.h"

#include <dbus/dbus.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MessageHandlerCollection.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/msgbus/MsgBusRemoteMethod.h"
#include "tavik/msgbus/MsgBusSignal.h"
#include "tavik/osa/Exception.h"

namespace tavik::msgbus {
namespace {

using ::testing::ElementsAre;

// Records what the dispatcher and the collection ask of a connection.
class RecordingBus : public IMsgBus {
 public:
  void SendMsg(const MsgBusMsg& msg) override {
    std::string text;
    msg >> text;
    log.push_back("send " + msg.GetType() + " " + text);
  }
  void SendMsgWaitForReply(const MsgBusMsg&, MsgBusMsg*&, int) override {}
  void SendReply(const MsgBusMsg& msg) override { log.push_back("reply " + msg.GetType()); }
  void StartServer() override {}
  void StartServer(const std::string&) override {}
  void StopServer() override {}
  void StopServer(const std::string&) override {}
  void RegisterDestinationName(const std::string&) override {}
  void UnregisterDestinationName(const std::string&) override {}
  bool IsRunning() const override { return false; }
  void RegisterMessageHandler(const std::string& member, const std::string& interface,
                              IMessageHandler*) override {
    log.push_back("register " + interface + " " + member);
  }
  void UnregisterMessageHandler(IMessageHandler* handler) override {
    log.push_back("unregister " + std::to_string(reinterpret_cast<std::uintptr_t>(handler)));
  }
  std::vector<std::string> log;
};

class NamedHandler : public IMessageHandler {
 public:
  NamedHandler(std::string name, std::vector<std::string>* log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  ~NamedHandler() override { log_->push_back("deleted " + name_); }
  void HandleMessage(IMsgBus&, const MsgBusMsg&) override {
    log_->push_back("ran " + name_);
    if (fail_)
      throw tavik::osa::Exception(std::string("broken ") + name_);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool fail_;
};

const MsgBusObjectSelector kSel("com.vantrel.t", "/com/vantrel/t", "com.vantrel.t");

TEST(MessageDispatcherTest, RunsMatchingHandlersInOrderAndAnswersFailures) {
  RecordingBus bus;
  std::vector<std::string> log;
  NamedHandler a("a", &log, true), b("b", &log), other("other", &log), sig("sig", &log);
  MessageDispatcher dispatcher;
  dispatcher.AddMessageHandler("M", "com.vantrel.t", &a);
  dispatcher.AddMessageHandler("M", "com.vantrel.t", &b, MessageKind::kMethodCall);
  dispatcher.AddMessageHandler("N", "com.vantrel.t", &other);
  dispatcher.AddMessageHandler("M", "com.vantrel.t", &sig, MessageKind::kSignal);

  MsgBusRemoteMethod call(kSel, "M");
  dbus_message_set_serial(call.GetDBusMessage(), 3);
  EXPECT_TRUE(dispatcher.DispatchMessage(bus, call));
  EXPECT_THAT(log, ElementsAre("ran a", "ran b"));
  EXPECT_THAT(bus.log, ElementsAre("send error broken a"));

  log.clear();
  bus.log.clear();
  MsgBusSignal signal("/com/vantrel/t", "com.vantrel.t", "M");
  EXPECT_TRUE(dispatcher.DispatchMessage(bus, signal));
  EXPECT_THAT(log, ElementsAre("ran a", "ran sig"));
  EXPECT_TRUE(bus.log.empty()) << "a failing signal handler is only logged";

  MsgBusRemoteMethod without_interface;
  without_interface.SetMsgName("M");
  without_interface.SetMsgPath("/x");
  EXPECT_FALSE(dispatcher.DispatchMessage(bus, without_interface));
}

TEST(MessageDispatcherTest, FirstRegistrationInTableOrderNamesTheHandler) {
  std::vector<std::string> log;
  NamedHandler h("h", &log);
  MessageDispatcher dispatcher;
  dispatcher.AddMessageHandler("Z", "com.b", &h);
  dispatcher.AddMessageHandler("Y", "com.a", &h);
  std::string member = "-", interface = "-";
  ASSERT_TRUE(dispatcher.GetNameAndInterfaceForHandler(member, interface, &h));
  EXPECT_EQ(interface, "com.a");
  EXPECT_EQ(member, "Y");
  dispatcher.RemoveMessageHandler(&h);
  member = interface = "-";
  EXPECT_FALSE(dispatcher.GetNameAndInterfaceForHandler(member, interface, &h));
  EXPECT_EQ(member, "-");
}

// A handler that removes (and deletes) the next handler of its own key while
// the walk is in progress.
class Remover : public IMessageHandler {
 public:
  Remover(MessageDispatcher* d, std::unique_ptr<NamedHandler>* victim) : d_(d), victim_(victim) {}
  void HandleMessage(IMsgBus&, const MsgBusMsg&) override {
    d_->RemoveMessageHandler(victim_->get());
    victim_->reset();
    d_->RemoveMessageHandler(this);
  }

 private:
  MessageDispatcher* d_;
  std::unique_ptr<NamedHandler>* victim_;
};

TEST(MessageDispatcherTest, HandlersRemovedDuringTheWalkDoNotRun) {
  RecordingBus bus;
  std::vector<std::string> log;
  MessageDispatcher dispatcher;
  auto victim = std::make_unique<NamedHandler>("victim", &log);
  Remover remover(&dispatcher, &victim);
  NamedHandler last("last", &log);
  dispatcher.AddMessageHandler("M", "com.vantrel.t", &remover);
  dispatcher.AddMessageHandler("M", "com.vantrel.t", victim.get());
  dispatcher.AddMessageHandler("M", "com.vantrel.t", &last);
  MsgBusSignal signal("/com/vantrel/t", "com.vantrel.t", "M");
  EXPECT_TRUE(dispatcher.DispatchMessage(bus, signal));
  EXPECT_THAT(log, ElementsAre("deleted victim", "ran last"));
}

TEST(MessageHandlerCollectionTest, UnregistersAndDeletesInInsertionOrder) {
  RecordingBus bus;
  std::vector<std::string> log;
  std::vector<IMessageHandler*> handlers;
  {
    MessageHandlerCollection collection(&bus);
    for (const char* name : {"one", "two", "three"}) {
      handlers.push_back(new NamedHandler(name, &log));
      collection.AddHandler("com.vantrel.t", name, handlers.back());
    }
    EXPECT_THAT(bus.log, ElementsAre("register com.vantrel.t one", "register com.vantrel.t two",
                                     "register com.vantrel.t three"));
    bus.log.clear();
  }
  std::vector<std::string> expected;
  for (IMessageHandler* h : handlers) {
    expected.push_back("unregister " + std::to_string(reinterpret_cast<std::uintptr_t>(h)));
  }
  EXPECT_EQ(bus.log, expected);
  EXPECT_THAT(log, ElementsAre("deleted one", "deleted two", "deleted three"));
}

}  // namespace
}  // namespace tavik::msgbus
