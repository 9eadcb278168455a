// The peripheral base class: the common operations, dispatch and error
// responses, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingPeripheral.h"
#include "vcp2/message/vcp2_message.h"

namespace {

using vcp2::test::RecordingPeripheral;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const vcp2_message& frame) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(&frame);
  return Bytes(data, data + sizeof frame);
}

// A command from application 0x0123 to peripheral 0x0456 with uuid
// 0x0A0B0C0D and the payload bytes 1, 2, ... 22.
vcp2_message Command(std::uint8_t opcode, std::uint16_t address = 0x0456) {
  vcp2_message frame;
  vcp2_initialize_message_struct(&frame, address, VCP2_MESSAGE_TYPE_COMMAND, opcode);
  frame.route.application_address = 0x0123;
  frame.route.uuid = 0x0A0B0C0D;
  for (int i = 0; i < VCP2_MESSAGE_PAYLOAD_SIZE; ++i) {
    frame.cre.c.payload[i] = static_cast<std::uint8_t>(i + 1);
  }
  return frame;
}

// The response head: route copied, type RESPONSE, then the error byte.
Bytes Response(std::uint8_t error, const Bytes& payload, std::uint16_t address = 0x0456) {
  Bytes bytes = {0x23,
                 0x01,
                 static_cast<std::uint8_t>(address & 0xFF),
                 static_cast<std::uint8_t>(address >> 8),
                 0x0D,
                 0x0C,
                 0x0B,
                 0x0A,
                 0x01,
                 error};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.resize(32, 0);
  return bytes;
}

constexpr vcp2_version kApi{3, 4};
constexpr vcp2_version kImplementation{5, 6};

RecordingPeripheral Full() {
  return RecordingPeripheral(nullptr, nullptr, 0x0456, 0x0009, kApi, kImplementation, 0x0102, 7, 1);
}

