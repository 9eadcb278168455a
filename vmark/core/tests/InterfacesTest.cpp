#include "vmark/core/Interfaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "LogCapture.h"
#include "vmark/core/IpcBroker.h"

namespace {

using vmark::core::IpcBroker;
using vmark::test::WaitUntil;

std::vector<std::string> TextsOf(const char* ident) {
  std::vector<std::string> texts;
  for (const auto& line : vmark::test::TakeCapturedLines()) {
    if (line.ident == ident)
      texts.push_back(line.text);
  }
  return texts;
}

json::Object Command(const std::string& name) {
  json::Object command;
  command["command"] = json::String(name);
  return command;
}

std::string Str(const json::Object& object, const char* name) {
  const json::String& value = object[name];
  return value.Value();
}

class TestTarget : public vmarkTargetInterfaces {
 public:
  TestTarget(void* log, const char* category, const char* identifier)
      : vmarkTargetInterfaces(log, 0, 3, 10) {
    EXPECT_EQ(vmark_core_ipc_target_init(log, nullptr, category, identifier, &ipcCookie), 0);
    const std::string address = std::string(category) + "/" + identifier;
    EXPECT_TRUE(WaitUntil([&] { return !IpcBroker::Instance()->IpcToZmq(address).empty(); }));
  }
  ~TestTarget() override { vmark_core_ipc_deinit(ipcCookie); }
  void* cookie() const { return ipcCookie; }

  // Bounded: polls instead of waiting without end.
  vmark_core_status Receive(const std::string& command, std::string& address, std::string& uuid,
                            json::Object& message) {
    vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
    WaitUntil([&] {
      char* a = nullptr;
      char* u = nullptr;
      status = basicReceiveCommand(0, command, &a, &u, message);
      if (status == 0) {
        address = a;
        uuid = u;
        std::free(a);
        std::free(u);
      }
      return status != VMARK_CORE_STATUS_IPC_FAILED;
    });
    return status;
  }
  std::size_t parked() const { return commandPool.size(); }

  std::vector<std::string> dispatched;
  void subclassCommandDispatch(const char* command, char*, char* uuid, json::Object&) override {
    dispatched.push_back(std::string(command) + " " + uuid);
  }
};

class TestInitiator : public vmarkInitiatorInterfaces {
 public:
  explicit TestInitiator(void* log) : vmarkInitiatorInterfaces(log, 0, 3, 10) {
    EXPECT_EQ(vmark_core_ipc_initiator_init(log, nullptr, &ipcCookie), 0);
  }
  ~TestInitiator() override { vmark_core_ipc_deinit(ipcCookie); }
  void* cookie() const { return ipcCookie; }
  std::size_t storedResponses() const { return responsePool.size(); }

  std::vector<double> dispatchedStatus;
  void subclassResponseDispatch(const char*, char*, char*, json::Object& message) override {
    dispatchedStatus.push_back(static_cast<const json::Number&>(message["status"]).Value());
  }
};

class InterfacesTest : public ::testing::Test {
 protected:
  InterfacesTest() {
    IpcBroker::Instance()->Run(true);
    vmark_core_logging_init("interfaces-test", &log_);
    static_cast<vmark::core::_vmark_core_logCookie*>(log_)->updateSettings(nullptr, 3, 9, 9);
  }
  ~InterfacesTest() override {
    target_.reset();
    other_.reset();
    initiator_.reset();
    IpcBroker::Destroy();
    vmark_core_logging_deinit(log_);
  }

