#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace vmark::rtsp {

// One entry of an RTSP "Transport" header value.
struct TransportDescriptor {
  enum CastType : std::int32_t { Unicast = 0, Multicast = 1 };
  enum LowerTransport : std::int32_t { Tcp = 0, Udp = 1 };
  enum Mode : std::uint32_t { ModePlay = 1, ModeRecord = 2 };

  CastType castType = Unicast;
  LowerTransport lowerTransport = Udp;
  boost::asio::ip::address source = boost::asio::ip::address_v4();
  boost::asio::ip::address destination = boost::asio::ip::address_v4();
  std::int32_t layers = 1;
  std::uint32_t mode = ModePlay;
  bool append = false;
  bool interleaved = false;
  std::int32_t interleavedLow = 0;
  std::int32_t interleavedHigh = 0;
  std::int32_t ttl = 1;
  // Only the first of the multicast and client port pairs is kept; the
  // second is always the first + 1.
  std::int32_t port = 0;
  std::int32_t clientPort = 0;
  std::int32_t serverPortLow = 0;
  std::int32_t serverPortHigh = 0;
  std::uint32_t ssrc = 0;
};

// All of these throw std::runtime_error (address errors: boost's system_error)
// on malformed text; the descriptor keeps what was set before the failure.
// Appends one descriptor per comma-separated entry.
void parseTransportDescriptors(const std::string& text, std::vector<TransportDescriptor>& out);
void parseTransportDescriptor(const std::string& text, TransportDescriptor& descriptor);
void parseMode(const std::string& value, TransportDescriptor& descriptor);
bool isTransportField(const std::string& text, const std::string& name);
std::string getTransportFieldValue(const std::string& text);
void getTransportValueRange(const std::string& value, int& low, int& high, int span,
                            bool checkSpan);
std::string toString(const TransportDescriptor& descriptor);
// Dotted IPv4, or eight upper-case four-digit IPv6 groups, never shortened.
std::string toCanonicalForm(const boost::asio::ip::address& address);
std::string toCanonicalForm(const boost::asio::ip::address_v6& address);

}  // namespace vmark::rtsp
