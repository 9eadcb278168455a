// Offers arbitrary bytes as SSDP datagrams to the root device manager, as
// the SSDP server's receiving thread does, with a sender that only formats
// what the search responder sends. Parse failures are refused cleanly; no
// datagram may crash or hang the dispatch.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "castrel/events/UpnpRootDeviceMgr.h"
#include "castrel/events/UpnpSsdp.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"

namespace {

class FixedAddress : public tavik::interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string& /*request*/) override {
    return R"({"[IPv4/Actual]Address":"192.0.2.5"})";
  }
};

class FormattingSender : public castrel::events::IUpnpSender {
 public:
  void Send(const tavik::inet::UpnpRequest& request) override {
    std::ostringstream out;
    tavik::inet::HttpFormatter().Format(out, request);
  }
  void Send(const tavik::inet::UpnpResponse& response) override {
    std::ostringstream out;
    tavik::inet::HttpFormatter().Format(out, response);
  }
};

castrel::events::UpnpRootDeviceMgr& Manager() {
  static FixedAddress address;
  static FormattingSender sender;
  static castrel::events::UpnpRootDeviceMgr* manager = [] {
    tavik::osa::NetworkUtils::SetProvider(&address);
    char path[] = "/tmp/castrel-ssdp-XXXXXX";
    const int fd = mkstemp(path);
    const std::string tree =
        R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><device><deviceType>)"
        R"(urn:schemas-upnp-org:device:Basic:1</deviceType><UDN>uuid:R</UDN><deviceList>)"
        R"(<device><deviceType>urn:schemas-vantrel-com:device:Camera:1</deviceType>)"
        R"(<UDN>uuid:C</UDN></device></deviceList></device></root>)";
    (void)!write(fd, tree.data(), tree.size());
    close(fd);
    auto* made = new castrel::events::UpnpRootDeviceMgr(
        {"http://0.0.0.0/Device.xml", path, "/dev/null"}, {{"1900", "1900"}},
        static_cast<tavik::settings::TavikSettingsClient*>(nullptr), &sender);
    unlink(path);
    return made;
  }();
  return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) {
    return 0;
  }
  tavik::osa::UdpSocket::Info info;
  info.destination.SetAddr("239.255.255.250:1900");
  info.source.SetAddr("192.0.2.77:5000");
  try {
    castrel::events::UpnpDiscServer::OfferDatagram(
        std::string(reinterpret_cast<const char*>(data), size), info, {&Manager()});
  } catch (const std::exception&) {
    // Refused, as the server logs it.
  }
  return 0;
}