  void* log_ = nullptr;
  std::unique_ptr<TestTarget> target_;
  std::unique_ptr<TestTarget> other_;
  std::unique_ptr<TestInitiator> initiator_;
};

TEST_F(InterfacesTest, CommandsOfOtherMethodsWaitInTheStoreWithTheirSender) {
  target_ = std::make_unique<TestTarget>(log_, "demo", "t");
  initiator_ = std::make_unique<TestInitiator>(log_);
  ASSERT_EQ(initiator_->basicSendCommand("demo", "t", "u-b1", Command("B")), 0);
  ASSERT_EQ(initiator_->basicSendCommand("demo", "t", "u-b2", Command("B")), 0);
  ASSERT_EQ(initiator_->basicSendCommand("demo", "t", "u-a", Command("A")), 0);

  std::string address, uuid;
  json::Object message;
  ASSERT_EQ(target_->Receive("A", address, uuid, message), 0);
  EXPECT_EQ(uuid, "u-a");
  EXPECT_EQ(Str(message, "command"), "A");
  EXPECT_EQ(target_->parked(), 1u);  // the later B replaced the first

  std::string b_address, b_uuid;
  ASSERT_EQ(target_->Receive("B", b_address, b_uuid, message), 0);
  EXPECT_EQ(b_uuid, "u-b2");
  EXPECT_EQ(b_address, address);
  EXPECT_EQ(Str(message, "InternalVMARKUseOnlyUuid"), "u-b2");
  EXPECT_EQ(Str(message, "InternalVMARKUseOnlyInitiatorAddress"), address);
  EXPECT_EQ(target_->parked(), 0u);
}

TEST_F(InterfacesTest, ResponseStatusComesBackDirectlyAndFromTheStore) {
  target_ = std::make_unique<TestTarget>(log_, "demo", "t");
  initiator_ = std::make_unique<TestInitiator>(log_);
  ASSERT_EQ(initiator_->basicSendCommand("demo", "t", "u1", Command("Get")), 0);
  ASSERT_EQ(initiator_->basicSendCommand("demo", "t", "u2", Command("Get")), 0);
  for (const vmark_core_status status :
       {VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE, VMARK_CORE_STATUS_NO_ERROR}) {
    std::string address, uuid;
    json::Object command;
    ASSERT_EQ(target_->Receive("Get", address, uuid, command), 0);
    json::Object response;
    response["response"] = json::String("Get");
    response["value"] = json::Number(42);
    ASSERT_EQ(target_->sendResponse(address.c_str(), uuid.c_str(), response, status), 0);
  }

  // Waiting for u2 parks u1's response.
  json::Object message;
  EXPECT_EQ(initiator_->basicReceiveResponse(10000, "demo", "t", "u2", "Get", message), 0);
  EXPECT_EQ(initiator_->storedResponses(), 1u);
  EXPECT_EQ(initiator_->basicReceiveResponse(0, "demo", "t", "u1", "Get", message),
            VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE);
  const json::Number& value = message["value"];
  EXPECT_EQ(value.Value(), 42);
  EXPECT_EQ(initiator_->storedResponses(), 0u);
}

// A status that no status can be (a fraction, a number beyond int, a text)
// makes the call fail with 4 instead of reading as some other status.
TEST_F(InterfacesTest, ResponseStatusOutsideTheRangeOfAStatusIsAFailure) {
  const struct {
    const char* status;
    vmark_core_status expected;
  } kCases[] = {
      {"0", VMARK_CORE_STATUS_NO_ERROR},
      {"9", VMARK_CORE_STATUS_REMOTE_FUNCTION_FAILURE},
      {"11", static_cast<vmark_core_status>(11)},
      {"-1", VMARK_CORE_STATUS_IPC_FAILED},
      {"1e300", VMARK_CORE_STATUS_IPC_FAILED},
      {"-1e300", VMARK_CORE_STATUS_IPC_FAILED},
      {"4294967296", VMARK_CORE_STATUS_IPC_FAILED},
      {"2147483648", VMARK_CORE_STATUS_IPC_FAILED},
      {"0.5", VMARK_CORE_STATUS_IPC_FAILED},
      {"-0.5", VMARK_CORE_STATUS_IPC_FAILED},
      {"\"0\"", VMARK_CORE_STATUS_IPC_FAILED},
      {"null", VMARK_CORE_STATUS_IPC_FAILED},
  };
  target_ = std::make_unique<TestTarget>(log_, "demo", "t");
  initiator_ = std::make_unique<TestInitiator>(log_);
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    const std::string id = "u" + std::to_string(n++);
    ASSERT_EQ(initiator_->basicSendCommand("demo", "t", id.c_str(), Command("Get")), 0);
    std::string address, uuid;
    json::Object command;
    ASSERT_EQ(target_->Receive("Get", address, uuid, command), 0);
    const std::string payload =
        std::string("{\"response\" : \"Get\", \"status\" : ") + c.status + "}";
    ASSERT_EQ(vmark_core_ipc_target_response_send(target_->cookie(), address.c_str(), uuid.c_str(),
                                                  payload.c_str()),
              0);
    json::Object message;
    EXPECT_EQ(initiator_->basicReceiveResponse(10000, "demo", "t", id.c_str(), "Get", message),
              c.expected);

    // The response callback's entry hands the same status on.
    char* category = strdup("demo");
    char* identifier = strdup("t");
    char* callback_uuid = strdup(id.c_str());
    char* callback_payload = strdup(payload.c_str());
    initiator_->initiatorResponseCallback(&category, &identifier, &callback_uuid,
                                          &callback_payload);
    ASSERT_FALSE(initiator_->dispatchedStatus.empty());
    EXPECT_EQ(initiator_->dispatchedStatus.back(), static_cast<double>(c.expected));
  }
}

