#include "VmsSoap.h"

#include <atomic>

#include "castrel/events/VmsTimeouts.h"

namespace castrel::events {
namespace {

std::atomic<int> g_connect{10};
std::atomic<int> g_send{30};
std::atomic<int> g_receive{30};

}  // namespace

VmsTimeouts GetVmsTimeouts() {
  return VmsTimeouts{g_connect.load(), g_send.load(), g_receive.load()};
}

void SetVmsTimeouts(const VmsTimeouts& timeouts) {
  g_connect = timeouts.connect_seconds;
  g_send = timeouts.send_seconds;
  g_receive = timeouts.receive_seconds;
}

namespace vms {

EvHeader::EvHeader(Service service, const std::string& ucn) {
  entry_.userID = 0;
  entry_.UCN = ucn;
  header_.DeviceRegistry__evHeader = nullptr;
  header_.SystemLog__evHeader = nullptr;
  header_.SystemManagerLocator__evHeader = nullptr;
  switch (service) {
    case kDeviceRegistry:
      header_.DeviceRegistry__evHeader = &entry_;
      break;
    case kSystemLog:
      header_.SystemLog__evHeader = &entry_;
      break;
    case kSystemManagerLocator:
      header_.SystemManagerLocator__evHeader = &entry_;
      break;
  }
}

void PrepareContext(struct soap* soap) {
  soap->imode |= SOAP_XML_TREE;
  const VmsTimeouts t = GetVmsTimeouts();
  soap->connect_timeout = t.connect_seconds;
  soap->send_timeout = t.send_seconds;
  soap->recv_timeout = t.receive_seconds;
}

std::string FaultText(struct soap* soap) {
  const char* text = ::soap_fault_string(soap);
  if (text == nullptr || *text == '\0') {
    return "Unknown";
  }
  return text;
}

}  // namespace vms
}  // namespace castrel::events
