// A peripheral program for the tests of vcp2_peripheral_main: serves the
// addresses listed in TEST_PERIPHERAL_ADDRESSES (comma-separated, empty for
// none) with the common operations and one class operation, 0x20, that
// answers the first four payload bytes reversed. TEST_PERIPHERAL_INIT=fail
// makes init fail, =exit makes exitAfterInit ask for the end.
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vcp2/peripheral/vcp2ApplicationPeripheral.h"
#include "vcp2/peripheral/vcp2PeripheralMain.h"

namespace {

class TestPeripheral : public vcp2ApplicationPeripheral {
 public:
  TestPeripheral(void* log, void* transport, uint16_t address)
      : vcp2ApplicationPeripheral(log, transport, address, 0x7ff0, {1, 2}, {3, 4}, 1, 8, 0) {
    addCommand(0x20, &TestPeripheral::commandReverse);
  }
  void commandReverse(vcp2_message* frame) {
    vcp2_message response;
    vcp2_initialize_message_response_struct(frame, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
    for (int i = 0; i < 4; ++i) {
      response.cre.r.pei.payload[i] = frame->cre.c.payload[3 - i];
    }
    messageSend(&response);
  }
};

class TestMain : public vcp2PeripheralMain {
 public:
  explicit TestMain(std::vector<uint16_t> addresses) : addresses_(std::move(addresses)) {}
  bool init(void* log, void* transport) override {
    const char* mode = std::getenv("TEST_PERIPHERAL_INIT");
    if (mode != nullptr && std::string(mode) == "fail") {
      return false;
    }
    for (uint16_t address : addresses_) {
      peripherals_[address] = std::make_unique<TestPeripheral>(log, transport, address);
    }
    return true;
  }
  bool exitAfterInit() override {
    const char* mode = std::getenv("TEST_PERIPHERAL_INIT");
    return mode != nullptr && std::string(mode) == "exit";
  }
  void commandReceived(vcp2_message* frame) override {
    auto found = peripherals_.find(frame->route.peripheral_address);
    if (found != peripherals_.end()) {
      found->second->command(frame);
    }
  }

 private:
  std::vector<uint16_t> addresses_;
  std::map<uint16_t, std::unique_ptr<TestPeripheral>> peripherals_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint16_t> addresses;
  const char* listed = std::getenv("TEST_PERIPHERAL_ADDRESSES");
  std::stringstream text(listed == nullptr ? "" : listed);
  std::string item;
  while (std::getline(text, item, ',')) {
    addresses.push_back(static_cast<uint16_t>(std::stoul(item, nullptr, 0)));
  }
  std::vector<uint16_t> terminated = addresses;
  terminated.push_back(0);
  // Served are the addresses before the first 0 only.
  TestMain main_object(addresses);
  return vcp2_peripheral_main(argc, argv, "vcp2_test_peripheral", terminated.data(), &main_object);
}
