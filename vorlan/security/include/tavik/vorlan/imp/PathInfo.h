#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "tavik/vorlan/imp/CertificateInfo.h"

namespace tavik::vorlan::imp {

// A certification path: the device's certificate first (an empty entry when
// the store holds no private key for it), then each issuer in turn. Copies
// share the certificate objects. Used under the store's path lock.
class PathInfo {
 public:
  PathInfo() = default;
  PathInfo(const std::string& alias,
           const std::vector<boost::shared_ptr<CertificateInfo>>& certificates)
      : _alias(alias), _certificates(certificates) {}

  // False for an empty id; else whether a non-empty entry has that id.
  bool Contains(const std::string& certificate_id) const;
  // Every entry's id in order, empty for an empty entry.
  std::vector<std::string> GetPath() const;

  std::string _alias;
  std::vector<boost::shared_ptr<CertificateInfo>> _certificates;
};

}  // namespace tavik::vorlan::imp
