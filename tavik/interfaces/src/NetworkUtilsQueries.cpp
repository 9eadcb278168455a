#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {

namespace {

constexpr const char* kAddressFailure = "Failed to determine our IP address";
constexpr const char* kHardwareFailure = "Failed to determine our hardware address";

std::mutex slot_mutex;
tavik::interfaces::INetworkingV2Provider* slot = nullptr;  // Guarded by slot_mutex.

// Asks the provider for one setting and returns the reply as a JSON object.
// Bus failures pass on unchanged; a reply that is not a JSON object throws
// `failure`.
json::Object GetSetting(const std::string& setting, const char* failure) {
  const std::string request = "{\"settings\":[\"" + setting + "\"]}";
  const std::string reply = NetworkUtils::GetProvider()->Get(request);
  try {
    json::Object object;
    std::istringstream in(reply);
    json::Reader::Read(object, in);
    return object;
  } catch (const std::exception&) {
    throw Exception(std::string(failure));
  }
}

// A member that is missing or of another kind reads as "", as the providers
// leave out what they do not know.
std::string StringSetting(const std::string& setting, const char* failure) {
  json::Object object = GetSetting(setting, failure);
  try {
    const json::String& value = object[setting];
    return value.Value();
  } catch (const std::exception&) {
    throw Exception(std::string(failure));
  }
}

}  // namespace

std::string NetworkUtils::GetIpAddress() {
  return StringSetting("[IPv4/Actual]Address", kAddressFailure);
}

std::string NetworkUtils::GetEui64() {
  return StringSetting("[NIC/eth0]EUI64", kHardwareFailure);
}

std::vector<std::string> NetworkUtils::GetIpv6Addresses() {
  const std::string setting = "[IPv6/Actual]Addresses";
  json::Object object = GetSetting(setting, kAddressFailure);
  try {
    // A missing member or one of another kind becomes an empty list; the
    // elements themselves must be strings.
    const json::Array& list = object[setting];
    std::vector<std::string> addresses;
    for (const json::UnknownElement& element : list) {
      const json::String& address = element;
      addresses.push_back(address.Value());
    }
    return addresses;
  } catch (const std::exception&) {
    throw Exception(std::string(kAddressFailure));
  }
}

tavik::interfaces::INetworkingV2Provider* NetworkUtils::GetProvider() {
  std::lock_guard<std::mutex> lock(slot_mutex);
  if (slot != nullptr)
    return slot;
  auto bus = std::make_unique<tavik::msgbus::MsgBus>();
  bus->StartServer();
  std::unique_ptr<tavik::interfaces::INetworkingV2Provider> proxy(
      tavik::interfaces::INetworkingV2Provider::CreateClient(bus.get()));
  // The proxy and its connection stay for the rest of the process: other
  // threads may still hold the proxy after a later SetProvider.
  bus.release();
  slot = proxy.release();
  return slot;
}

void NetworkUtils::SetProvider(tavik::interfaces::INetworkingV2Provider* provider) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  slot = provider;
}

}  // namespace tavik::osa