TEST_F(InterfacesTest, ResponsesOfAnotherCategoryAreDroppedAndTheWaitEndsAt4) {
  other_ = std::make_unique<TestTarget>(log_, "other", "x");
  initiator_ = std::make_unique<TestInitiator>(log_);
  ASSERT_EQ(initiator_->basicSendCommand("other", "x", "u1", Command("Get")), 0);
  std::string address, uuid;
  json::Object command;
  ASSERT_EQ(other_->Receive("Get", address, uuid, command), 0);
  json::Object response;
  response["response"] = json::String("Get");
  ASSERT_EQ(
      other_->sendResponse(address.c_str(), uuid.c_str(), response, VMARK_CORE_STATUS_NO_ERROR), 0);

  TextsOf("interfaces-test");
  json::Object message;
  EXPECT_EQ(initiator_->basicReceiveResponse(300, "demo", "x", "u1", "Get", message), 4);
  EXPECT_TRUE(message.Empty());
  EXPECT_EQ(initiator_->storedResponses(), 0u);
  const auto texts = TextsOf("interfaces-test");
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "In initiator demo got a response for category other"),
      texts.end());
}

TEST_F(InterfacesTest, EventsOfOtherNamesWaitInTheStore) {
  target_ = std::make_unique<TestTarget>(log_, "demo", "t");
  initiator_ = std::make_unique<TestInitiator>(log_);
  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator_->cookie(), "demo"), 0);
  json::Object probe;
  probe["event"] = json::String("Probe");
  json::Object message;
  ASSERT_TRUE(WaitUntil([&] {
    target_->sendEvent(probe);
    return initiator_->basicReceiveEvent(0, "demo", "Probe", message) == 0;
  }));

  json::Object second;
  second["event"] = json::String("Second");
  second["n"] = json::Number(2);
  json::Object first;
  first["event"] = json::String("First");
  ASSERT_EQ(target_->sendEvent(second), 0);
  ASSERT_EQ(target_->sendEvent(first), 0);
  ASSERT_TRUE(
      WaitUntil([&] { return initiator_->basicReceiveEvent(0, "demo", "First", message) == 0; }));
  ASSERT_EQ(initiator_->basicReceiveEvent(0, "demo", "Second", message), 0);
  const json::Number& n = message["n"];
  EXPECT_EQ(n.Value(), 2);
}

