#include "MulticastConfigUtils.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/inet/NetworkUtils.h"

namespace vmark::lib {

bool isMulticastAddrSSM(const boost::asio::ip::address address) {
  static const boost::asio::ip::address_v4 ipv4SsmMin =
      boost::asio::ip::make_address_v4("232.0.0.0");
  static const boost::asio::ip::address_v4 ipv4SsmMax =
      boost::asio::ip::make_address_v4("232.255.255.255");
  static const boost::asio::ip::address_v6 ipv6SsmMin = boost::asio::ip::make_address_v6("ff30::");
  static const boost::asio::ip::address_v6 ipv6SsmMax = boost::asio::ip::make_address_v6("ff31::");
  if (address.is_v4()) {
    const auto value = address.to_v4().to_uint();
    return ipv4SsmMin.to_uint() <= value && value <= ipv4SsmMax.to_uint();
  }
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    return !(v6 < ipv6SsmMin) && v6 < ipv6SsmMax;
  }
  return false;
}

}  // namespace vmark::lib

namespace {

constexpr const char* kBadlyFormatted = "Badly formatted address string";

boost::asio::ip::address ParseOrThrow(const std::string& text) {
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(text, error);
  if (error) {
    throw std::runtime_error(kBadlyFormatted);
  }
  return address;
}

}  // namespace

boost::asio::ip::address GetMultiCastIpAddr(const char* text, bool* ssm) {
  boost::asio::ip::address result = boost::asio::ip::address_v4::any();
  try {
    if (text == nullptr) {
      throw std::runtime_error(kBadlyFormatted);
    }
    std::string config(text);
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(config, error);
    if (!error) {
      result = parsed;
    } else if (config.find(':') != std::string::npos) {
      // Keep the group's prefix; the device's interface identifier completes it.
      const auto cut = config.find_first_not_of("0123456789ABCDEFabcdef:");
      config.replace(cut, std::string::npos, tavik::osa::NetworkUtils::GetEui64());
      result = ParseOrThrow(config);
    } else if (config.find('.') != std::string::npos) {
      // Only the first octet of the template counts.
      const std::string own = tavik::osa::NetworkUtils::GetIpAddress();
      const std::string completed = config.substr(0, config.find('.')) + own.substr(own.find('.'));
      result = boost::asio::ip::make_address(completed);
    } else {
      throw std::runtime_error(kBadlyFormatted);
    }
    if (ssm != nullptr) {
      *ssm = vmark::lib::isMulticastAddrSSM(result);
    }
  } catch (const std::exception& e) {
    tavik::core::Logger::GetLogger("MulticastConfigUtils")
        ->Warning("Unable to create valid multicast address: %s", e.what());
    if (ssm != nullptr) {
      *ssm = false;
    }
  }
  return result;
}
