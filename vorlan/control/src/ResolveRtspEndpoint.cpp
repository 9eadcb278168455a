#include "tavik/vorlan/ResolveRtspEndpoint.h"

#include <boost/asio/ip/address.hpp>

#include "tavik/inet/Url.h"

namespace tavik::vorlan {

namespace ip = boost::asio::ip;

void ResolveRtspEndpoint(const std::string& url, ip::tcp::endpoint& endpoint, std::string& path,
                         std::uint16_t default_port) {
  const ip::tcp::endpoint nowhere(ip::address_v4::any(), 0);
  if (url.empty()) {
    endpoint = nowhere;
    path.clear();
    return;
  }
  // Everything that can throw comes before the outputs are touched.
  const inet::Url parsed(url);
  const std::string& host = parsed.GetHost();
  ip::tcp::endpoint result = nowhere;
  if (!host.empty()) {
    const std::uint16_t port =
        parsed.GetPort() > 0 ? static_cast<std::uint16_t>(parsed.GetPort()) : default_port;
    ip::address where;
    if (host == "localhost")
      where = ip::make_address_v4("127.0.0.1");
    else if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      where = ip::make_address_v6(host.substr(1, host.size() - 2));
    else
      where = ip::make_address_v4(host);
    result = ip::tcp::endpoint(where, port);
  }
  std::string new_path = parsed.GetPath();
  endpoint = result;
  path.swap(new_path);
}

}  // namespace tavik::vorlan
