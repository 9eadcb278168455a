// Transactions, events and discovery against the test router.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RouterPeer.h"
#include "vcp2/message/vcp2_led_0001.h"
#include "vcp2/trans/vcp2trans.h"
#include "vcp2/trans/vcp2trans_common.h"
#include "vcp2/trans/vcp2trans_router_0000.h"
#include "vmark/core/Logging.h"

namespace {

using nlohmann::json;
using vcp2::testing::RouterPeer;
using vcp2::testing::WaitFor;

// What callbacks saw, for the test thread to wait on.
struct Seen {
  void* handle;
  vcp2_address address;
  std::uint16_t error_id;
  std::uint32_t value;
  void* context;
};

std::mutex g_mutex;
std::vector<Seen> g_seen;  // Guarded by g_mutex.

void Record(const Seen& seen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_seen.push_back(seen);
}
std::vector<Seen> Taken() {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto seen = g_seen;
  g_seen.clear();
  return seen;
}
std::size_t SeenCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_seen.size();
}

void OnFault(void* handle, vcp2_address address, vcp2_error_common_error* error, std::uint16_t id,
             void* context) {
  Record({handle, address, error->id, id, context});
}
void OnReset(void* handle, vcp2_address address, std::uint16_t type, void* context) {
  Record({handle, address, 0, type, context});
}
void OnSpontaneous(void* handle, vcp2_address address, vcp2_address, std::uint16_t id,
                   std::uint8_t*, void* context) {
  Record({handle, address, id, 0xFFFF, context});
}

void ThrowingFault(void*, vcp2_address, vcp2_error_common_error*, std::uint16_t, void*) {
  throw std::runtime_error("callback failed");
}
void ThrowingReset(void*, vcp2_address, std::uint16_t, void*) {
  throw std::runtime_error("callback failed");
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Taken();
    peer_ = std::make_unique<RouterPeer>();
    ASSERT_EQ(vcp2trans_init(nullptr, nullptr, &handle_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vcp2trans_deinit(handle_), 0);
    peer_.reset();
  }

  std::unique_ptr<RouterPeer> peer_;
  void* handle_ = nullptr;
};

TEST_F(TransactionTest, ErrorResponseGivesMinusOneAndARecordOnRequest) {
  peer_->Peripheral(0x12, {{"3", {{"error", 8}, {"detail", {0, 0}}}}});
  vcp2_error_common_error* error = nullptr;
  std::uint16_t fault = 0x5555;
  EXPECT_EQ(vcp2trans_common_get_fault(handle_, 0x12, &error, &fault), -1);
  EXPECT_EQ(fault, 0x5555);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_peripheral_address, 0x12);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(error->data.invalid_payload.payload_index, 0);
  std::free(error);
  error = nullptr;
  EXPECT_EQ(vcp2trans_common_get_fault(handle_, 0x12, nullptr, &fault), -1);

  peer_->Peripheral(0x13, {{"3", {{"payload", {0x34, 0x12}}}}});
  EXPECT_EQ(vcp2trans_common_get_fault(handle_, 0x13, &error, &fault), 0);
  EXPECT_EQ(fault, 0x1234);
  EXPECT_EQ(error, nullptr);
}

TEST_F(TransactionTest, TransportFailureComesBackUnchangedWithoutARecord) {
  auto* untouched = reinterpret_cast<vcp2_error_common_error*>(0x1);
  vcp2_error_common_error* error = untouched;
  std::uint16_t fault = 0;
  EXPECT_EQ(vcp2trans_common_get_fault(nullptr, 0x12, &error, &fault), -1);
  EXPECT_EQ(error, untouched);

  // The array buffers are allocated before sending and belong to the caller.
  std::uint8_t* echoed = nullptr;
  std::uint8_t in[22] = {1, 2, 3};
  EXPECT_EQ(vcp2trans_common_echo(nullptr, 0x12, nullptr, in, &echoed), -1);
  ASSERT_NE(echoed, nullptr);
  EXPECT_EQ(echoed[0], 0);
  std::free(echoed);
  EXPECT_EQ(vcp2trans_common_echo(handle_, 0x12, nullptr, in, nullptr), -1);

  peer_->Peripheral(0x12, {{"4", {{"echo", true}}}, {"5", {{"payload", {2, 0, 7, 0, 8, 0}}}}});
  ASSERT_EQ(vcp2trans_common_echo(handle_, 0x12, nullptr, in, &echoed), 0);
  EXPECT_EQ(std::vector<int>(echoed, echoed + 4), (std::vector<int>{1, 2, 3, 0}));
  std::free(echoed);
  std::uint16_t count = 0;
  vcp2_address* aliases = nullptr;
  ASSERT_EQ(vcp2trans_common_get_aliases(handle_, 0x12, nullptr, &count, &aliases), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<int>(aliases, aliases + 3), (std::vector<int>{7, 8, 0}));
  std::free(aliases);
}