TEST(PeripheralTest, AnswersTheCommonOperations) {
  Bytes payload_in;
  for (int i = 1; i <= 22; ++i) {
    payload_in.push_back(static_cast<std::uint8_t>(i));
  }
  const struct {
    const char* name;
    std::uint8_t opcode;
    Bytes payload;
  } kCases[] = {
      {"get_peripheral_info", 0x00, {0x09, 0x00, 3, 4, 5, 6, 0, 19, 0x02, 0x01, 7, 1, 1}},
      {"clear_fault", 0x02, {}},
      {"get_fault", 0x03, {0, 0}},
      {"echo", 0x04, payload_in},
      {"get_aliases", 0x05, {1, 0, 0x56, 0x04}},
      {"self_test", 0x06, {}},
      {"get_peripheral_device_id", 0x07, {0, 0, 0, 0, 0, 0}},
      {"nop", 0x08, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto peripheral = Full();
    auto command = Command(c.opcode);
    peripheral.command(&command);
    ASSERT_EQ(peripheral.sent.size(), 1u);
    EXPECT_EQ(BytesOf(peripheral.sent[0]), Response(0, c.payload));
  }
}

TEST(PeripheralTest, ResetAnswersThenReportsResetOccurredTypeTwo) {
  auto peripheral = Full();
  auto command = Command(0x01);
  peripheral.command(&command);
  ASSERT_EQ(peripheral.sent.size(), 2u);
  EXPECT_EQ(BytesOf(peripheral.sent[0]), Response(0, {}));
  Bytes event = {0, 0, 0x56, 0x04, 0, 0, 0, 0, 0x02, 0x00, 0x02, 0x00};
  event.resize(32, 0);
  EXPECT_EQ(BytesOf(peripheral.sent[1]), event);
}

TEST(PeripheralTest, ShortFormAnswersEveryCommandWithUnknownCommand) {
  RecordingPeripheral peripheral(nullptr, nullptr);
  for (std::uint8_t opcode : {0x00, 0x01, 0x04, 0x08, 0x20}) {
    SCOPED_TRACE(static_cast<int>(opcode));
    peripheral.sent.clear();
    auto command = Command(opcode);
    peripheral.command(&command);
    ASSERT_EQ(peripheral.sent.size(), 1u);
    // The short form's own address (0) is the error's peripheral address.
    EXPECT_EQ(BytesOf(peripheral.sent[0]), Response(1, {0x00, 0x00, 0x07, 0x00}));
  }
}

TEST(PeripheralTest, InfoReportsProtocolAndDeviceCountWhateverTheArguments) {
  RecordingPeripheral peripheral(nullptr, nullptr, 0x0001, 0x0001, {9, 9}, {8, 8}, 0, 0, 0);
  auto command = Command(0x00, 0x0001);
  peripheral.command(&command);
  vcp2_peripheral_id id;
  vcp2_version api, implementation, protocol;
  vcp2_capabilities_mask mask;
  vcp2_queue_depth depth;
  vcp2_device_count count;
  vcp2_location location;
  ASSERT_EQ(vcp2_common_retrieve_get_peripheral_info_response(&peripheral.sent.at(0), &id, &api,
                                                              &implementation, &protocol, &mask,
                                                              &depth, &count, &location),
            0);
  EXPECT_EQ(protocol.major, 0);
  EXPECT_EQ(protocol.minor, 19);
  EXPECT_EQ(count, 1);

  peripheral.sent.clear();
  peripheral.setDeviceCount(5);
  peripheral.command(&command);
  ASSERT_EQ(vcp2_common_retrieve_get_peripheral_info_response(&peripheral.sent.at(0), &id, &api,
                                                              &implementation, &protocol, &mask,
                                                              &depth, &count, &location),
            0);
  EXPECT_EQ(count, 5);
}

// A device class: one class operation and an override of a common one.
class LampPeripheral : public RecordingPeripheral {
 public:
  LampPeripheral()
      : RecordingPeripheral(nullptr, nullptr, 0x0456, 1, kApi, kImplementation, 0, 0, 0) {
    addCommand(0x20, &LampPeripheral::commandSwitch);
    addCommand(0x00, &LampPeripheral::commandSwitch);  // keeps get_peripheral_info
  }
  void commandGetPeripheralDeviceId(vcp2_message* frame) override {
    vcp2_message response;
    vcp2_common_initialize_get_peripheral_device_id_response(frame, &response, 0x01020304);
    messageSend(&response);
  }
  void commandSwitch(vcp2_message* frame) { errorInvalidPayload(frame, 3); }
};

TEST(PeripheralTest, DispatchesClassCommandsAndOverridesWithoutReplacingHandlers) {
  LampPeripheral lamp;
  auto class_command = Command(0x20);
  auto info = Command(0x00);
  auto device_id = Command(0x07);
  auto unknown = Command(0x21);
  lamp.command(&class_command);
  lamp.command(&info);
  lamp.command(&device_id);
  lamp.command(&unknown);
  ASSERT_EQ(lamp.sent.size(), 4u);
  EXPECT_EQ(BytesOf(lamp.sent[0]), Response(1, {0x56, 0x04, 0x08, 0x00, 0x03, 0x00}));
  EXPECT_EQ(lamp.sent[1].cre.r.error, 0);  // still get_peripheral_info
  EXPECT_EQ(BytesOf(lamp.sent[2]), Response(0, {0, 0, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(BytesOf(lamp.sent[3]), Response(1, {0x56, 0x04, 0x07, 0x00}));
  lamp.command(nullptr);
  EXPECT_EQ(lamp.sent.size(), 4u);
}

TEST(PeripheralTest, ErrorOperationsCarryTheirIdAndDetail) {
  using P = RecordingPeripheral;
  const struct {
    const char* name;
    void (*call)(P&, vcp2_message*);
    Bytes record;  // after the peripheral address
  } kCases[] = {
      {"no_error", [](P& p, vcp2_message* f) { p.errorNoError(f); }, {0, 0}},
      {"busy", [](P& p, vcp2_message* f) { p.errorBusy(f); }, {1, 0}},
      {"fault_exists", [](P& p, vcp2_message* f) { p.errorFaultExists(f, 0x0203); }, {2, 0, 3, 2}},
      {"already_queued", [](P& p, vcp2_message* f) { p.errorAlreadyQueued(f); }, {3, 0}},
      {"reservation_exists",
       [](P& p, vcp2_message* f) { p.errorReservationExists(f, 0x21); },
       {4, 0, 0x21, 0}},
      {"unknown_peripheral", [](P& p, vcp2_message* f) { p.errorUnknownPeripheral(f); }, {5, 0}},
      {"communication_failure",
       [](P& p, vcp2_message* f) { p.errorCommunicationFailure(f, 1); },
       {6, 0, 1, 0}},
      {"unknown_command", [](P& p, vcp2_message* f) { p.errorUnknownCommand(f); }, {7, 0}},
      {"invalid_payload", [](P& p, vcp2_message* f) { p.errorInvalidPayload(f, 2); }, {8, 0, 2, 0}},
      {"invalid_sequence",
       [](P& p, vcp2_message* f) { p.errorInvalidSequence(f, 0x22); },
       {9, 0, 0x22}},
      {"no_resources", [](P& p, vcp2_message* f) { p.errorNoResources(f); }, {10, 0}},
      {"debounce_filter_glitch",
       [](P& p, vcp2_message* f) { p.errorDebounceFilterGlitch(f, 4); },
       {11, 0, 4}},
      {"self_test_failed", [](P& p, vcp2_message* f) { p.errorSelfTest(f); }, {12, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto peripheral = Full();
    auto command = Command(0x20);
    c.call(peripheral, &command);
    c.call(peripheral, nullptr);
    ASSERT_EQ(peripheral.sent.size(), 1u);
    Bytes record = {0x56, 0x04};
    record.insert(record.end(), c.record.begin(), c.record.end());
    EXPECT_EQ(BytesOf(peripheral.sent[0]), Response(1, record));
  }
}

}  // namespace
