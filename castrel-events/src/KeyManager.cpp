#include "castrel/events/KeyManager.h"

#include <poll.h>
#include <unistd.h>

#include "castrel/events/UpnpRootDevice.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/base64.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

constexpr const char* kGroup = "Applications/castrel-events/Keys";
constexpr std::size_t kMaxAnswer = 500;
// A fixed public 256-bit modulus, used only when the settings name none.
constexpr const char* kDefaultModulus =
    "00c3a5f1e2d4b6978a0b1c2d3e4f5061728394a5b6c7d8e9f0a1b2c3d4e5f6a7b9";

}  // namespace

_bigint_t::_bigint_t(const char* hex) {
  const std::size_t digits = std::string(hex).size();
  bytes_.resize(digits / 2);
  if (!bytes_.empty()) {
    hex2bin(hex, static_cast<uint32_t>(bytes_.size() * 2), bytes_.data());
  }
}

std::string KeyManager::EncodeKey(const std::string& hex) {
  const _bigint_t value(hex.c_str());
  const auto size = static_cast<uint32_t>(value.bytes().size());
  std::string text(base64_encode_len(value.bytes().data(), size), '\0');
  base64_encode(value.bytes().data(), size, text.data(), static_cast<uint32_t>(text.size()));
  if (text.empty() || text.back() != '=') {
    text += '=';
  }
  return text;
}

KeyManager::KeyManager(const tavik::settings::TavikSettingsClient& settings)
    : logger_(tavik::core::Logger::GetLogger("KeyManager")),
      exponent_(EncodeKey("010001")),
      modulus_(EncodeKey(kDefaultModulus)) {
  tavik::core::IniFile ini;
  settings.GetSettings(kGroup, ini);
  std::string value;
  if (ini.TryGetValue(value, kGroup, "Bits")) {
    key_size_ = value;
  }
  if (ini.TryGetValue(value, kGroup, "Exponent")) {
    exponent_ = EncodeKey(value);
  }
  if (ini.TryGetValue(value, kGroup, "Modulus")) {
    modulus_ = EncodeKey(value);
  }
  logger_->Debug("_pubKeyNBuff %s", modulus_.c_str());
  logger_->Debug("_pubKeyEBuff %s", exponent_.c_str());
}

std::string KeyManager::CreateKeyRegRequest(const UpnpRootDevice& root) const {
  std::string request = "[keyRegRequest]\n";
  {
    tavik::osa::MutexAutoLock lock(&root.GetLock());
    const UpnpDevice& device = root.GetRootDevice();
    request += "devUdn=" + device.UDN + "\n";
    request += "deviceName=" + device.friendlyName + "\n";
  }
  request += "keyNBits=" + key_size_ + "\n";
  request += "pubKeyEBuff=" + exponent_ + "\n";
  request += "pubKeyNBuff=" + modulus_ + "\n";
  return request;
}

std::string KeyManager::ExtractDmUrl(const std::string& response) {
  const auto key = response.find("dmUrl");
  const auto http = key == std::string::npos ? key : response.find("http", key);
  const auto end = http == std::string::npos ? http : response.find('\n', http);
  if (end == std::string::npos) {
    throw tavik::osa::Exception("Failed to read dmUrl from response");
  }
  return response.substr(http, end - http);
}

std::string KeyManager::PerformKeyRegRequest(const UpnpRootDevice& root,
                                             const _ipaddr_t& sm) const {
  tavik::osa::TcpSocket socket("0.0.0.0", 0);
  const std::string request = CreateKeyRegRequest(root);
  const char* address = sm.GetAddr() != nullptr ? sm.GetAddr() : "";
  logger_->Trace("Connecting to %s:%d to register keys", address, static_cast<int>(sm.GetPort()));
  socket.Connect(address, sm.GetPort(), 10);
  socket.Send(request.data(), static_cast<unsigned>(request.size()));
  logger_->Trace("Attempting to read key registration response");
  // An answer may come in pieces: read until the dmUrl line has ended, the
  // limit, the peer's close or the answer time.
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + answer_time_;
  while (answer.size() < kMaxAnswer) {
    const auto key = answer.find("dmUrl");
    if (key != std::string::npos && answer.find('\n', key) != std::string::npos) {
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (answer.empty()) {
        throw tavik::osa::Exception("Timeout");
      }
      break;
    }
    pollfd p{socket.getHandle(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[kMaxAnswer];
    const int n = socket.Recv(buffer, static_cast<unsigned>(kMaxAnswer - answer.size()), 1);
    if (n <= 0) {
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  logger_->Trace("Received %d bytes", static_cast<int>(answer.size()));
  return ExtractDmUrl(answer);
}

}  // namespace castrel::events