TEST_F(InterfacesTest, CallbackEntriesDispatchAndRefuseNullTexts) {
  target_ = std::make_unique<TestTarget>(log_, "demo", "t");
  char* address = strdup("@00000001");
  char* uuid = strdup("u9");
  char* payload = strdup("{\"command\" : \"Run\"}");
  target_->targetCallback(&address, &uuid, &payload);
  EXPECT_EQ(target_->dispatched, (std::vector<std::string>{"Run u9"}));

  TextsOf("interfaces-test");
  char* kept_address = strdup("@00000001");
  char* kept_uuid = strdup("u10");
  char* no_payload = nullptr;
  target_->targetCallback(&kept_address, &kept_uuid, &no_payload);
  initiator_ = std::make_unique<TestInitiator>(log_);
  char* category = strdup("demo");
  initiator_->initiatorCallback(&category, nullptr);
  char* c = strdup("demo");
  char* i = strdup("t");
  char* u = strdup("u");
  char* p = nullptr;
  initiator_->initiatorResponseCallback(&c, &i, &u, &p);
  EXPECT_EQ(TextsOf("interfaces-test"),
            (std::vector<std::string>{"Target:callback called with NULL ptr",
                                      "Initiator:event called with NULL ptr",
                                      "Initiator:method callback called with NULL ptr"}));
  EXPECT_EQ(target_->dispatched.size(), 1u);
}

TEST(MessagePoolTest, FullStoreDropsTheOldestKey) {
  void* log = nullptr;
  ASSERT_EQ(vmark_core_logging_init("pool-test", &log), 0);
  vmarkMessagePool pool(log, 10);
  json::Object message;
  for (int i = 0; i < 10; ++i)
    pool.addMessage(pool.createKey("t", "u" + std::to_string(i), "Get"), message);
  // Storing a key again keeps it once, as the newest.
  pool.addMessage(pool.createKey("t", "u0", "Get"), message);
  EXPECT_EQ(pool.size(), 10u);
  TextsOf("pool-test");
  pool.addMessage("t:u10:Get", message);
  EXPECT_EQ(pool.size(), 10u);
  EXPECT_EQ(
      TextsOf("pool-test"),
      (std::vector<std::string>{"Dropping response with key [t:u1:Get} due to storage full"}));
  json::Object found;
  EXPECT_TRUE(pool.findMessage("t:u0:Get", found));
  message["x"] = json::Number(1);
  EXPECT_FALSE(pool.findMessage("t:u1:Get", message));
  EXPECT_TRUE(message.Empty());
  vmark_core_logging_deinit(log);
}

TEST(MessagePoolTest, ElementConversionsAndUnimplementedMethods) {
  EXPECT_EQ(vmarkInterfaceFunctionNotImplemented(), VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(vmarkInterfaceFunctionNotImplemented(nullptr, 1, "x"),
            VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION);
  unsigned char* flag = nullptr;
  ASSERT_EQ(convertJsonToValue(json::UnknownElement(json::Boolean(true)), &flag), 0);
  EXPECT_EQ(*flag, 1);
  std::free(flag);
  char* text = nullptr;
  ASSERT_EQ(convertJsonToValue(json::UnknownElement(json::String("abc")), &text), 0);
  EXPECT_STREQ(text, "abc");
  std::free(text);
  EXPECT_THROW(convertJsonToValue(json::UnknownElement(json::Number(1)), &text), json::Exception);
}

// One initiator may be used from several threads: the response store and the
// UUID generator are shared by all of them.
class StoreOwner : public vmarkInitiatorInterfaces {
 public:
  StoreOwner() : vmarkInitiatorInterfaces(nullptr, 0, 1, 1000) {}
  vmarkMessagePool& responses() { return responsePool; }
};

TEST(InterfacesConcurrencyTest, ThreadsShareTheStoreAndTheUuidGenerator) {
  StoreOwner initiator;
  vmarkMessagePool& pool = initiator.responses();
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::vector<std::vector<std::string>> uuids(kThreads);
  std::vector<int> lost(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        char* uuid = initiator.generateUUID();
        uuids[t].emplace_back(uuid);
        const std::string key = pool.createKey("t" + std::to_string(t), uuid, "R");
        initiator.freeUUID(uuid);
        json::Object message = Command(key);
        pool.addMessage(key, message);
        json::Object found;
        if (!pool.findMessage(key, found) || Str(found, "command") != key)
          ++lost[t];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::set<std::string> distinct;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(lost[t], 0) << t;
    distinct.insert(uuids[t].begin(), uuids[t].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(pool.size(), 0u);
}

}  // namespace