TEST_F(TransactionTest, AsynchronousAnswersReachTheirOwnCallbacksInAnyOrder) {
  peer_->Peripheral(0x12, {{"3", {{"payload", {0x0B, 0x00}}}}}, /*hold=*/true);
  int first_context = 1, second_context = 2;
  ASSERT_EQ(vcp2trans_common_get_fault_async(handle_, 0x12, &OnFault, &first_context), 0);
  ASSERT_EQ(vcp2trans_common_get_fault_async(handle_, 0x12, &OnFault, &second_context), 0);
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 0x12}}) == 2; }));
  EXPECT_EQ(peer_->Release(0x12, /*reverse=*/true), 2);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 2; }));
  const auto seen = Taken();
  EXPECT_EQ(seen[0].context, &second_context);
  EXPECT_EQ(seen[1].context, &first_context);
  for (const auto& s : seen) {
    EXPECT_EQ(s.handle, handle_);
    EXPECT_EQ(s.address, 0x12);
    EXPECT_EQ(s.error_id, 0);
    EXPECT_EQ(s.value, 0x0Bu);
  }

  peer_->Peripheral(0x13, {{"3", {{"error", 2}, {"detail", {0x44, 0x00}}}}});
  ASSERT_EQ(vcp2trans_common_get_fault_async(handle_, 0x13, &OnFault, nullptr), 0);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  const Seen failed = Taken()[0];
  EXPECT_EQ(failed.error_id, VCP2_COMMON_ERROR_FAULT_EXISTS);
  EXPECT_EQ(failed.value, 0u);  // zero values with an error
}

TEST_F(TransactionTest, DefaultPrintingUntilAUserCallbackReplacesIt) {
  peer_->Peripheral(0x12);
  int context = 0;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vcp2trans_common_register_default_callbacks(handle_, 0x12), 0);
  ASSERT_EQ(
      vcp2trans_common_spontaneous_error_register_callback(handle_, 0x12, &OnSpontaneous, &context),
      0);
  EXPECT_EQ(peer_->Event(0x12, 0x00, {5, 0}), 1);
  EXPECT_EQ(peer_->Event(0x12, 0x01), 1);  // in order behind the first
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "common:reset_occurred fired at peripheral address 0x0012 context 0x12\n");
  Taken();

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(handle_, 0x12, &OnReset, &context),
            0);
  EXPECT_EQ(peer_->Event(0x12, 0x00, {5, 0}), 1);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Taken()[0].value, 5u);
}

TEST_F(TransactionTest, RegistrationsCountAndUnregistrationRemovesOne) {
  peer_->Peripheral(0x12);
  int context = 0, other = 0;
  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(handle_, 0x12, &OnReset, &context),
            0);
  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(handle_, 0x12, &OnReset, &context),
            0);
  peer_->Event(0x12, 0x00);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 2; }));
  Taken();

  // A context that matches nothing removes nothing.
  EXPECT_EQ(vcp2trans_common_reset_occurred_unregister_callback_with_context(handle_, 0x12,
                                                                             &OnReset, &other),
            0);
  EXPECT_EQ(vcp2trans_common_reset_occurred_unregister_callback(handle_, 0x12, &OnReset), 0);
  // Event 0x20 is none of the common events: nothing runs; the next reset
  // runs the one callback left.
  peer_->Event(0x12, 0x20);
  peer_->Event(0x12, 0x00);
  ASSERT_TRUE(WaitFor([] { return SeenCount() >= 1; }));
  const auto seen = Taken();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].context, &context);
}

