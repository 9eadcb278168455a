#pragma once

#include <string>

#include "tavik/inet/IpAddr.h"

namespace tavik::core {
class Logger;
}

namespace castrel::events {

// Client of the VMS system manager locator: where is the system manager.
// One owner.
class SystemManagerLocatorApi {
 public:
  explicit SystemManagerLocatorApi(const std::string& udn);
  virtual ~SystemManagerLocatorApi() = default;
  // Asks the locator whose description is at `locator_url` (control URL:
  // up to its last "/", then "/control/SystemManagerLocator-1"). Returns the
  // manager's address and port (modulo 65536). Throws tavik::osa::Exception
  // on a failed call.
  _ipaddr_t GetLocation(const std::string& locator_url) const;

 private:
  tavik::core::Logger* logger_;
  std::string udn_;
};

}  // namespace castrel::events
