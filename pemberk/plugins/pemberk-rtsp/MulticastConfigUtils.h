#pragma once

#include <boost/asio/ip/address.hpp>

namespace vmark::lib {

// True for a source-specific multicast group: 232.0.0.0 to 232.255.255.255,
// or ff30:: up to (not including) ff31::. Thread-safe.
bool isMulticastAddrSSM(const boost::asio::ip::address address);

}  // namespace vmark::lib

// The multicast address that a configured text stands for. A text that
// parses as an address is taken as it is. Otherwise it is a template filled
// with the device's identity from the networking provider: one with ":"
// keeps its text up to the first character that is neither a hexadecimal
// digit nor ":" and gets the device's EUI-64 behind it (ff12::x ->
// ff12::211:22ff:fe33:4455); one with "." keeps its first octet and takes
// the rest from the device's IPv4 address (239.x.x.x on 10.220.228.181 ->
// 239.220.228.181).
//
// Never throws: on any failure the warning "Unable to create valid multicast
// address: <reason>" is logged, `ssm` (when given) is set false and 0.0.0.0
// is returned. Otherwise `ssm` tells whether the result is an SSM group.
// Thread-safe.
boost::asio::ip::address GetMultiCastIpAddr(const char* text, bool* ssm);