TEST_F(TransactionTest, RegistrationRefusedByTheRouterKeepsNothing) {
  int context = 0;
  EXPECT_EQ(vcp2trans_common_reset_occurred_register_callback(handle_, 0x66, &OnReset, &context),
            -1);
  peer_->Peripheral(0x66);
  ASSERT_EQ(
      vcp2trans_common_spontaneous_error_register_callback(handle_, 0x66, &OnSpontaneous, &context),
      0);
  peer_->Event(0x66, 0x00);
  peer_->Event(0x66, 0x01);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 1; }));
  EXPECT_EQ(Taken()[0].value, 0xFFFFu);  // only the spontaneous_error callback
}

TEST_F(TransactionTest, FindPeripheralKeepsRouteOrder) {
  const json led = {{"0", {{"payload", {0x01, 0x00, 0, 6, 1, 0, 0, 19, 0, 0, 1, 2, 0}}}}};
  const json button = {{"0", {{"payload", {0x02, 0x00, 0, 7, 1, 0, 0, 19, 0, 0, 1, 1, 0}}}}};
  peer_->Peripheral(0x30, led);
  peer_->Peripheral(0x20, button);
  peer_->Peripheral(0x10, led);
  vcp2_address* found = vcp2trans_find_peripheral(handle_, VCP2_LED_0001_PERIPHERAL_ID);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::vector<int>(found, found + 3), (std::vector<int>{0x30, 0x10, 0}));
  std::free(found);
  EXPECT_EQ(vcp2trans_find_peripheral(handle_, 0x0027), nullptr);
  EXPECT_EQ(vcp2trans_find_peripheral(nullptr, VCP2_LED_0001_PERIPHERAL_ID), nullptr);
}

TEST_F(TransactionTest, FindDeviceMatchesByIndex) {
  peer_->Peripheral(0x40, {{"0", {{"payload", {0x01, 0x00, 0, 6, 1, 0, 0, 19, 0, 0, 1, 2, 0}}}},
                           {"7/0", {{"payload", {0, 0, 1, 0, 0, 0}}}},
                           {"7/1", {{"payload", {0, 0, 28, 0, 0, 0}}}}});
  vcp2_device_address* found = vcp2trans_find_device(handle_, VCP2_LED_0001_PERIPHERAL_ID,
                                                     VCP2_PERIPHERAL_DEVICE_ID_LED_ETHERNET_ENABLE);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found[0].address, 0x40);
  EXPECT_EQ(found[0].index, 1);
  EXPECT_EQ(found[1].address, 0);
  EXPECT_EQ(found[1].index, 0);
  std::free(found);
  EXPECT_EQ(vcp2trans_find_device(handle_, VCP2_LED_0001_PERIPHERAL_ID, 99), nullptr);
}

TEST_F(TransactionTest, RouterOperations) {
  peer_->Peripheral(0x10);
  peer_->Peripheral(0x11);
  vcp2_error_router_0000_error* error = nullptr;
  vcp2_address address = 0, through = 0;
  ASSERT_EQ(vcp2trans_router_0000_get_route(handle_, 0, &error, 1, &address, &through), 0);
  EXPECT_EQ(address, 0x11);
  EXPECT_EQ(through, 0x11);
  peer_->Received();
  EXPECT_EQ(vcp2trans_router_0000_get_route(handle_, 0, &error, 0x0102, &address, &through), -1);
  const json received = peer_->Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(std::string(received[0]["parts"][0]).substr(18, 6), "210201");  // opcode, 02 01
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  std::free(error);
  error = nullptr;

  peer_->Call({{"op", "reserve"}, {"address", 0x10}, {"holder", 0x0777}});
  EXPECT_EQ(vcp2trans_router_0000_reserve(handle_, 0, &error, 0x10), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_RESERVATION_EXISTS);
  EXPECT_EQ((std::vector<int>{error->data.payload[0], error->data.payload[1]}),
            (std::vector<int>{0x77, 0x07}));
  std::free(error);
  EXPECT_EQ(vcp2trans_router_0000_reserve(handle_, 0, nullptr, 0x10), -1);
  EXPECT_EQ(vcp2trans_router_0000_reserve(handle_, 0, nullptr, 0x11), 0);

  error = nullptr;
  EXPECT_EQ(vcp2trans_router_0000_enable_transport(handle_, 0, &error, 1, 3), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->id, VCP2_COMMON_ERROR_INVALID_PAYLOAD);
  EXPECT_EQ(reinterpret_cast<vcp2_error_common_error*>(error)->data.invalid_payload.payload_index,
            2);
  std::free(error);
  EXPECT_EQ(vcp2trans_router_0000_register_default_callbacks(handle_, 0x10), 0);
}

