#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

namespace tavik::vorlan {

// The TCP endpoint and path of an RTSP URL, without any name lookup: an empty
// URL or host gives 0.0.0.0 port 0; "localhost" is 127.0.0.1; a bracketed
// host is an IPv6 address (with its scope id, "[fe80::1%lo]"); any other host
// must be a dotted IPv4 address. The URL's port, else `default_port`. The
// path is returned also for an empty host.
//
// Throws std::invalid_argument for a text that is no URL and the address
// parser's boost::system::system_error for a host that is no address; the
// outputs are then left unchanged.
void ResolveRtspEndpoint(const std::string& url, boost::asio::ip::tcp::endpoint& endpoint,
                         std::string& path, std::uint16_t default_port);

}  // namespace tavik::vorlan