TEST_F(TransactionTest, TwoHandlesKeepTheirAnswersAndEventsApart) {
  void* other = nullptr;
  ASSERT_EQ(vcp2trans_init(nullptr, nullptr, &other), 0);
  peer_->Peripheral(0x12, {{"3", {{"payload", {0x01, 0x00}}}}}, /*hold=*/true);
  int mine = 1, theirs = 2;
  // Both handles' first uuid is 0.
  ASSERT_EQ(vcp2trans_common_get_fault_async(handle_, 0x12, &OnFault, &mine), 0);
  ASSERT_EQ(vcp2trans_common_get_fault_async(other, 0x12, &OnFault, &theirs), 0);
  ASSERT_TRUE(WaitFor([&] { return peer_->Call({{"op", "held"}, {"address", 0x12}}) == 2; }));
  peer_->Release(0x12);
  ASSERT_TRUE(WaitFor([] { return SeenCount() == 2; }));
  for (const auto& s : Taken()) {
    EXPECT_EQ(s.context, s.handle == handle_ ? static_cast<void*>(&mine) : &theirs);
  }

  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(handle_, 0x12, &OnReset, &mine), 0);
  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(other, 0x12, &OnReset, &theirs), 0);
  EXPECT_EQ(peer_->Event(0x12, 0x00), 2);
  ASSERT_TRUE(WaitFor([] { return SeenCount() >= 2; }));
  // A round trip on each handle: its poll thread is past the event then.
  peer_->Peripheral(0x13, {{"3", {{"payload", {0x01, 0x00}}}}});
  std::uint16_t fault = 0;
  ASSERT_EQ(vcp2trans_common_get_fault(handle_, 0x13, nullptr, &fault), 0);
  ASSERT_EQ(vcp2trans_common_get_fault(other, 0x13, nullptr, &fault), 0);
  const auto seen = Taken();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& s : seen) {
    EXPECT_EQ(s.context, s.handle == handle_ ? static_cast<void*>(&mine) : &theirs);
  }
  EXPECT_EQ(vcp2trans_common_reset_occurred_unregister_callback(other, 0x12, &OnReset), 0);
  EXPECT_EQ(vcp2trans_deinit(other), 0);
}

TEST_F(TransactionTest, WhatACallbackThrowsIsLoggedAndTheHandleGoesOn) {
  vmark::core::_vmark_core_logCookie cookie("vcp2trans-test", false);
  void* logged = nullptr;
  ASSERT_EQ(vcp2trans_init(nullptr, &cookie, &logged), 0);
  peer_->Peripheral(0x12, {{"3", {{"payload", {0x01, 0x00}}}}});
  vmark::test::TakeCapturedLines();

  ASSERT_EQ(vcp2trans_common_get_fault_async(logged, 0x12, &ThrowingFault, nullptr), 0);
  ASSERT_EQ(
      vcp2trans_common_reset_occurred_register_callback(logged, 0x12, &ThrowingReset, nullptr), 0);
  ASSERT_EQ(vcp2trans_common_reset_occurred_register_callback(logged, 0x12, &OnReset, nullptr), 0);
  EXPECT_EQ(peer_->Event(0x12, 0x00), 1);
  std::vector<std::string> texts;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& line : vmark::test::TakeCapturedLines()) {
      texts.push_back(line.text);
    }
    return texts.size() >= 2;
  }));
  EXPECT_EQ(texts, (std::vector<std::string>{"Failed calling callback for get_fault",
                                             "Failed calling callback for reset_occurred"}));
  // The poll thread still serves the handle.
  std::uint16_t fault = 0;
  EXPECT_EQ(vcp2trans_common_get_fault(logged, 0x12, nullptr, &fault), 0);
  EXPECT_EQ(vcp2trans_common_reset_occurred_unregister_callback(logged, 0x12, &ThrowingReset), 0);
  EXPECT_EQ(vcp2trans_common_reset_occurred_unregister_callback(logged, 0x12, &OnReset), 0);
  EXPECT_EQ(vcp2trans_deinit(logged), 0);
}

}  // namespace
